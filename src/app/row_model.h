#pragma once
// The data behind the device list: one row per port with its six cells, the colour class
// of its last status text and its progress bar. Engines and workers feed it only as a
// RowStatusSink; the device manager also sets cells and hides bars directly. An observer
// (the list widget, or a test) hears of changes: a row that changed again before the
// observer took it is announced once, so a fast engine cannot flood the user interface.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/row_status.h"

enum DeviceListColumn : int32_t {
  COLUMN_ID = 0,           // row number from 1
  COLUMN_COM = 1,          // port name
  COLUMN_STATUS = 2,       // connection text
  COLUMN_PROGRESS = 3,     // under the progress bar; no text
  COLUMN_TIME = 4,         // seconds of the running task, computed by the view from RowRunTime
  COLUMN_INFORMATION = 5,  // the last status text
};
inline constexpr int kDeviceListColumnCount = 6;
inline constexpr std::array<const char*, kDeviceListColumnCount> kDeviceListColumnNames = {
    "Id", "Com", "Status", "Progress", "Time", "Information"};
inline constexpr std::array<int, kDeviceListColumnCount> kDeviceListColumnWidths = {40, 60, 80, 80, 60, 200};

// The device manager refuses a row beyond this many.
inline constexpr int32_t kDeviceListRowLimit = 255;

inline constexpr const char* kStatusNoArrival = "N/A";
inline constexpr const char* kStatusConnected = "Connected";
inline constexpr const char* kStatusDisconnected = "Disconnect";

enum RowColourClass : int32_t {
  ROW_COLOUR_NONE = 0,     // never given a status text: the list's own colours
  ROW_COLOUR_NEUTRAL = 1,
  ROW_COLOUR_SUCCESS = 2,
  ROW_COLOUR_FAILURE = 3,
};

// Colours as 0x00BBGGRR values.
struct RowColours {
  uint32_t background;
  uint32_t text;
};
// The colours of a class; any class but success and failure draws neutral.
RowColours ColoursOfClass(int32_t colourClass);

struct RowProgress {
  bool visible = false;  // hidden from creation until the first progress message
  int32_t range = 0;     // from 0 to range
  int32_t position = 0;

  bool operator==(const RowProgress&) const = default;
};

// When the row's last task began and, once it ended, when it ended; the view shows the
// whole seconds between them, or up to now while the task runs.
struct RowRunTime {
  bool shown = false;
  std::chrono::steady_clock::time_point since{};
  std::optional<std::chrono::steady_clock::time_point> until;

  bool Running() const { return shown && !until; }
  bool operator==(const RowRunTime&) const = default;
};

struct DeviceListRow {
  std::array<std::string, kDeviceListColumnCount> cells;
  int32_t colourClass = ROW_COLOUR_NONE;
  RowProgress progress;
  RowRunTime runTime;

  bool operator==(const DeviceListRow&) const = default;
};

// Told on the thread that changed the row, after the model's lock is released, so an
// observer may read the model and ask the device manager about the row.
class RowObserver {
 public:
  virtual ~RowObserver() = default;
  virtual void OnRowInserted(int32_t row) = 0;
  // The row changed; TakeRow reads it and re-arms the notice.
  virtual void OnRowChanged(int32_t row) = 0;
};

class RowModel : public RowStatusSink {
 public:
  // Set before rows change; null: nobody is told.
  void SetObserver(RowObserver* observer) { observer_ = observer; }

  // Appends a row: "%d" of its number from 1, the port name, "N/A". -1 at the row limit.
  int32_t InsertRow(const std::string& portName);
  int32_t RowCount() const;
  // The row as it stands now (an empty row for one that does not exist).
  DeviceListRow Row(int32_t row) const;
  // The same, and the next change of the row is announced again.
  DeviceListRow TakeRow(int32_t row);
  // Every row changed since it was last taken, with its number, taken as TakeRow does. A
  // change counts here from the moment it is made, before its observer hears of it, so a
  // reader that takes them all never shows a row older than its last pass.
  std::vector<std::pair<int32_t, DeviceListRow>> TakeChangedRows();

  void SetCell(int32_t row, int32_t column, std::string text);
  // The Information text and the row's colour class (stored as neutral unless it is
  // success or failure).
  void SetRowInformation(int32_t row, int32_t colourClass, std::string text);
  void HideRowProgress(int32_t row);
  // The row's task began or ended at that time; Clear empties the Time cell.
  void StartRunTime(int32_t row, std::chrono::steady_clock::time_point since);
  void EndRunTime(int32_t row, std::chrono::steady_clock::time_point until);
  void ClearRunTime(int32_t row);

  // RowStatusSink. A row that does not exist is ignored.
  void SendRowText(int32_t row, RowTextKind kind, std::string_view text) override;
  void StartRowProgress(int32_t row, int32_t range) override;
  void SendRowPosition(int32_t row, int32_t position) override;

 private:
  template <typename Change>
  void Update(int32_t row, Change change);

  mutable std::mutex lock_;
  std::vector<DeviceListRow> rows_;  // guarded by lock_
  std::vector<bool> announced_;      // guarded by lock_: a change was announced and not yet taken
  std::atomic<RowObserver*> observer_{nullptr};
};
