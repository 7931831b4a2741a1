/*
 * Builds the battery date dialog: a date picker bounded below by EarliestDate and opened on the
 * stored manufacture time or today, plus OK and Cancel. OK shows the picked date as year/month/day
 * and asks the warning box to confirm. Only on Yes does it store local noon of that day in the
 * configuration and accept. BatteryInfoDateChooser runs the dialog modally, only while its idle
 * check passes, and reports whether a date was confirmed.
 */
#include "app/ui/update_battery_info_dlg.h"

#include <QDateEdit>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <ctime>
#include <string>

#include <fmt/format.h>

#include "app/ui/ok_cancel_buttons.h"
#include "config/config_provider.h"
#include "app/ui/tool_icon.h"
#include "core/base/logger.h"

namespace {

constexpr const char* kConfirmCaption = "Please Check the New Battery Information";
// The line under the heading is eighteen em dashes.
constexpr const char* kConfirmFormat =
    "New Battery Information\n"
    "\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014"
    "\n\nBattery ManuFacture Date: {}";

// Converts in local time, so the date can differ from the UTC date of the same instant.
QDate LocalDate(int64_t seconds) { return QDateTime::fromSecsSinceEpoch(seconds).date(); }

}  // namespace

UpdateBatteryInfoDlg::UpdateBatteryInfoDlg(ConfigProvider& config, WarningBox& box, WallClock now, QWidget* parent)
    : QDialog(parent), config_(config), box_(box), picker_(new QDateEdit(this)) {
  setWindowTitle("Update Battery Information");
  setWindowIcon(BatteryIcon());
  picker_->setObjectName("date");
  picker_->setDisplayFormat("yyyy-MM-dd");
  picker_->setAlignment(Qt::AlignRight);
  picker_->setCalendarPopup(true);
  picker_->setDateRange(EarliestDate(), QDate(9999, 12, 31));
  // An injected clock fixes the starting day; without one, the system time in seconds is read.
  const int64_t today = now ? now() : static_cast<int64_t>(std::time(nullptr));
  // The stored seconds are used only while the configuration's date text is non-empty; otherwise
  // the picker starts on today.
  picker_->setDate(LocalDate(config_.mBatteryManufactureDate.empty() ? today : config_.mBatteryManufactureTime));

  auto* group = new QGroupBox("Manufacture Information", this);
  auto* row = new QHBoxLayout(group);
  row->addWidget(new QLabel("Manufacture Date:", group));
  row->addWidget(picker_, 1);

  const OkCancelButtons buttons = MakeOkCancelButtons(*this);
  connect(buttons.ok, &QPushButton::clicked, this, &UpdateBatteryInfoDlg::OnBnClickedOk);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons.row);
  resize(340, 150);
}

QDate UpdateBatteryInfoDlg::EarliestDate() {
  QDate day = LocalDate(0);
  while (LocalNoon(day) < 0) day = day.addDays(1);
  return day;
}

int64_t UpdateBatteryInfoDlg::LocalNoon(const QDate& date) {
  return QDateTime(date, QTime(12, 0)).toSecsSinceEpoch();
}

void UpdateBatteryInfoDlg::OnBnClickedOk() {
  const QDate date = picker_->date();
  const std::string shown = fmt::format("{}/{}/{}", date.year(), date.month(), date.day());
  // No stores nothing and leaves the dialog open on the picked date.
  if (!box_.AskYesNo(kConfirmCaption, fmt::format(kConfirmFormat, shown))) return;
  config_.SetBatteryManufactureTime(LocalNoon(date));
  // Logs the date text the configuration holds after storing the time, not the picker's own text.
  LogInfo("User Set Battery Manufacture Date: %s\n", config_.mBatteryManufactureDate.c_str());
  confirmed_ = true;
  accept();
}

bool BatteryInfoDateChooser::ChooseBatteryDate() {
  bool confirmed = false;
  // While a run is going, no dialog opens and false is returned.
  if (idle_()) {
    UpdateBatteryInfoDlg dialog(config_, box_, now_);
    dialog.exec();
    confirmed = dialog.Confirmed();
  }
  return confirmed;
}
