/*
 * Gets one row ready for the vendor download library and talks to a phone through it. Init must
 * succeed before anything else: it keeps the plan and the shared library, loads the download agent
 * and the authentication blob, builds the flash-mode text that points at the agent's bytes, makes
 * the read-back folder and records each entry's image size. DeviceInitialScanConnect then opens
 * the library session, which every later command uses through Session(). Each read command fills
 * the shared 1 MiB reply buffer mReply, and some parse it into mProductId or mDevicePartitions.
 * The session is closed through mSession, and the run's buffers are freed by ReleaseRunBuffers.
 */
#include "mediatek/class_spfl.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cinttypes>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/product_table.h"
#include "config/task_selection.h"
#include "core/base/logger.h"
#include "core/base/opened_folder.h"
#include "core/base/safe_path.h"
#include "core/base/timing.h"
#include "mediatek/da_xml_command.h"
#include "mediatek/flashtool_library.h"
#include "package/dp_resources.h"
#include "package/package_image_reader.h"
#include "package/scatter_config.h"

namespace {

// 0x100000 is 1,048,576 bytes. Each read command reassigns mReply to this many zeros before the
// library writes its reply into it.
constexpr size_t kReplySize = 0x100000;

// Rows of the download-agent authentication resources: project id -> resource id.
const std::vector<DpAuthResourceRow>& DpAuthRows() {
  // Looked up by the plan's projectId in LoadDpAuth.
  static const std::vector<DpAuthResourceRow> rows = {
      {0x20001, 152}, {0x20002, 154}, {0x20003, 157}, {0x20004, 163}, {0x20005, 167}};
  return rows;
}

// A download agent or authentication blob from a file instead of the resources.
int32_t FstreamLoadFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  // On failure `out` keeps whatever it held before.
  if (in) out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in && !in.bad()) return 0;
  GlobalLogger.Log(LOG_LEVEL_ERROR, "LINE_%d %s(), error\n", __LINE__, "FstreamLoadFile");
  return -1;
}

// The package reader of `path` prepared with a description of its own, dropped again.
bool PreparePackageReader(PackageImageReader& reader, const std::string& path) {
  ScatterConfig temporary;
  reader.SourceFileName = path;
  // The reader is given a throwaway description only for the preparing step. The pointer is reset
  // before `temporary` goes out of scope, so the reader never keeps a pointer to a dead object.
  reader.Scatter = &temporary;
  const bool prepared = reader.PrepareExtractImages();
  reader.Scatter = nullptr;
  return prepared;
}

}  // namespace

ClassSPFL::ClassSPFL() = default;

// kReboot: a session still open at destruction lets the phone go by rebooting it.
ClassSPFL::~ClassSPFL() { CloseSession(PhoneRelease::kReboot, CloseEnd::kLeaveNothing); }

void ClassSPFL::LogSpfl(int level, int line, const char* op, const char* format, ...) const {
  char prefix[160];
  // Longer prefixes are cut to 159 characters, and the message text still follows them.
  std::snprintf(prefix, sizeof prefix, "LINE_%d %s() spfl(0x%016" PRIXPTR ")", line, op,
                reinterpret_cast<uintptr_t>(this));
  va_list args;
  va_start(args, format);
  va_list copy;
  // `args` can be walked only once, so a copy is used to measure the formatted length first.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A negative length (a formatting error) gives an empty string. The call below then writes only
  // the terminator.
  std::string rest(length > 0 ? size_t(length) : 0, '\0');
  // size()+1 also counts the terminator slot that std::string keeps past its last character.
  std::vsnprintf(rest.data(), rest.size() + 1, format, args);
  va_end(args);
  GlobalLogger.Log(level, "%s%s", prefix, rest.c_str());
}

void ClassSPFL::LogLibraryError(int line, const char* op, int32_t code, CodeAndMessageFormat format) const {
  mSession.LogError(line, op, code, format);
}

int32_t ClassSPFL::Init(ScatterConfig* description, RowStatusSink* rowSink, int32_t slot,
                        std::shared_ptr<const RunPlan> settings, const RunShared& shared) {
  mDescription = description;
  mRow = RowReporter(rowSink, slot, &mStop);
  mPlan = std::move(settings);
  mShared = shared;
  std::string folder = mPlan->workDir;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  // Set to failure before any check, so every early return below leaves InitResult() at kSpflFail,
  // with text and cause from the failure just hit.
  mInitResult = kSpflFail;
  mInitFailureText.clear();
  mInitFailureCause.clear();
  if (!description) return InitFailed("Open Image Files Failed", "no partition description");
  if (!shared.flashTool) return InitFailed("Load Vendor Library Failed", "no vendor download library loaded");
  // `folder` is used with "ReadBackFiles/" appended right after it, so it needs its own trailing
  // separator. For example, "D:\work\" becomes "D:/work/" and then "D:/work/ReadBackFiles/".
  if (SetWorkingPath(folder) != 0 || UpdatePartitionFileSizes() != 0) return kSpflFail;
  mInitResult = 0;
  return 0;
}

void ClassSPFL::UsePort(int32_t comPort, std::string portName) {
  mComPort = comPort;
  mPortName = std::move(portName);
}

int32_t ClassSPFL::InitFailed(const char* text, std::string cause) {
  mInitFailureText = text;
  mInitFailureCause = std::move(cause);
  return kSpflFail;
}

PackageImageReader& ClassSPFL::PackageReader() {
  if (!mPackageReader) {
    mPackageReader = std::make_unique<PackageImageReader>();
    // Created on first use from the plan's package and kept until ReleaseRunBuffers.
    PreparePackageReader(*mPackageReader, mPlan->packagePath);
  }
  return *mPackageReader;
}

void ClassSPFL::ReleaseRunBuffers() {
  mPackageReader.reset();
  // Swapping with an empty vector gives back the 1 MiB allocation, which clear() would keep.
  std::vector<uint8_t>().swap(mReply);
  if (mTemporaryFolder) mTemporaryFolder->Remove();  // its files went with their operations
  mTemporaryFolder.reset();
}

// For example, an unnamed port 5 gives "COM5", and the prefix is built from the safe form of that
// label.
std::string ClassSPFL::TemporaryFolderPrefix() const { return "Temp_" + SafePathComponent(PortLabel()) + "_"; }

// Only this row's worker uses folders of its port's name, and none is in use between runs.
void ClassSPFL::RemoveTemporaryLeftovers() {
  for (const std::string& name : RemoveLeftoverFolders(mWorkingPath, TemporaryFolderPrefix())) {
    SPFL_INFO(", removed %s%s\n", mWorkingPath.c_str(), name.c_str());
  }
}

const OpenedFolder* ClassSPFL::TemporaryFolder() {
  if (mTemporaryFolder) return mTemporaryFolder.get();
  // Named from the prefix, so that the leftovers of a run that could not remove it are found.
  const std::string name = SafePathComponent(TemporaryFolderPrefix() + mProductId);
  // The result is cached, so later calls in the same run return this folder. The name includes
  // mProductId, so ReadHwInfo should have run first.
  mTemporaryFolder = OpenedFolder::MakeFresh(mWorkingPath, name);
  if (!mTemporaryFolder) SPFL_ERROR(", error(%s): %s%s\n", std::strerror(errno), mWorkingPath.c_str(), name.c_str());
  return mTemporaryFolder.get();
}

// The firmware's addresses are what verification reads back; a phone whose own table puts
// a partition elsewhere is named here, so that a failed verification can be told apart.
void ClassSPFL::CompareWithDeviceTable() const {
  for (const ScatterPartitionEntry& entry : mDescription->Entries) {
    for (const DevicePartition& p : mDevicePartitions) {
      // Pairs with the same name and matching start and size are skipped. Each device row that
      // shares a name and differs in either value is logged, so a duplicated name is logged once
      // per row.
      if (p.name != entry.partition_name || (p.start == entry.linear_start_addr && p.size == entry.partition_size)) {
        continue;
      }
      SPFL_ERROR(", %s: firmware start 0x%llx size 0x%llx, device start 0x%llx size 0x%llx\n", p.name.c_str(),
                 static_cast<unsigned long long>(entry.linear_start_addr),
                 static_cast<unsigned long long>(entry.partition_size), static_cast<unsigned long long>(p.start),
                 static_cast<unsigned long long>(p.size));
    }
  }
}

int32_t ClassSPFL::SetWorkingPath(const std::string& folder) {
  // Agent and flash-mode preparation happen here, before the folder checks, so a missing agent is
  // reported even when the folder is fine.
  if (PrepareFlashModeXml() != 0) {
    return InitFailed("Load Download Agent Failed", "no download agent or authentication for the project");
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return InitFailed("Open Work Folder Failed", "no folder " + folder);
  const std::string path = folder + "ReadBackFiles/";
  // The return value is not used: an existing folder makes it return false. The is_directory check
  // below decides for both cases.
  std::filesystem::create_directories(path, ec);
  if (!std::filesystem::is_directory(path, ec)) {
    SPFL_ERROR(",  error[%s]\n", path.c_str());
    return InitFailed("Open Work Folder Failed", "cannot make " + path);
  }
  mWorkingPath = path;
  return 0;
}

int32_t ClassSPFL::PrepareFlashModeXml() {
  // Empty paths: both blobs come from the programmer resources of the plan's project.
  if (LoadDaBr("", MDaBrBin) != 0 || LoadDpAuth("", mDpAuthBin) != 0) return kSpflFail;
  std::string text;
  if (mDescription && mDescription->FlashXml) {
    tinyxml2::XMLPrinter printer(nullptr, false);
    mDescription->FlashXml->Print(&printer);
    // CStrSize() counts the terminating zero, hence the -1.
    text.assign(printer.CStr(), size_t(printer.CStrSize() - 1));
  }
  tinyxml2::XMLDocument doc;
  // Parsed into a document of our own, so the description's FlashXml is left untouched. Without a
  // FlashXml, or without a <flash-mode><dagent> element, the text is printed with no agent address
  // in it.
  doc.Parse(text.data(), text.size());
  tinyxml2::XMLElement* mode = doc.FirstChildElement("flash-mode");
  tinyxml2::XMLElement* dagent = mode ? mode->FirstChildElement("dagent") : nullptr;
  // The agent is named by the address and size of MDaBrBin's bytes, so that vector must not be
  // reallocated or moved while the text is in use.
  if (dagent) dagent->SetText(MemBufferUri(MDaBrBin.data(), MDaBrBin.size()).c_str());
  tinyxml2::XMLPrinter printer(nullptr, false);
  doc.Print(&printer);
  mFlashModeXml.assign(printer.CStr(), size_t(printer.CStrSize() - 1));
  return 0;
}

int32_t ClassSPFL::LoadDaBr(const std::string& path, std::vector<uint8_t>& out) {
  if (!path.empty()) return FstreamLoadFile(path, out);
  const DpResourceProvider& provider = *mShared.programmers;
  // A size of 0 means the project has no agent resource.
  uint64_t size = provider.GetDpSize(mPlan->projectId, false);
  if (size == 0) {
    SPFL_ERROR(", error(da)\n");
    return kSpflFail;
  }
  std::vector<uint8_t> buffer(size, 0);
  // This provider call reports failure with 0. `out` is replaced only after it succeeds.
  if (provider.GetDp2Buf(mPlan->projectId, buffer.data(), &size, false) == 0) {
    SPFL_ERROR(", error(da)\n");
    return kSpflFail;
  }
  out = std::move(buffer);
  return 0;
}

int32_t ClassSPFL::LoadDpAuth(const std::string& path, std::vector<uint8_t>& out) {
  if (!path.empty()) return FstreamLoadFile(path, out);
  out = DpAuthResourceTable("DP_AUTH", DpAuthRows()).GetDpAuthBuf(mPlan->projectId);
  // An empty blob counts as missing for the project.
  if (out.empty()) {
    SPFL_ERROR(", error(da_authenticate)\n");
    return kSpflFail;
  }
  return 0;
}

int32_t ClassSPFL::UpdatePartitionFileSizes() {
  // Entries without an image keep size 0, and the vector always has one slot per entry.
  mImageSizes.assign(mDescription->Entries.size(), 0);
  return mDescription->LoadedFromMemory ? UpdatePackageFileSizes() : UpdateLooseFileSizes();
}

int32_t ClassSPFL::UpdatePackageFileSizes() {
  PackageImageReader reader;
  PreparePackageReader(reader, mPlan->packagePath);
  for (size_t i = 0; i < mDescription->Entries.size(); ++i) {
    const ScatterPartitionEntry& entry = mDescription->Entries[i];
    if (!entry.HasImage()) continue;
    reader.FileReader().PsrOpen(entry.file_name);
    const FileInfoStruct* info = reader.GetFileInfo(entry.file_name);
    if (!info) {
      SPFL_ERROR(", error\n");
      return InitFailed("Open Package Image Failed", entry.file_name + " is not in the package " + mPlan->packagePath);
    }
    // A non-positive recorded length is stored as 0.
    mImageSizes[i] = info->OriginalLength > 0 ? uint64_t(info->OriginalLength) : 0;
    reader.FileReader().PsrClose();
  }
  return 0;
}

int32_t ClassSPFL::UpdateLooseFileSizes() {
  for (size_t i = 0; i < mDescription->Entries.size(); ++i) {
    const ScatterPartitionEntry& entry = mDescription->Entries[i];
    if (!entry.HasImage()) continue;
    const std::string path = entry.GetFilePath();
    std::error_code ec;
    // Checked separately from opening, so that a missing file and an unreadable one give different
    // causes.
    if (!std::filesystem::exists(path, ec)) {
      SPFL_ERROR(",   error(%s)\n", entry.file_name.c_str());
      return InitFailed("Open Image File Failed", "no image file " + path);
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
      SPFL_ERROR(", error\n");
      return InitFailed("Open Image File Failed", "cannot open image file " + path);
    }
    // Opened at the end (ios::ate), so the read position is the file's byte size.
    mImageSizes[i] = uint64_t(in.tellg());
  }
  return 0;
}

int32_t ClassSPFL::DeviceInitialScanConnect() {
  // The session this connect replaces is closed first, or given up: never left open unseen.
  CloseSession(PhoneRelease::kNone, CloseEnd::kLeaveNothing);
  const StepInProgress::Scope step(mStep, __func__);
  // Log files go into "<read-back folder>LogFiles".
  FlashTool().flashtool_env_set_log(6, (mWorkingPath + "LogFiles").c_str());
  const int32_t started = FlashTool().flashtool_startup(0);
  if (started != 0) {
    LogLibraryError(__LINE__, __func__, started, ", error(%d): %s \n");
    return started;
  }
  SPFL_INFO(", succeed\n");
  // Started: a connect that fails, or that the library throws out of, leaves neither its
  // session nor its start-up behind.
  LibrarySession pending(*this);
  // Marked as started before the session exists, so a failed create still undoes the start-up when
  // `pending` is destroyed.
  pending.Started();
  pending.Created(FlashTool().flashtool_create_session());
  // Handle 0 means the library made no session.
  if (pending.Handle() == 0) {
    SPFL_ERROR(", error(%d) \n", pending.Handle());
    return kSpflFail;
  }
  SPFL_INFO(", succeed\n");
  const int timeoutMs = GlobalTiming().mtkScanTimeoutMs;
  // The timeout is rounded up to whole seconds for the log only: 2500 ms shows as 3.
  SPFL_INFO(", flashtool_scan_device(%d seconds, port(%d))\n", (timeoutMs + 999) / 1000, mComPort);
  char reply[512] = {};
  int32_t result =
      FlashTool().flashtool_scan_device(ComPortFilter(mComPort).c_str(), reply, sizeof reply, timeoutMs, 0);
  reply[sizeof reply - 1] = 0;  // the library may fill the whole buffer
  if (result == 0) {
    SPFL_INFO(", flashtool_scan_device succeed\n");
    const std::string auth = MemBufferUri(mDpAuthBin.data(), mDpAuthBin.size());
    // The scan's reply text identifies the phone to connect. The authentication blob is passed as
    // a memory reference to mDpAuthBin's bytes.
    result = FlashTool().flashtool_connect_device(pending.Handle(), reply, "", auth.c_str(), 0, 0);
  }
  if (result != 0) {
    pending.LogError(__LINE__, __func__, result, ", error(%d): %s \n");
    return result;
  }
  SPFL_INFO(", succeed\n");
  // Only from here does mSession own the session. Every earlier return leaves closing to
  // `pending`.
  mSession.TakeOver(pending);
  return 0;
}

int32_t ClassSPFL::EnterFlashMode() {
  // A copy made for this call; its bytes stay alive until enter_mode returns.
  const std::vector<char> xml(mFlashModeXml.begin(), mFlashModeXml.end());
  const std::string xmlRef = MemBufferUri(xml.data(), xml.size());
  const std::string runtime = MakeCmdSetRuntimeParameter();
  SPFL_INFO(", \n");
  const StepInProgress::Scope step(mStep, __func__);
  // Needs the session from DeviceInitialScanConnect; without one, Session() is 0.
  const int32_t result = FlashTool().flashtool_enter_mode(Session(), "FLASH-MODE-DA", xmlRef.c_str(), runtime.c_str(), nullptr);
  if (result != 0) {
    LogLibraryError(__LINE__, __func__, result, ", error(%d): %s \n");
    SPFL_ERROR(", error(%d): MDaBrBin(0x%016" PRIXPTR ", 0x%zx) \n", result, reinterpret_cast<uintptr_t>(MDaBrBin.data()),
               MDaBrBin.size());
    SPFL_ERROR(", error(%d): \n%s \n", result, mFlashModeXml.c_str());
  }
  return result;
}

int32_t ClassSPFL::ReadCommand(const char* op, int line, const std::string& command,
                               CodeAndMessageFormat errorFormat) {
  LogSpfl(LOG_LEVEL_INFO, line, op, ", \n");
  int32_t result = 0;
  {
    const StepInProgress::Scope step(mStep, op);
    result = FlashTool().flashtool_execute_command(Session(), command.c_str(), nullptr);
  }
  if (result != 0) LogLibraryError(line, op, result, errorFormat);
  return result;
}

int32_t ClassSPFL::ReadSysProperty() {
  mReply.assign(kReplySize, 0);
  const int32_t result = ReadCommand(__func__, __LINE__, MakeCmdGetSysProperty(mReply.data(), mReply.size()),
                                     ",   error(%d): %s\n");
  if (result == 0) SPFL_INFO(",  done\n");
  return result;
}

int32_t ClassSPFL::ReadHwInfo() {
  mReply.assign(kReplySize, 0);
  const int32_t result =
      ReadCommand(__func__, __LINE__, MakeCmdGetHwInfo(mReply.data(), mReply.size()), ",   error(%d): %s\n");
  if (result != 0) return result;
  // Sets mProductId, which the temporary folder and file names use.
  const int parsed = ParseHwInfoReply(mReply.data(), mReply.size(), &mProductId);
  // A positive result is logged with its code. Any non-zero result fails the read.
  if (parsed > 0) {
    SPFL_ERROR(", error(%d)\n", parsed);
    return kSpflFail;
  }
  if (parsed != 0) {
    SPFL_ERROR(", error\n");
    return kSpflFail;
  }
  SPFL_INFO(",  done\n");
  return 0;
}

int32_t ClassSPFL::ReadEmmcControl() {
  mReply.assign(kReplySize, 0);
  const int32_t result =
      ReadCommand(__func__, __LINE__, MakeCmdEmmcControl(mReply.data(), mReply.size()), ",   error(%d): %s\n");
  if (result == 0) SPFL_INFO(",  done\n");
  return result;
}

int32_t ClassSPFL::ReadPartitionTable() {
  mReply.assign(kReplySize, 0);
  const int32_t result = ReadCommand(__func__, __LINE__, MakeCmdReadPartitionTable(mReply.data(), mReply.size()),
                                     ", error(%d): %s\n");
  if (result != 0) return result;
  // Fills mDevicePartitions, which CompareWithDeviceTable checks against the description.
  const int parsed = ParsePartitionTableReply(mReply.data(), mReply.size(), &mDevicePartitions);
  if (parsed > 0) {
    SPFL_ERROR(",   error(%d)\n", parsed);
    return kSpflFail;
  }
  if (parsed != 0) return kSpflFail;
  SPFL_INFO(",done\n");
  return 0;
}

int32_t ClassSPFL::DisconnectDevice(bool rebootNow) { return mSession.Disconnect(rebootNow); }

int32_t ClassSPFL::DestroySession() { return mSession.Destroy(); }

bool ClassSPFL::SelectedFor(int32_t taskType, size_t i) const {
  const std::vector<PartitionStruct>& partitions = mPlan->mediatekPartitions;
  // An index past the plan's partition list counts as not selected.
  return i < partitions.size() && SelectedForTask(partitions[i], taskType);
}

uint64_t ClassSPFL::GetTaskTotalBytes(int32_t taskType, int32_t count) const {
  uint64_t total = 0;
  // Sums the first `count` entries that are selected. A count of 0 or less gives 0, and the count
  // is also capped by the number of image sizes. For example, sizes {100, 0, 50}, count 2, all
  // selected: total 100.
  for (size_t i = 0; count > 0 && i < size_t(count) && i < mImageSizes.size(); ++i) {
    if (SelectedFor(taskType, i)) total += mImageSizes[i];
  }
  return total;
}

void ClassSPFL::RowText(RowTextKind kind, const std::string& text) { mRow.Text(kind, text); }

// Unlike a Qualcomm row, a stopped MediaTek row does not size its bar again.
void ClassSPFL::RowRange(uint64_t value) {
  // The value (KiB) is narrowed to int32_t for the row.
  if (!mRow.Silenced()) mRow.StartProgress(static_cast<int32_t>(value));
}

void ClassSPFL::RowPosition(uint64_t value) { mRow.Position(static_cast<int32_t>(value)); }

std::string ClassSPFL::PortLabel() const { return mPortName.empty() ? "COM" + std::to_string(mComPort) : mPortName; }

// For example, port "ttyACM3" with a product id P gives the safe form of "ttyACM3_P".
std::string ClassSPFL::FileNamePart() const { return SafePathComponent(PortLabel() + "_" + mProductId); }
