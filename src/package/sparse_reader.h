#pragma once
// Reads an Android sparse image piece by piece so that a caller can write the expanded
// image with a buffer of a size it chooses:
//
//   reader.SetPieceSize(4 << 20);
//   if (reader.SetSourceFile(folder, name) != kSparseOk) ...;
//   std::vector<uint8_t> data;
//   while (reader.HasMoreChunks()) {
//     if (reader.ReadNextChunk(data) != kSparseOk) ...;  // abandon the image
//     switch (reader.ChunkType()) {
//       case kChunkTypeRaw:  write `data` at OutputOffset()
//       case kChunkTypeFill: write PieceLength() bytes of FillValue() repeated at OutputOffset()
//                            (RepeatFillValue fills a buffer with them)
//       default:             nothing (don't care, CRC32)
//     }
//   }
//
// A raw or fill chunk comes as one or more pieces, each with its own output offset; a piece
// covers at most the piece size, but never less than one block, so every call makes
// progress. Raw pieces carry their bytes; fill pieces are only described (value and length)
// and never expanded in memory, so a huge zero run costs nothing.
//
// The image is complete only when the header's chunk count has been read: a chunk missing
// from the file is a failure, and so is a last chunk that leaves blocks of the header's
// count unfilled or bytes of the file unread.
//
// SparseReaderZvpi reads the same way from a file inside a package image; after the last
// piece its CheckSha256Final proves that the whole file arrived as packaged.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "package/sparse_format.h"

constexpr int kSparseOk = 0;
constexpr int kSparseFail = static_cast<int>(0x80004005);

class SparseReader {
 public:
  static constexpr uint64_t kDefaultPieceSize = 4 << 20;

  // The number of each failure's log line; 0 where a reader logs none.
  struct FailureLines {
    int open, header, chunkHeader, rawSize, rawLength, rawData, fillSize, fillLength, fillValue, skipData,
        unknownType;
  };

  SparseReader();
  SparseReader(const SparseReader&) = delete;
  SparseReader& operator=(const SparseReader&) = delete;

  virtual int ReadHeader();
  virtual int ReadNextChunkHeader();
  virtual ~SparseReader();
  // The next piece. Raw: `data` holds its bytes. Any other type: `data` is emptied; a fill
  // piece is described by FillValue() and PieceLength(). Then ChunkType(), OutputOffset()
  // and PieceLength() describe the result.
  virtual int ReadNextChunk(std::vector<uint8_t>& data);

  // Opens folder + "/" + name and reads its header.
  int SetSourceFile(const std::string& folder, const std::string& name);
  // The most bytes of the expanded image one raw or fill piece covers, rounded down to
  // whole blocks (at least one). Takes effect from the next piece.
  void SetPieceSize(uint64_t bytes) { mPieceSize = bytes; }

  uint16_t ChunkType() const { return mChunkHeader.ChunkType; }
  // Where the last piece starts in the expanded image.
  uint64_t OutputOffset() const { return mOutputOffset + mPieceOffset; }
  // How many bytes of the expanded image the last piece covers; for don't care and CRC32
  // the run of blocks they leave alone (none for a standard CRC32 chunk).
  uint64_t PieceLength() const { return mPieceLength; }
  // The 4-byte value a fill chunk repeats, as the image stores it (little-endian).
  uint32_t FillValue() const { return mFillValue; }
  const SparseHeader& Header() const { return mHeader; }
  uint64_t FileLength() const { return mFileLength; }
  uint64_t BytesConsumed() const { return mBytesConsumed; }
  uint32_t ChunkHeadersRead() const { return mChunkHeadersRead; }
  // Whether a ReadNextChunk call is due: the rest of a chunk served in pieces, or another
  // chunk of the header's count.
  bool HasMoreChunks() const;

 protected:
  explicit SparseReader(const FailureLines& lines);

  // Takes exactly n bytes of the source into dst (null: skips them) and counts them as
  // consumed; false when the source has fewer.
  virtual bool TakeBytes(uint8_t* dst, uint64_t n);
  // The header from the current position, its size rules and any extra header bytes.
  int ReadHeaderFields();
  void ResetMembers();
  // "LINE_<line> <operation>() this(0x<address>),  error<detail>"; nothing for line 0.
  void LogFailure(int line, const char* operation, const std::string& detail = "") const;

  std::string mFileName;
  std::string mFolder;
  std::ifstream mFile;
  uint64_t mFileLength = 0;
  uint64_t mBytesConsumed = 0;
  SparseHeader mHeader;
  uint32_t mChunkHeadersRead = 0;
  SparseChunkHeader mChunkHeader;
  uint64_t mOutputOffset = 0;

 private:
  int StartChunk(std::vector<uint8_t>& data);
  int ServeNextPiece(std::vector<uint8_t>& data);
  // After the last piece of the header's last chunk: the chunks filled exactly the header's
  // blocks and the file holds nothing more.
  int CheckImageEnd();
  uint64_t ChunkBytes() const { return uint64_t{mChunkHeader.ChunkSize} * mHeader.BlockSize; }
  uint64_t PieceLimit() const;
  int SizeLineOf(uint16_t type) const;

  const FailureLines& mLines;
  uint64_t mPieceSize = kDefaultPieceSize;
  uint64_t mPieceOffset = 0;     // start of the last piece within its chunk
  uint64_t mPieceLength = 0;     // bytes of the image the last piece covers
  uint64_t mChunkRemaining = 0;  // bytes of the current raw or fill chunk still to serve
  uint32_t mFillValue = 0;
};
