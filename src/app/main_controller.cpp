/*
 * Turns the window's commands and clicks into changes of the configuration's task type, stage and
 * selections, and into starting or stopping the run. It mirrors the result into state_, the
 * enables, texts and colours that Publish hands on. Commands that would change what the rows read
 * go through Refused, which passes them only while the run is idle. Choosing partitions ends in
 * SetMode. Start passes the battery-date and selection checks before StartRun.
 */
#include "app/main_controller.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "config/partition_categories.h"
#include "core/base/logger.h"
#include <fmt/format.h>

namespace {

// One entry per task type, picked by mTaskType only after IsTask has checked the range.
constexpr uint32_t kTaskColours[kTaskTypeCount] = {0x0000FF, 0xD2D7C3, 0x1E46FA, 0xF06400, 0x32C8FF, 0x6ED728};

bool IsTask(int32_t task) { return task >= 0 && task < kTaskTypeCount; }

}  // namespace

// A function-local static gives one flag for the whole process, created on first use with
// thread-safe initialisation.
std::atomic<bool>& ProcessUserdataWarningConfirmed() {
  static std::atomic<bool> confirmed{false};
  return confirmed;
}

MainController::MainController(MainControllerServices services)
    : services_(services), config_(services.config) {}

void MainController::Init() {
  // Whether the userdata box is shown is decided once, here, from the configured categories. Later
  // updates only change whether it is checked.
  state_.flashUserdataShown = config_.HasPartitionInCategory(PARTITION_CATEGORY_USERDATA);
  UpdateModeTexts();
  UpdateButtons();
  Publish();
}

void MainController::SetMode(int32_t mode) {
  // An out-of-range mode changes nothing and logs nothing. Every accepted mode, even the current
  // one, sends the stage back to Backup, so Change Board begins at its first stage.
  if (!IsTask(mode)) return;
  // The backups of a Change Board run are only good for the Restore stage that follows
  // them; any new mode, Change Board again included, drops them.
  if (config_.mTaskType == TASK_TYPE_CHANGE_BOARD) config_.RemoveBackupFiles();
  config_.mTaskStage = TASK_STAGE_BACKUP;
  config_.mTaskType = mode;
  GlobalLogger.Log(LOG_LEVEL_INFO, "Set mode to: %s\n", config_.mTaskNames[mode].c_str());
  UpdateModeTexts();
  Publish();
}

bool MainController::Refused() {
  // Running and stopping both refuse; only idle lets a command through.
  int32_t runState = services_.run.State();
  if (runState == RUN_STATE_IDLE) return false;
  GlobalLogger.Log(LOG_LEVEL_INFO, "Current state %d is not ready, no action \n", runState);
  return true;
}

void MainController::Command(const char* line, void (MainController::*action)()) {
  // The line is logged before the check, so a refused click still shows in the log, followed by
  // the refusal.
  GlobalLogger.Log(LOG_LEVEL_INFO, "%s", line);
  if (Refused()) return;
  (this->*action)();
}

void MainController::OnCommand(int32_t id) {
  bool intranet = config_.mNetworkState == NETWORK_STATE_INTRANET;
  switch (id) {
    case ID_ACCEL_FLASH:
      return Command("Trigger Accelerator Choose Partition to Flash\n", &MainController::ChooseFlash);
    case ID_ACCEL_FLASH_UNSAFE:
      // Off the intranet, the unsafe accelerators are dropped without a log line. The
      // Choose...Unsafe methods check the network again themselves.
      if (!intranet) return;
      return Command("Trigger Accelerator Choose Partition to Flash UnSafe\n", &MainController::ChooseFlashUnsafe);
    case ID_ACCEL_READBACK:
      return Command("Trigger Accelerator Choose Partition to ReadBack \n", &MainController::ChooseReadBack);
    case ID_ACCEL_READBACK_UNSAFE:
      if (!intranet) return;
      return Command("Trigger Accelerator Choose Partition to ReadBack UnSafe\n",
                     &MainController::ChooseReadBackUnsafe);
    // The Directory commands skip Refused. The tool log opens as a file; the logs directory is
    // shown by selecting that same file in its folder.
    case ID_DIRECTORY_OPEN_TOOL_LOG:
      services_.folders.Open(config_.mLogFilePath, false);
      return;
    case ID_DIRECTORY_OPEN_LOGS_DIRECTORY:
      services_.folders.Open(config_.mLogFilePath, true);
      return;
    case ID_DIRECTORY_OPEN_READBACK_DIRECTORY:
      return OpenReadBackFolder();
    case ID_PARTITIONS_FLASH:
      return Command("Menu Partitions Flash Clicked \n", &MainController::ChooseFlash);
    case ID_PARTITIONS_READBACK:
      return Command("Menu Partitions Readback Clicked \n", &MainController::ChooseReadBack);
    case ID_PARTITIONS_FLASH_UNSAFE:
      return Command("Menu Partitions Flash UnSafe Clicked \n", &MainController::ChooseFlashUnsafe);
    case ID_PARTITIONS_READBACK_UNSAFE:
      return Command("Menu Partitions Readback UnSafe Clicked \n", &MainController::ChooseReadBackUnsafe);
    case ID_ACTION_FLASH:
      return Command("Menu Action Flash Clicked \n", &MainController::ModeFlash);
    case ID_ACTION_READBACK:
      // Action Readback goes through the partition chooser, so the mode becomes ReadBack only
      // after OK there.
      return Command("Menu Action Readback Clicked \n", &MainController::ChooseReadBack);
    case ID_ACTION_CHECK_STATUS:
      return Command("Menu Action Check Status Clicked \n", &MainController::ModeCheckStatus);
    case ID_ACTION_UPDATE_BATTERY_INFO:
      return Command("Menu Action Update Battery Info Clicked \n", &MainController::ModeBatteryInfo);
    case ID_ACTION_CHANGE_BOARD:
      return Command("Menu Action Change Board Clicked \n", &MainController::ModeChangeBoard);
    default:
      return;
  }
}

void MainController::OpenReadBackFolder() {
  std::error_code error;
  // A failed creation is ignored. The folder is opened only if a directory is there afterwards.
  std::filesystem::create_directory(config_.mReadBackDir, error);
  if (std::filesystem::is_directory(config_.mReadBackDir, error)) services_.folders.Open(config_.mReadBackDir, false);
}

void MainController::ChooseFlash() { Choose(CHOOSE_FLASH, false, "Choose Partition to Flash"); }
void MainController::ChooseReadBack() { Choose(CHOOSE_READBACK, true, "Choose Partition to ReadBack"); }

void MainController::ChooseFlashUnsafe() {
  // Checked here as well as in OnCommand, so the menu path keeps the same intranet rule.
  if (config_.mNetworkState != NETWORK_STATE_INTRANET) return;
  Choose(CHOOSE_FLASH_UNSAFE, false, "Choose Partition to Flash Unsafe mode");
}

void MainController::ChooseReadBackUnsafe() {
  if (config_.mNetworkState != NETWORK_STATE_INTRANET) return;
  Choose(CHOOSE_READBACK_UNSAFE, true, "Choose Partition to ReadBack Unsafe mode");
}

void MainController::Choose(int32_t mode, bool readBack, const char* name) {
  GlobalLogger.Log(LOG_LEVEL_INFO, "%s start\n", name);
  const int32_t taskBefore = config_.mTaskType;
  if (services_.partitions.ChoosePartitions(mode)) {
    // The chooser's OK already wrote the task it chose for; SetMode must still see the
    // task being left, or leaving Change Board this way would keep its backups.
    config_.mTaskType = taskBefore;
    // The read-back path clears the flash selection and the flash path clears the read-back one,
    // so only one kind of selection reaches the run.
    if (readBack) {
      config_.ClearFlashSelection();
      SetMode(TASK_TYPE_READBACK);
    } else {
      config_.ClearReadBackSelection();
      SetMode(TASK_TYPE_FLASH);
    }
  } else {
    GlobalLogger.Log(LOG_LEVEL_INFO, "Cancelled choose\n");
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "%s end\n", name);
  // Refreshed even on Cancel, because the userdata box mirrors the flash selection.
  UpdateCheckBoxes();
  Publish();
}

// The read-back chooser clears the flash selection (and the flash chooser the read-back
// one), so a Flash or ReadBack can come to Start with nothing selected; it would then
// report success without having written or read anything.
bool MainController::SelectionMissing() {
  // Only Flash and ReadBack need a selection; every other task passes.
  int32_t task = config_.mTaskType;
  if (task == TASK_TYPE_FLASH && !config_.HasFlashSelection()) return true;
  if (task == TASK_TYPE_READBACK && !config_.HasReadBackSelection()) return true;
  return false;
}

void MainController::OnStart() {
  GlobalLogger.Log(LOG_LEVEL_INFO, "Start button clicked \n");
  // The chooser logs nothing of a cancellation: it is told here, once.
  if (config_.mTaskType == TASK_TYPE_UPDATE_BATTERY_INFO && !services_.battery.ChooseBatteryDate()) {
    GlobalLogger.Log(LOG_LEVEL_INFO, "Update Battery Info Cancelled \n");
    GlobalLogger.Log(LOG_LEVEL_INFO, "Work Cancelled ! \n");
    return;
  }
  // The battery dialog comes first. The selection check is made only when idle; otherwise StartRun
  // starts nothing and only refreshes the texts and buttons.
  if (services_.run.State() == RUN_STATE_IDLE && SelectionMissing()) {
    const std::string& task = config_.mTaskNames[config_.mTaskType];
    GlobalLogger.Log(LOG_LEVEL_INFO, "No partition selected to %s, Start refused \n", task.c_str());
    services_.prompts.ShowStartRefused(
        fmt::format("No partition is selected for {}.\nChoose the partitions first.", task));
    return;
  }
  StartRun();
}

void MainController::StartRun() {
  // Start is called only from idle, so a second Start during a run refreshes the view but starts
  // nothing.
  if (services_.run.State() == RUN_STATE_IDLE) services_.run.Start();
  UpdateCurrentModeText();
  UpdateTaskStageText();
  UpdateButtons();
  Publish();
}

void MainController::OnReadbackLogs() {
  GlobalLogger.Log(LOG_LEVEL_INFO, "Readback Logs button clicked \n");
  // The button is disabled while running; a click that still comes must not change the
  // mode under the running rows.
  if (Refused()) return;
  SetMode(TASK_TYPE_READBACK_LOGS);
  StartRun();
}

void MainController::OnStop() {
  GlobalLogger.Log(LOG_LEVEL_INFO, "Stop button clicked \n");
  // Stop is asked only while running. When it answers false, the Stop button keeps whatever
  // UpdateButtons sets.
  const bool stopping = services_.run.State() == RUN_STATE_RUNNING && services_.run.Stop();
  UpdateModeTexts();
  UpdateButtons();
  // The stop may already have finished, the run state back to idle, before the buttons
  // are updated: Stop is disabled because it was given, whatever the state reads now.
  if (stopping) state_.stopEnabled = false;
  Publish();
}

void MainController::OnStopFinished() {
  // Re-reads the run state, which turns Start and the mode commands back on once it reads idle.
  UpdateButtons();
  Publish();
}

void MainController::OnNetworkChecked() {
  // A new network state changes which unsafe entries are allowed; UpdateButtons refreshes the menu
  // options through UpdateMenus.
  UpdateModeTexts();
  UpdateButtons();
  Publish();
}

void MainController::OnFlashUserdataClicked(bool checked) {
  // Disabled while running: the running rows read the selections.
  if (Refused()) {
    UpdateCheckBoxes();
    return Publish();
  }
  if (!checked) {
    config_.SetUserdataFlashSelection(false);
    state_.flashUserdataChecked = false;
    return Publish();
  }
  // The wipe warning is asked once. After a confirmation the flag stays set and later checks go
  // straight to the selection; a refusal leaves it clear, so the warning is asked again next time.
  if (!services_.userdataWarningConfirmed) {
    if (!services_.prompts.ConfirmUserdataWipe()) {
      state_.flashUserdataChecked = false;
      return Publish();
    }
    services_.userdataWarningConfirmed = true;
  }
  // The box shows what the selection call reports, so a selection that could not be made leaves it
  // unchecked.
  state_.flashUserdataChecked = config_.SetUserdataFlashSelection(true);
  Publish();
}

void MainController::OnRebootAfterCompleteClicked(bool checked) {
  // The setting is written to the configuration and mirrored at once, with no Refused check.
  config_.mRebootAfterComplete = checked;
  state_.rebootAfterCompleteChecked = checked;
  Publish();
}

void MainController::UpdateButtons() {
  int32_t runState = services_.run.State();
  switch (runState) {
    case RUN_STATE_IDLE:
      state_.readbackLogsEnabled = state_.startEnabled = true;
      state_.modeCommandsEnabled = true;
      break;
    case RUN_STATE_RUNNING:
      state_.readbackLogsEnabled = state_.startEnabled = false;
      state_.stopEnabled = true;
      state_.modeCommandsEnabled = false;
      break;
    // Stopping turns off only Stop and the mode commands. Start and Readback Logs keep the values
    // running gave them.
    case RUN_STATE_STOPPING:
      state_.stopEnabled = false;
      state_.modeCommandsEnabled = false;
      break;
    default:
      // An unknown state logs and leaves every enable as it was; the check boxes and menus are
      // still refreshed.
      GlobalLogger.Log(LOG_LEVEL_ERROR, "Unknown Button state: %d \n", runState);
  }
  UpdateCheckBoxes();
  UpdateMenus();
}

void MainController::UpdateCheckBoxes() {
  int32_t runState = services_.run.State();
  switch (runState) {
    case RUN_STATE_IDLE:
      state_.checkBoxesEnabled = true;
      state_.checkLabelColour = kCheckLabelEnabledColour;
      break;
    case RUN_STATE_RUNNING:
      state_.checkBoxesEnabled = false;
      state_.checkLabelColour = kCheckLabelDisabledColour;
      break;
    case RUN_STATE_STOPPING:
      break;
    default:
      GlobalLogger.Log(LOG_LEVEL_ERROR, "Unknown State: %d \n", runState);
  }
  // The checked states are always re-read from the configuration, whatever the run state.
  state_.flashUserdataChecked = config_.HasFlashSelectionInCategory(PARTITION_CATEGORY_USERDATA);
  state_.rebootAfterCompleteChecked = config_.mRebootAfterComplete;
}

void MainController::UpdateMenus() {
  state_.menus = MenuOptions{
      .networkState = config_.mNetworkState,
      .supportZvReserve = config_.mSupportZvReserve,
      .supportBinfo = config_.mSupportBinfo,
  };
}

void MainController::UpdateModeTexts() {
  UpdateCurrentModeText();
  UpdateTaskStageText();
}

void MainController::UpdateCurrentModeText() {
  int32_t task = config_.mTaskType;
  // An unknown task logs an error and keeps the previous text and colour.
  if (!IsTask(task)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Unknown TaskType", "UpdateCurrentModeText");
    return;
  }
  state_.modeColour = kTaskColours[task];
  state_.modeText = config_.mTaskNames[task];
}

void MainController::UpdateTaskStageText() {
  int32_t task = config_.mTaskType;
  if (task != TASK_TYPE_CHANGE_BOARD) {
    state_.stageShown = false;
    return;
  }
  int32_t stage = config_.mTaskStage;
  // Example: known stage 1 shows "(" + mStageNames[1] + ")". A stage outside
  // 0..kChangeBoardStageCount-1 shows "()".
  bool known = stage >= 0 && stage < kChangeBoardStageCount;
  state_.stageShown = true;
  state_.stageText = "(" + (known ? config_.mStageNames[stage] : std::string()) + ")";
}
