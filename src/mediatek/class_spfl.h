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
#include <memory>
#include <string>
#include <vector>

#include "core/base/row_status.h"
#include "mediatek/da_replies.h"
#include "package/zv_reserve_info.h"

class PackageImageReader;
class ScatterConfig;

inline constexpr int32_t kSpflFail = static_cast<int32_t>(0x80004005);  // E_FAIL

class ClassSPFL {
 public:
  ClassSPFL();
  // Disconnects (rebooting the phone) and destroys an open session.
  ~ClassSPFL();
  // The flash-mode text holds the address of the download agent's bytes inside this object.
  ClassSPFL(const ClassSPFL&) = delete;
  ClassSPFL& operator=(const ClassSPFL&) = delete;
  ClassSPFL(ClassSPFL&&) = delete;
  ClassSPFL& operator=(ClassSPFL&&) = delete;

  int32_t Init(ScatterConfig* description, RowStatusSink* listWnd, int32_t slot);
  int32_t DeviceInitialScanConnect();
  int32_t EnterFlashMode();
  int32_t ReadSysProperty();
  int32_t ReadHwInfo();
  int32_t ReadEmmcControl();
  int32_t ReadPartitionTable();
  int32_t DisconnectDevice(bool rebootNow);
  int32_t DestroySession();
  uint64_t GetTaskTotalBytes(int32_t taskType, int32_t count) const;

  // The part of file names that tells phones apart: the row's port name and the phone's
  // product id, safe as one path component.
  std::string FileNamePart() const;
  // The result of the last Init (0 when the slot is ready for a run).
  int32_t InitResult() const { return mInitResult; }

  int32_t mComPort = -1;
  std::string mPortName;  // the row's port ("ttyACM3"); "COM<n>" when not set
  ScatterConfig* mDescription = nullptr;
  std::unique_ptr<PackageImageReader> mPackageReader;
  std::string mWorkingPath;
  std::string mFlashModeXml;
  std::vector<uint8_t> MDaBrBin;
  std::vector<uint8_t> mDpAuthBin;
  int32_t mSession = 0;
  std::string mProductId;
  std::vector<uint64_t> mImageSizes;
  RowStatusSink* mListWnd = nullptr;
  int32_t mSlot = 0;
  std::atomic<bool> mStopRequested{false};
  int32_t mCurrentIndex = 0;
  ZvReserveInfoLib mDeviceInfo;
  std::vector<DevicePartition> mDevicePartitions;

  // "LINE_<line> <op>() spfl(0x<this>)" followed by `format`.
  void LogSpfl(int level, int line, const char* op, const char* format, ...) const
      __attribute__((format(printf, 5, 6)));

 private:
  int32_t SetWorkingPath(const std::string& folder);
  int32_t PrepareFlashModeXml();
  int32_t LoadDaBr(const std::string& path, std::vector<uint8_t>& out);
  int32_t LoadDpAuth(const std::string& path, std::vector<uint8_t>& out);
  int32_t UpdatePartitionFileSizes();
  int32_t UpdatePackageFileSizes();
  int32_t UpdateLooseFileSizes();
  // A read command into a zeroed 1 MiB reply buffer; the reply stays in mReply.
  int32_t ReadCommand(const char* op, int line, const std::string& command, const char* errorFormat);
  // Logs a failed library call's code and text.
  void LogLibraryError(int line, const char* op, int32_t code, const char* format) const;
  // Releases a session that failed to connect and the start-up that came with it.
  void AbandonSession(int32_t handle);

  std::vector<uint8_t> mReply;
  int32_t mInitResult = kSpflFail;
};

#define SPFL_ERROR(format, ...) LogSpfl(LOG_LEVEL_ERROR, __LINE__, __func__, format, ##__VA_ARGS__)
#define SPFL_INFO(format, ...) LogSpfl(LOG_LEVEL_INFO, __LINE__, __func__, format, ##__VA_ARGS__)
