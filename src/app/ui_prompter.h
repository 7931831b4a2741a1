#pragma once
// What the device workers and the device manager need of the user interface. The workers
// call from their own threads and wait for the answer; the implementation shows the dialog
// on the user-interface thread.
#include <cstdint>
#include <string>

#include "package/zv_reserve_info.h"

class UiPrompter {
 public:
  virtual ~UiPrompter() = default;
  // The device-status dialog of one row, titled `title`, showing `info`. True when the user
  // closed it with OK.
  virtual bool ShowDeviceStatus(const std::string& title, const ZvReserveInfoLib& info) = 0;
  // The stage-complete message box (information icon, OK); returns when it is closed.
  virtual void ShowStageComplete(const std::string& text) = 0;
};

// The notifications of the main window.
class MainWindowNotifier {
 public:
  virtual ~MainWindowNotifier() = default;
  // A row's task started or ended: posted, they never wait.
  virtual void PostTaskStarted(int32_t row) = 0;
  virtual void PostTaskEnded(int32_t row) = 0;
  // Every run has stopped: returns after the window has updated its buttons.
  virtual void SendStopFinished() = 0;
};
