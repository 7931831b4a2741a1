#pragma once
// The large firmware of the station's throughput benchmarks: four ext4 images of real
// files (made by mke2fs, about three quarters full) on LUN 0 of each Qualcomm phone, or on
// UFS LU2 of each MediaTek phone at the same addresses, packaged once per process, size and
// kind, as a technician's package has long been on disk.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "support/mtk_firmware.h"

enum class LargePackageKind { kStored = 0, kLzma2 = 1, kLzma = 2 };
const char* LargePackageKindName(LargePackageKind kind);

inline constexpr int kLargeImages = 4;
inline constexpr uint64_t kLargeFirstSector = 8;

// Where image `image` starts on LUN 0, in bytes, for images of `imageBytes` each.
uint64_t LargeImageStart(int image, uint64_t imageBytes);

// The package of `bytesPerPhone` of images in all: stored and enciphered chunks in turn,
// or all LZMA2, or all LZMA. Empty when it cannot be made (no mke2fs).
std::filesystem::path LargePackage(uint64_t bytesPerPhone, LargePackageKind kind);

// The same images as a MediaTek package of plain images: partition large<i> on UFS LU2 at
// LargeImageStart(i), just as large as its image, with the digest the package records for
// it. `path` is empty when the package cannot be made.
struct LargeMtkPackage {
  std::filesystem::path path;
  MtkFirmware layout;  // the partitions only
};
LargeMtkPackage LargeMediaTekPackage(uint64_t bytesPerPhone, LargePackageKind kind);

// The sectors LUN 0 needs for them.
uint64_t LargeLunSectors(uint64_t bytesPerPhone);

// Whether LUN 0 (or UFS LU2), read through `lunBytes(offset, size)`, holds every image
// where it belongs.
bool LunHoldsLargeImages(const std::function<std::string(uint64_t, uint64_t)>& lunBytes, uint64_t bytesPerPhone);
