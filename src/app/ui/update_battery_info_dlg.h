#pragma once
// "Update Battery Information": asks for the battery's manufacture date before an Update
// Battery Info run. The picker opens on today, or on the date confirmed last in this
// process; OK asks to confirm, Yes stores the date, No keeps the dialog open.
#include <QDate>
#include <QDialog>

#include <cstdint>
#include <functional>

#include "app/dialog_services.h"
#include "app/warning_box.h"

class ConfigProvider;
class QDateEdit;

// Seconds since 1970 now.
using WallClock = std::function<int64_t()>;

class UpdateBatteryInfoDlg : public QDialog {
  Q_OBJECT

 public:
  // An empty clock reads the system's.
  UpdateBatteryInfoDlg(ConfigProvider& config, WarningBox& box, WallClock now = {}, QWidget* parent = nullptr);
  bool Confirmed() const { return confirmed_; }

  // The first day whose local noon lies after 1970-01-01 00:00 UTC: earlier days have no
  // date text in the configuration, and a phone refuses such a record.
  static QDate EarliestDate();
  // Local noon of `date` in seconds since 1970: the middle of the day stays on that day
  // whatever the daylight-saving shifts.
  static int64_t LocalNoon(const QDate& date);

 private:
  void OnBnClickedOk();

  ConfigProvider& config_;
  WarningBox& box_;
  QDateEdit* picker_;
  bool confirmed_ = false;
};

// The window's battery date chooser. It opens the dialog only while no run is going, since
// the workers read the date while they run.
class BatteryInfoDateChooser : public BatteryDateChooser {
 public:
  BatteryInfoDateChooser(ConfigProvider& config, WarningBox& box, std::function<bool()> idle, WallClock now = {})
      : config_(config), box_(box), idle_(std::move(idle)), now_(std::move(now)) {}
  bool ChooseBatteryDate() override;

 private:
  ConfigProvider& config_;
  WarningBox& box_;
  std::function<bool()> idle_;
  WallClock now_;
};
