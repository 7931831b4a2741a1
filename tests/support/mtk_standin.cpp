#include "support/mtk_standin.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/config_provider.h"
#include "mediatek/flashtool_library.h"
#include "package/sha256_hex.h"

namespace fs = std::filesystem;

namespace {

struct UfsPartition {
  std::string name;
  int unit = 0;
  uint64_t start = 0;
  uint64_t size = 0;
};

// A missing element or empty text reads as 0; text starting with 0x is parsed as hex, e.g.
// "0x2c000" gives 180224.
uint64_t Number(const tinyxml2::XMLElement* parent, const char* name) {
  const tinyxml2::XMLElement* e = parent->FirstChildElement(name);
  const std::string text = e && e->GetText() ? e->GetText() : "0";
  return std::strtoull(text.c_str(), nullptr, text.rfind("0x", 0) == 0 ? 16 : 10);
}

std::vector<UfsPartition> UfsPartitions(const std::string& xml) {
  tinyxml2::XMLDocument doc;
  std::vector<UfsPartition> out;
  EXPECT_EQ(doc.Parse(xml.data(), xml.size()), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* root = doc.FirstChildElement("root");
  for (auto* s = root ? root->FirstChildElement("storage_type") : nullptr; s; s = s->NextSiblingElement("storage_type")) {
    // Only the first UFS storage type is read; the break below skips any later one.
    if (!s->Attribute("name", "UFS")) continue;
    for (auto* p = s->FirstChildElement("partition_index"); p; p = p->NextSiblingElement("partition_index")) {
      const std::string region = p->FirstChildElement("region")->GetText();
      // The unit is the region's last character as a digit, e.g. UFS_LU2 gives 2.
      out.push_back({p->FirstChildElement("partition_name")->GetText(), region.back() - '0',
                     Number(p, "linear_start_addr"), Number(p, "partition_size")});
    }
    break;
  }
  return out;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void AppendLine(const fs::path& path, const std::string& line) {
  std::ofstream(path, std::ios::app) << line << "\n";
}

}  // namespace

const char* StandInLibraryPath() { return FLASHTOOL_STANDIN_LIBRARY; }

const FlashToolLibrary& StandInLibrary() {
  const FlashToolLoadResult loaded = LoadFlashToolLibrary(StandInLibraryPath());
  // A load failure prints the reason and aborts the whole process.
  if (loaded.library == nullptr) {
    std::fprintf(stderr, "%s\n", loaded.errorText.c_str());
    std::abort();
  }
  return *loaded.library;
}

// The final 1 overwrites any earlier value of the variable.
StandInRoot::StandInRoot() { setenv("FLASHTOOL_SIM_ROOT", dir.Path().c_str(), 1); }

StandInRoot::~StandInRoot() { unsetenv("FLASHTOOL_SIM_ROOT"); }

fs::path StandInRoot::Folder(int port) const { return dir.Path() / ("COM" + std::to_string(port)); }

fs::path StandInRoot::AddPhone(int port, const std::string& partitionXml, const StandInPhoneOptions& options) {
  const fs::path folder = Folder(port);
  fs::create_directories(folder);
  // Removing the rebooted marker first makes a re-added phone present.
  Replug(port);
  std::map<int, uint64_t> unitEnd;
  std::ofstream table(folder / "partitions.txt");
  std::vector<UfsPartition> partitions = UfsPartitions(partitionXml);
  // A change replaces start and size of every partition of that name; names absent from the XML
  // change nothing.
  for (const StandInTableChange& change : options.table) {
    for (UfsPartition& p : partitions) {
      if (p.name == change.name) p.start = change.start, p.size = change.size;
    }
  }
  for (const UfsPartition& p : partitions) {
    table << p.name << " " << p.unit << " " << p.start << " " << p.size << "\n";
    // Each unit's size is its highest partition end; for SmallMtkFirmware unit 0 ends at 0x10000
    // and unit 2 at 0x40000 (userdata 0x30000 + 0x10000).
    unitEnd[p.unit] = std::max(unitEnd[p.unit], p.start + p.size);
  }
  std::ofstream conf(folder / "phone.conf");
  conf << "product_id=" << options.productId << "\nda_sha256=" << StandInDaDigest(options.projectId)
       << "\nauth_sha256=" << StandInAuthDigest(options.projectId) << "\n";
  if (!options.node.empty()) conf << "node=" << options.node << "\n";
  for (const auto& [unit, end] : unitEnd) {
    conf << "unit" << unit << "_size=" << end << "\n";
    // Opening the stream creates or truncates the unit file, then resize_file extends it with
    // zeros to that end.
    std::ofstream(UnitPath(port, unit), std::ios::binary);
    fs::resize_file(UnitPath(port, unit), end);
  }
  // Extra settings come last, after the generated keys.
  for (const std::string& line : options.settings) conf << line << "\n";
  return folder;
}

void StandInRoot::AddSetting(int port, const std::string& line) const { AppendLine(Folder(port) / "phone.conf", line); }

void StandInRoot::Replug(int port) const {
  std::error_code ec;
  // With the error_code overload a missing marker is not an error.
  fs::remove(Folder(port) / "rebooted", ec);
}

void StandInRoot::AddLibrarySetting(const std::string& line) const { AppendLine(dir.Path() / "library.conf", line); }

std::string StandInRoot::UnitBytes(int port, int unit, uint64_t offset, uint64_t size) const {
  std::ifstream in(UnitPath(port, unit), std::ios::binary);
  // Reading stops at the end of the file, so the result is shorter than size when the range runs
  // past it.
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

void StandInRoot::WriteUnit(int port, int unit, uint64_t offset, const std::string& bytes) const {
  // Opening with in and out keeps the rest of the unit and needs the file to exist already, as
  // AddPhone makes it.
  std::fstream out(UnitPath(port, unit), std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> StandInRoot::Calls(int port) const {
  std::vector<std::string> calls;
  // A missing calls file gives an empty list.
  std::istringstream in(Slurp(Folder(port) / "record" / "calls.txt"));
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

std::vector<std::string> StandInRoot::Documents(int port) const {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(Folder(port) / "record", ec)) {
    // Only files named doc-*; sorting by path puts them in name order, and a missing record folder
    // yields no documents.
    if (item.path().filename().string().rfind("doc-", 0) == 0) files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> docs;
  for (const fs::path& f : files) docs.push_back(Slurp(f));
  return docs;
}

StandInCounts StandInRoot::Counts() const {
  StandInCounts counts;
  std::istringstream in(Slurp(dir.Path() / "library-record.txt"));
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    // Lines without '=' are skipped; own_cpu_ns is turned from nanoseconds into seconds, startups
    // and cleanups go to their counts, and any other key to openSessions.
    if (eq == std::string::npos) continue;
    const int64_t value = std::stoll(line.substr(eq + 1));
    const std::string key = line.substr(0, eq);
    if (key == "own_cpu_ns") counts.ownCpuSeconds = double(value) / 1e9;
    else (key == "startups" ? counts.startups : key == "cleanups" ? counts.cleanups : counts.openSessions) = value;
  }
  return counts;
}

double StandInRoot::OwnCpuSecondsNow() const {
  const FlashToolLibrary& library = StandInLibrary();
  // The probe adds one start-up and one cleanup, keeping those counts equal; -1 when either call
  // fails.
  if (library.flashtool_startup(0) != 0 || library.flashtool_cleanup() != 0) return -1;
  return Counts().ownCpuSeconds;
}

std::string StandInPreloaderArea(const std::string& image, uint64_t partitionSize) {
  std::string area = "FT-SIM-PRELOADER";
  // The length goes in as eight bytes, lowest first, after the 16-character tag; e.g. a
  // 0x3000-byte image in a 0x10000 partition gives 4096 header bytes, the image up to 0x4000, then
  // zeros to 0x10000.
  for (int i = 0; i < 8; ++i) area += char(uint64_t(image.size()) >> (8 * i) & 0xFF);
  area.resize(4096, '\0');
  area += image;
  // This cut also drops the image's tail when header and image exceed the partition.
  area.resize(partitionSize, '\0');
  return area;
}

std::vector<uint8_t> StandInDa(int32_t projectId) {
  const DpResourceProvider provider;
  // GetDpSize gives the buffer size; GetDp2Buf then fills it, taking the size by pointer.
  uint64_t size = provider.GetDpSize(projectId, false);
  std::vector<uint8_t> da(size);
  provider.GetDp2Buf(projectId, da.data(), &size, false);
  return da;
}

std::vector<uint8_t> StandInAuth(int32_t projectId) {
  static const std::vector<DpAuthResourceRow> rows = {
      {0x20001, 152}, {0x20002, 154}, {0x20003, 157}, {0x20004, 163}, {0x20005, 167}};
  return DpAuthResourceTable("DP_AUTH", rows).GetDpAuthBuf(projectId);
}

namespace {
std::string Digest(const std::vector<uint8_t>& bytes) {
  const uint64_t size = bytes.size();
  return CalcSha256Hex(bytes.data(), &size);
}
}  // namespace

std::string StandInDaDigest(int32_t projectId) { return Digest(StandInDa(projectId)); }
std::string StandInAuthDigest(int32_t projectId) { return Digest(StandInAuth(projectId)); }

void ExpectLibraryReleased(const StandInRoot& root) {
  const StandInCounts counts = root.Counts();
  EXPECT_EQ(counts.startups, counts.cleanups);
  EXPECT_EQ(counts.openSessions, 0);
}
