// Build-time tool of the test bundle: makes the programmer, download-agent and
// authentication blobs that the tool embeds, enciphers each with its own test key and IV
// (AES-256-CBC, PKCS#7) and writes the SHA-256 of each plain blob as a bundle secret.
//
//   make_test_blobs SECRETS PLAN OUT_DIR OUT_SECRETS
//
// SECRETS holds "NAME HEX" lines (DP_KEY_n, DP_IV_n); PLAN holds "FILE KIND INDEX" lines
// with KIND elf (a minimal ELF programmer), da (a small download agent) or auth (an
// authentication file whose ciphertext is 2288 bytes). The blobs are deterministic, so
// rebuilding gives the same bytes.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

bool ParseHex(const std::string& hex, Bytes& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return true;
}

std::string ToHex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

std::map<std::string, Bytes> ReadSecrets(const char* path) {
  std::map<std::string, Bytes> secrets;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, hex;
    if (!(fields >> name >> hex) || name[0] == '#') continue;
    Bytes value;
    if (ParseHex(hex, value)) secrets[name] = value;
  }
  return secrets;
}

void Put(Bytes& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 64-bit little-endian AArch64 executable with one loadable segment holding the payload.
Bytes MakeElf(const std::string& name, int index) {
  std::string payload = name + " test device programmer\n";
  payload.resize(payload.size() + 512 + 37 * index, static_cast<char>(index));
  const uint64_t kHeaders = 64 + 56;
  Bytes elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put(elf, 2, 2);            // e_type: executable
  Put(elf, 0xB7, 2);         // e_machine: AArch64
  Put(elf, 1, 4);            // e_version
  Put(elf, 0x14000000 + kHeaders, 8);  // e_entry
  Put(elf, 64, 8);           // e_phoff
  Put(elf, 0, 8);            // e_shoff
  Put(elf, 0, 4);            // e_flags
  Put(elf, 64, 2);           // e_ehsize
  Put(elf, 56, 2);           // e_phentsize
  Put(elf, 1, 2);            // e_phnum
  Put(elf, 64, 2);           // e_shentsize
  Put(elf, 0, 2);            // e_shnum
  Put(elf, 0, 2);            // e_shstrndx
  Put(elf, 1, 4);            // p_type: PT_LOAD
  Put(elf, 5, 4);            // p_flags: read, execute
  Put(elf, 0, 8);            // p_offset
  Put(elf, 0x14000000, 8);   // p_vaddr
  Put(elf, 0x14000000, 8);   // p_paddr
  Put(elf, kHeaders + payload.size(), 8);  // p_filesz
  Put(elf, kHeaders + payload.size(), 8);  // p_memsz
  Put(elf, 0x1000, 8);       // p_align
  elf.insert(elf.end(), payload.begin(), payload.end());
  return elf;
}

Bytes MakeDownloadAgent(const std::string& name, int index) {
  std::string text = name + " test download agent\n";
  Bytes blob(text.begin(), text.end());
  for (int i = 0; i < 700 + 29 * index; ++i) blob.push_back(static_cast<uint8_t>(i * 7 + index));
  return blob;
}

// 2280 plain bytes: with PKCS#7 padding the enciphered file is 2288 bytes.
Bytes MakeAuthFile(const std::string& name, int index) {
  std::string text = name + " test authentication file\n";
  Bytes blob(text.begin(), text.end());
  for (size_t i = blob.size(); i < 2280; ++i) blob.push_back(static_cast<uint8_t>(i * 13 + index));
  return blob;
}

bool Encipher(const Bytes& plain, const Bytes& key, const Bytes& iv, Bytes& out) {
  if (key.size() != 32 || iv.size() != 16) return false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                     &EVP_CIPHER_CTX_free);
  out.assign(plain.size() + 16, 0);
  int len = 0;
  int tail = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &len, plain.data(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &tail) != 1) {
    return false;
  }
  out.resize(static_cast<size_t>(len + tail));
  return true;
}

std::string Sha256Hex(const Bytes& data) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  return ToHex(digest, size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s SECRETS PLAN OUT_DIR OUT_SECRETS\n", argv[0]);
    return 2;
  }
  const auto secrets = ReadSecrets(argv[1]);
  std::ifstream plan(argv[2]);
  std::ostringstream digests;
  digests << "# Generated by the test bundle: SHA-256 of each plain blob.\n";
  std::string line;
  while (std::getline(plan, line)) {
    std::istringstream fields(line);
    std::string file, kind;
    int index = -1;
    if (!(fields >> file >> kind >> index) || file[0] == '#') continue;
    const std::string stem = file.substr(0, file.find('.'));
    Bytes plain = kind == "elf"  ? MakeElf(stem, index)
                  : kind == "da" ? MakeDownloadAgent(stem, index)
                                 : MakeAuthFile(stem, index);
    const std::string n = std::to_string(index);
    auto key = secrets.find("DP_KEY_" + n);
    auto iv = secrets.find("DP_IV_" + n);
    Bytes cipher;
    if (key == secrets.end() || iv == secrets.end() || !Encipher(plain, key->second, iv->second, cipher)) {
      std::fprintf(stderr, "make_test_blobs: no usable key and IV for %s\n", file.c_str());
      return 1;
    }
    std::ofstream out(std::string(argv[3]) + "/" + file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(cipher.data()), static_cast<std::streamsize>(cipher.size()));
    if (!out) return 1;
    digests << "DP_SHA256_" << n << " " << Sha256Hex(plain) << "\n";
  }
  std::ofstream out(argv[4], std::ios::trunc);
  out << digests.str();
  return out ? 0 : 1;
}
