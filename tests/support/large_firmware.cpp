#include "support/large_firmware.h"

#include <unistd.h>

#include <fstream>
#include <map>
#include <vector>

#include "support/package_writer.h"
#include "support/qcom_session_fixture.h"
#include "support/real_file_system.h"
#include "support/temp_dir.h"

namespace {
constexpr uint64_t kMiB = 1024 * 1024;

// Made once per process in a folder of their own: the images (kept for the check) and one
// package per kind, written out before any run.
struct LargeFirmware {
  TempDir dir;
  std::map<LargePackageKind, std::filesystem::path> packages;
  std::filesystem::path Image(int image) const {
    return dir.Path() / "images" / ("large" + std::to_string(image) + ".img");
  }
};

LargeFirmware& Firmware() {
  static LargeFirmware firmware;
  return firmware;
}

ChunkKind ChunksOf(LargePackageKind kind, int image) {
  if (kind == LargePackageKind::kLzma2) return ChunkKind::kLzma2;
  if (kind == LargePackageKind::kLzma) return ChunkKind::kLzma;
  return image % 2 ? ChunkKind::kEncrypted : ChunkKind::kCopy;
}
}  // namespace

const char* LargePackageKindName(LargePackageKind kind) {
  static const char* const names[] = {"stored", "lzma2", "lzma"};
  return names[static_cast<int>(kind)];
}

uint64_t LargeImageStart(int image, uint64_t imageBytes) {
  return (kLargeFirstSector + image * (imageBytes / kSimSectorSize)) * kSimSectorSize;
}

uint64_t LargeLunSectors(uint64_t bytesPerPhone) { return kLargeFirstSector + bytesPerPhone / kSimSectorSize + 64; }

std::filesystem::path LargePackage(uint64_t bytesPerPhone, LargePackageKind kind) {
  LargeFirmware& firmware = Firmware();
  if (firmware.packages.count(kind)) return firmware.packages[kind];
  const uint64_t imageMiB = bytesPerPhone / kLargeImages / kMiB;
  const std::filesystem::path source = firmware.dir.Path() / "images";
  std::filesystem::create_directories(source);
  PackageManifest manifest;
  std::string programs;
  for (int image = 0; image < kLargeImages; ++image) {
    const std::string name = "large" + std::to_string(image) + ".img";
    if (!std::filesystem::exists(source / name) &&
        !MakeExt4OfRealFiles(source / name, imageMiB, imageMiB * 3 / 4, static_cast<uint32_t>(image))) {
      return {};
    }
    manifest.files.push_back({name, ChunksOf(kind, image), 0, false, ""});
    programs += "<program SECTOR_SIZE_IN_BYTES=\"4096\" filename=\"" + name + "\" label=\"large" +
                std::to_string(image) + "\" num_partition_sectors=\"" + std::to_string(imageMiB * kMiB / kSimSectorSize) +
                "\" physical_partition_number=\"0\" start_sector=\"" +
                std::to_string(LargeImageStart(image, imageMiB * kMiB) / kSimSectorSize) + "\"/>\n";
  }
  manifest.rawProgramXml = "<data>\n" + programs + "</data>";
  const std::filesystem::path package = firmware.dir.Path() / (std::string(LargePackageKindName(kind)) + ".zvpi");
  if (!WritePackage(source, manifest, package)) return {};
  ::sync();
  return firmware.packages[kind] = package;
}

bool LunHoldsLargeImages(const std::function<std::string(uint64_t, uint64_t)>& lunBytes, uint64_t bytesPerPhone) {
  const uint64_t imageBytes = bytesPerPhone / kLargeImages;
  std::vector<char> block(kMiB);
  for (int image = 0; image < kLargeImages; ++image) {
    std::ifstream file(Firmware().Image(image), std::ios::binary);
    for (uint64_t index = 0; index < imageBytes / kMiB; ++index) {
      if (!file.read(block.data(), static_cast<std::streamsize>(kMiB))) return false;
      if (lunBytes(LargeImageStart(image, imageBytes) + index * kMiB, kMiB) != std::string(block.begin(), block.end()))
        return false;
    }
  }
  return true;
}
