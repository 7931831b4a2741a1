#pragma once
// The MediaTek side of one device-list row, over the vendor download library. Before any
// phone arrives it prepares what the library needs (download agent, authentication blob,
// flash-mode text, image sizes, a working folder); when a phone arrives it connects it;
// a task enters flash mode, reads the phone's identity and partition table, and ends by
// disconnecting the phone and closing the library session.
//
// Every library call of a row must come from one thread (the row's worker): the object
// takes no lock of its own, and only the stop flag may be touched from elsewhere.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/run_plan.h"
#include "core/base/row_reporter.h"
#include "core/base/run_stop.h"
#include "core/base/step_in_progress.h"
#include "mediatek/da_replies.h"
#include "mediatek/library_error_format.h"
#include "mediatek/library_session.h"
#include "package/zv_reserve_info.h"

class OpenedFolder;
class PackageImageReader;
class ScatterConfig;

inline constexpr int32_t kSpflFail = static_cast<int32_t>(0x80004005);  // E_FAIL
// What a task ended by Stop returns (the device worker's "stopped").
inline constexpr int32_t kSpflStopped = 2;

struct ScatterPartitionEntry;

class ClassSPFL {
 public:
  ClassSPFL();
  // Disconnects (rebooting the phone) and destroys an open session, whatever the library
  // throws meanwhile; what cannot be closed is given up. Without an open session (a row's
  // engine closes it on the row's own thread first), no library call.
  ~ClassSPFL();
  // The flash-mode text holds the address of the download agent's bytes inside this object.
  ClassSPFL(const ClassSPFL&) = delete;
  ClassSPFL& operator=(const ClassSPFL&) = delete;
  ClassSPFL(ClassSPFL&&) = delete;
  ClassSPFL& operator=(ClassSPFL&&) = delete;

  // Prepares the slot from `settings` (the working folder, the package the image sizes come
  // from, the product), the plan of the configuration as it stands when the row is made;
  // `shared` names the programmers, the backup register and the vendor library, all set.
  int32_t Init(ScatterConfig* description, RowStatusSink* rowSink, int32_t slot,
               std::shared_ptr<const RunPlan> settings, const RunShared& shared);
  int32_t DeviceInitialScanConnect();
  int32_t EnterFlashMode();
  int32_t ReadSysProperty();
  int32_t ReadHwInfo();
  int32_t ReadEmmcControl();
  int32_t ReadPartitionTable();
  int32_t DisconnectDevice(bool rebootNow);
  int32_t DestroySession();
  // Lets the phone go as `release` says, then DestroySession: for the ends of a run, of a
  // phone's stay and of the row, which close what they can (LibrarySession::Close). What
  // the library throws is logged, naming the call, and goes no further.
  void CloseSession(PhoneRelease release, CloseEnd end) noexcept { mSession.Close(release, end); }
  uint64_t GetTaskTotalBytes(int32_t taskType, int32_t count) const;

  // The plan's task from flash mode to the closed session (rebooting the phone when the
  // plan says so): 0, kSpflStopped when a Stop ended it, or a failure.
  int32_t AutoTaskProcess(std::shared_ptr<const RunPlan> plan);
  int32_t FlashPartitions();
  int32_t ReadBackPartitions();
  int32_t ReadBackLogs();
  int32_t ReadDeviceStatus();
  int32_t UpdateBatteryInfo();
  int32_t ChangeBoard();
  int32_t SaveDeviceStatus();

  // Row status, progress in KiB: nothing reaches the row while a stop is requested (a
  // stopped row's bar is not sized again either).
  void RowText(RowTextKind kind, const std::string& text);
  void RowRange(uint64_t value);
  void RowPosition(uint64_t value);
  // Whether entry i of the description is selected for the task.
  bool SelectedFor(int32_t taskType, size_t i) const;

  // The part of file names that tells phones apart: the row's port name and the phone's
  // product id, safe as one path component.
  std::string FileNamePart() const;
  // The row's own folder for the temporary files of a run, made fresh by its first use and
  // removed when the run ends; null (the reason logged) when something not ours is at its
  // name.
  const OpenedFolder* TemporaryFolder();
  // Logs every partition of the description that the phone's table places or sizes otherwise.
  void CompareWithDeviceTable() const;
  // The vendor library's functions, which every library call goes through (set by a
  // successful Init).
  const FlashToolLibrary& FlashTool() const { return *mShared.flashTool; }
  // The result of the last Init (0 when the slot is ready for a run).
  int32_t InitResult() const { return mInitResult; }
  // Why the last Init failed: the row's error text and the cause the log names beside it.
  const std::string& InitFailureText() const { return mInitFailureText; }
  const std::string& InitFailureCause() const { return mInitFailureCause; }

  // The row's port: its number (-1: any port) and name ("ttyACM3"; "COM<n>" when empty),
  // set when a phone arrives and before each run.
  void UsePort(int32_t comPort, std::string portName);
  // The library session with the phone; 0 when none is open.
  int32_t Session() const { return mSession.Handle(); }
  // Any thread: ends the run between its steps, or stops it before it starts / forgets
  // that stop before a new Start.
  void RequestStop() { mStop.Request(); }
  void ClearStop() { mStop.Clear(); }
  // The package of the current run, opened by its first use and let go when the run ends,
  // so that an idle row holds none.
  PackageImageReader& PackageReader();
  bool HoldsPackage() const { return mPackageReader != nullptr; }
  // The read-back folder ("<folder>ReadBackFiles/", held in mWorkingPath).
  const std::string& ReadBackFolder() const { return mWorkingPath; }
  // What Init prepared: the download agent, the flash-mode text that names it, and the byte
  // size of each entry's image (0 without one).
  const std::vector<uint8_t>& DownloadAgent() const { return MDaBrBin; }
  const std::string& FlashModeXml() const { return mFlashModeXml; }
  const std::vector<uint64_t>& ImageSizes() const { return mImageSizes; }
  // The image bytes of the run's selected entries before the current one, where that
  // entry's progress starts.
  uint64_t ProgressBase() const { return mProgressBase; }
  // What the last run read from the phone: its product id, its partition table and the
  // device-information record of a Check Status.
  const std::string& ProductId() const { return mProductId; }
  const std::vector<DevicePartition>& DevicePartitions() const { return mDevicePartitions; }
  const ZvReserveInfoLib& DeviceInfo() const { return mDeviceInfo; }
  // The library call the row's worker is in, named for as long as the returned scope
  // lives; any thread may read it, for a Stop that waits for the call.
  StepInProgress::Scope InStep(std::string name) { return StepInProgress::Scope(mStep, std::move(name)); }
  std::string CurrentStep() const { return mStep.Name(); }

  // "LINE_<line> <op>() spfl(0x<this>)" followed by `format`.
  void LogSpfl(int level, int line, const char* op, const char* format, ...) const
      __attribute__((format(printf, 5, 6)));
  // Logs a failed library call's code and text; `format` takes the code and the text.
  void LogLibraryError(int line, const char* op, int32_t code, CodeAndMessageFormat format) const;

 private:
  int32_t SetWorkingPath(const std::string& folder);
  int32_t PrepareFlashModeXml();
  int32_t LoadDaBr(const std::string& path, std::vector<uint8_t>& out);
  int32_t LoadDpAuth(const std::string& path, std::vector<uint8_t>& out);
  int32_t UpdatePartitionFileSizes();
  int32_t UpdatePackageFileSizes();
  int32_t UpdateLooseFileSizes();
  // A read command into a zeroed 1 MiB reply buffer; the reply stays in mReply.
  int32_t ReadCommand(const char* op, int line, const std::string& command, CodeAndMessageFormat errorFormat);

  // The procedures' common frame: progress over the entries selected for `task` (and
  // passing `extra`), `work` on each; stops between entries when `stoppable`.
  int32_t ForEachSelected(int32_t task, bool stoppable, bool (*extra)(const ScatterPartitionEntry&),
                          const std::function<int32_t(const ScatterPartitionEntry&)>& work);
  int32_t RunAutoTask(bool rebootNow);
  // Whether any entry is selected for `task`; logs the missing `category` under `op` if not.
  bool AnyInCategory(int32_t task, const char* op, const char* category) const;
  // What only a run needs (the package reader, the reply buffer), freed when it ends.
  void ReleaseRunBuffers();
  std::string PortLabel() const;  // the port's name, or "COM<n>" without one
  // The names of the row's temporary folders, whatever the phone: "Temp_<port>_".
  std::string TemporaryFolderPrefix() const;
  // Removes the temporary folders a killed run of this row left behind.
  void RemoveTemporaryLeftovers();
  int32_t RunProcedure(int32_t task);
  int32_t EndTask(int32_t result, bool rebootNow);
  int32_t EraseMisc();
  int32_t FlashEntry(const ScatterPartitionEntry& entry);
  int32_t ReadEntryToFile(const ScatterPartitionEntry& entry);
  int32_t ReadStatusEntry(const ScatterPartitionEntry& entry, bool* decoded);
  int32_t UpdateBatteryEntry(const ScatterPartitionEntry& entry);
  int32_t BackupEntry(const ScatterPartitionEntry& entry);
  int32_t RestoreEntry(const ScatterPartitionEntry& entry);
  int32_t FinishRestore();
  int32_t ChangeBoardFailure(const ScatterPartitionEntry& entry);

  int32_t mComPort = -1;
  std::string mPortName;  // the row's port ("ttyACM3"); "COM<n>" when not set
  ScatterConfig* mDescription = nullptr;
  std::unique_ptr<PackageImageReader> mPackageReader;
  // Despite its name, the read-back folder ("<folder>ReadBackFiles/"): read-backs, the
  // device-status report and the vendor library's LogFiles go there.
  std::string mWorkingPath;
  std::string mFlashModeXml;
  std::vector<uint8_t> MDaBrBin;
  std::vector<uint8_t> mDpAuthBin;
  std::string mProductId;
  std::vector<uint64_t> mImageSizes;
  RunStop mStop;
  StepInProgress mStep;
  RowReporter mRow;  // silenced by mStop
  // The image bytes of the run's selected entries before the one being worked on: the
  // progress base of the library's progress calls.
  uint64_t mProgressBase = 0;
  ZvReserveInfoLib mDeviceInfo;
  std::vector<DevicePartition> mDevicePartitions;
  // The plan of the current run (until the first run, the one Init was given) and what
  // the rows share.
  std::shared_ptr<const RunPlan> mPlan = std::make_shared<const RunPlan>();
  RunShared mShared;

  std::vector<uint8_t> mReply;
  std::unique_ptr<OpenedFolder> mTemporaryFolder;  // of the current run, once made
  std::set<std::string> mRestored;  // partitions the current Restore stage wrote back
  int32_t mInitResult = kSpflFail;
  std::string mInitFailureText;
  std::string mInitFailureCause;
  // Records why Init fails; kSpflFail.
  int32_t InitFailed(const char* text, std::string cause);

  // The open session (a handle only once connected). Last: destroyed first, while the
  // library, the step and the log it goes through are still there.
  LibrarySession mSession{*this};
};

#define SPFL_ERROR(format, ...) LogSpfl(LOG_LEVEL_ERROR, __LINE__, __func__, format, ##__VA_ARGS__)
#define SPFL_INFO(format, ...) LogSpfl(LOG_LEVEL_INFO, __LINE__, __func__, format, ##__VA_ARGS__)
