/*
 * Drives a SparseReader chunk by chunk and checks its output against the file simg2img expands
 * from the same image. ExpandSparse hands each raw piece, or each fill piece expanded into a
 * buffer, to a sink. ExpectSameAsSimg2img's sink compares each piece, and the zeros before it,
 * with the expanded file, then checks the tail and the total length.
 */
#include "support/sparse_expansion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "package/sparse_reader.h"
#include "support/external_tool.h"

int ExpandSparse(SparseReader& reader, const std::function<void(uint64_t, const std::vector<uint8_t>&)>& sink) {
  // Every call serves a chunk or at least one block of one.
  const uint64_t callBound = uint64_t{reader.Header().TotalChunks} + reader.Header().TotalBlocks + 1;
  std::vector<uint8_t> data;
  std::vector<uint8_t> fill;
  for (uint64_t calls = 0; reader.HasMoreChunks(); ++calls) {
    if (calls == callBound) {
      ADD_FAILURE() << "the reader still has more after " << calls << " calls";
      return kSparseFail;
    }
    const int result = reader.ReadNextChunk(data);
    if (result != kSparseOk) return result;
    // Chunks of any other type reach no sink; they leave gaps that the checker expects to hold
    // zeros.
    if (reader.ChunkType() == kChunkTypeRaw) {
      EXPECT_EQ(data.size(), reader.PieceLength());
      sink(reader.OutputOffset(), data);
    } else if (reader.ChunkType() == kChunkTypeFill) {
      EXPECT_TRUE(data.empty()) << "a fill piece is described, not expanded";
      // One buffer is reused for every fill piece and resized to each piece's length.
      fill.resize(reader.PieceLength());
      RepeatFillValue(fill.data(), fill.size(), reader.FillValue());
      sink(reader.OutputOffset(), fill);
    }
  }
  return kSparseOk;
}

namespace {

// Compares `size` bytes at `offset` of the file with `expected` (or with zeros when null).
bool RangeEquals(std::ifstream& file, uint64_t offset, uint64_t size, const uint8_t* expected) {
  // Reads in buffers of at most 1 MiB, so a large range never needs a buffer of its own size.
  std::vector<uint8_t> buffer(std::min<uint64_t>(size, 1 << 20));
  // clear resets any eof or fail state left by an earlier short read; without it, seekg and read
  // would do nothing.
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  for (uint64_t done = 0; done < size;) {
    const uint64_t n = std::min<uint64_t>(buffer.size(), size - done);
    file.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(n));
    // A file shorter than the range fails the comparison.
    if (static_cast<uint64_t>(file.gcount()) != n) return false;
    const bool same = expected ? std::equal(buffer.begin(), buffer.begin() + n, expected + done)
                               : std::all_of(buffer.begin(), buffer.begin() + n, [](uint8_t b) { return b == 0; });
    if (!same) return false;
    done += n;
  }
  return true;
}

}  // namespace

uint64_t ExpectSameAsSimg2img(SparseReader& reader, const std::filesystem::path& sparseFile) {
  const std::filesystem::path expanded = sparseFile.string() + ".expanded";
  if (RunExternalTool({"simg2img", sparseFile.string(), expanded.string()}) != 0) {
    ADD_FAILURE() << "simg2img refused " << sparseFile;
    // Returns 0 as the largest piece after failing the test.
    return 0;
  }
  std::ifstream file(expanded, std::ios::binary);
  uint64_t end = 0;  // pieces must come in order and not overlap
  int pieces = 0;
  uint64_t largest = 0;
  const int result = ExpandSparse(reader, [&](uint64_t offset, const std::vector<uint8_t>& data) {
    ++pieces;
    EXPECT_GE(offset, end) << "piece " << pieces;
    // The gap is offset - end: for a first piece at offset 8192, bytes 0 to 8191 must be zero.
    EXPECT_TRUE(RangeEquals(file, end, offset - end, nullptr)) << "gap before piece " << pieces;
    EXPECT_TRUE(RangeEquals(file, offset, data.size(), data.data())) << "piece " << pieces << " at " << offset;
    end = offset + data.size();
    largest = std::max<uint64_t>(largest, data.size());
  });
  EXPECT_EQ(result, kSparseOk);
  const uint64_t length = std::filesystem::file_size(expanded);
  // min keeps the tail size from wrapping when the pieces reached past the file's end; in that
  // case the tail is empty.
  EXPECT_TRUE(RangeEquals(file, end, length - std::min(end, length), nullptr)) << "tail";
  // The header's block count times its block size must equal what simg2img wrote, for example 10
  // blocks of 4096 bytes give 40960.
  EXPECT_EQ(uint64_t{reader.Header().TotalBlocks} * reader.Header().BlockSize, length);
  std::filesystem::remove(expanded);
  return largest;
}
