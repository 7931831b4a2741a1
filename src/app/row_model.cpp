#include "app/row_model.h"

#include <utility>

#include "core/base/logger.h"

namespace {

constexpr uint32_t kKindText = 1;
constexpr uint32_t kKindProgress = 2;
constexpr int32_t kProgressStart = 1;
constexpr int32_t kProgressPosition = 2;

}  // namespace

RowColours ColoursOfClass(int32_t colourClass) {
  switch (colourClass) {
    case ROW_COLOUR_SUCCESS:
      return {0x98FB98, 0x008000};  // pale green, green
    case ROW_COLOUR_FAILURE:
      return {0xCBC0FF, 0x0000FF};  // pink, red
    default:
      return {0xFFFFFF, 0x000000};  // white, black
  }
}

int32_t RowModel::InsertRow(const std::string& portName) {
  int32_t row;
  {
    std::lock_guard<std::mutex> guard(lock_);
    row = static_cast<int32_t>(rows_.size());
    if (row >= kDeviceListRowLimit) return -1;
    DeviceListRow added;
    added.cells[COLUMN_ID] = std::to_string(row + 1);
    added.cells[COLUMN_COM] = portName;
    added.cells[COLUMN_STATUS] = kStatusNoArrival;
    rows_.push_back(std::move(added));
    announced_.push_back(false);
  }
  if (RowObserver* observer = observer_) observer->OnRowInserted(row);
  return row;
}

int32_t RowModel::RowCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int32_t>(rows_.size());
}

DeviceListRow RowModel::Row(int32_t row) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  return rows_[row];
}

DeviceListRow RowModel::TakeRow(int32_t row) {
  std::lock_guard<std::mutex> guard(lock_);
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  announced_[row] = false;
  return rows_[row];
}

// Applies `change` to an existing row and tells the observer when the row changed and no
// change of it is waiting to be taken.
template <typename Change>
void RowModel::Update(int32_t row, Change change) {
  bool announce = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
    DeviceListRow& target = rows_[row];
    const DeviceListRow before = target;
    change(target);
    if (target == before || announced_[row]) return;
    announced_[row] = announce = true;
  }
  if (RowObserver* observer = observer_; observer && announce) observer->OnRowChanged(row);
}

void RowModel::SetCell(int32_t row, int32_t column, std::string text) {
  if (column < 0 || column >= kDeviceListColumnCount) return;
  Update(row, [&](DeviceListRow& r) { r.cells[column] = std::move(text); });
}

void RowModel::SetRowInformation(int32_t row, int32_t colourClass, std::string text) {
  // Every class but success and failure draws neutral; 0 too, which would otherwise read as
  // a row never given a text.
  const bool outcome = colourClass == ROW_COLOUR_SUCCESS || colourClass == ROW_COLOUR_FAILURE;
  Update(row, [&](DeviceListRow& r) {
    r.colourClass = outcome ? colourClass : ROW_COLOUR_NEUTRAL;
    r.cells[COLUMN_INFORMATION] = std::move(text);
  });
}

void RowModel::SetRowProgress(int32_t row, int32_t sub, int32_t value) {
  Update(row, [&](DeviceListRow& r) {
    if (sub == kProgressStart) {
      r.progress = {true, value, 0};
    } else if (sub == kProgressPosition) {
      r.progress.visible = true;
      r.progress.position = value;
    } else {
      r.progress.visible = false;
    }
  });
}

void RowModel::HideRowProgress(int32_t row) {
  Update(row, [](DeviceListRow& r) { r.progress.visible = false; });
}

void RowModel::SendRowText(uint32_t code, std::string_view text) { OnRowStatus(code, text, 0); }

void RowModel::SendRowProgress(uint32_t code, int32_t value) { OnRowStatus(code, {}, value); }

void RowModel::OnRowStatus(uint32_t code, std::string_view text, int32_t value) {
  const uint32_t row = code >> 24;
  const uint32_t kind = (code >> 16) & 0xFF;
  const int32_t sub = static_cast<int32_t>((code >> 8) & 0xFF);
  if (row >= static_cast<uint32_t>(RowCount())) return;
  if (kind == 0) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Unknown Message send.");
  } else if (kind == kKindText) {
    SetRowInformation(static_cast<int32_t>(row), sub, std::string(text));
  } else if (kind == kKindProgress) {
    SetRowProgress(static_cast<int32_t>(row), sub, value);
  } else {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Undefined Message send.");
  }
}
