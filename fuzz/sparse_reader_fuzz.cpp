// Feeds arbitrary files to both sparse image readers, the loose-file one and the one that
// reads through a package image, and expands them as the partition writer does.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/package_image_reader.h"
#include "package/rawprogram_config.h"
#include "package/sparse_format.h"
#include "package/sparse_reader.h"
#include "package/sparse_reader_zvpi.h"
#include "support/package_harness.h"
#include "support/package_writer.h"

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

// Reads every chunk, and checks that no piece leaves the image the header describes.
void Expand(SparseReader& reader) {
  std::vector<uint8_t> chunk;
  for (int calls = 0; reader.HasMoreChunks() && calls < 10000; ++calls) {
    if (reader.ReadNextChunk(chunk) != kSparseOk) return;
    const uint64_t end = reader.OutputOffset() + chunk.size();
    if (end > uint64_t{reader.Header().TotalBlocks} * reader.Header().BlockSize) std::abort();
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
  PackageManifest manifest;
  manifest.files = {{"in.simg", ChunkKind::kCopy, static_cast<int32_t>(size % 7), true}};
  auto written = WriteTestPackage(manifest, {{"in.simg", std::string(data, data + size)}});
  RawProgramConfig model;
  PackageImageReader package;
  package.SourceFileName = written->path.string();
  package.RawProgram = &model;
  if (!package.PrepareExtractImages()) std::abort();  // a package we wrote ourselves
  SparseReaderZvpi reader;
  reader.WindowLimit = 8192;  // compact often
  if (reader.SetSourceFile(&package, "in.simg") != kSparseOk) return;
  Expand(reader);
  reader.CheckSha256Final();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep every expanded image small, so that an iteration stays quick; the chunks must
  // lie inside it, so this bounds every piece too.
  if (size >= kSparseHeaderSize) {
    const SparseHeader header = DecodeSparseHeader(data);
    if (uint64_t{header.TotalBlocks} * header.BlockSize > (64u << 20)) return 0;
  }
  ReadLooseFile(data, size);
  if (size > 0) ReadPackagedFile(data, size);
  return 0;
}
