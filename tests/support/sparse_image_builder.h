#pragma once
// Writes Android sparse images by hand, including malformed ones, for the reader tests.
#include <cstddef>
#include <cstdint>
#include <vector>

class SparseImageBuilder {
 public:
  explicit SparseImageBuilder(uint32_t blockSize = 4096, uint16_t fileHeaderSize = 28, uint16_t chunkHeaderSize = 12);

  SparseImageBuilder& Raw(const std::vector<uint8_t>& data);  // whole blocks
  SparseImageBuilder& Fill(uint32_t blocks, uint32_t value);
  SparseImageBuilder& DontCare(uint32_t blocks);
  SparseImageBuilder& Crc32(uint32_t crc = 0);
  // Any chunk, with its header fields as given.
  SparseImageBuilder& Chunk(uint16_t type, uint32_t blocks, uint32_t totalSize, const std::vector<uint8_t>& payload);

  // The image: its header counts the chunks and, unless given, the blocks.
  std::vector<uint8_t> Bytes(int64_t totalBlocks = -1) const;
  uint32_t Blocks() const { return blocks_; }

 private:
  uint32_t blockSize_;
  uint16_t fileHeaderSize_;
  uint16_t chunkHeaderSize_;
  uint32_t blocks_ = 0;
  uint32_t chunks_ = 0;
  std::vector<uint8_t> body_;
};

// Where each chunk of a well-formed sparse image starts, found from the header fields alone
// (so that tests can cut or recount real img2simg output without our readers).
std::vector<size_t> SparseChunkStarts(const std::vector<uint8_t>& image);
// Sets a little-endian 32-bit field of an image (the header's block or chunk count).
void PutLe32(std::vector<uint8_t>& image, size_t offset, uint32_t value);
uint32_t GetLe32(const std::vector<uint8_t>& image, size_t offset);
