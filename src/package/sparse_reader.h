#pragma once
// Reads an Android sparse image chunk by chunk so that a caller can write the expanded
// image piece by piece: raw and fill chunks come back as the bytes they expand to, with
// the offset where they go; don't-care and CRC32 chunks only advance the offset.
//
// A chunk that expands to more than kMaxPieceSize bytes (img2simg makes one fill chunk of
// a long zero run) comes back in several pieces, each with its own output offset, so that
// memory stays bounded; call ReadNextChunk while HasMoreChunks() says so.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "package/sparse_format.h"

constexpr int kSparseOk = 0;
constexpr int kSparseFail = static_cast<int>(0x80004005);

class SparseReader {
 public:
  static constexpr uint64_t kMaxPieceSize = 0x20000000;  // 512 MiB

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
  // Raw: the chunk's bytes; fill: the value repeated over the chunk; don't care and CRC32:
  // `data` is left as it was. Then ChunkType() and OutputOffset() describe the result.
  virtual int ReadNextChunk(std::vector<uint8_t>& data);

  // Opens folder + "/" + name and reads its header.
  int SetSourceFile(const std::string& folder, const std::string& name);

  uint16_t ChunkType() const { return mChunkHeader.ChunkType; }
  // Where the data of the last ReadNextChunk starts in the expanded image.
  uint64_t OutputOffset() const { return mOutputOffset + mPieceOffset; }
  const SparseHeader& Header() const { return mHeader; }
  uint64_t FileLength() const { return mFileLength; }
  uint64_t BytesConsumed() const { return mBytesConsumed; }
  uint32_t ChunkHeadersRead() const { return mChunkHeadersRead; }
  // Whether a ReadNextChunk call is due: the rest of a chunk served in pieces, or another
  // chunk that the header counts and the file still has room for.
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
  int ServeNextPiece(std::vector<uint8_t>& data);
  uint64_t ChunkBytes() const { return uint64_t{mChunkHeader.ChunkSize} * mHeader.BlockSize; }
  int SizeLineOf(uint16_t type) const;

  const FailureLines& mLines;
  uint64_t mPieceOffset = 0;     // start of the last piece within its chunk
  uint64_t mChunkRemaining = 0;  // bytes of the current raw or fill chunk still to serve
  uint8_t mFillValue[4] = {};
};
