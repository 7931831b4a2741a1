/*
 * Writes test packages. WritePackage fills a fresh random key map, then Builder::Images reads each
 * listed file and cuts it into chunks. Each chunk is encoded by its kind, then enciphered under a
 * key-map key chosen by its position, and its stored header has the key cleared. Regions are built
 * from the last to the first, because each one carries the descriptor of the one after it. The
 * file index region reads the entries that Images collected, so the images must come first. The
 * header, the regions in order and the images are then written, and their positions are recorded
 * in the layout. Each tamper hook runs at the stage its declaration names.
 */
#include "support/package_writer.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/base/bundle.h"
#include "package/package_image_reader.h"
#include "package/sha256_hex.h"
#include "package/zv_encode.h"
#include "support/external_tool.h"
#include "support/package_harness.h"

namespace {

// The key map holds this many keys of kZVKeyLength bytes each, and a chunk's key index wraps
// modulo this count.
constexpr size_t kKeyCount = 128;

// A failed RAND_bytes is recorded as a gtest failure, but the vector is still returned.
std::vector<uint8_t> RandomBytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  EXPECT_EQ(RAND_bytes(bytes.data(), static_cast<int>(n)), 1);
  return bytes;
}

template <typename T>
void Append(std::vector<uint8_t>& out, const T& value) {
  // This copies the value's object representation, so the bytes are in host byte order and include
  // any padding.
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

void AppendBytes(std::vector<uint8_t>& out, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + n);
}

ZVEncodeHeader InnerHeaderFor(ChunkKind kind) {
  ZVEncodeHeader h{};
  switch (kind) {
    case ChunkKind::kCopy:
      h.EncodeType = kEncodeCopy;
      break;
    case ChunkKind::kLzma:
      h.EncodeType = kEncodeCompress;
      h.CompressionType = kCompressionLzma;
      break;
    case ChunkKind::kLzma2:
      h.EncodeType = kEncodeCompress;
      h.CompressionType = kCompressionLzma2;
      break;
    // EncodeBlock stores this header whole in front of the payload, so this random inner key and
    // IV travel inside the chunk, hidden by the outer cipher.
    case ChunkKind::kEncrypted: {
      h.EncodeType = kEncodeEncrypt;
      h.EncryptionType = kEncryptionAes256Cbc;
      const auto key = RandomBytes(kZVKeyLength + kZVIvLength);
      std::memcpy(h.Params, key.data(), key.size());
      h.ParamSize1 = kZVKeyLength;
      h.ParamSize2 = kZVIvLength;
      break;
    }
  }
  return h;
}

std::vector<uint8_t> EncodeBlock(ZVEncodeHeader header, const uint8_t* data, uint64_t length) {
  // The buffer is twice the input plus 1024 bytes to leave room for growth. A 4096-byte chunk gets
  // 9216 bytes. `size` comes back as the payload's real length.
  std::vector<uint8_t> payload(length * 2 + 1024);
  uint64_t size = payload.size();
  EXPECT_TRUE(ZVEncodeBuffer(payload.data(), &size, data, &length, &header));
  std::vector<uint8_t> block;
  // The block is the header, as it stands after the encode call, followed by the payload.
  Append(block, header);
  AppendBytes(block, payload.data(), size);
  return block;
}

// Binds a manifest to the layout being filled. layout.keyMap must hold the keys before Chunk runs.
// FileIndexXml reads layout.entries, which Images fills.
struct Builder {
  const PackageManifest& manifest;
  PackageLayout& layout;

  // One chunk: the inner block enciphered with the key of its position.
  std::vector<uint8_t> Chunk(const PackagedFileSpec& spec, size_t index, const uint8_t* data, uint64_t length) {
    std::vector<uint8_t> inner = EncodeBlock(InnerHeaderFor(spec.kind), data, length);
    if (manifest.tamperInner) manifest.tamperInner(spec.name, index, inner);
    ZVEncodeHeader outer{};
    outer.EncodeType = kEncodeEncrypt;
    outer.EncryptionType = kEncryptionAes256Cbc;
    // The key index is spec.keyIndex reduced modulo 128, plus the chunk index, modulo 128 again.
    // With keyIndex 3, chunk 126 uses key (3 + 126) % 128 = 1. A keyIndex of -1 becomes size_t
    // 2^64-1, which gives 127.
    const size_t keyIndex = (static_cast<size_t>(spec.keyIndex) % kKeyCount + index) % kKeyCount;
    std::memcpy(outer.Key(), layout.keyMap.data() + keyIndex * kZVKeyLength, kZVKeyLength);
    // Each chunk gets its own random IV.
    const auto iv = RandomBytes(kZVIvLength);
    std::memcpy(outer.Iv(), iv.data(), kZVIvLength);
    outer.ParamSize1 = kZVKeyLength;
    outer.ParamSize2 = kZVIvLength;
    // This hook runs before encoding, so a changed EncodeType or key changes how the inner block
    // is stored.
    if (manifest.tamperOuterEncoding) manifest.tamperOuterEncoding(spec.name, index, outer);
    std::vector<uint8_t> block = EncodeBlock(outer, inner.data(), inner.size());
    // Reads back the header as it was stored, so the key can be cleared before it is written. A
    // reader has to find the key through the key index and the key map region.
    std::memcpy(&outer, block.data(), sizeof outer);
    std::memset(outer.Key(), 0, kZVKeyLength);  // the key never travels with the package
    if (manifest.tamperOuter) manifest.tamperOuter(spec.name, index, outer);
    std::memcpy(block.data(), &outer, sizeof outer);
    return block;
  }

  // A file's chunks, in order. They are independent, so that a large file (benchmarks
  // package hundreds of MiB, chunk by chunk) is compressed on every core, unless a hook
  // watches the chunks one by one.
  std::vector<std::vector<uint8_t>> Chunks(const PackagedFileSpec& spec, const uint8_t* bytes, uint64_t size) {
    const uint64_t chunkSize = manifest.chunkSize;
    // The count is the ceiling of size over chunkSize. 10000 bytes in 4096-byte chunks gives 3
    // chunks of 4096, 4096 and 1808 bytes. An empty file gives no chunks.
    const size_t count = static_cast<size_t>((size + chunkSize - 1) / chunkSize);
    std::vector<std::vector<uint8_t>> chunks(count);
    const bool hooked = manifest.tamperInner || manifest.tamperOuterEncoding || manifest.tamperOuter;
    // Work stays on one thread when any hook is set, so the hooks see chunks in order, or when
    // there are fewer than 256 chunks. hardware_concurrency may return 0, so the count is raised
    // to at least 1.
    const size_t threads = hooked || count < 256 ? 1 : std::max(1u, std::thread::hardware_concurrency());
    const auto make = [&](size_t first) {
      // Thread t takes chunks t, t+threads, and so on. Each thread writes only its own slots, so
      // no lock is needed.
      for (size_t i = first; i < count; i += threads) {
        const uint64_t pos = i * chunkSize;
        chunks[i] = Chunk(spec, i, bytes + pos, std::min<uint64_t>(chunkSize, size - pos));
      }
    };
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t) workers.emplace_back(make, t);
    // The calling thread does share 0 itself before joining the others.
    make(0);
    for (std::thread& worker : workers) worker.join();
    return chunks;
  }

  // Appends the chunks of `content`, packaged as `spec`, to `images`; returns its entry.
  FileInfoStruct File(const PackagedFileSpec& spec, const std::string& content, std::vector<uint8_t>& images) {
    FileInfoStruct entry;
    entry.Name = spec.name;
    uint64_t length = content.size();
    // The hash covers the whole unchunked content.
    entry.FileSha256Hash = CalcSha256Hex(reinterpret_cast<const uint8_t*>(content.data()), &length);
    entry.PartitionSha256Hash = spec.partitionSha256;
    entry.KeyIndex = spec.keyIndex;
    entry.IsSparse = spec.isSparse;
    // Every chunk gets the outer cipher, so each entry is marked encrypted whatever its kind.
    entry.IsEncrypted = true;
    entry.IsCompressed = spec.kind == ChunkKind::kLzma || spec.kind == ChunkKind::kLzma2;
    entry.OriginalLength = entry.PartitionLength = static_cast<int64_t>(content.size());
    // Offset and Length are measured within `images`, not within the file. WritePackage adds the
    // header and regions in front of them.
    entry.Offset = static_cast<int64_t>(images.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
    for (const std::vector<uint8_t>& chunk : Chunks(spec, bytes, content.size())) {
      images.insert(images.end(), chunk.begin(), chunk.end());
    }
    entry.Length = static_cast<int64_t>(images.size()) - entry.Offset;
    return entry;
  }

  bool Images(const std::filesystem::path& folder, std::vector<uint8_t>& images) {
    for (const PackagedFileSpec& spec : manifest.files) {
      // The comma operator records the failure and then returns false. Entries and images already
      // built for earlier files stay in place.
      if (!std::filesystem::is_regular_file(folder / spec.name)) return ADD_FAILURE() << "missing " << spec.name, false;
      const std::vector<uint8_t> file = ReadFileBytes(folder / spec.name);
      FileInfoStruct entry = File(spec, std::string(file.begin(), file.end()), images);
      // The hook runs after the chunks are built, so only the file index changes, not the stored
      // bytes.
      if (manifest.tamperEntry) manifest.tamperEntry(entry);
      layout.entries.push_back(entry);
    }
    return true;
  }

  std::string FileIndexXml() const {
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("fileinfo");
    doc.InsertEndChild(root);
    for (const FileInfoStruct& e : layout.entries) {
      tinyxml2::XMLElement* file = root->InsertNewChildElement("file");
      file->SetAttribute("Name", e.Name.c_str());
      file->SetAttribute("FileSha256Hash", e.FileSha256Hash.c_str());
      file->SetAttribute("PartitionSha256Hash", e.PartitionSha256Hash.c_str());
      file->SetAttribute("KeyIndex", e.KeyIndex);
      file->SetAttribute("IsSparse", e.IsSparse ? "true" : "false");
      file->SetAttribute("IsEncrypted", e.IsEncrypted ? "true" : "false");
      file->SetAttribute("IsCompressed", e.IsCompressed ? "true" : "false");
      file->SetAttribute("PartitionLength", e.PartitionLength);
      file->SetAttribute("OriginalLength", e.OriginalLength);
      file->SetAttribute("Offset", e.Offset);
      file->SetAttribute("Length", e.Length);
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return printer.CStr();
  }

  std::vector<uint8_t> RegionData(int32_t type) const {
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    switch (type) {
      case kRegionMetadata: return text(manifest.metadataXml);
      case kRegionPatch: return text(manifest.patchXml);
      case kRegionRawProgram: return text(manifest.rawProgramXml);
      // The key map region carries the keys that the stored chunk headers leave out.
      case kRegionKeyMap: return layout.keyMap;
      case kRegionFileIndex: return text(FileIndexXml());
      // An unknown region type gets an empty data part, but it still gets a full enciphered
      // region.
      default: return {};
    }
  }

  // The enciphered region whose next descriptor is `next`.
  std::vector<uint8_t> Region(int32_t type, RegionDescriptor next) const {
    const std::vector<uint8_t> data = RegionData(type);
    std::vector<uint8_t> block;
    // The plain block is laid out as its own descriptor (sized as kFixedSize plus the data), the
    // next descriptor, the data length and the data. tamperRegion sees this plain block.
    Append(block, RegionDescriptor{type, 0, RegionBlock::kFixedSize + data.size()});
    Append(block, next);
    Append(block, static_cast<uint64_t>(data.size()));
    block.insert(block.end(), data.begin(), data.end());
    if (manifest.tamperRegion) manifest.tamperRegion(type, block);
    const std::string suffix = std::to_string(type);
    // Each type has its own key and IV. Type 3 uses "PACKAGE_REGION_KEY_3" and
    // "PACKAGE_REGION_IV_3".
    const auto key = BundleSecret("PACKAGE_REGION_KEY_" + suffix);
    const auto iv = BundleSecret("PACKAGE_REGION_IV_" + suffix);
    std::vector<uint8_t> cipher = Encipher(block, key.data(), iv.data());
    // An empty cipher means the encryption failed.
    EXPECT_FALSE(cipher.empty());
    return cipher;
  }
};

}  // namespace

std::string PackageManifest::DefaultMetadata(const std::string& platform, bool supportBinfo) {
  return "<Metadata><ProjectInfo><Information Project=\"TESTPRJ\" Platform=\"" + platform +
         "\" SupportZvReserve=\"1\" SupportBinfo=\"" + (supportBinfo ? "1" : "0") + "\"/></ProjectInfo>"
         "<ToolInfo><Information Title_Postfix=\" test\"/></ToolInfo></Metadata>";
}

bool WritePackage(const std::filesystem::path& folder, const PackageManifest& manifest,
                  const std::filesystem::path& out, PackageLayout* layoutOut) {
  PackageLayout layout;
  // The key map is fresh for each package, so the chunk bytes differ between runs. Tests that need
  // the keys read them from the layout.
  layout.keyMap = RandomBytes(kKeyCount * kZVKeyLength);
  Builder builder{manifest, layout};
  std::vector<uint8_t> images;
  if (!builder.Images(folder, images)) return false;
  layout.imagesSize = images.size();

  // Each region names the stored size of the one after it: build them from the back.
  std::vector<std::vector<uint8_t>> regions(manifest.regionOrder.size());
  // Going backwards, each region is given the descriptor of its successor, sized by the
  // successor's enciphered length. With order {1,2,3,4,5}, region 5 points at {6,0,imagesSize} and
  // the header points at region 1. An empty order makes FirstRegion point straight at the images.
  RegionDescriptor next{manifest.lastDescriptorType, 0, images.size()};
  for (size_t i = manifest.regionOrder.size(); i-- > 0;) {
    regions[i] = builder.Region(manifest.regionOrder[i], next);
    next = RegionDescriptor{manifest.regionOrder[i], 0, regions[i].size()};
  }

  PackageImageHeader header{};
  // The header is zero-initialized, so a shorter magic leaves the remaining bytes zero, and a
  // longer one is cut to 4 bytes.
  std::memcpy(header.Magic, manifest.magic.data(), std::min<size_t>(4, manifest.magic.size()));
  header.MajorVersion = manifest.version[0];
  header.MinorVersion = manifest.version[1];
  header.PatchVersion = manifest.version[2];
  header.FirstRegion = next;

  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(&header), sizeof header);
  uint64_t offset = sizeof header;
  for (size_t i = 0; i < regions.size(); ++i) {
    // Offsets are absolute in the file. If a type repeats in regionOrder, the maps keep its last
    // occurrence.
    layout.regionOffset[manifest.regionOrder[i]] = offset;
    layout.regionStoredSize[manifest.regionOrder[i]] = regions[i].size();
    file.write(reinterpret_cast<const char*>(regions[i].data()), static_cast<std::streamsize>(regions[i].size()));
    offset += regions[i].size();
  }
  layout.imagesOffset = offset;
  file.write(reinterpret_cast<const char*>(images.data()), static_cast<std::streamsize>(images.size()));
  // The stream state is checked once, after all the writes. On failure layoutOut is left
  // unchanged.
  if (!file.good()) return ADD_FAILURE() << "cannot write " << out, false;
  if (layoutOut) *layoutOut = std::move(layout);
  return true;
}

FileInfoStruct AppendPackagedFile(const PackageManifest& manifest, PackageLayout& layout, const PackagedFileSpec& spec,
                                  const std::string& content, std::vector<uint8_t>& images) {
  // layout.keyMap must already hold kKeyCount keys, as a layout from WritePackage does. The entry
  // is not added to layout.entries.
  return Builder{manifest, layout}.File(spec, content, images);
}

std::unique_ptr<WrittenPackage> WriteTestPackage(const PackageManifest& manifest,
                                                 const std::map<std::string, std::string>& contents) {
  // The TempDir lives inside the returned object, so the files last as long as it does. Contents
  // not named in the manifest are written but not packaged.
  auto package = std::make_unique<WrittenPackage>();
  const std::filesystem::path source = package->dir.Path() / "source";
  std::filesystem::create_directory(source);
  for (const auto& [name, content] : contents) std::ofstream(source / name, std::ios::binary) << content;
  package->path = package->dir.Path() / "firmware.zvpi";
  // EXPECT rather than ASSERT, so the object is returned even when writing failed.
  EXPECT_TRUE(WritePackage(source, manifest, package->path, &package->layout));
  return package;
}

// The same size, seed and flag always give the same bytes. The seed is scrambled first, so that
// nearby seeds start far apart.
std::string TestContent(size_t size, uint32_t seed, bool compressible) {
  std::string out(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    // Compressible output uses the state's top two bits to pick one of four letters. Otherwise the
    // output is the state's top byte.
    out[i] = compressible ? static_cast<char>("ACGT"[(state >> 28) & 3]) : static_cast<char>(state >> 24);
  }
  return out;
}

// Flips every bit of the inner header's first byte.
void DamageInnerHeader(std::vector<uint8_t>& inner) { inner[0] ^= 0xFF; }

void DamageCompressedBytes(std::vector<uint8_t>& inner) {
  // XORs every third byte, starting 5 bytes past the inner header, so the header still reads but
  // the payload is scrambled.
  for (size_t i = sizeof(ZVEncodeHeader) + 5; i < inner.size(); i += 3) inner[i] ^= 0xA5;
}
