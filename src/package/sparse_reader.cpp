#include "package/sparse_reader.h"

#include <cinttypes>
#include <algorithm>
#include <string>

#include "core/base/logger.h"

namespace {

constexpr SparseReader::FailureLines kFileLines = {106, 0, 0, 160, 164, 0, 174, 179, 0, 0, 199};

}  // namespace

SparseReader::SparseReader() : SparseReader(kFileLines) {}

SparseReader::SparseReader(const FailureLines& lines) : mLines(lines) {}

SparseReader::~SparseReader() = default;

void SparseReader::LogFailure(int line, const char* operation, const std::string& detail) const {
  if (line == 0) return;
  // The address as a pointer-wide upper-case hex number after "0x" (glibc's %p would
  // print its own "0x" and no padding).
  LogError("LINE_%d %s() this(0x%016" PRIXPTR "),  error%s\n", line, operation, reinterpret_cast<uintptr_t>(this),
           detail.c_str());
}

void SparseReader::ResetMembers() {
  mFile.close();
  mFile.clear();
  mFileName.clear();
  mFolder.clear();
  mFileLength = 0;
  mBytesConsumed = 0;
  mHeader = {};
  mChunkHeadersRead = 0;
  mChunkHeader = {};
  mOutputOffset = 0;
  mPieceOffset = 0;
  mPieceLength = 0;
  mChunkRemaining = 0;
  mFillValue = 0;
}

int SparseReader::SetSourceFile(const std::string& folder, const std::string& name) {
  ResetMembers();
  mFile.open(folder + "/" + name, std::ios::binary | std::ios::ate);
  if (!mFile.is_open()) {
    LogFailure(mLines.open, "SetSourceFile");
    return kSparseFail;
  }
  mFolder = folder;
  mFileName = name;
  const std::streamoff end = mFile.tellg();
  mFileLength = end > 0 ? static_cast<uint64_t>(end) : 0;
  mFile.seekg(0);
  if (ReadHeader() != kSparseOk) {
    mFile.close();
    return kSparseFail;
  }
  return kSparseOk;
}

bool SparseReader::TakeBytes(uint8_t* dst, uint64_t n) {
  if (mBytesConsumed + n > mFileLength) return false;
  if (dst == nullptr) {
    mFile.seekg(static_cast<std::streamoff>(n), std::ios::cur);
  } else {
    mFile.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(n));
    // A file that ends early (or fails to read) must not pass for zero-filled data.
    if (static_cast<uint64_t>(mFile.gcount()) != n) return false;
  }
  if (!mFile) return false;
  mBytesConsumed += n;
  return true;
}

int SparseReader::ReadHeader() {
  mFile.clear();
  mFile.seekg(0);
  mBytesConsumed = 0;
  if (mFileLength <= kSparseHeaderSize) return kSparseFail;
  return ReadHeaderFields();
}

int SparseReader::ReadHeaderFields() {
  uint8_t bytes[kSparseHeaderSize];
  mHeader = {};
  if (!TakeBytes(bytes, kSparseHeaderSize)) {
    LogFailure(mLines.header, "ReadHeader");
    return kSparseFail;
  }
  mHeader = DecodeSparseHeader(bytes);
  // No chunk could fill the header's blocks (never zero), so the image would read as
  // complete with nothing in it.
  if (!IsAcceptedSparseHeader(mHeader) || mHeader.TotalChunks == 0) {
    mHeader = {};  // a refused image has no chunks to ask for
    return kSparseFail;
  }
  // Header fields beyond the standard ones are skipped, as the format allows.
  return TakeBytes(nullptr, mHeader.FileHeaderSize - kSparseHeaderSize) ? kSparseOk : kSparseFail;
}

int SparseReader::ReadNextChunkHeader() {
  mOutputOffset += ChunkBytes();
  mPieceOffset = 0;
  mPieceLength = 0;
  mChunkRemaining = 0;
  uint8_t bytes[kSparseChunkHeaderSize];
  mChunkHeader = {};
  if (!TakeBytes(bytes, kSparseChunkHeaderSize) ||
      !TakeBytes(nullptr, mHeader.ChunkHeaderSize - kSparseChunkHeaderSize)) {
    LogFailure(mLines.chunkHeader, "ReadNextChunkHeader");
    return kSparseFail;
  }
  mChunkHeader = DecodeSparseChunkHeader(bytes);
  ++mChunkHeadersRead;
  return kSparseOk;
}

int SparseReader::SizeLineOf(uint16_t type) const {
  switch (type) {
    case kChunkTypeRaw:
      return mLines.rawSize;
    case kChunkTypeFill:
      return mLines.fillSize;
    default:
      return mLines.skipData;
  }
}

int SparseReader::ReadNextChunk(std::vector<uint8_t>& data) {
  const int result = mChunkRemaining > 0 ? ServeNextPiece(data) : StartChunk(data);
  if (result != kSparseOk) {
    mChunkRemaining = 0;
    return result;
  }
  return HasMoreChunks() ? kSparseOk : CheckImageEnd();
}

int SparseReader::StartChunk(std::vector<uint8_t>& data) {
  const char* op = "ReadNextChunk";
  if (ReadNextChunkHeader() != kSparseOk) return kSparseFail;
  const uint16_t type = mChunkHeader.ChunkType;
  if (type != kChunkTypeRaw && type != kChunkTypeFill && type != kChunkTypeDontCare && type != kChunkTypeCrc32) {
    LogFailure(mLines.unknownType, op);
    return kSparseFail;
  }
  const uint64_t size = ChunkBytes();
  // A chunk must lie inside the image the header describes; this also keeps the output
  // offset from wrapping around.
  if (size > uint64_t{mHeader.TotalBlocks} * mHeader.BlockSize - mOutputOffset) {
    LogFailure(SizeLineOf(type), op, "(" + std::to_string(size) + ")");
    return kSparseFail;
  }
  // A total size below the chunk header size has no data length at all.
  const bool hasLength = mChunkHeader.TotalSize >= mHeader.ChunkHeaderSize;
  const uint64_t dataLength = hasLength ? mChunkHeader.TotalSize - mHeader.ChunkHeaderSize : 0;
  switch (type) {
    case kChunkTypeRaw:
      if (!hasLength || size != dataLength) break;
      // Refused before any buffer is sized for it: the data must be in the file.
      if (dataLength > mFileLength - mBytesConsumed) {
        LogFailure(mLines.rawData, op);
        return kSparseFail;
      }
      mChunkRemaining = size;
      return ServeNextPiece(data);
    case kChunkTypeFill: {
      if (!hasLength || dataLength != 4) break;
      uint8_t value[4];
      if (!TakeBytes(value, sizeof(value))) {
        LogFailure(mLines.fillValue, op);
        return kSparseFail;
      }
      mFillValue = DecodeSparseFillValue(value);
      mChunkRemaining = size;
      return ServeNextPiece(data);
    }
    default:  // don't care, CRC32
      if (!hasLength || !TakeBytes(nullptr, dataLength)) break;
      data.clear();
      mPieceLength = size;
      return kSparseOk;
  }
  LogFailure(type == kChunkTypeRaw ? mLines.rawLength : type == kChunkTypeFill ? mLines.fillLength : mLines.skipData,
             op);
  return kSparseFail;
}

uint64_t SparseReader::PieceLimit() const {
  // Pieces end on block boundaries so that each starts on a block of the image, and hold
  // at least one block so that a block larger than the piece size still moves on.
  const uint64_t block = mHeader.BlockSize;
  return std::max(block, mPieceSize / block * block);
}

int SparseReader::ServeNextPiece(std::vector<uint8_t>& data) {
  const uint64_t piece = std::min(mChunkRemaining, PieceLimit());
  mPieceOffset = ChunkBytes() - mChunkRemaining;
  mPieceLength = piece;
  mChunkRemaining -= piece;
  if (mChunkHeader.ChunkType == kChunkTypeFill) {
    data.clear();
    return kSparseOk;
  }
  data.resize(piece);
  if (!TakeBytes(data.data(), piece)) {
    LogFailure(mLines.rawData, "ReadNextChunk");
    return kSparseFail;
  }
  return kSparseOk;
}

int SparseReader::CheckImageEnd() {
  const bool filled = mOutputOffset + ChunkBytes() == uint64_t{mHeader.TotalBlocks} * mHeader.BlockSize;
  return filled && mBytesConsumed == mFileLength ? kSparseOk : kSparseFail;
}

bool SparseReader::HasMoreChunks() const { return mChunkRemaining > 0 || mChunkHeadersRead < mHeader.TotalChunks; }
