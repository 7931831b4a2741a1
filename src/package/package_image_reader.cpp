/*
 * Reads a package image's header and the chain of enciphered regions that follows it, then makes
 * the file reader ready for the images area. CheckHeader verifies the magic and the version.
 * ExtractRegionData walks the regions in file order: each is deciphered with a key looked up by
 * its type, checked, copied into its block and fed to a parser. The descriptor of the next region
 * comes from inside the block just deciphered. The metadata region sets mPlatform, which the patch
 * and raw-program regions need in order to pick a parser.
 */
#include "package/package_image_reader.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/base/bundle.h"
#include "core/base/console.h"
#include "core/base/error_text.h"
#include "core/base/logger.h"
#include "package/package_file_io.h"
#include "package/rawprogram_config.h"
#include "package/scatter_config.h"
#include "package/zv_encode.h"

namespace {

// The package's version must equal these three numbers exactly; no older or newer version is read.
constexpr int64_t kSupportedMajor = 1;
constexpr int64_t kSupportedMinor = 3;
constexpr int64_t kSupportedPatch = 0;
// These are the data blocks' capacities. The key map's capacity must hold kKeyCount keys of
// kZVKeyLength bytes each.
constexpr uint64_t kMetadataCapacity = 64 * 1024;
constexpr uint64_t kConfigCapacity = 256 * 1024;
constexpr uint64_t kKeyMapCapacity = 4096;
// PrepareExtractImages requires the key map to hold exactly this many keys.
constexpr int32_t kKeyCount = 128;

const char* RegionName(int32_t type) {
  static constexpr const char* kNames[] = {"Header", "Metadata", "Patch", "RawProgram", "KeyMap", "FileIndex", "Images"};
  // Names are looked up by type number, and any type below 0 or past kRegionImages is logged as
  // Unknown.
  return (type >= 0 && type <= kRegionImages) ? kNames[type] : "Unknown";
}

// The walk goes on only through these types, and the images region or any other type ends it.
bool IsDataRegion(int32_t type) { return type >= kRegionMetadata && type <= kRegionFileIndex; }

void LogWithReason(const char* format, const char* op, const std::string& path, const std::string& reason) {
  GlobalLogger.Log(LOG_LEVEL_ERROR, format, op, path.c_str());
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Reason: %s\n", op, reason.c_str());
}

// memcpy reads the value from any byte offset without alignment or aliasing requirements.
template <typename T>
T LoadAt(const uint8_t* bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

}  // namespace

// The two 1 MiB buffers a walk needs, only while it runs. Left unfilled: a region reads
// into and deciphers out of only what it uses, and nothing reads past what was written, so
// zeroing them would touch 2 MiB for regions of a few KiB.
struct PackageImageReader::RegionWork {
  std::unique_ptr<uint8_t[]> cipher = std::make_unique_for_overwrite<uint8_t[]>(kMaxRegionSize);
  std::unique_ptr<uint8_t[]> plain = std::make_unique_for_overwrite<uint8_t[]>(kMaxRegionSize);
};

// These read fixed offsets 0, 16 and 32 of the deciphered block, the same layout that
// CheckRegionBlock reads.
RegionDescriptor RegionBlock::Own() const { return LoadAt<RegionDescriptor>(Bytes.data(), 0); }
RegionDescriptor RegionBlock::Next() const { return LoadAt<RegionDescriptor>(Bytes.data(), 16); }
uint64_t RegionBlock::DataLength() const { return LoadAt<uint64_t>(Bytes.data(), 32); }

// Each data block is sized once to its type's capacity, and every later package reuses the same
// storage.
PackageImageReader::PackageImageReader()
    : mMetadataBlock(kMetadataCapacity),
      mPatchBlock(kConfigCapacity),
      mRawProgramBlock(kConfigCapacity),
      mKeyMapBlock(kKeyMapCapacity),
      mFileIndexBlock(kConfigCapacity) {}

// Any type not listed maps to the file index block. All the callers shown pass only data region
// types.
RegionBlock& PackageImageReader::BlockOf(int32_t type) {
  switch (type) {
    case kRegionMetadata: return mMetadataBlock;
    case kRegionPatch: return mPatchBlock;
    case kRegionRawProgram: return mRawProgramBlock;
    case kRegionKeyMap: return mKeyMapBlock;
    default: return mFileIndexBlock;
  }
}

bool PackageImageReader::PrepareExtractImages() {
  constexpr const char* kOp = "PrepareExtractImages";
  // Each call starts from nothing, so no region or table of an earlier package survives a failure.
  ForgetPackage();
  if (!CheckHeader() || !ExtractRegionData()) return false;
  // A shorter key map would leave the keys past its end as zeros.
  if (const uint64_t keyMapLength = mKeyMapBlock.DataLength(); keyMapLength != kKeyCount * kZVKeyLength) {
    LogErrorAndFail("[%s] Error, KeyMap not set\n", kOp);
    // What went wrong: a damaged chain that ended before the key map, or a short key map.
    if (keyMapLength == 0) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Region chain ended at descriptor type %d before the KeyMap region\n",
                       kOp, static_cast<int>(mChainEndType));
    } else {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] KeyMap holds %llu bytes, expected %llu\n", kOp,
                       static_cast<unsigned long long>(keyMapLength),
                       static_cast<unsigned long long>(kKeyCount * kZVKeyLength));
    }
    return false;
  }
  // After a walk that ran, the offset is at least the header's size.
  if (mImagesOffset == 0) {
    return LogErrorAndFail("[%s] Error, Encrypted Images Offset is not set\n", kOp);
  }
  // The size is zero when the chain ended at a type other than images, or when the images region
  // was empty.
  if (mImagesSize == 0) {
    return LogErrorAndFail("[%s] Error, Encrypted Images Size is not set\n", kOp);
  }
  // These are copied into the file reader before its list is checked, so that PsrCheck later sees
  // the same images area.
  mFileReader.EncodedImagOffset = mImagesOffset;
  mFileReader.TotalEncodedImageSize = mImagesSize;
  if (mFileReader.FileInfoList.empty()) {
    return LogErrorAndFail("[%s] Error, FileInfo List is empty\n", kOp);
  }
  // The file reader keeps a pointer into mKeyMapBlock, so that block must stay unchanged while
  // files are read.
  if (!mFileReader.SetExtractImageInfo(mKeyMapBlock.Data(), static_cast<int32_t>(kZVKeyLength), kKeyCount)) {
    return LogErrorAndFail("[%s] Failed to Set Extract Image Info\n", kOp);
  }
  return true;
}

void PackageImageReader::ForgetPackage() {
  // A block without its fixed part holds no data: a region stored later zeroes the rest.
  for (int32_t type = kRegionMetadata; type <= kRegionFileIndex; ++type) {
    std::fill_n(BlockOf(type).Bytes.begin(), RegionBlock::kFixedSize, 0);
  }
  // The stream is closed before the table it reads from is emptied.
  mFileReader.PsrClose();
  mFileReader.FileInfoList.clear();
  mImagesOffset = 0;
  mImagesSize = 0;
  // Stays zero until a walk ends, and PrepareExtractImages reports it when the key map is missing.
  mChainEndType = 0;
  mMetaData.ResetMetaDataXmlDoc();
  // -1 matches no platform, so the config regions fail until metadata sets one.
  mPlatform = -1;
}

bool PackageImageReader::ReadHeader(const char* op, PackageImageHeader* header) {
  errno = 0;
  // The file is opened only for this read and is closed on return by PackageFilePtr.
  PackageFilePtr file(std::fopen(SourceFileName.c_str(), "rb"));
  if (!file) {
    LogWithReason("[%s] Failed to open Source File: %s\n", op, SourceFileName, FileErrorReason(nullptr, errno));
    return false;
  }
  if (std::fread(header, 1, sizeof *header, file.get()) != sizeof *header) {
    LogWithReason("[%s] Failed to Read from Source File: %s\n", op, SourceFileName, FileErrorReason(file.get(), errno));
    return false;
  }
  return true;
}

bool PackageImageReader::CheckHeader() {
  constexpr const char* kOp = "CheckHeader";
  std::error_code ec;
  if (!std::filesystem::exists(SourceFileName, ec)) {
    // exists() sets no error code for a file that is simply missing, so the reason falls back to
    // ENOENT's text in that case.
    const std::string reason = ec ? ec.message() : ErrorText(ENOENT);
    LogWithReason("[%s] Failed to access Source File: %s\n", kOp, SourceFileName, reason);
    return false;
  }
  PackageImageHeader header;
  if (!ReadHeader(kOp, &header)) return false;
  GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] Checking Magic...\n", kOp);
  // The magic is compared over exactly four bytes, so no terminator is needed.
  if (std::memcmp(header.Magic, "ZVPI", 4) != 0) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error Magic of Source File: %s\n", kOp, SourceFileName.c_str());
    return false;
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] Checking Magic...Success\n", kOp);
  GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] Checking Version...\n", kOp);
  GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] Image Version: v%lld.%lld.%lld\n", kOp,
                   static_cast<long long>(header.MajorVersion), static_cast<long long>(header.MinorVersion),
                   static_cast<long long>(header.PatchVersion));
  GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] Tool support Package Image Version: v%d.%d.%d\n", kOp,
                   static_cast<int>(kSupportedMajor), static_cast<int>(kSupportedMinor),
                   static_cast<int>(kSupportedPatch));
  if (header.MajorVersion != kSupportedMajor || header.MinorVersion != kSupportedMinor ||
      header.PatchVersion != kSupportedPatch) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Version Check Failed: Tool and image version not match\n", kOp);
    return false;
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] Checking Version...Success\n", kOp);
  return true;
}

bool PackageImageReader::ExtractRegionData() {
  constexpr const char* kOp = "ExtractRegionData";
  if (SourceFileName.empty()) return LogErrorAndFail("[%s] SourceFileName not set yet\n", kOp);
  // At least one platform parser must be present before a walk, because the config regions are fed
  // to one of them.
  if (!RawProgram && !Scatter) {
    return LogErrorAndFail("[%s] Platform FileInfo not init yet\n", kOp);
  }
  // The two work buffers live only for this walk and are freed on return.
  RegionWork work;
  errno = 0;
  PackageFilePtr file(std::fopen(SourceFileName.c_str(), "rb"));
  if (!file) {
    LogWithReason("[%s] Failed to open Source File: %s\n", kOp, SourceFileName, FileErrorReason(nullptr, errno));
    return false;
  }
  PackageImageHeader header;
  if (std::fread(&header, 1, sizeof header, file.get()) != sizeof header) {
    LogWithReason("[%s] Failed to Read from Source File: %s\n", kOp, SourceFileName, FileErrorReason(file.get(), errno));
    return false;
  }
  // The offset starts just past the header and grows by each region's stored size, so after the
  // walk it marks where the images area begins. For example, two regions of 3000 and 5000 stored
  // bytes give sizeof header + 8000.
  mImagesOffset = sizeof header;
  GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] Extracting Region Info...\n", kOp);
  // The header names only the first region. Each later descriptor comes out of the deciphered
  // block before it.
  RegionDescriptor current = header.FirstRegion;
  // The file is read strictly forward, so each region must lie right after the previous one.
  while (IsDataRegion(current.Type)) {
    if (!ExtractRegion(current, file.get(), work, &current)) return false;
  }
  // Kept so that PrepareExtractImages can report where the chain ended when the key map is
  // missing.
  mChainEndType = current.Type;
  // Only an images descriptor gives the images size; any other end of the chain leaves it at 0.
  if (current.Type == kRegionImages) mImagesSize = current.Size;
  GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] Extracting Region Info...Success\n", kOp);
  return true;
}

bool PackageImageReader::ExtractRegion(const RegionDescriptor& current, std::FILE* file, RegionWork& work,
                                       RegionDescriptor* next) {
  constexpr const char* kOp = "ExtractRegionData";
  const int32_t type = current.Type;
  GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] Extracting %s...\n", kOp, RegionName(type));
  // The stored size must be between 1 and kMaxRegionSize, the size of each work buffer.
  if (current.Size == 0 || current.Size > kMaxRegionSize) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Werid Next Region Size: %d\n", kOp, static_cast<int>(current.Size));
    // The line above shows only the low 32 bits of the stored size.
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Region Size: %llu, expected 1 to %llu\n", kOp,
                     static_cast<unsigned long long>(current.Size), static_cast<unsigned long long>(kMaxRegionSize));
    return false;
  }
  errno = 0;
  // The read starts at the stream's current position, which is the end of the previous region.
  if (std::fread(work.cipher.get(), 1, current.Size, file) != current.Size) {
    LogWithReason("[%s] Failed to Read from Source File: %s\n", kOp, SourceFileName, FileErrorReason(file, errno));
    return false;
  }
  uint64_t plainLength = 0;
  // The region is deciphered and checked inside the work buffers, so a refused region never
  // reaches its block.
  if (!DecryptRegion(type, work, current.Size, &plainLength) ||
      !CheckRegionBlock(type, work.plain.get(), current.Size, plainLength)) {
    return false;
  }
  RegionBlock& block = BlockOf(type);
  // No more than the block holds is copied, and the rest is zeroed, so no byte of an earlier
  // package remains past this region's data.
  const uint64_t kept = std::min<uint64_t>(plainLength, block.Bytes.size());
  std::memcpy(block.Bytes.data(), work.plain.get(), kept);
  std::memset(block.Bytes.data() + kept, 0, block.Bytes.size() - kept);
  // The region is fed only after the copy, since the parsers read the block and not the work
  // buffer.
  if (!FeedRegion(type)) {
    ConsoleErr() << "Failed to parse Data of Region: " << RegionName(type) << "\n";
    return false;
  }
  // The offset advances only after the region was read, deciphered, checked and fed.
  mImagesOffset += current.Size;
  *next = block.Next();
  // An unreadable metadata text does not end the walk, but it is no success: the log says
  // which package it was and why, and start-up fails on the missing platform later.
  if (type == kRegionMetadata && !mMetadataFailure.empty()) {
    LogWithReason("[%s] Failed to parse Metadata of Source File: %s\n", kOp, SourceFileName, mMetadataFailure);
    return true;
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] Extracting %s...Success\n", kOp, RegionName(type));
  return true;
}

bool PackageImageReader::DecryptRegion(int32_t type, RegionWork& work, uint64_t storedSize, uint64_t* plainLength) {
  // Key and IV are looked up per region type, by appending the type's decimal number to fixed
  // names.
  const std::string suffix = std::to_string(type);
  const auto key = BundleSecret("PACKAGE_REGION_KEY_" + suffix);
  const auto iv = BundleSecret("PACKAGE_REGION_IV_" + suffix);
  ZVEncodeHeader header{};
  std::memcpy(header.Magic, kZVEncodeMagic, sizeof header.Magic);
  header.EncodeType = kEncodeEncrypt;
  header.EncryptionType = kEncryptionAes256Cbc;
  header.ParamSize1 = kZVKeyLength;
  header.ParamSize2 = kZVIvLength;
  // Both must have exactly the cipher's lengths; otherwise nothing is deciphered and the region
  // fails.
  bool ok = key.size() == kZVKeyLength && iv.size() == kZVIvLength;
  if (ok) {
    std::memcpy(header.Key(), key.data(), kZVKeyLength);
    std::memcpy(header.Iv(), iv.data(), kZVIvLength);
    *plainLength = kMaxRegionSize;
    // storedSize is this function's own copy, so the decoder may change it without touching the
    // caller's value.
    ok = ZVDecodeBuffer(work.plain.get(), plainLength, work.cipher.get(), &storedSize, &header);
    OPENSSL_cleanse(header.Params, sizeof header.Params);
  }
  if (!ok) GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Decrypt Region Failed\n", "ExtractRegionData");
  return ok;
}

bool PackageImageReader::CheckRegionBlock(int32_t type, const uint8_t* plain, uint64_t storedSize,
                                          uint64_t plainLength) {
  constexpr const char* kOp = "ExtractRegionData";
  // Logs the mismatch with the given pair and returns false, so each check below ends in a single
  // statement.
  auto sizeMismatch = [&](uint64_t expect, uint64_t actual) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Decryped Region RegionSize not match\n", kOp);
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Expect: %ld, Actual: %ld\n", kOp, static_cast<long>(expect),
                     static_cast<long>(actual));
    return false;
  };
  // A block without its fixed part cannot hold its own descriptor or its data length.
  if (plainLength < RegionBlock::kFixedSize) return sizeMismatch(storedSize, plainLength);
  const RegionDescriptor own = LoadAt<RegionDescriptor>(plain, 0);
  // The deciphered block must name the type its descriptor announced, or the region is refused.
  if (own.Type != type) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Decryped Region Type not match\n", kOp);
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Expect: %d, Actual: %d\n", kOp, type, own.Type);
    return false;
  }
  // The block's own recorded size must equal the deciphered length exactly.
  if (own.Size != plainLength) return sizeMismatch(storedSize, plainLength);
  // The data must lie inside what was deciphered and inside the type's buffer.
  const uint64_t dataLength = LoadAt<uint64_t>(plain, 32);
  // The data length is bounded by the smaller of what follows the fixed part and the type's
  // capacity.
  const uint64_t room = std::min(plainLength - RegionBlock::kFixedSize, BlockOf(type).Capacity());
  if (dataLength > room) return sizeMismatch(room, dataLength);
  return true;
}

bool PackageImageReader::FeedRegion(int32_t type) {
  switch (type) {
    case kRegionMetadata:
      ExtractMetaData();  // an unreadable metadata text does not end the walk
      return true;
    case kRegionPatch:
    case kRegionRawProgram:
      return FeedPlatformConfig(type, BlockOf(type));
    // The key map needs no parsing here, because PrepareExtractImages checks its length.
    case kRegionKeyMap:
      return true;
    default:
      // Only the file index type reaches this case, since the walk passes data region types only.
      return FeedFileIndex(mFileIndexBlock);
  }
}

bool PackageImageReader::FeedPlatformConfig(int32_t type, const RegionBlock& block) {
  const bool patch = type == kRegionPatch;
  // mPlatform comes from the metadata region, so metadata must come before the patch and
  // raw-program regions in the chain.
  if (mPlatform == MetaDataInfo::kMetadataPlatformQualcomm && RawProgram) {
    return RawProgram->ReadConfigFromBuf(block.Data(), block.DataLength(),
                                         patch ? ConfigFileType::Patch : ConfigFileType::RawProgram);
  }
  if (mPlatform == MetaDataInfo::kMetadataPlatformMediaTek && Scatter) {
    // For Scatter, the patch region feeds SetFlashXml and the raw-program region feeds
    // SetPartitionXml.
    return patch ? Scatter->SetFlashXml(block.Data(), static_cast<int64_t>(block.DataLength()))
                 : Scatter->SetPartitionXml(block.Data(), block.DataLength());
  }
  // Reached when no platform is set, when the platform is unknown, or when its parser is missing.
  ConsoleErr() << "Failed to pasre Config Files due to invalid platform\n";
  return false;
}

bool PackageImageReader::FeedFileIndex(const RegionBlock& block) {
  // A file index with no data cannot list any file.
  if (block.DataLength() == 0) {
    ConsoleErr() << "Input XmlFileInfoBufSize is 0\n";
    return false;
  }
  tinyxml2::XMLDocument doc;
  // Parsed with an explicit length, so the text needs no terminator inside the block.
  const tinyxml2::XMLError err = doc.Parse(reinterpret_cast<const char*>(block.Data()), block.DataLength());
  if (err != tinyxml2::XML_SUCCESS) {
    ConsoleErr() << "Failed to Parse XmlFileInfoBuf, Error: " << static_cast<int>(err) << "\n";
    return false;
  }
  // ParseFileInfoXml replaces the file reader's whole table.
  if (!mFileReader.ParseFileInfoXml(&doc)) {
    ConsoleErr() << "Failed to Parse from FileInfoXmlDoc\n";
    return false;
  }
  return true;
}

bool PackageImageReader::ExtractMetaData() {
  // The length is clamped to the block's capacity, whatever the stored data length claims.
  const uint64_t length = std::min(mMetadataBlock.DataLength(), mMetadataBlock.Capacity());
  // Cleared on each call. ExtractRegion logs whatever reason a failure leaves here.
  mMetadataFailure.clear();
  auto fail = [this](std::string reason) {
    ConsoleErr() << "Failed to parse MetaData Information from buffer\n";
    mMetadataFailure = std::move(reason);
    return false;
  };
  if (length == 0) {
    GlobalLogger.Log(LOG_LEVEL_INFO, "Data Size of Metadata is 0, Skip\n");
    return fail("the metadata region holds no data");
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "Extracting MetaData Information...\n");
  const char* data = reinterpret_cast<const char*>(mMetadataBlock.Data());
  // The text ends at the first NUL within the data, or at the data's end if there is none.
  const std::string text(data, strnlen(data, length));
  if (text.empty()) {
    ConsoleErr() << "Error, StringBuf is empty\n";
    return fail("the metadata text is empty");
  }
  // A scratch parse runs first, so that text which is not XML leaves the stored document as it
  // was.
  tinyxml2::XMLDocument scratch;
  if (scratch.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) {
    ConsoleErr() << "Failed to parse MetaData from buffer, keep old MetaData.\n";
    return fail(std::string("the metadata text is no well-formed XML: ") + scratch.ErrorStr());
  }
  mMetaData.MetaDataXmlDoc.Clear();
  if (mMetaData.MetaDataXmlDoc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) {
    ConsoleErr() << "Failed to store MetaData to MetaDataXmlDoc !Re-init MetaData.\n";
    // If the second parse fails, the stored document is reset instead of being left half-built.
    mMetaData.ResetMetaDataXmlDoc();
    return fail(std::string("the metadata text could not be stored: ") + mMetaData.MetaDataXmlDoc.ErrorStr());
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "Extracting MetaData Information Successfully\n");
  // The platform is set only on success; otherwise it stays -1 from ForgetPackage.
  mPlatform = mMetaData.GetPlatform();
  return true;
}

// Returns a mutable pointer to the first entry with that name. It points into the file reader's
// FileInfoList and becomes invalid at the next table parse.
FileInfoStruct* PackageImageReader::GetFileInfo(const std::string& name) {
  constexpr const char* kOp = "GetFileInfo";
  if (name.empty()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Input File Name is empty\n", kOp);
    return nullptr;
  }
  for (FileInfoStruct& info : mFileReader.FileInfoList) {
    if (info.Name == name) return &info;
  }
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, File Name: %s ot found in FileInfo List\n", kOp, name.c_str());
  return nullptr;
}
