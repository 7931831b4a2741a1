#pragma once
// What a device-status dialog shows and what the same run wrote to the device-status
// report file, as rows of "no.", "name" and "value", so that tests can compare the two.
#include <QTableWidget>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/ui/qt_text.h"
#include "app/ui/zv_device_status_dlg.h"
#include "config/config_provider.h"
#include "support/qcom_session_fixture.h"

using StatusRows = std::vector<std::vector<std::string>>;

inline StatusRows StatusDialogRows(ZvDeviceStatusDlg& dialog) {
  QTableWidget& table = *dialog.findChild<QTableWidget*>("status");
  StatusRows rows;
  for (int row = 0; row < table.rowCount(); ++row) {
    rows.emplace_back();
    for (int column = 0; column < table.columnCount(); ++column) rows.back().push_back(ToUtf8(table.item(row, column)->text()));
  }
  return rows;
}

// The rows of the port's device-status report file: one "name: value" line each.
inline StatusRows StatusReportRows(const std::string& port) {
  StatusRows rows;
  for (const std::filesystem::directory_entry& file : std::filesystem::directory_iterator(GlobalConfig.mReadBackDir)) {
    const std::string name = file.path().filename().string();
    if (name.rfind(port + "_", 0) != 0 || name.find("_DeviceStatus.txt") == std::string::npos) continue;
    std::istringstream lines(FileText(file.path()));
    std::string line;
    while (std::getline(lines, line)) {
      const size_t colon = line.find(": ");
      rows.push_back({std::to_string(rows.size() + 1), line.substr(0, colon), line.substr(colon + 2)});
    }
  }
  return rows;
}
