/*
 * Builds a small MediaTek firmware in memory and writes it out as a vendor folder or a package,
 * and sets up the global configuration for one session test. MtkFirmware holds partition specs and
 * image contents; FlashXml and PartitionXml render them, and WriteVendorFolder or WritePackage put
 * them on disk. MtkSessionEnvironment saves timing and partition selections when built and
 * restores them when destroyed, loading a description from a folder or package in between; Plan or
 * PublishSelections then hands that description's selections to a run.
 */
#include "support/mtk_firmware.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "config/config_provider.h"
#include "package/image_digest.h"
#include "package/sha256_hex.h"
#include "package/zv_reserve_info.h"
#include "support/package_writer.h"
#include "support/session_config.h"
#include "support/sparse_image_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPartitionXmlName[] = "MT6789_partitions.xml";

// Lowercase hex with a 0x prefix, as written into the partition XML, e.g. 0x2C000 becomes
// "0x2c000".
std::string Hex(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The digest the package records for a partition: the image padded with zeros (or cut) to
// the partition's size.
std::string PartitionDigest(std::string image, uint64_t size) {
  // The image is taken by value, so padding leaves the caller's copy alone; e.g. boot.img of
  // 0x12345 bytes in a 0x20000 partition gets 0xDCBB zero bytes before hashing.
  image.resize(size, '\0');
  const uint64_t n = image.size();
  return CalcSha256Hex(reinterpret_cast<const uint8_t*>(image.data()), &n);
}

}  // namespace

// Feeds the file to an incremental digest in 1 MiB blocks, then feeds zeros for the rest of the
// partition, so the padded image is never held whole in memory.
std::string PartitionDigestOfFile(const fs::path& image, uint64_t partitionSize) {
  ImageDigest digest;
  std::ifstream in(image, std::ios::binary);
  std::vector<char> block(1 << 20);
  uint64_t total = 0;
  // The gcount test keeps the last, partial block: read fails on it but still reports how many
  // bytes arrived.
  while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0) {
    digest.Update(reinterpret_cast<const uint8_t*>(block.data()), uint64_t(in.gcount()));
    total += uint64_t(in.gcount());
  }
  digest.UpdateZeros(partitionSize - total);
  return digest.FinalHex();
}

// Linear search for the first partition of that name; an unknown name records a test failure and
// returns the first partition so the caller still gets a reference.
const MtkPartitionSpec& MtkFirmware::Spec(const std::string& name) const {
  for (const MtkPartitionSpec& p : partitions) {
    if (p.name == name) return p;
  }
  ADD_FAILURE() << "no partition " << name;
  return partitions.front();
}

void ApplyMtkTestCategories(ScatterConfig& description) {
  // binfo is listed twice so it gets both bits 7 and 8; e.g. logs has bit 4 ORed in, adding 0x10
  // to its mask, while unlisted partitions keep theirs.
  const std::pair<const char*, int> categories[] = {{"logs", 4}, {"zv_reserve1", 6}, {"binfo", 7}, {"binfo", 8}};
  for (PartitionStruct& p : description.Partitions) {
    for (const auto& [name, bit] : categories) {
      if (p.Name == name) p.CategoryMask |= uint64_t{1} << bit;
    }
  }
}

std::string MtkFirmware::FlashXml() const {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<flash-mode>\n    <project>zv6789</project>\n") +
         "    <dagent>download_agent/DA_BR.bin</dagent>\n    <scatter>download_agent/" + kPartitionXmlName +
         "</scatter>\n    <build_version>V1.0</build_version>\n    <build_time>2024-05-01</build_time>\n</flash-mode>\n";
}

std::string MtkFirmware::PartitionXml() const {
  // Each spec becomes one partition_index named SYS_<name>, e.g. boot_a on region 2 at 0x8000
  // gives region UFS_LU2 and linear_start_addr 0x8000.
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n  <storage_type name=\"UFS\">\n";
  for (const MtkPartitionSpec& p : partitions) {
    xml += "    <partition_index name=\"SYS_" + p.name + "\">\n      <partition_name>" + p.name +
           "</partition_name>\n      <file_name>" + p.file + "</file_name>\n      <region>UFS_LU" +
           std::to_string(p.region) + "</region>\n      <linear_start_addr>" + Hex(p.start) +
           "</linear_start_addr>\n      <partition_size>" + Hex(p.size) + "</partition_size>\n    </partition_index>\n";
  }
  return xml + "  </storage_type>\n</root>\n";
}

void MtkFirmware::WriteVendorFolder(const fs::path& folder) const {
  fs::create_directories(folder / "download_agent");
  std::ofstream(folder / "download_agent" / "flash.xml") << FlashXml();
  std::ofstream(folder / kPartitionXmlName) << PartitionXml();
  // Every entry of files is written, including images no partition names.
  for (const auto& [name, content] : files) {
    std::ofstream(folder / name, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  }
}

fs::path MtkFirmware::WritePackage(const fs::path& folder) const {
  const fs::path source = folder / "package-source";
  fs::create_directories(source);
  PackageManifest manifest;
  manifest.metadataXml = metadataXml.empty() ? PackageManifest::DefaultMetadata("MediaTek") : metadataXml;
  manifest.patchXml = FlashXml();
  manifest.rawProgramXml = PartitionXml();
  int index = 0;
  for (const MtkPartitionSpec& p : partitions) {
    // Partitions without an image are left out of the package.
    if (p.file == "NONE" || p.file.empty()) continue;
    const std::string& content = files.at(p.file);
    std::ofstream(source / p.file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    PackagedFileSpec spec;
    spec.name = p.file;
    // Chunk kinds alternate copy and LZMA over packaged images only: in SmallMtkFirmware
    // preloader.bin is copied, boot.img LZMA, userdata.img copied.
    spec.kind = index++ % 2 ? ChunkKind::kLzma : ChunkKind::kCopy;
    // Sparse marking goes by partition name, not by file contents.
    spec.isSparse = p.name == "super" || p.name == "userdata";
    spec.partitionSha256 = PartitionDigest(content, p.size);
    manifest.files.push_back(spec);
  }
  const fs::path out = folder / "firmware.zvpi";
  // A failed write is recorded as a test failure, but the path is returned anyway.
  EXPECT_TRUE(::WritePackage(source, manifest, out));
  return out;
}

std::string SmallSparseUserdata() {
  // The raw runs use seeds 13 and 17, which SmallSparseUserdataExpanded repeats so the two stay in
  // step.
  const std::string raw = TestContent(2 * 4096, 13, false);
  const std::string tail = TestContent(4096, 17, false);
  const std::vector<uint8_t> image = SparseImageBuilder()
                                         .Raw(std::vector<uint8_t>(raw.begin(), raw.end()))
                                         .Fill(3, 0x11223344)
                                         .DontCare(1)
                                         .Raw(std::vector<uint8_t>(tail.begin(), tail.end()))
                                         .Bytes();
  return std::string(image.begin(), image.end());
}

std::string SmallSparseUserdataExpanded() {
  std::string fill;
  // 3 * 1024 four-byte words make the three 4096-byte fill blocks; the don't-care block then
  // expands to 4096 zeros.
  for (int i = 0; i < 3 * 1024; ++i) fill += std::string("\x44\x33\x22\x11", 4);
  return TestContent(2 * 4096, 13, false) + fill + std::string(4096, '\0') + TestContent(4096, 17, false);
}

MtkFirmware SmallMtkFirmware() {
  MtkFirmware fw;
  // Fields are name, file, region, start, size; userdata at 0x30000 holds 0x10000 bytes, room for
  // the 0x7000 expanded bytes.
  fw.partitions = {
      {"preloader_a", "preloader.bin", 0, 0x0, 0x10000},
      {"misc", "NONE", 2, 0x0, 0x2000},
      {"boot_a", "boot.img", 2, 0x8000, 0x20000},
      {"zv_reserve1", "NONE", 2, 0x28000, 0x4000},
      {"binfo", "NONE", 2, 0x2C000, 0x1000},
      {"logs", "NONE", 2, 0x2D000, 0x3000},
      {"userdata", "userdata.img", 2, 0x30000, 0x10000},
  };
  fw.files["preloader.bin"] = TestContent(0x3000, 7, false);
  fw.files["boot.img"] = TestContent(0x12345, 11, true);
  fw.files["userdata.img"] = SmallSparseUserdata();
  return fw;
}

MtkSessionEnvironment::MtkSessionEnvironment()
    : savedTiming_(GlobalTiming()), savedSelections_(GlobalConfig.mScatterConfig.Partitions) {
  GlobalTiming().mtkScanTimeoutMs = 300;
  SetSessionTestConfig(0x20001, "47211", dir.Path() / "ReadBackFiles");
  GlobalConfig.mWorkDir = dir.Slashed();
}

MtkSessionEnvironment::~MtkSessionEnvironment() {
  GlobalTiming() = savedTiming_;
  ResetSessionTestConfig();
  // The work folder goes back to "./" rather than to a saved value.
  GlobalConfig.mWorkDir = "./";
  GlobalConfig.mScatterConfig.Partitions = savedSelections_;
}

std::shared_ptr<const RunPlan> MtkSessionEnvironment::Plan() const {
  // Copies the plan built from the global configuration, then swaps in this test's partitions,
  // leaving the configuration's selections untouched.
  auto plan = std::make_shared<RunPlan>(*MakeRunPlan(GlobalConfig));
  plan->mediatekPartitions = description->Partitions;
  return plan;
}

void MtkSessionEnvironment::PublishSelections() const { GlobalConfig.mScatterConfig.Partitions = description->Partitions; }

bool MtkSessionEnvironment::LoadVendorFolder(const fs::path& folder) {
  // Each load starts from a fresh description, dropping the previous one.
  description = std::make_unique<ScatterConfig>();
  GlobalConfig.mImageType = IMAGE_TYPE_BULK;
  // The working path carries a trailing slash; the three steps stop at the first that fails.
  return description->SetWorkingPath(folder.string() + "/") && description->SetFlashXml(nullptr, 0) &&
         description->SetPartitionXml(nullptr, 0);
}

bool MtkSessionEnvironment::LoadPackage(const fs::path& package) {
  description = std::make_unique<ScatterConfig>();
  PackageImageReader reader;
  reader.SourceFileName = package.string();
  reader.Scatter = description.get();
  // The configuration points at the package only after extraction is prepared; on failure it is
  // left unchanged.
  if (!reader.PrepareExtractImages()) return false;
  GlobalConfig.mPackageFilePath = package.string();
  GlobalConfig.mImageType = IMAGE_TYPE_PACKAGE;
  return true;
}
