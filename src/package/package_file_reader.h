#pragma once
// Reads one packaged file at a time out of the images area of a package image. Every file
// is a run of chunks: an enciphered outer block whose plaintext is an inner block (copy,
// LZMA or LZMA2) of at most 4096 plain bytes. A call returns whole chunks only, and
// memory stays constant whatever the file's size.
#include <tinyxml2.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "package/package_file_io.h"
#include "package/zv_encode.h"

// The chunks of one piece, read and deciphered in file order but not yet expanded: the
// inner blocks (header, then encoded bytes) back to back. Expanding is the costly step
// and the chunks are independent, so it may run on any thread, beside the next reads.
struct PackagePiece {
  std::vector<uint8_t> blocks;
  uint64_t plainSize = 0;  // what the blocks expand to
};

// Where a chunk of the current file starts: its stored bytes from the file's first chunk
// and the index of its key.
struct PackagePosition {
  uint64_t stored = 0;
  int32_t keyIndex = -1;
  bool operator==(const PackagePosition&) const = default;
};

// One entry of the package's file table.
class FileInfoStruct {
 public:
  virtual ~FileInfoStruct() = default;
  virtual void Reset() { *this = FileInfoStruct(); }

  std::string Name;
  std::string FileSha256Hash;
  std::string PartitionSha256Hash;
  int32_t KeyIndex = -1;
  bool IsSparse = false;
  bool IsEncrypted = false;
  bool IsCompressed = false;
  int64_t PartitionLength = 0;
  int64_t OriginalLength = 0;
  int64_t Offset = 0;  // from the start of the images area
  int64_t Length = 0;  // every chunk of the file, headers included
};

class PackageFileReader {
 public:
  static constexpr uint64_t kWorkBufferSize = 8192;
  static constexpr uint64_t kChunkPlainSize = 4096;

  // `sourceFileName` is the package path held by the owner; it must outlive the reader.
  explicit PackageFileReader(const std::string& sourceFileName) : SourceFileName(sourceFileName) {}
  PackageFileReader(const PackageFileReader&) = delete;
  PackageFileReader& operator=(const PackageFileReader&) = delete;

  bool ParseFileInfoXml(const tinyxml2::XMLDocument* doc);
  // keyMap holds keyCount keys of keyLength bytes and must outlive the reader's use of it.
  bool SetExtractImageInfo(const uint8_t* keyMap, int32_t keyLength, int32_t keyCount);
  bool PsrCheck();
  bool PsrOpen(const std::string& name);
  // *size: the buffer's capacity on entry, the plain bytes written on return.
  bool PsrRead(uint8_t* buffer, uint64_t* size);
  // PsrRead in two steps: the next piece of at most `capacity` plain bytes, read in order
  // (*piece empty at the file's end); then its bytes, on any thread. ExpandPiece logs
  // nothing: on failure *failure holds the format of the error line, for "PsrRead".
  // `chunkSizes`, where given, receives the plain bytes of each chunk, in order.
  bool PsrReadPiece(PackagePiece* piece, uint64_t capacity);
  static bool ExpandPiece(const PackagePiece& piece, uint8_t* buffer, uint64_t* size, const char** failure,
                          std::vector<uint32_t>* chunkSizes = nullptr);
  void PsrClose();
  // The current file's next chunk, and a return to a chunk whose position was told before
  // (false, quietly, for a position outside the file or without an open file).
  PackagePosition PsrTell() const;
  const FileInfoStruct* PsrCurrentFile() const { return CurrentFile; }
  bool PsrSeek(const PackagePosition& position);
  // A reader of the current file alone, with copies of what it needs (the package path,
  // the file's entry, the key map) and its own stream at the same chunk: it reads beside
  // this one, on another thread, and outlives it. It is quiet. Null without an open file.
  struct Detached;
  std::unique_ptr<Detached> DetachCurrent() const;
  // The same for another file of the package, at its first chunk (null when it cannot be
  // opened); no file need be open here.
  std::unique_ptr<Detached> DetachFile(const FileInfoStruct& entry) const;
  // A quiet reader logs nothing; its caller tells its failures some other way.
  void SetQuiet(bool quiet) { Quiet = quiet; }
  bool IsQuiet() const { return Quiet; }
  std::string GetFileSha256Hash(const std::string& name);
  std::string GetPartitionSha256Hash(const std::string& name);

  const std::string& SourceFileName;
  std::vector<FileInfoStruct> FileInfoList;
  uint64_t TotalEncodedImageSize = 0;
  uint64_t EncodedImagOffset = 0;

 private:

  const FileInfoStruct* FindFile(const std::string& name) const;
  bool EntryInsideImages(const FileInfoStruct& entry) const;
  bool ReadChunk(PackagePiece* piece, uint64_t room, uint64_t* produced, uint8_t* cipherBuf, uint8_t* plainBuf);
  bool ReadOuterBlock(ZVEncodeHeader* outer, uint8_t* cipherBuf);
  bool DecryptOuterBlock(ZVEncodeHeader* outer, const uint8_t* cipherBuf, uint8_t* plainBuf, uint64_t* plainLength);
  bool CheckInnerBlock(const uint8_t* plainBuf, uint64_t plainLength, ZVEncodeHeader* inner);
  void ConsumeChunk(uint64_t storedLength);
  void LogReadFailure(const char* format);
  void Report(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  bool Fail(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  PackageFilePtr Stream;
  const uint8_t* KeyMapBuf = nullptr;
  int32_t KeyLength = 32;
  int32_t KeyCount = 128;
  int32_t CurrentKeyIndex = -1;
  const FileInfoStruct* CurrentFile = nullptr;
  uint64_t Remaining = 0;
  bool Quiet = false;
  PackagePiece ReadPiece;  // PsrRead's, kept between calls so that its room is made once
};

struct PackageFileReader::Detached {
  std::string path;
  std::vector<uint8_t> keys;
  PackageFileReader reader{path};
  ~Detached();
};
