#pragma once
// The device list as the table view sees it: the row model's rows, copied on the
// user-interface thread. Changes may come from any thread as fast as an engine sends
// them; the copy is refreshed at most about 30 times a second, one pass over the rows
// that changed, so that the interface thread never drowns in status updates.
#include <QAbstractTableModel>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/row_model.h"

class DeviceListModel : public QAbstractTableModel, private RowObserver {
  Q_OBJECT

 public:
  enum Role : int {
    ProgressVisibleRole = Qt::UserRole + 1,
    ProgressRangeRole,
    ProgressPositionRole,
  };
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Just over 1/30 s: timer slack can only make the passes rarer.
  static constexpr int kRefreshIntervalMs = 34;
  // How often the Time cells of running rows are repainted.
  static constexpr int kTimeTickMs = 200;

  // Observes `rows` from now on; `rows` outlives the model. `now` times the Time column
  // (default: the steady clock).
  explicit DeviceListModel(RowModel& rows, Clock now = {}, QObject* parent = nullptr);
  ~DeviceListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Takes every pending change now (the refresh pass), on the interface thread.
  void Refresh();
  // Refresh passes so far.
  int64_t Refreshes() const { return refreshes_; }

 private:
  void OnRowInserted(int32_t row) override;
  void OnRowChanged(int32_t row) override;
  // Arranges one refresh pass, no sooner than the interval after the last one.
  void Schedule();
  // "<seconds> s" of the row's task, or nothing.
  QString TimeText(const RowRunTime& time) const;
  // Repaints the Time cells of running rows; the tick runs only while one runs.
  void TickTimes();
  void FollowRunningRows();

  RowModel& rows_;
  std::vector<DeviceListRow> shown_;  // interface thread only
  std::atomic<bool> scheduled_{false};
  QTimer timer_;
  int64_t refreshes_ = 0;
  Clock now_;
  QTimer timeTicker_;
};
