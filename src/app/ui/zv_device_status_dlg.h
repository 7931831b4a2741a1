#pragma once
// The device-status dialog of one row after a successful Check Status: the device
// information as numbered name/value rows, titled with the row's port name. It is
// modeless, so that several rows can show theirs at once while the window goes on; each
// dialog gives exactly one answer, also when it is closed or destroyed unanswered.
#include <QDialog>

#include <functional>
#include <string>

#include "package/zv_reserve_info.h"

class QTableWidget;

class ZvDeviceStatusDlg : public QDialog {
  Q_OBJECT

 public:
  // Called once: true for OK, false for Cancel, Esc, closing, or destruction unanswered.
  using Answer = std::function<void(bool ok)>;

  // Deletes itself once answered.
  ZvDeviceStatusDlg(const std::string& title, const ZvReserveInfoLib& info, Answer answer, QWidget* parent = nullptr);
  ~ZvDeviceStatusDlg() override;

  void done(int result) override;

 private:
  void FillStatusList(const std::string& title, const ZvReserveInfoLib& info);
  void Reply(bool ok);

  QTableWidget* list_;
  Answer answer_;
};
