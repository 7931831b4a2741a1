#pragma once
// One or a few download-agent commands on one partition entry, through the row's session:
// read a partition into a file or a buffer, write a buffer, erase, read or write raw flash
// at an offset, and the two flashing procedures with read-back verification.
//
// Images are streamed: plain images and the pieces of sparse images are written and
// verified a few MiB at a time, so memory stays small whatever the image's size.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ClassSPFL;
struct ScatterPartitionEntry;

class PartitionOperation {
 public:
  // The size of the pieces images are written and verified in.
  static constexpr uint64_t kPieceSize = 4 << 20;
  // Where a preloader's image lies inside its partition.
  static constexpr uint64_t kPreloaderOffset = 4096;

  // Receives one piece of an image and its offset in the image; not 0 stops the load.
  using PieceSink = std::function<int32_t(const uint8_t* data, uint64_t size, uint64_t offset)>;

  PartitionOperation(ClassSPFL* owner, const ScatterPartitionEntry* entry) : Owner(owner), Entry(entry) {}

  // The progress function given to the library; `user` is the operation.
  static int OnFlashToolProgress(void* user, uint32_t ignored, uint64_t bytes);
  std::string MakeReadBackFilePath() const;
  // The entry's image from the package in pieces, its digest (with the zero padding to
  // the partition) checked at the end. At most `maxLength` bytes are accepted.
  int32_t LoadBinaryByZvpi(uint64_t maxLength, const PieceSink& sink);
  // The same from the package or from a loose file.
  int32_t LoadBinaryFile(uint64_t maxLength, const PieceSink& sink);

  int32_t ExecuteCmdReadPartitionToFile();
  int32_t ExecuteCmdReadPartitionToBuffer(std::vector<uint8_t>& buffer);
  int32_t ExecuteCmddWritePartitionFromBuffer(const std::vector<uint8_t>& buffer);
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
                     const char* errorFormat);
  int32_t WriteAndVerify(const uint8_t* data, uint64_t size, uint64_t offset, uint64_t progressBase);
  bool LoadedFromPackage() const;

  std::vector<uint8_t> compare_;
};
