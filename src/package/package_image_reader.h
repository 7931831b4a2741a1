#pragma once
// Opens a package image: a 48-byte plain header, then a chain of enciphered regions
// (metadata, the platform's two partition configuration texts, the key map and the file
// index) and the images area. Each region is deciphered with its type's key and handed to
// the component that understands it; the embedded file reader is then ready for reads.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/metadata_info.h"
#include "package/package_file_reader.h"

class RawProgramConfig;
class ScatterConfig;

enum RegionType : int32_t {
  kRegionHeader = 0,
  kRegionMetadata = 1,
  kRegionPatch = 2,
  kRegionRawProgram = 3,
  kRegionKeyMap = 4,
  kRegionFileIndex = 5,
  kRegionImages = 6,
};

struct RegionDescriptor {
  int32_t Type;
  uint32_t Reserved;
  uint64_t Size;
};
static_assert(sizeof(RegionDescriptor) == 16);

struct PackageImageHeader {
  char Magic[4];
  uint32_t Reserved;
  int64_t MajorVersion;
  int64_t MinorVersion;
  int64_t PatchVersion;
  RegionDescriptor FirstRegion;
};
static_assert(sizeof(PackageImageHeader) == 48);

// A deciphered region: its own descriptor, the next region's, the data length, the data.
// The buffer holds the 40 fixed bytes plus the type's data capacity.
struct RegionBlock {
  static constexpr uint64_t kFixedSize = 40;
  explicit RegionBlock(uint64_t capacity) : Bytes(kFixedSize + capacity, 0) {}

  uint64_t Capacity() const { return Bytes.size() - kFixedSize; }
  RegionDescriptor Own() const;
  RegionDescriptor Next() const;
  uint64_t DataLength() const;
  const uint8_t* Data() const { return Bytes.data() + kFixedSize; }

  std::vector<uint8_t> Bytes;
};

class PackageImageReader {
 public:
  static constexpr uint64_t kMaxRegionSize = 0x100000;

  PackageImageReader();
  // The embedded file reader refers to SourceFileName and the key map of this object.
  PackageImageReader(const PackageImageReader&) = delete;
  PackageImageReader& operator=(const PackageImageReader&) = delete;

  bool PrepareExtractImages();
  bool CheckHeader();
  bool ExtractRegionData();
  bool ExtractMetaData();
  // The first file table entry of exactly this name; valid until the package is reopened.
  FileInfoStruct* GetFileInfo(const std::string& name);

  MetaDataInfo& MetaData() { return mMetaData; }
  int32_t Platform() const { return mPlatform; }
  PackageFileReader& FileReader() { return mFileReader; }
  uint64_t ImagesOffset() const { return mImagesOffset; }
  uint64_t ImagesSize() const { return mImagesSize; }

  std::string SourceFileName;
  // The platform models to fill; either may be null, not both. Not owned.
  RawProgramConfig* RawProgram = nullptr;
  ScatterConfig* Scatter = nullptr;

 private:
  struct RegionWork;

  // Drops everything a package opened before left: blocks, file table, images area,
  // metadata and platform, so that nothing of it survives into the next.
  void ForgetPackage();
  bool ReadHeader(const char* op, PackageImageHeader* header);
  bool ExtractRegion(const RegionDescriptor& current, std::FILE* file, RegionWork& work, RegionDescriptor* next);
  bool DecryptRegion(int32_t type, RegionWork& work, uint64_t storedSize, uint64_t* plainLength);
  bool CheckRegionBlock(int32_t type, const uint8_t* plain, uint64_t storedSize, uint64_t plainLength);
  bool FeedRegion(int32_t type);
  bool FeedPlatformConfig(int32_t type, const RegionBlock& block);
  bool FeedFileIndex(const RegionBlock& block);
  RegionBlock& BlockOf(int32_t type);

  PackageFileReader mFileReader{SourceFileName};
  RegionBlock mMetadataBlock;
  std::string mMetadataFailure;  // why the last metadata text was not read; empty when it was
  RegionBlock mPatchBlock;
  RegionBlock mRawProgramBlock;
  RegionBlock mKeyMapBlock;
  RegionBlock mFileIndexBlock;
  uint64_t mImagesOffset = 0;
  uint64_t mImagesSize = 0;
  int32_t mChainEndType = 0;  // the descriptor type that ended the last region walk
  MetaDataInfo mMetaData;
  int32_t mPlatform = -1;
};
