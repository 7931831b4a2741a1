/*
 * Keeps the device-list rows under one mutex and announces changes to an observer outside it. Each
 * change goes through Update, which compares the row before and after and sets the row's announced
 * flag. Later changes then stay silent until TakeRow or TakeChangedRows reads the row and clears
 * the flag.
 */
#include "app/row_model.h"

#include <utility>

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
    // Row numbers run from 0 to 254, so the 256th insert returns -1 and leaves the model
    // untouched.
    if (row >= kDeviceListRowLimit) return -1;
    DeviceListRow added;
    added.cells[COLUMN_ID] = std::to_string(row + 1);
    added.cells[COLUMN_COM] = portName;
    added.cells[COLUMN_STATUS] = kStatusNoArrival;
    rows_.push_back(std::move(added));
    // announced_ grows with rows_, so each row index has a flag.
    announced_.push_back(false);
  }
  // The observer is read once into a local and called after the lock is released, so it may call
  // back into the model.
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

std::vector<std::pair<int32_t, DeviceListRow>> RowModel::TakeChangedRows() {
  std::vector<std::pair<int32_t, DeviceListRow>> changed;
  std::lock_guard<std::mutex> guard(lock_);
  for (size_t row = 0; row < rows_.size(); ++row) {
    if (!announced_[row]) continue;
    announced_[row] = false;
    changed.emplace_back(static_cast<int32_t>(row), rows_[row]);
  }
  return changed;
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
    // An unchanged row, or one already announced, returns early; a change made while the row is
    // announced is still stored and appears when the row is taken.
    if (target == before || announced_[row]) return;
    announced_[row] = announce = true;
  }
  if (RowObserver* observer = observer_; observer && announce) observer->OnRowChanged(row);
}

void RowModel::SetCell(int32_t row, int32_t column, std::string text) {
  // Out-of-range columns are dropped here; Update itself checks only the row.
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

void RowModel::HideRowProgress(int32_t row) {
  Update(row, [](DeviceListRow& r) { r.progress.visible = false; });
}

void RowModel::StartRunTime(int32_t row, std::chrono::steady_clock::time_point since) {
  Update(row, [&](DeviceListRow& r) { r.runTime = {true, since, std::nullopt}; });
}

void RowModel::EndRunTime(int32_t row, std::chrono::steady_clock::time_point until) {
  Update(row, [&](DeviceListRow& r) {
    // Only a running timer is stopped, so a second end keeps the first end time.
    if (r.runTime.Running()) r.runTime.until = until;
  });
}

void RowModel::ClearRunTime(int32_t row) {
  Update(row, [](DeviceListRow& r) { r.runTime = {}; });
}

void RowModel::SendRowText(int32_t row, RowTextKind kind, std::string_view text) {
  // The text kind is used as the colour class, so it is reduced to neutral unless it is success or
  // failure.
  SetRowInformation(row, kind, std::string(text));
}

void RowModel::StartRowProgress(int32_t row, int32_t range) {
  Update(row, [&](DeviceListRow& r) { r.progress = {true, range, 0}; });
}

void RowModel::SendRowPosition(int32_t row, int32_t position) {
  Update(row, [&](DeviceListRow& r) {
    // A position makes the bar visible even without StartRowProgress; the range stays as it was.
    r.progress.visible = true;
    r.progress.position = position;
  });
}
