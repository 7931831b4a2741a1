/*
 * Builds sparse images byte by byte. Each chunk call appends a header and payload to body_ and
 * adds to the chunk and block counts, and Bytes puts a file header carrying those counts in front.
 * Header sizes are parameters, and extra header bytes are padded with marker values, so tests can
 * make images with larger headers or wrong counts. The free functions read and patch little-endian
 * fields and walk chunk headers without a reader.
 */
#include "support/sparse_image_builder.h"

namespace {

void Put(std::vector<uint8_t>& out, uint64_t value, int width) {
  // Writes little-endian, lowest byte first: 0x0102 at width 2 gives 02 01.
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

SparseImageBuilder::SparseImageBuilder(uint32_t blockSize, uint16_t fileHeaderSize, uint16_t chunkHeaderSize)
    : blockSize_(blockSize), fileHeaderSize_(fileHeaderSize), chunkHeaderSize_(chunkHeaderSize) {}

SparseImageBuilder& SparseImageBuilder::Chunk(uint16_t type, uint32_t blocks, uint32_t totalSize,
                                              const std::vector<uint8_t>& payload) {
  Put(body_, type, 2);
  // Two reserved bytes, always zero.
  Put(body_, 0, 2);
  Put(body_, blocks, 4);
  Put(body_, totalSize, 4);
  // With a chunkHeaderSize_ of 16, four 0xEE bytes follow the 12 written.
  body_.resize(body_.size() + chunkHeaderSize_ - 12, 0xEE);  // extra header bytes
  body_.insert(body_.end(), payload.begin(), payload.end());
  // Blocks are counted as declared, even for chunks made through Chunk directly, so the default
  // total in Bytes follows the headers and not the payloads.
  blocks_ += blocks;
  ++chunks_;
  return *this;
}

SparseImageBuilder& SparseImageBuilder::Raw(const std::vector<uint8_t>& data) {
  // Only whole blocks are counted: 8192 bytes at block size 4096 give 2 blocks and a total size of
  // 12 + 8192, while 5000 bytes give 1 block, though all 5000 are written.
  return Chunk(0xCAC1, static_cast<uint32_t>(data.size() / blockSize_),
               static_cast<uint32_t>(chunkHeaderSize_ + data.size()), data);
}

SparseImageBuilder& SparseImageBuilder::Fill(uint32_t blocks, uint32_t value) {
  std::vector<uint8_t> payload;
  Put(payload, value, 4);
  return Chunk(0xCAC2, blocks, chunkHeaderSize_ + 4u, payload);
}

SparseImageBuilder& SparseImageBuilder::DontCare(uint32_t blocks) { return Chunk(0xCAC3, blocks, chunkHeaderSize_, {}); }

SparseImageBuilder& SparseImageBuilder::Crc32(uint32_t crc) {
  std::vector<uint8_t> payload;
  Put(payload, crc, 4);
  // A CRC chunk covers no blocks.
  return Chunk(0xCAC4, 0, chunkHeaderSize_ + 4u, payload);
}

std::vector<uint8_t> SparseImageBuilder::Bytes(int64_t totalBlocks) const {
  std::vector<uint8_t> out;
  Put(out, 0xED26FF3A, 4);
  Put(out, 1, 2);
  Put(out, 0, 2);
  Put(out, fileHeaderSize_, 2);
  Put(out, chunkHeaderSize_, 2);
  Put(out, blockSize_, 4);
  // A negative totalBlocks means the sum of the chunk blocks; any other value is written as given,
  // so a header can disagree with its chunks.
  Put(out, totalBlocks < 0 ? blocks_ : static_cast<uint64_t>(totalBlocks), 4);
  Put(out, chunks_, 4);
  Put(out, 0, 4);
  // A fileHeaderSize_ larger than the fields written pads with 0xDD bytes; a smaller one cuts the
  // fields off.
  out.resize(fileHeaderSize_, 0xDD);  // extra header bytes
  out.insert(out.end(), body_.begin(), body_.end());
  return out;
}

uint32_t GetLe32(const std::vector<uint8_t>& image, size_t offset) {
  uint32_t value = 0;
  // Builds the value from the highest byte down, so bytes 01 00 00 00 read as 1; at() throws past
  // the end.
  for (int i = 3; i >= 0; --i) value = (value << 8) | image.at(offset + i);
  return value;
}

void PutLe32(std::vector<uint8_t>& image, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) image.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<size_t> SparseChunkStarts(const std::vector<uint8_t>& image) {
  // Offset 8 holds the file header size and offset 20 the chunk count, as Bytes writes them.
  const size_t fileHeaderSize = image.at(8) | (image.at(9) << 8);
  const uint32_t chunks = GetLe32(image, 20);
  std::vector<size_t> starts;
  // Stops at the header's chunk count, or when no full 12-byte chunk header fits.
  for (size_t at = fileHeaderSize; starts.size() < chunks && at + 12 <= image.size();) {
    starts.push_back(at);
    // A chunk header's total size at offset 8 covers header and payload, so it is the distance to
    // the next chunk.
    const uint32_t totalSize = GetLe32(image, at + 8);
    // A zero total size would not advance, so the walk stops there instead of looping.
    if (totalSize == 0) break;
    at += totalSize;
  }
  return starts;
}
