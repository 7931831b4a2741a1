// PsrRead over an images area made of fuzzer-chosen chunks. Input: a flags byte, a request
// size byte, then pieces separated by "CHK!". A piece whose first byte is odd is stored as
// it is (outer header and all); otherwise the rest of it is the plaintext of a chunk, an
// inner block, which is enciphered here with the key of its position.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/base/console.h"
#include "package/package_file_reader.h"
#include "package/zv_encode.h"
#include "support/package_harness.h"

namespace {

constexpr size_t kKeyCount = 128;

const std::vector<uint8_t>& KeyMap() {
  static const std::vector<uint8_t> keys = [] {
    std::vector<uint8_t> k(kKeyCount * kZVKeyLength);
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(i * 131 + 7);
    return k;
  }();
  return keys;
}

std::vector<uint8_t> EncipheredChunk(const std::vector<uint8_t>& inner, size_t keyIndex) {
  ZVEncodeHeader outer{};
  std::memcpy(outer.Magic, kZVEncodeMagic, sizeof outer.Magic);
  outer.EncodeType = kEncodeEncrypt;
  outer.EncryptionType = kEncryptionAes256Cbc;
  outer.OriginalSize = inner.size();
  std::memset(outer.Iv(), 0x42, kZVIvLength);
  const std::vector<uint8_t> cipher = Encipher(inner, KeyMap().data() + keyIndex * kZVKeyLength, outer.Iv());
  outer.EncodedSize = cipher.size();
  std::vector<uint8_t> chunk(sizeof outer);
  std::memcpy(chunk.data(), &outer, sizeof outer);
  chunk.insert(chunk.end(), cipher.begin(), cipher.end());
  return chunk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  QuietRunLog();
  ScopedConsoleCapture quiet;
  const size_t keyIndex = data[0] % kKeyCount;
  const uint64_t request = (static_cast<uint64_t>(data[1]) + 1) * 64;
  constexpr std::string_view kSeparator = "CHK!";
  std::vector<uint8_t> file(16, 0);  // the images area must not start at 0
  std::vector<uint8_t> piece;
  size_t chunkIndex = 0;
  auto flush = [&] {
    if (!piece.empty() && (piece[0] & 1)) {
      file.insert(file.end(), piece.begin() + 1, piece.end());
    } else {
      const std::vector<uint8_t> inner(piece.empty() ? piece.begin() : piece.begin() + 1, piece.end());
      const std::vector<uint8_t> chunk = EncipheredChunk(inner, (keyIndex + chunkIndex) % kKeyCount);
      file.insert(file.end(), chunk.begin(), chunk.end());
    }
    ++chunkIndex;
    piece.clear();
  };
  for (size_t i = 2; i < size; ++i) {
    if (i + kSeparator.size() <= size && std::memcmp(data + i, kSeparator.data(), kSeparator.size()) == 0) {
      flush();
      i += kSeparator.size() - 1;
    } else {
      piece.push_back(data[i]);
    }
  }
  flush();

  const std::string& path = WriteScratchFile(file);
  PackageFileReader reader(path);
  FileInfoStruct entry;
  entry.Name = "f";
  entry.KeyIndex = static_cast<int32_t>(keyIndex);
  entry.Length = static_cast<int64_t>(file.size() - 16);
  reader.FileInfoList.push_back(entry);
  reader.EncodedImagOffset = 16;
  reader.TotalEncodedImageSize = file.size() - 16;
  reader.SetExtractImageInfo(KeyMap().data(), kZVKeyLength, kKeyCount);
  if (!reader.PsrOpen("f")) return 0;
  std::vector<uint8_t> buffer(request);
  for (size_t i = 0; i <= chunkIndex; ++i) {
    uint64_t got = request;
    if (!reader.PsrRead(buffer.data(), &got)) continue;  // a failed read consumed or broke the chunk
    if (got > request) __builtin_trap();
    if (got == 0) break;
  }
  return 0;
}
