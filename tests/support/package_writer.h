#pragma once
// Builds ZVPI package images for tests: the files of a folder cut into chunks of the
// chosen kind, the metadata and platform configuration texts, a key map and the file
// index, each region enciphered with its type's key. Hooks let a test damage any part so
// that tables of broken packages are easy to write.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "package/package_file_reader.h"
#include "support/temp_dir.h"

enum class ChunkKind { kCopy, kLzma, kLzma2, kEncrypted };

struct PackagedFileSpec {
  std::string name;  // a file of the source folder, packaged under the same name
  ChunkKind kind = ChunkKind::kCopy;
  int32_t keyIndex = 0;
  bool isSparse = false;
  std::string partitionSha256 = {};
};

struct PackageManifest {
  std::string metadataXml = DefaultMetadata("Qualcomm");
  std::string patchXml = "<patches><patch SECTOR_SIZE_IN_BYTES=\"4096\" start_sector=\"5\" byte_offset=\"0\" size_in_bytes=\"8\" value=\"0\" "
                         "filename=\"DISK\" physical_partition_number=\"0\" what=\"test\"/></patches>";
  std::string rawProgramXml = "<data><program label=\"boot\" filename=\"boot.img\" start_sector=\"0\" "
                              "num_partition_sectors=\"8\" physical_partition_number=\"0\" "
                              "SECTOR_SIZE_IN_BYTES=\"4096\" file_sector_offset=\"0\"/></data>";
  std::vector<PackagedFileSpec> files;
  std::vector<int32_t> regionOrder = {1, 2, 3, 4, 5};  // the chain after the header
  int32_t lastDescriptorType = 6;                       // the descriptor after the last region
  std::array<int64_t, 3> version = {1, 3, 0};
  std::string magic = "ZVPI";
  uint64_t chunkSize = 4096;

  // Damage hooks, all optional. Region: the deciphered block (descriptors, length, data).
  std::function<void(int32_t type, std::vector<uint8_t>& block)> tamperRegion;
  // Chunk of a file: the inner block (header + payload) before it is enciphered.
  std::function<void(const std::string& file, size_t chunk, std::vector<uint8_t>& inner)> tamperInner;
  // Chunk of a file: the outer header before the inner block is encoded with it (to store
  // a chunk another way than enciphered).
  std::function<void(const std::string& file, size_t chunk, ZVEncodeHeader& outer)> tamperOuterEncoding;
  // Chunk of a file: the outer header as it is stored.
  std::function<void(const std::string& file, size_t chunk, ZVEncodeHeader& outer)> tamperOuter;
  // File table entry as it is written to the file index.
  std::function<void(FileInfoStruct& entry)> tamperEntry;

  // The metadata region of a test package: project "TESTPRJ", zv_reserve supported, binfo
  // as `supportBinfo` says.
  static std::string DefaultMetadata(const std::string& platform, bool supportBinfo = false);
};

// Where the parts of a written package lie, for tests that damage bytes afterwards.
struct PackageLayout {
  std::map<int32_t, uint64_t> regionOffset;
  std::map<int32_t, uint64_t> regionStoredSize;
  uint64_t imagesOffset = 0;
  uint64_t imagesSize = 0;
  std::vector<FileInfoStruct> entries;
  std::vector<uint8_t> keyMap;
};

// Writes the package to `out`; false (with a gtest failure) when something cannot be built.
bool WritePackage(const std::filesystem::path& folder, const PackageManifest& manifest,
                  const std::filesystem::path& out, PackageLayout* layout = nullptr);

// Appends the stored chunks of `content`, packaged as `spec` with the key map of `layout`,
// to `images` and returns its file table entry (its Offset is where the chunks begin in
// `images`), as WritePackage stores each file.
FileInfoStruct AppendPackagedFile(const PackageManifest& manifest, PackageLayout& layout, const PackagedFileSpec& spec,
                                  const std::string& content, std::vector<uint8_t>& images);

// Deterministic test content: `size` bytes, compressible when `compressible`.
std::string TestContent(size_t size, uint32_t seed, bool compressible);

// A package written into a fresh folder from named contents (each file of the manifest
// must be one of them).
struct WrittenPackage {
  TempDir dir;
  std::filesystem::path path;
  PackageLayout layout;
};
std::unique_ptr<WrittenPackage> WriteTestPackage(const PackageManifest& manifest,
                                                 const std::map<std::string, std::string>& contents);

// Damage for `tamperInner`: an inner block whose header no longer reads as one, and one
// whose compressed bytes no longer decode.
void DamageInnerHeader(std::vector<uint8_t>& inner);
void DamageCompressedBytes(std::vector<uint8_t>& inner);
