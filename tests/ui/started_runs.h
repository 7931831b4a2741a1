#pragma once
// The runs a test starts from the window, as the device list shows them. The list copies
// its rows at a refresh pass (about 30 a second), so right after the click that starts a
// run it may still show the last run's outcome: "Task Complete" there is not the new run's.
// The window takes a start only once Stop has emptied every row, so what a pass made after
// the click shows belongs to the new run. A wait for a run's outcome counts only that.
#include <QAbstractButton>
#include <QObject>

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "app/ui/device_list_model.h"
#include "ui/ui_test_support.h"

class StartedRuns {
 public:
  // Notes every click of `starters` (the buttons that start a run) from now on.
  StartedRuns(const DeviceListModel& list, std::initializer_list<QAbstractButton*> starters) : list_(list) {
    for (QAbstractButton* button : starters)
      QObject::connect(button, &QAbstractButton::clicked, &context_, [this] { passesAtStart_ = list_.Refreshes(); });
  }
  StartedRuns(const StartedRuns&) = delete;
  StartedRuns& operator=(const StartedRuns&) = delete;

  // Whether the list has been refreshed since the last start.
  bool Refreshed() const { return list_.Refreshes() > passesAtStart_; }
  // Runs the event loop until the list, refreshed since the last start, shows what
  // `shows` looks for; false after `timeoutMs`.
  bool WaitUntilShown(const std::function<bool()>& shows, int timeoutMs = kUiWaitMs) const {
    return RunEventsUntil([&] { return Refreshed() && shows(); }, timeoutMs);
  }

 private:
  const DeviceListModel& list_;
  int64_t passesAtStart_ = 0;
  QObject context_;  // the connections end with this object
};
