// Feeds arbitrary files to the sparse image reader and expands them as the partition
// writer does.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/sparse_format.h"
#include "package/sparse_reader.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/sparse-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep every expanded image small, so that an iteration stays quick; the chunks must
  // lie inside it, so this bounds every piece too.
  if (size >= kSparseHeaderSize) {
    const SparseHeader header = DecodeSparseHeader(data);
    if (uint64_t{header.TotalBlocks} * header.BlockSize > (64u << 20)) return 0;
  }
  const std::string path = Folder() + "/in.simg";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  SparseReader reader;
  if (reader.SetSourceFile(Folder(), "in.simg") != kSparseOk) return 0;
  std::vector<uint8_t> chunk;
  for (int calls = 0; reader.HasMoreChunks() && calls < 10000; ++calls) {
    if (reader.ReadNextChunk(chunk) != kSparseOk) break;
    const uint64_t end = reader.OutputOffset() + chunk.size();
    if (end > uint64_t{reader.Header().TotalBlocks} * reader.Header().BlockSize) std::abort();
  }
  return 0;
}
