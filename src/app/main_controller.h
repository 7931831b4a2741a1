#pragma once
// The main window's behaviour without Qt: the current mode and its texts, Start, Stop and
// ReadBack Logs, the two check boxes, the partition choosers, the menu and accelerator
// commands, all following the run state, the network state and the package's options.
// The window forwards clicks, keys and menu choices here and shows the MainViewState
// that comes back through MainView. Everything runs on the user-interface thread.
#include <atomic>
#include <cstdint>

#include "app/device_manager.h"
#include "app/dialog_services.h"
#include "app/folder_opener.h"
#include "app/main_prompts.h"
#include "app/main_view_state.h"
#include "config/config_provider.h"

// Partition chooser modes.
enum PartitionChooserMode : int32_t {
  CHOOSE_FLASH = 0,
  CHOOSE_FLASH_UNSAFE = 1,
  CHOOSE_READBACK = 2,
  CHOOSE_READBACK_UNSAFE = 3,
};

// The Flash Userdata warning is confirmed once per process.
std::atomic<bool>& ProcessUserdataWarningConfirmed();

struct MainControllerServices {
  ConfigProvider& config;
  RunControl& run;
  PartitionChooser& partitions;
  BatteryDateChooser& battery;
  MainPrompts& prompts;
  FolderOpener& folders;
  MainView& view;
  std::atomic<bool>& userdataWarningConfirmed = ProcessUserdataWarningConfirmed();
};

class MainController {
 public:
  explicit MainController(MainControllerServices services);

  // Once the configuration is loaded: Flash Userdata shown or hidden, mode texts, buttons.
  void Init();

  void SetMode(int32_t mode);
  // A menu entry or an accelerator (MainCommandId); other ids do nothing.
  void OnCommand(int32_t id);
  void OnStart();
  void OnStop();
  void OnReadbackLogs();
  void OnStopFinished();
  // The network-check thread has written the network state.
  void OnNetworkChecked();
  // The check box's new state after the click.
  void OnFlashUserdataClicked(bool checked);
  void OnRebootAfterCompleteClicked(bool checked);

  const MainViewState& State() const { return state_; }

 private:
  bool Refused();
  void Command(const char* line, void (MainController::*action)());
  void ChooseFlash();
  void ChooseFlashUnsafe();
  void ChooseReadBack();
  void ChooseReadBackUnsafe();
  void Choose(int32_t mode, bool readBack, const char* name);
  void ModeFlash() { SetMode(TASK_TYPE_FLASH); }
  void ModeCheckStatus() { SetMode(TASK_TYPE_CHECK_STATUS); }
  void ModeBatteryInfo() { SetMode(TASK_TYPE_UPDATE_BATTERY_INFO); }
  void ModeChangeBoard() { SetMode(TASK_TYPE_CHANGE_BOARD); }
  void OpenReadBackFolder();
  bool SelectionMissing();
  void StartRun();

  void UpdateButtons();
  void UpdateCheckBoxes();
  void UpdateModeTexts();
  void UpdateCurrentModeText();
  void UpdateTaskStageText();
  void UpdateMenus();
  void Publish() { services_.view.ShowState(state_); }

  MainControllerServices services_;
  ConfigProvider& config_;
  MainViewState state_;
};
