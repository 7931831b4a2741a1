// Feeds arbitrary files to both sparse image readers, the loose-file one and the one that
// reads through a package image, and expands them as the partition writer does.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// Every expanded image is kept this small (the seeds are file systems of 256 KiB), so that an
// iteration stays quick; the chunks must lie inside it, so this bounds every piece too.
constexpr uint64_t kLargestImage = 256u << 10;
// Files larger than this are not read: the package keeps room for this many bytes.
constexpr size_t kLargestInput = 256u << 10;
constexpr const char* kName = "in.simg";

std::string ScratchName(const char* suffix) { return "ft_sparse_fuzz_" + std::to_string(getpid()) + suffix; }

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

// The loose file, written anew for every input in memory.
class LooseFile {
 public:
  LooseFile() : folder_(ScratchFolder()), name_(ScratchName(".simg")) {}
  ~LooseFile() { std::remove((folder_ + "/" + name_).c_str()); }

  void Read(const uint8_t* data, size_t size) const {
    std::FILE* file = std::fopen((folder_ + "/" + name_).c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    SparseReader reader;
    if (reader.SetSourceFile(folder_, name_) == kSparseOk) Expand(reader);
  }

 private:
  const std::string folder_;
  const std::string name_;
};

// A package opened once whose one file is replaced for every input: the new chunks are
// written over the images area, which keeps the size of the content the package was made
// with, and the file table names them. So each input costs what reading it costs, not the
// making and opening of a whole package.
class Package {
 public:
  Package() : path_(ScratchFolder() + "/" + ScratchName(".zvpi")) {
    manifest_.files = {{kName, ChunkKind::kCopy, 0, true, ""}};
    const auto written = WriteTestPackage(manifest_, {{kName, TestContent(kLargestInput, 1, false)}});
    layout_ = written->layout;
    std::error_code ec;
    std::filesystem::copy_file(written->path, path_, std::filesystem::copy_options::overwrite_existing, ec);
    fd_ = open(path_.c_str(), O_WRONLY);
    reader_.SourceFileName = path_;
    reader_.RawProgram = &model_;
    if (ec || fd_ < 0 || !reader_.PrepareExtractImages()) std::abort();  // a package we wrote ourselves
  }
  ~Package() {
    close(fd_);
    std::remove(path_.c_str());
  }

  void Read(const uint8_t* data, size_t size) {
    if (!Store(std::string(reinterpret_cast<const char*>(data), size), static_cast<int32_t>(size % 7))) std::abort();
    SparseReaderZvpi reader;
    reader.WindowLimit = 8192;  // compact often
    // Pieces of a few chunks, so that a small image crosses them as a large one crosses
    // the default's.
    reader.PieceSize = 4 * PackageFileReader::kChunkPlainSize;
    if (reader.SetSourceFile(&reader_, kName) != kSparseOk) return;
    Expand(reader);
    reader.CheckSha256Final();
  }

 private:
  bool Store(const std::string& content, int32_t keyIndex) {
    std::vector<uint8_t> images;
    const FileInfoStruct entry =
        AppendPackagedFile(manifest_, layout_, {kName, ChunkKind::kCopy, keyIndex, true, ""}, content, images);
    if (images.size() > layout_.imagesSize) return false;
    const auto at = static_cast<off_t>(layout_.imagesOffset);
    if (pwrite(fd_, images.data(), images.size(), at) != static_cast<ssize_t>(images.size())) return false;
    reader_.FileReader().FileInfoList = {entry};
    return true;
  }

  const std::string path_;
  PackageManifest manifest_;
  PackageLayout layout_;
  RawProgramConfig model_;
  PackageImageReader reader_;
  int fd_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kLargestInput) return 0;
  if (size >= kSparseHeaderSize) {
    const SparseHeader header = DecodeSparseHeader(data);
    if (uint64_t{header.TotalBlocks} * header.BlockSize > kLargestImage) return 0;
  }
  QuietRunLog();
  static LooseFile loose;
  static Package package;
  loose.Read(data, size);
  if (size > 0) package.Read(data, size);
  return 0;
}
