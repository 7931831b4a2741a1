// PackageImageReader on packages whose region contents come from the fuzzer. The regions
// are enciphered here with their type's key and chained with the right stored sizes, so
// that the input reaches the region checks and their consumers rather than the cipher.
// Input: flags byte, then pieces separated by "RGN!"; every piece but the last is the
// deciphered content of one region (its first four bytes name its type), the last one is
// the images area.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/bundle.h"
#include "core/base/console.h"
#include "package/package_image_reader.h"
#include "package/rawprogram_config.h"
#include "package/scatter_config.h"
#include "support/package_harness.h"

namespace {

std::vector<std::vector<uint8_t>> Split(const uint8_t* data, size_t size) {
  constexpr std::string_view kSeparator = "RGN!";
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::vector<uint8_t>> pieces;
  size_t from = 0;
  while (true) {
    const size_t at = std::min(input.find(kSeparator, from), size);
    pieces.emplace_back(data + from, data + at);
    if (at == size) return pieces;
    from = at + kSeparator.size();
  }
}

int32_t TypeOf(const std::vector<uint8_t>& piece) {
  int32_t type = kRegionMetadata;
  if (piece.size() >= 4) std::memcpy(&type, piece.data(), 4);
  return std::clamp<int32_t>(type, kRegionMetadata, kRegionFileIndex);
}

std::vector<uint8_t> EncipherRegion(const std::vector<uint8_t>& plain, int32_t type) {
  const auto key = BundleSecret("PACKAGE_REGION_KEY_" + std::to_string(type));
  const auto iv = BundleSecret("PACKAGE_REGION_IV_" + std::to_string(type));
  return Encipher(plain, key.data(), iv.data());
}

void Chain(std::vector<uint8_t>& plain, int32_t nextType, uint64_t nextSize) {
  if (plain.size() < 32) return;
  std::memcpy(plain.data() + 16, &nextType, 4);
  std::memcpy(plain.data() + 24, &nextSize, 8);
}

void ReadEveryFile(PackageFileReader& files) {
  std::vector<uint8_t> buffer(8192);
  for (const FileInfoStruct& entry : files.FileInfoList) {
    if (!files.PsrOpen(entry.Name)) continue;
    for (int i = 0; i < 64; ++i) {
      uint64_t got = buffer.size();
      if (!files.PsrRead(buffer.data(), &got) || got == 0) break;
    }
    files.PsrClose();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  QuietRunLog();
  ScopedConsoleCapture quiet;
  const uint8_t flags = data[0];
  std::vector<std::vector<uint8_t>> pieces = Split(data + 1, size - 1);
  const std::vector<uint8_t> images = pieces.back();
  pieces.pop_back();

  // From the back: each region names the one after it unless the flags say keep it.
  std::vector<std::vector<uint8_t>> regions(pieces.size());
  int32_t nextType = kRegionImages;
  uint64_t nextSize = images.size();
  for (size_t i = pieces.size(); i-- > 0;) {
    if (!(flags & 1)) Chain(pieces[i], nextType, nextSize);
    regions[i] = EncipherRegion(pieces[i], TypeOf(pieces[i]));
    nextType = TypeOf(pieces[i]);
    nextSize = regions[i].size();
  }
  std::vector<uint8_t> file(sizeof(PackageImageHeader), 0);
  PackageImageHeader header{};
  std::memcpy(header.Magic, "ZVPI", 4);
  header.MajorVersion = 1;
  header.MinorVersion = 3;
  header.FirstRegion = {nextType, 0, nextSize};
  std::memcpy(file.data(), &header, sizeof header);
  for (const auto& r : regions) file.insert(file.end(), r.begin(), r.end());
  file.insert(file.end(), images.begin(), images.end());

  // One reader for every input, as a session opens one package after another: each open
  // must forget the last package, and its blocks are not made anew for every input.
  static std::optional<RawProgramConfig> rawProgram;
  static std::optional<ScatterConfig> scatter;
  static PackageImageReader reader;
  rawProgram.emplace();
  scatter.emplace();
  reader.SourceFileName = WriteScratchFile(file);
  reader.RawProgram = &*rawProgram;
  reader.Scatter = &*scatter;
  if (reader.PrepareExtractImages()) ReadEveryFile(reader.FileReader());
  // What the input made is freed with it: libFuzzer runs an input again, to look for a
  // leak, whenever it leaves more blocks allocated than it found.
  rawProgram.reset();
  scatter.reset();
  return 0;
}
