#pragma once
// The dialogs the window opens for the user, made once per program: the product chooser
// at start-up, the partition selection of the menus and keys, and the battery date that
// Start asks for, with the warning boxes they share.
#include "app/ui/main_window.h"
#include "app/ui/update_battery_info_dlg.h"
#include "app/ui/warning_message_box.h"
#include "app/ui/zorvane_partition_list_dlg.h"
#include "app/ui/zorvane_phone_selector.h"

class WindowDialogs {
 public:
  explicit WindowDialogs(ConfigProvider& config);

  // The window's services with these dialogs.
  MainWindowServices Services();
  // The window they serve, once it is built: the battery date changes only while its rows
  // are idle, since the workers read it while they run.
  void Serve(const MainWindow* window) { window_ = window; }

 private:
  ConfigProvider& config_;
  const MainWindow* window_ = nullptr;
  WarningMessageBox warnings_;
  PhoneSelectorProductChooser products_;
  PartitionListChooser partitions_;
  BatteryInfoDateChooser batteryDate_;
};
