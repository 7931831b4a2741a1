/*
 * Builds whole-session fixtures. RowRecorder logs each row callback as a RowEvent.
 * SimulatedQcomPhone pairs a QcomPhoneSim, whose Sahara stage hands the link to a
 * FirehoseSimDevice, with two file-backed LUNs. QcomFirmware writes a small firmware as a vendor
 * folder or a package. QcomSessionEnvironment shortens the global timing and loads the partition
 * model into GlobalConfig, restoring both when destroyed. A process-wide list of live phones lets
 * the shortened sleep stretch while any phone still owes a HELLO. Free helpers compute the bytes a
 * flashed range must hold, so tests can compare them with LunBytes.
 */
#include "support/qcom_session_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <tinyxml2.h>

#include <chrono>
#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/base/timing.h"
#include "core/records/partition_records.h"
#include "support/bundle_resources.h"
#include "support/external_tool.h"
#include "support/package_writer.h"
#include "support/session_config.h"

namespace fs = std::filesystem;

namespace {
// Maps a RowEvent code back to the prefix Texts puts before each text; any code that is not one of
// the three text kinds gets "?:".
const char* KindName(uint32_t code) {
  switch (code) {
    case ROW_TEXT_INFO: return "info:";
    case ROW_TEXT_DONE: return "done:";
    case ROW_TEXT_ERROR: return "error:";
    default: return "?:";
  }
}

// The phones alive in this process, for the environment's sleep to ask about.
std::mutex livePhonesLock;
// Phones add themselves in their constructor and remove themselves in their destructor, both under
// livePhonesLock, before their simulator is destroyed.
std::vector<const SimulatedQcomPhone*> livePhones;

// The lock is held across every OwesHello call, so no phone can be removed and destroyed while it
// is being asked.
bool AnyPhoneOwesHello() {
  std::lock_guard<std::mutex> lock(livePhonesLock);
  return std::any_of(livePhones.begin(), livePhones.end(),
                     [](const SimulatedQcomPhone* phone) { return phone->OwesHello(); });
}

// Sleeps at most 100 ms of a wait, and longer (up to the whole wait) only while a phone
// still owes the HELLO the tool waits for: a late phone gets the session's full patience
// and a prompt one costs no more than before.
void SessionSleep(std::chrono::milliseconds ms) {
  // E.g. a 2000 ms wait with a prompt phone sleeps 100 ms and returns at once. With a late phone
  // it then polls every 5 ms until the HELLO comes or 2000 ms have passed. A 20 ms wait sleeps 20
  // ms, and the loop finds its end already reached.
  const auto end = std::chrono::steady_clock::now() + ms;
  std::this_thread::sleep_for(std::min(ms, std::chrono::milliseconds(100)));
  while (std::chrono::steady_clock::now() < end && AnyPhoneOwesHello())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Builds one rawprogram <program> element with 4096-byte sectors, so size_in_KB is sectors times
// 4: 16 sectors give "64.0". start is text so that a disk-size expression can be passed as it
// stands.
std::string Program(const std::string& label, const std::string& file, int sectors, int lun, const std::string& start) {
  return "<program SECTOR_SIZE_IN_BYTES=\"4096\" file_sector_offset=\"0\" filename=\"" + file + "\" label=\"" + label +
         "\" num_partition_sectors=\"" + std::to_string(sectors) + "\" physical_partition_number=\"" +
         std::to_string(lun) + "\" readbackverify=\"false\" size_in_KB=\"" + std::to_string(sectors * 4) +
         ".0\" sparse=\"false\" start_byte_hex=\"0x0\" start_sector=\"" + start + "\"/>\n";
}
}  // namespace

// rows and events grow together, so index i of one matches index i of the other. onEvent runs
// after both pushes, so a callback already finds its event counted.
void RowRecorder::Record(int32_t row, RowEvent event) {
  rows.push_back(static_cast<uint32_t>(row));
  events.push_back(std::move(event));
  if (onEvent) onEvent(events.back());
}

void RowRecorder::SendRowText(int32_t row, RowTextKind kind, std::string_view text) {
  Record(row, {static_cast<uint32_t>(kind), std::string(text), 0});
}

void RowRecorder::StartRowProgress(int32_t row, int32_t range) { Record(row, {ROW_PROGRESS_START, "", range}); }

void RowRecorder::SendRowPosition(int32_t row, int32_t position) { Record(row, {ROW_PROGRESS_POS, "", position}); }

std::vector<std::string> RowRecorder::Texts() const {
  std::vector<std::string> texts;
  for (const RowEvent& event : events) {
    // Only codes below ROW_PROGRESS_START are kept, which leaves out both progress calls and keeps
    // the order of arrival.
    if (event.code < ROW_PROGRESS_START) texts.push_back(KindName(event.code) + event.text);
  }
  return texts;
}

std::string RowRecorder::LastText() const {
  const std::vector<std::string> texts = Texts();
  // An empty string when no text has been recorded.
  return texts.empty() ? "" : texts.back();
}

SimulatedQcomPhone::SimulatedQcomPhone(const fs::path& folder, const std::string& name, const std::string& portName,
                                       const Adjust& adjust, AfterSession after)
    : portName_(portName) {
  FirehoseSimConfig firehose;
  for (int lun = 0; lun < 2; ++lun) {
    lunPaths_.push_back((folder / (name + "_lun" + std::to_string(lun) + ".bin")).string());
    // Each phone gets two LUN files named after it, of 256 and 64 sectors of 4096 bytes; the same
    // paths back LunBytes and WriteLun.
    firehose.luns.push_back({lunPaths_.back(), kSimSectorSize, kSimLunSectors[lun]});
  }
  // The same project code that QcomSessionEnvironment passes to SetSessionTestConfig.
  firehose.projectCode = "47113";
  QcomPhoneSimConfig phone;
  // The phone takes exactly the product's programmer, as the bundle carries it.
  const std::vector<uint8_t> programmer = BundleProgrammer(131, 0);
  phone.sahara.expectedProgrammer = programmer;
  phone.sahara.programmerSize = programmer.size();
  // adjust runs after the defaults and before either device is built, so a test can override any
  // of them, including the expected programmer.
  if (adjust) adjust(firehose, phone);
  firehose_ = std::make_unique<FirehoseSimDevice>(firehose);
  FirehoseSimDevice* device = firehose_.get();
  // The lambda holds a raw pointer owned by firehose_. It stays valid because the destructor
  // resets sim_ (and with it the serving thread) before firehose_.
  phone.afterSahara = [device](SimLink& link) { return device->Serve(link); };
  if (after == AfterSession::kLeaves) {
    // Replaces the handler above: it serves one session, hangs up the link, sets left_ and returns
    // false whatever Serve returned.
    phone.afterSahara = [device, left = &left_](SimLink& link) {
      device->Serve(link);
      link.HangUp();
      *left = true;
      return false;
    };
  }
  sim_ = std::make_unique<QcomPhoneSim>(phone);
  // A non-fatal check: a phone whose simulator failed is still built and registered, and the test
  // goes on.
  EXPECT_TRUE(sim_->Ok());
  std::lock_guard<std::mutex> lock(livePhonesLock);
  livePhones.push_back(this);
}

SimulatedQcomPhone::~SimulatedQcomPhone() {
  {
    std::lock_guard<std::mutex> lock(livePhonesLock);
    // Removed before sim_ is reset, so AnyPhoneOwesHello never calls into a phone being torn down.
    std::erase(livePhones, this);
  }
  sim_.reset();  // stops the thread that serves the Firehose side first
  firehose_.reset();
}

// On a loaded machine the phone's thread may not even have read the tool's reset when the
// tool's pause ends: until it has, the reset is not counted, so unread bytes of a phone
// still in Sahara count as owing too.
bool SimulatedQcomPhone::OwesHello() const {
  const SaharaDeviceReport report = sim_->SaharaReport();
  // resets at least equal to hellos counts as owing: 1 reset and 1 hello owes, while 1 reset and 2
  // hellos does not. With no reset yet, only the unread-bytes check below applies.
  if (report.resets > 0 && report.resets >= report.hellos) return true;
  return sim_->InSahara() && sim_->UnreadFromTool() > 0;
}

DeviceRecord SimulatedQcomPhone::Device() const {
  DeviceRecord device;
  device.kind = DEVICE_KIND_PORT;
  device.portName = portName_;
  device.devicePath = sim_->SlavePath();
  device.friendlyName = "Qualcomm HS-USB QDLoader 9008 (" + portName_ + ")";
  return device;
}

std::string SimulatedQcomPhone::WaitForPowerMode() const {
  // Polls every 10 ms up to 500 times, about five seconds, then returns whatever mode is recorded,
  // which may still be empty.
  for (int i = 0; i < 500 && Record().powerMode.empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Record().powerMode;
}

std::string SimulatedQcomPhone::LunBytes(int lun, uint64_t offset, uint64_t size) const {
  std::ifstream file(lunPaths_.at(lun), std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  // The buffer starts zero-filled, so bytes past the file's end come back as zeros.
  std::string bytes(size, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(size));
  return bytes;
}

void SimulatedQcomPhone::WriteLun(int lun, uint64_t offset, const std::string& bytes) const {
  // Opened without O_CREAT or O_TRUNC, so only the given range changes. On failure ASSERT_GE
  // returns from this void function before the write.
  const int fd = ::open(lunPaths_.at(lun).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

void QcomFirmware::WriteVendorFolder(const fs::path& folder) const {
  fs::create_directories(folder);
  // Each partition file goes in under its own name; the two tables always get the fixed names
  // below.
  for (const auto& [name, content] : files) std::ofstream(folder / name, std::ios::binary) << content;
  std::ofstream(folder / "rawprogram_unsparse_all_no_persist.xml") << rawProgramXml;
  std::ofstream(folder / "patch_all.xml") << patchXml;
}

fs::path QcomFirmware::WritePackage(const fs::path& folder, const QcomPackageOptions& options) const {
  const fs::path source = folder / "package_source";
  fs::create_directories(source);
  PackageManifest manifest;
  manifest.rawProgramXml = rawProgramXml;
  manifest.patchXml = patchXml;
  if (!metadataXml.empty()) manifest.metadataXml = metadataXml;
  manifest.tamperInner = [&options](const std::string& file, size_t chunk, std::vector<uint8_t>& inner) {
    // Flips bit 0x10 of one byte a third of the way into the payload after the ZVEncodeHeader, in
    // the named file's first chunk only. E.g. a payload of 3000 bytes after the header changes
    // byte header+1000.
    if (file == options.damagedFile && chunk == 0) inner[sizeof(ZVEncodeHeader) + (inner.size() - sizeof(ZVEncodeHeader)) / 3] ^= 0x10;
  };
  manifest.tamperEntry = [&options](FileInfoStruct& entry) {
    // Both lambdas capture options by reference; they are used only inside the ::WritePackage call
    // below, which ends before options can go away.
    if (entry.Name == options.fileWithoutDigest) entry.FileSha256Hash.clear();
  };
  const ChunkKind kinds[] = {ChunkKind::kCopy, ChunkKind::kLzma, ChunkKind::kEncrypted, ChunkKind::kLzma2};
  // Each file carries the digest of the range it fills, as a maker's package does, so
  // that a run checks what the phone reports it wrote.
  std::map<std::string, uint64_t> rangeBytes;
  tinyxml2::XMLDocument table;
  table.Parse(rawProgramXml.c_str());
  for (const tinyxml2::XMLElement* program = table.RootElement() ? table.RootElement()->FirstChildElement("program") : nullptr;
       program; program = program->NextSiblingElement("program")) {
    // A range's size is sectors times sector size: boot.img gets 16 × 4096 = 65536 bytes. A file
    // named by several entries keeps the size from the last one.
    rangeBytes[program->Attribute("filename")] =
        std::stoull(program->Attribute("num_partition_sectors")) * std::stoull(program->Attribute("SECTOR_SIZE_IN_BYTES"));
  }
  size_t i = 0;
  for (const auto& [name, content] : files) {
    std::ofstream(source / name, std::ios::binary) << content;
    PackagedFileSpec spec;
    spec.name = name;
    // Kinds go round in map (name) order. For StandardFirmware: boot.img stored, gpt_backup0.bin
    // LZMA, gpt_main0.bin enciphered, modem_1.bin LZMA2, modem_2.bin stored, userdata.img LZMA,
    // xbl.elf enciphered.
    spec.kind = kinds[i++ % 4];
    // A file absent from the table gets a range of 0 from operator[], so ExpectedRange cuts it to
    // nothing and its digest covers no bytes.
    const std::string range = ExpectedRange(content, rangeBytes[name]);
    uint8_t digest[32];
    unsigned size = 0;
    // The digest covers the zero-padded range, not the file alone; size comes back as 32 for
    // SHA-256.
    EVP_Digest(range.data(), range.size(), digest, &size, EVP_sha256(), nullptr);
    if (options.partitionDigests) spec.partitionSha256 = HexOf(std::vector<uint8_t>(digest, digest + size));
    manifest.files.push_back(spec);
  }
  const fs::path out = folder / "firmware.zvpi";
  // The global ::WritePackage from package_writer, not this member, packs the source folder.
  EXPECT_TRUE(::WritePackage(source, manifest, out));
  return out;
}

QcomFirmware StandardFirmware() {
  QcomFirmware firmware;
  firmware.files = {
      {"gpt_main0.bin", TestContent(6 * 4096, 1, false)},  {"boot.img", TestContent(40000, 2, true)},
      {"modem_1.bin", TestContent(8 * 4096, 3, false)},    {"modem_2.bin", TestContent(5000, 4, false)},
      {"userdata.img", TestContent(300000, 5, true)},      {"gpt_backup0.bin", TestContent(5 * 4096, 6, false)},
      {"xbl.elf", TestContent(20000, 7, false)},
  };
  // boot's 16 sectors start at 6 though its file is only 40000 bytes. modem has two entries, at 22
  // and 30. misc, zv_reserve1, binfo (twice) and logdump have no file. BackupGPT starts at an
  // expression of the disk size, and xbl_a lies on LUN 1.
  firmware.rawProgramXml = "<?xml version=\"1.0\" ?>\n<data>\n" + Program("PrimaryGPT", "gpt_main0.bin", 6, 0, "0") +
                           Program("boot", "boot.img", 16, 0, "6") + Program("modem", "modem_1.bin", 8, 0, "22") +
                           Program("modem", "modem_2.bin", 8, 0, "30") + Program("misc", "", 2, 0, "38") +
                           Program("zv_reserve1", "", 1, 0, "40") + Program("binfo", "", 1, 0, "41") +
                           Program("logdump", "", 4, 0, "42") + Program("binfo", "", 1, 0, "46") + Program("userdata", "userdata.img", 100, 0, "64") +
                           Program("BackupGPT", "gpt_backup0.bin", 5, 0, "NUM_DISK_SECTORS-5.") +
                           Program("xbl_a", "xbl.elf", 8, 1, "0") + "</data>\n";
  // Both patches hit sector 1 of LUN 0: 8 bytes at byte 48 take NUM_DISK_SECTORS-6, and 4 bytes at
  // byte 88 take the CRC-32 of 4096 bytes from sector 2. FlashedRange applies the same two
  // patches.
  firmware.patchXml =
      "<?xml version=\"1.0\" ?>\n<patches>\n"
      "<patch SECTOR_SIZE_IN_BYTES=\"4096\" byte_offset=\"48\" filename=\"DISK\" physical_partition_number=\"0\" "
      "size_in_bytes=\"8\" start_sector=\"1\" value=\"NUM_DISK_SECTORS-6.\" what=\"Update last partition.\"/>\n"
      "<patch SECTOR_SIZE_IN_BYTES=\"4096\" byte_offset=\"88\" filename=\"DISK\" physical_partition_number=\"0\" "
      "size_in_bytes=\"4\" start_sector=\"1\" value=\"CRC32(2,4096)\" what=\"Update CRC32.\"/>\n"
      "</patches>\n";
  return firmware;
}

// savedTiming_ is copied in the initializer list, before the body changes GlobalTiming, so the
// destructor can restore the original values.
QcomSessionEnvironment::QcomSessionEnvironment() : savedTiming_(GlobalTiming()) {
  // Waits are kept short but real: after a Sahara reset the phone needs a moment to say
  // HELLO before the one read that looks for it.
  GlobalTiming().sleep = SessionSleep;
  GlobalTiming().portReadTimeoutMs = 20;
  GlobalTiming().firehoseSilenceMs = 100;
  GlobalTiming().firehoseBurstMs = 2000;
  GlobalTiming().saharaWaitMs = 2000;
  // Read-back files go under the environment's temporary folder.
  SetSessionTestConfig(0x10001, "47113", dir.Path() / "ReadBackFiles");
}

QcomSessionEnvironment::~QcomSessionEnvironment() {
  // Timing is restored first; the raw program model is then cleared, so the next test starts
  // without this one's partitions.
  GlobalTiming() = savedTiming_;
  ResetSessionTestConfig();
  GlobalConfig.mRawProgramConfig = RawProgramConfig();
}

bool QcomSessionEnvironment::LoadVendorFolder(const fs::path& folder) {
  // GlobalConfig keeps a pointer to imageDirectory_, so the path lives in the environment. The
  // destructor clears the config before that member is destroyed.
  imageDirectory_ = folder.string() + "/";
  GlobalConfig.mRawProgramConfig = RawProgramConfig();
  GlobalConfig.mRawProgramConfig.ImageDirectory = &imageDirectory_;
  // Every listed file must exist before the tables are read; either failure returns false with the
  // model partly filled.
  if (!GlobalConfig.mRawProgramConfig.CheckAllFileExist() || !GlobalConfig.mRawProgramConfig.ReadAllConfigFile())
    return false;
  GlobalConfig.mImageType = IMAGE_TYPE_BULK;
  GlobalConfig.ApplyPartitionCategoriesToAll();
  return true;
}

bool QcomSessionEnvironment::LoadPackage(const fs::path& package) {
  // Each load starts from an empty model; the reader fills mRawProgramConfig through the pointer
  // set below.
  GlobalConfig.mRawProgramConfig = RawProgramConfig();
  GlobalConfig.mPackageReader.SourceFileName = package.string();
  GlobalConfig.mPackageReader.RawProgram = &GlobalConfig.mRawProgramConfig;
  GlobalConfig.mPackageReader.Scatter = nullptr;
  if (!GlobalConfig.mPackageReader.PrepareExtractImages()) return false;
  GlobalConfig.mPackageFilePath = package.string();
  GlobalConfig.mImageType = IMAGE_TYPE_PACKAGE;
  GlobalConfig.ApplyPartitionCategoriesToAll();
  return true;
}

PartitionEntryStruct* QcomSessionEnvironment::Partition(const std::string& name) {
  for (PartitionEntryStruct& entry : GlobalConfig.mRawProgramConfig.PartitionTable) {
    // Returns the first match: for a name with two entries, such as binfo, only the first is
    // found. A missing name fails the test without stopping it and gives nullptr.
    if (entry.Partition.Name == name) return &entry;
  }
  ADD_FAILURE() << "no partition " << name;
  return nullptr;
}

std::string ExpectedRange(const std::string& image, uint64_t rangeBytes, uint64_t at) {
  // E.g. image "AB", rangeBytes 6 and at 2 give "\0\0AB\0\0". An image longer than the range minus
  // at is cut off at the range's end.
  std::string bytes(at, '\0');
  bytes += image;
  bytes.resize(rangeBytes, '\0');
  return bytes;
}

namespace {
void PutLittleEndian(std::string* bytes, size_t at, uint64_t value, size_t size) {
  // Writes the size low-order bytes first over existing bytes; the string must already reach at +
  // size.
  for (size_t i = 0; i < size; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}
}  // namespace

std::string FlashedRange(const QcomFirmware& firmware, const ProgramNodeStruct& node) {
  // node.filename must be one of firmware.files, or at throws. The CRC is taken from sector 2, and
  // the patch in sector 1 does not touch it, so the order of the two writes below does not matter.
  std::string bytes = ExpectedRange(firmware.files.at(node.filename), NodeBytes(node));
  if (node.label == "PrimaryGPT") {
    // Sector 1, byte 48: the last usable sector; byte 88: the CRC-32 of sector 2.
    const uint32_t crc = FirehoseSimDevice::Crc32(
        reinterpret_cast<const uint8_t*>(bytes.data()) + 2 * kSimSectorSize, kSimSectorSize);
    // On LUN 0's 256 sectors this writes 250, the value of the patch's NUM_DISK_SECTORS-6.
    PutLittleEndian(&bytes, kSimSectorSize + 48, kSimLunSectors[0] - 6, 8);
    PutLittleEndian(&bytes, kSimSectorSize + 88, crc, 4);
  }
  return bytes;
}

// std::stoi throws when the number is not numeric.
int NodeLun(const ProgramNodeStruct& node) { return std::stoi(node.physical_partition_number); }

uint64_t NodeOffset(const ProgramNodeStruct& node) {
  // The start is evaluated against its own LUN's sector count, so an expression relative to the
  // end of the disk resolves there. E.g. boot's start 6 gives byte 24576.
  const int64_t sector = FirehoseSimDevice::EvaluateSectors(node.start_sector, kSimLunSectors[NodeLun(node)]);
  return static_cast<uint64_t>(sector) * kSimSectorSize;
}

uint64_t NodeBytes(const ProgramNodeStruct& node) {
  // E.g. userdata: 100 × 4096 = 409600 bytes, of which its 300000-byte image fills the front.
  return std::stoull(node.num_partition_sectors) * std::stoull(node.SECTOR_SIZE_IN_BYTES);
}

std::string FileText(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

size_t FileCount(const std::string& folder) {
  std::error_code error;
  // The error_code overload turns a missing folder into 0 instead of an exception. Entries of
  // every kind are counted, one level deep.
  if (!std::filesystem::is_directory(folder, error)) return 0;
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

std::vector<std::unique_ptr<SimulatedQcomPhone>> CheckStatusPhones(QcomSessionEnvironment& env,
                                                                   const std::vector<std::string>& records) {
  StandardFirmware().WriteVendorFolder(env.dir.Path() / "fw");
  EXPECT_TRUE(env.LoadVendorFolder(env.dir.Path() / "fw"));
  GlobalConfig.mTaskType = TASK_TYPE_CHECK_STATUS;
  std::vector<std::unique_ptr<SimulatedQcomPhone>> phones;
  for (size_t i = 0; i < records.size(); ++i) {
    phones.push_back(std::make_unique<SimulatedQcomPhone>(env.dir.Path(), "phone" + std::to_string(i),
                                                          "ttyUSB" + std::to_string(i)));
    // Each phone's LUN files sit in the environment's folder as phone<i>_lun<n>.bin, and its
    // record goes to sector 40 of LUN 0, where zv_reserve1 begins.
    phones.back()->WriteLun(0, kStatusOffset, records[i]);
  }
  return phones;
}
