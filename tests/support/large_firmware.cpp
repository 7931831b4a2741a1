/*
 * Builds large ext4 images and Qualcomm or MediaTek packages from them once per process, caching
 * both in one static object so that later calls reuse them. The image of each index lies at a
 * fixed byte offset on LUN 0, computed from the first sector and the image size, and both the
 * package descriptions and the final check use that same layout. The check reads each image file
 * in 1 MiB blocks and compares each block with the bytes the caller reads back from the LUN.
 */
#include "support/large_firmware.h"

#include <unistd.h>

#include <fstream>
#include <map>
#include <tuple>
#include <vector>

#include "support/package_writer.h"
#include "support/qcom_session_fixture.h"
#include "support/real_file_system.h"
#include "support/temp_dir.h"

namespace {
constexpr uint64_t kMiB = 1024 * 1024;

// Made once per process in a folder of their own: the images of each size (kept for the
// check) and one package per size, kind and family, written out before any run.
struct LargeFirmware {
  TempDir dir;
  // The map holds one path per package; an empty path means the package has not been made yet, or
  // its making failed.
  std::map<std::tuple<uint64_t, LargePackageKind, bool>, std::filesystem::path> packages;  // by size, kind, MediaTek
  std::filesystem::path Images(uint64_t imageBytes) const {
    return dir.Path() / ("images-" + std::to_string(imageBytes / kMiB) + "MiB");
  }
};

LargeFirmware& Firmware() {
  // Made on first use and kept until the process exits, so every test in the process shares the
  // same images and packages.
  static LargeFirmware firmware;
  return firmware;
}

std::string ImageName(int image) { return "large" + std::to_string(image) + ".img"; }

// The images of `imageBytes` each, made the first time they are asked for.
bool MakeLargeImages(uint64_t imageBytes) {
  const std::filesystem::path folder = Firmware().Images(imageBytes);
  std::filesystem::create_directories(folder);
  const uint64_t imageMiB = imageBytes / kMiB;
  for (int image = 0; image < kLargeImages; ++image) {
    const std::filesystem::path path = folder / ImageName(image);
    // Images already on disk are kept, so packages of different kinds but the same size share one
    // set of images; each image is made from imageMiB, three quarters of it and the image index.
    if (!std::filesystem::exists(path) && !MakeExt4OfRealFiles(path, imageMiB, imageMiB * 3 / 4, uint32_t(image))) {
      return false;
    }
  }
  return true;
}

ChunkKind ChunksOf(LargePackageKind kind, int image) {
  if (kind == LargePackageKind::kLzma2) return ChunkKind::kLzma2;
  if (kind == LargePackageKind::kLzma) return ChunkKind::kLzma;
  // Stored packages alternate: even images are copied and odd ones encrypted, so both chunk kinds
  // get exercised.
  return image % 2 ? ChunkKind::kEncrypted : ChunkKind::kCopy;
}

// The package of `manifest` from the images of `imageBytes`, written out to the disk.
std::filesystem::path WriteLargePackage(const PackageManifest& manifest, uint64_t imageBytes, LargePackageKind kind,
                                        const std::string& family) {
  // Example: family "qualcomm", 64 MiB images and kind lzma2 give "qualcomm-64MiB-lzma2.zvpi".
  const std::filesystem::path package = Firmware().dir.Path() / (family + "-" + std::to_string(imageBytes / kMiB) + "MiB-" +
                                                                 LargePackageKindName(kind) + ".zvpi");
  if (!WritePackage(Firmware().Images(imageBytes), manifest, package)) return {};
  ::sync();
  return package;
}
}  // namespace

const char* LargePackageKindName(LargePackageKind kind) {
  static const char* const names[] = {"stored", "lzma2", "lzma"};
  // The names are indexed by the enum's value, so their order must follow the enum's.
  return names[static_cast<int>(kind)];
}

uint64_t LargeImageStart(int image, uint64_t imageBytes) {
  // Images lie back to back with no gap: image 2 starts kLargeFirstSector + 2 × (imageBytes /
  // kSimSectorSize) sectors in, given here in bytes.
  return (kLargeFirstSector + image * (imageBytes / kSimSectorSize)) * kSimSectorSize;
}

// The LUN holds the leading sectors, every image and 64 spare sectors.
uint64_t LargeLunSectors(uint64_t bytesPerPhone) { return kLargeFirstSector + bytesPerPhone / kSimSectorSize + 64; }

std::filesystem::path LargePackage(uint64_t bytesPerPhone, LargePackageKind kind) {
  // `made` refers into the cache, so assigning to it below records the result for later calls.
  std::filesystem::path& made = Firmware().packages[{bytesPerPhone, kind, false}];
  const uint64_t imageBytes = bytesPerPhone / kLargeImages;
  // A cached package, or an empty path when the images could not be made, is returned without
  // writing anything.
  if (!made.empty() || !MakeLargeImages(imageBytes)) return made;
  PackageManifest manifest;
  std::string programs;
  for (int image = 0; image < kLargeImages; ++image) {
    // Each program line places an image at the sector where LargeImageStart puts it, with one
    // sector count per image.
    manifest.files.push_back({ImageName(image), ChunksOf(kind, image), 0, false, ""});
    programs += "<program SECTOR_SIZE_IN_BYTES=\"4096\" filename=\"" + ImageName(image) + "\" label=\"large" +
                std::to_string(image) + "\" num_partition_sectors=\"" + std::to_string(imageBytes / kSimSectorSize) +
                "\" physical_partition_number=\"0\" start_sector=\"" +
                std::to_string(LargeImageStart(image, imageBytes) / kSimSectorSize) + "\"/>\n";
  }
  manifest.rawProgramXml = "<data>\n" + programs + "</data>";
  return made = WriteLargePackage(manifest, imageBytes, kind, "qualcomm");
}

LargeMtkPackage LargeMediaTekPackage(uint64_t bytesPerPhone, LargePackageKind kind) {
  LargeMtkPackage large;
  const uint64_t imageBytes = bytesPerPhone / kLargeImages;
  for (int image = 0; image < kLargeImages; ++image) {
    large.layout.partitions.push_back(
        {"large" + std::to_string(image), ImageName(image), 2, LargeImageStart(image, imageBytes), imageBytes});
  }
  std::filesystem::path& made = Firmware().packages[{bytesPerPhone, kind, true}];
  if (made.empty() && MakeLargeImages(imageBytes)) {
    PackageManifest manifest;
    manifest.metadataXml = PackageManifest::DefaultMetadata("MediaTek");
    manifest.patchXml = large.layout.FlashXml();
    manifest.rawProgramXml = large.layout.PartitionXml();
    for (int image = 0; image < kLargeImages; ++image) {
      manifest.files.push_back({ImageName(image), ChunksOf(kind, image), image, false,
                                PartitionDigestOfFile(Firmware().Images(imageBytes) / ImageName(image), imageBytes)});
    }
    made = WriteLargePackage(manifest, imageBytes, kind, "mediatek");
  }
  large.path = made;
  return large;
}

bool LunHoldsLargeImages(const std::function<std::string(uint64_t, uint64_t)>& lunBytes, uint64_t bytesPerPhone) {
  const uint64_t imageBytes = bytesPerPhone / kLargeImages;
  std::vector<char> block(kMiB);
  for (int image = 0; image < kLargeImages; ++image) {
    std::ifstream file(Firmware().Images(imageBytes) / ImageName(image), std::ios::binary);
    // Whole MiB blocks are compared; a part of an image past the last whole MiB is not compared.
    for (uint64_t index = 0; index < imageBytes / kMiB; ++index) {
      if (!file.read(block.data(), static_cast<std::streamsize>(kMiB))) return false;
      // The first short read or differing block ends the check with false.
      if (lunBytes(LargeImageStart(image, imageBytes) + index * kMiB, kMiB) != std::string(block.begin(), block.end()))
        return false;
    }
  }
  return true;
}
