#pragma once
// One or a few download-agent commands on one partition entry, through the row's session:
// read a partition into a file or a buffer, write a buffer, erase, read or write raw flash
// at an offset, and the two flashing procedures with read-back verification.
//
// Memory stays small whatever the image's size: a plain image goes to the library as a file
// (a loose one by its own path, a packaged one decoded into a temporary file) and is
// verified a few MiB at a time; a sparse image is written and verified piece by piece.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mediatek/library_error_format.h"
#include "mediatek/temporary_image_file.h"

class ClassSPFL;
class OpenedFolder;
struct ScatterPartitionEntry;

class PartitionOperation {
 public:
  // The size of the pieces images are written and verified in.
  static constexpr uint64_t kPieceSize = 4 << 20;
  // Where a preloader's image lies inside its partition.
  static constexpr uint64_t kPreloaderOffset = 4096;

  // The largest plain image.
  static constexpr uint64_t kMaxPlainImage = 0x20000000;

  // A plain image as the library reads it: a file and its length; a packaged image's
  // temporary file goes with this record, and the digest its bytes (padded with zeros to
  // the partition) were checked against: the phone is verified against that digest, never
  // against the file read again by name.
  struct ImageFile {
    std::string path;
    uint64_t length = 0;
    std::unique_ptr<TemporaryImageFile> decoded;
    std::string paddedDigest;
  };

  // Receives one piece of an image and its offset in the image; not 0 stops the load.
  using PieceSink = std::function<int32_t(const uint8_t* data, uint64_t size, uint64_t offset)>;

  PartitionOperation(ClassSPFL* owner, const ScatterPartitionEntry* entry) : Owner(owner), Entry(entry) {}

  // The progress function given to the library; `user` is the operation.
  static int OnFlashToolProgress(void* user, uint32_t ignored, uint64_t bytes);
  std::string MakeReadBackFilePath() const;
  // The entry's image from the package in pieces, its digest (with the zero padding to
  // the partition) checked at the end. At most `maxLength` bytes are accepted.
  int32_t LoadBinaryByZvpi(uint64_t maxLength, const PieceSink& sink);
  // The entry's image as a file of at most `maxLength` bytes: a loose image by its own path
  // once its length is checked, a packaged one decoded into a temporary file and its digest
  // checked.
  int32_t LoadBinaryFile(uint64_t maxLength, ImageFile* out);

  int32_t ExecuteCmdReadPartitionToFile();
  int32_t ExecuteCmdReadPartitionToBuffer(std::vector<uint8_t>& buffer);
  int32_t ExecuteCmddWritePartitionFromBuffer(const std::vector<uint8_t>& buffer);
  // CMD:WRITE-PARTITION with the file at `path` as its source.
  int32_t ExecuteCmdWritePartitionFromFile(const std::string& path);
  int32_t ExecuteCommandErasePartition();
  int32_t ExecuteCommandReadFlash(uint8_t* buffer, uint64_t size, int64_t offset);
  int32_t ExecuteCommandWriteFlash(const uint8_t* buffer, uint64_t size, int64_t offset);
  int32_t ReadBackAndCompare(const uint8_t* buffer, uint64_t size, int64_t offset);
  int32_t ReadBinToWritePartition();
  int32_t ReadSimgToWriteFlash();

  ClassSPFL* Owner;
  const ScatterPartitionEntry* Entry;
  uint64_t BaseBytes = 0;

 private:
  int32_t RunCommand(const char* op, int line, const std::string& command, bool withProgress, bool logCommand,
                     CodeAndMessageFormat errorFormat);
  int32_t DecodePackagedImage(uint64_t maxLength, ImageFile* out);
  // Reads the phone at the firmware's address of the entry plus `base` against the file.
  int32_t VerifyAgainstFile(const ImageFile& image, uint64_t base);
  // The same against the digest of a decoded image.
  int32_t VerifyAgainstDigest(const ImageFile& image, uint64_t base);
  // Logs why the decoded image could not be written: the error, and the room it needs.
  void LogDecodeWriteError(int error, const OpenedFolder& folder);
  int32_t WriteAndVerify(const uint8_t* data, uint64_t size, uint64_t offset, uint64_t progressBase);
  bool LoadedFromPackage() const;
  // Whether the entry's partition may be read into memory; logs why not.
  bool FitsInMemory() const;

  std::vector<uint8_t> compare_;
};
