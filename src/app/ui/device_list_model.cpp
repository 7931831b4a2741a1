/*
 * Keeps shown_, the view's copy of the row model's rows, and changes it only on the interface
 * thread. A row notice from any thread calls Schedule, which raises an atomic flag and starts a
 * single-shot timer through a queued call. When the timer fires, Refresh appends new rows and
 * replaces changed ones, emitting the matching insert and dataChanged signals. A second timer
 * repaints the Time cells while any row's task runs, and stops when none does.
 */
#include "app/ui/device_list_model.h"

#include <QColor>

#include <algorithm>
#include <utility>

#include "app/ui/qt_text.h"

namespace {

// Reads a 0x00BBGGRR value, the same layout FromBgr uses.
QColor FromColourRef(uint32_t value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

}  // namespace

DeviceListModel::DeviceListModel(RowModel& rows, Clock now, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), now_(std::move(now)) {
  // An empty Clock is replaced, so that TimeText can always call now_.
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
  timeTicker_.setInterval(kTimeTickMs);
  connect(&timeTicker_, &QTimer::timeout, this, &DeviceListModel::TickTimes);
  timer_.setSingleShot(true);
  timer_.setInterval(kRefreshIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &DeviceListModel::Refresh);
  rows_.SetObserver(this);
  Schedule();  // rows made before the model existed
}

// Detaches before shown_ and the timers are destroyed, so no notice reaches a model that is going
// away.
DeviceListModel::~DeviceListModel() { rows_.SetObserver(nullptr); }

int DeviceListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int DeviceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kDeviceListColumnCount; }

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
  // Rows that no refresh pass has taken yet do not exist for the view.
  if (!index.isValid() || index.row() >= static_cast<int>(shown_.size())) return {};
  const DeviceListRow& row = shown_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
      // The Time text is computed each time it is asked for, not stored, which lets TickTimes
      // update it just by emitting dataChanged.
      if (index.column() == COLUMN_TIME) return TimeText(row.runTime);
      return ToQString(row.cells[index.column()]);
    case Qt::BackgroundRole:
      if (row.colourClass == ROW_COLOUR_NONE) return {};
      return FromColourRef(ColoursOfClass(row.colourClass).background);
    case Qt::ForegroundRole:
      if (row.colourClass == ROW_COLOUR_NONE) return {};
      return FromColourRef(ColoursOfClass(row.colourClass).text);
    case ProgressVisibleRole:
      return row.progress.visible;
    case ProgressRangeRole:
      return row.progress.range;
    case ProgressPositionRole:
      return row.progress.position;
    default:
      return {};
  }
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kDeviceListColumnCount)
    return QAbstractTableModel::headerData(section, orientation, role);
  // Every column, its title included, is left-aligned.
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  if (role == Qt::DisplayRole) return QString::fromLatin1(kDeviceListColumnNames[section]);
  return QAbstractTableModel::headerData(section, orientation, role);
}

QString DeviceListModel::TimeText(const RowRunTime& time) const {
  if (!time.shown) return {};
  // A finished task shows its fixed length, while a running one counts up to now. Example: started
  // at 0 s and now at 2.7 s gives "2 s", because duration_cast truncates.
  const auto end = time.until ? *time.until : now_();
  return QString::number(std::chrono::duration_cast<std::chrono::seconds>(end - time.since).count()) + " s";
}

void DeviceListModel::TickTimes() {
  for (size_t row = 0; row < shown_.size(); ++row) {
    if (!shown_[row].runTime.Running()) continue;
    const QModelIndex cell = index(static_cast<int>(row), COLUMN_TIME);
    emit dataChanged(cell, cell);
  }
  // Runs after the loop, so the ticker stops once no shown row is running.
  FollowRunningRows();
}

void DeviceListModel::FollowRunningRows() {
  const bool running =
      std::any_of(shown_.begin(), shown_.end(), [](const DeviceListRow& row) { return row.runTime.Running(); });
  if (!running) {
    timeTicker_.stop();
  } else if (!timeTicker_.isActive()) {
    timeTicker_.start();
  }
}

void DeviceListModel::OnRowInserted(int32_t) { Schedule(); }

// The pass takes every changed row from the model itself, this notice only arranges it: a
// change whose notice is still on its way is shown by the next pass all the same.
void DeviceListModel::OnRowChanged(int32_t) { Schedule(); }

void DeviceListModel::Schedule() {
  // exchange returns the old value. While a pass is pending, further notices add nothing, so a
  // burst of changes costs one pass.
  if (scheduled_.exchange(true)) return;
  // From any thread: the timer lives on the interface thread. By name, so that Qt makes and
  // frees the call itself (a functor made here would cross threads unseen by the thread checks).
  QMetaObject::invokeMethod(&timer_, "start", Qt::QueuedConnection);
}

void DeviceListModel::Refresh() {
  // Cleared first, so a notice that arrives during this pass schedules another pass instead of
  // being lost.
  scheduled_ = false;
  ++refreshes_;
  const int32_t count = rows_.RowCount();
  if (count > static_cast<int32_t>(shown_.size())) {
    const int first = static_cast<int>(shown_.size());
    beginInsertRows(QModelIndex(), first, count - 1);
    // count is read once, so rows added meanwhile wait for the next pass.
    for (int32_t row = first; row < count; ++row) shown_.push_back(rows_.TakeRow(row));
    endInsertRows();
  }
  for (auto& [row, taken] : rows_.TakeChangedRows()) {
    if (row >= static_cast<int32_t>(shown_.size())) continue;
    shown_[row] = std::move(taken);
    // One signal per changed row, covering all of its columns.
    emit dataChanged(index(row, 0), index(row, kDeviceListColumnCount - 1));
  }
  FollowRunningRows();
}
