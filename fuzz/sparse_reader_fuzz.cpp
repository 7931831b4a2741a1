// Feeds arbitrary files to both sparse image readers, the loose-file one and the one that
// reads through a package image, and expands them as the partition writer does.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/sparse_format.h"
#include "package/sparse_reader.h"
#include "package/sparse_reader_zvpi.h"
#include "support/package_harness.h"
#include "support/packaged_file.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    QuietRunLog();
    char pattern[] = "/tmp/sparse-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

// Reads every piece, and checks that no piece leaves the image the header describes and
// that the reader runs out: every call serves a chunk or at least one block of one, so more
// calls than chunks and blocks together mean a reader that never ends.
void Expand(SparseReader& reader) {
  const SparseHeader& header = reader.Header();
  const uint64_t imageBytes = uint64_t{header.TotalBlocks} * header.BlockSize;
  const uint64_t callBound = uint64_t{header.TotalChunks} + header.TotalBlocks + 1;
  std::vector<uint8_t> chunk;
  for (uint64_t calls = 0; reader.HasMoreChunks(); ++calls) {
    if (calls == callBound) std::abort();
    if (reader.ReadNextChunk(chunk) != kSparseOk) return;
    if (reader.ChunkType() == kChunkTypeRaw && chunk.size() != reader.PieceLength()) std::abort();
    if (reader.OutputOffset() + reader.PieceLength() > imageBytes) std::abort();
  }
}

void ReadLooseFile(const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/in.simg";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  SparseReader reader;
  if (reader.SetSourceFile(Folder(), "in.simg") == kSparseOk) Expand(reader);
}

void ReadPackagedFile(const uint8_t* data, size_t size) {
  PackagedFile package("in.simg", std::string(data, data + size), ChunkKind::kCopy, {}, static_cast<int32_t>(size % 7));
  if (!package.Opened()) std::abort();  // a package we wrote ourselves
  SparseReaderZvpi reader;
  reader.WindowLimit = 8192;  // compact often
  if (reader.SetSourceFile(&package.reader, "in.simg") != kSparseOk) return;
  Expand(reader);
  reader.CheckSha256Final();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep every expanded image small (the seeds are 2 MiB file systems), so that an
  // iteration stays quick; the chunks must lie inside it, so this bounds every piece too.
  if (size >= kSparseHeaderSize) {
    const SparseHeader header = DecodeSparseHeader(data);
    if (uint64_t{header.TotalBlocks} * header.BlockSize > (4u << 20)) return 0;
  }
  ReadLooseFile(data, size);
  if (size > 0) ReadPackagedFile(data, size);
  return 0;
}
