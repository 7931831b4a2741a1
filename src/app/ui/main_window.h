#pragma once
// The tool's one window: the product, the device list with a row per USB socket, the
// current mode, the two options and the Start, Stop and ReadBack Logs buttons. It owns the
// device manager, the detector and the device-change thread, and shuts them down in an
// order that never leaves a thread waiting on another that is gone.
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

#include "app/device_change_thread.h"
#include "app/device_detector.h"
#include "app/device_manager.h"
#include "app/engine_choice.h"
#include "app/dialog_services.h"
#include "app/folder_opener.h"
#include "app/main_controller.h"
#include "app/main_prompts.h"
#include "app/network_check.h"
#include "app/row_model.h"
#include "app/ui/color_label.h"
#include "app/ui/control_group_box.h"
#include "app/ui/device_list_model.h"
#include "app/ui/prompter.h"
#include "app/ui/ui_thread_call.h"
#include "app/ui/window_commands.h"
#include "config/config_provider.h"

struct MainWindowServices {
  ConfigProvider& config;
  ProductChooser& productChooser;
  BatteryDateChooser& batteryDateChooser;
  PlatformPaths paths = GlobalPlatformPaths();
  // The source of hot-plug events. Empty: the present devices are listed once, and no
  // arrival or removal is heard afterwards.
  DeviceEventSourceFactory makeEventSource = {};
  // The MediaTek vendor library a MediaTek project loads; empty: FlashToolLibraryPath().
  std::string flashToolLibrary = {};
  // The engines of a project's rows, or why there are none; default: EnginesForProject.
  std::function<ProjectEngines(int32_t projectId)> engines = {};
  // A failure the user must see (a message box with the stop icon); default: that box.
  std::function<void(const QString&)> showError = {};
  // The steady clock of the Time column; default: std::chrono::steady_clock::now.
  std::function<std::chrono::steady_clock::time_point()> now = {};
  // The network check: started once the configuration is known with the listener that
  // tells the window the state it stored (from the check's thread), it returns what ends
  // and joins it. Empty: no check runs (the state stays "no host answered").
  std::function<std::function<void()>(NetworkCheckedListener)> startNetworkCheck = {};
  // The partition chooser of the Partitions and Action menus and F5/F6/F11/F12; default: a
  // stand-in that always cancels.
  PartitionChooser* partitionChooser = nullptr;
  // The window's own questions and messages; default: message boxes.
  MainPrompts* prompts = nullptr;
  // The Directory menu's opener; default: the desktop's programs.
  FolderOpener* folders = nullptr;
  // A closing window whose rows' threads did not end within the bound (Timing::stuckRunMs)
  // has named them in the log and hidden itself: this ends the program without them.
  // Default: the log is written out and stopped, and the process exits with status 1.
  std::function<void()> abandonRuns = {};
};

class MainWindow : public QMainWindow, private MainWindowNotifier, private RunControl, private MainView {
  Q_OBJECT

 public:
  explicit MainWindow(MainWindowServices services, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The window's start-up: the tool version, the configuration check, the rows and hot-plug.
  // False when the tool must end (the reason was logged or shown).
  bool Initialize();
  // Stops hot-plug, the network check, the prompts and every run, in that order, and
  // destroys the device manager. Safe to call twice.
  void Shutdown();

  QTableView* DeviceList() const { return list_; }
  DeviceListModel* ListModel() const { return listModel_; }
  QPushButton* StartButton() const { return start_; }
  QPushButton* StopButton() const { return stop_; }
  QPushButton* ReadBackLogsButton() const { return readBackLogs_; }
  DeviceManager* Manager() const { return manager_.get(); }
  RowModel& Rows() { return rows_; }
  Prompter& Prompts() { return prompter_; }
  MainController& Controller() { return *controller_; }
  const MainMenus& Menus() const { return *menus_; }
  QCheckBox* FlashUserdataBox() const { return flashUserdata_; }
  QCheckBox* RebootAfterCompleteBox() const { return rebootAfterComplete_; }
  ColorLabel* ProductLabel() const { return productName_; }
  ColorLabel* ModeLabel() const { return modeName_; }
  ColorLabel* StageLabel() const { return stageName_; }

  // The network check has stored the network state: the mode texts, buttons and menus follow
  // it. Interface thread.
  void OnNetworkChecked();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The closing watch's pass: closes once every row's thread has ended, or gives up on them.
  void WatchClosing();

 private:
  // Stops hot-plug, the network check and the prompts, and asks every run to stop,
  // without waiting. Once.
  void StopSources();
  void CreateMenuBar();
  void CreateLabels();
  void CreateButtons();
  void CreateDeviceList();
  void LayOut();

  void CreateController();
  void UpdateWindowTitle();

  // RunControl: the device manager's run state (idle before it exists).
  int32_t State() const override;
  bool Start() override;
  bool Stop() override;
  // MainView
  void ShowState(const MainViewState& state) override;

  void OnTaskStarted(int32_t row);
  void OnTaskEnded(int32_t row);

  void PostTaskStarted(int32_t row) override;
  void PostTaskEnded(int32_t row) override;
  void SendStopFinished() override;

  MainWindowServices services_;
  ConfigTaskSession session_;
  RowModel rows_;
  UiThreadCall uiCall_{this};
  UiPost* post_ = new UiPost(this);  // what the rows' threads hand the window
  Prompter prompter_;
  std::unique_ptr<DeviceManager> manager_;
  std::unique_ptr<DeviceDetector> detector_;
  std::unique_ptr<DeviceChangeThread> deviceChange_;
  std::function<void()> stopNetworkCheck_;
  bool shutDown_ = false;
  bool sourcesStopped_ = false;
  QTimer closingWatch_;  // while closing: closes once every row's thread has ended
  int64_t closingSinceMs_ = 0;  // steady time of the close that started closingWatch_
  std::unique_ptr<PartitionChooser> ownPartitionChooser_;
  std::unique_ptr<MainPrompts> ownPrompts_;
  std::unique_ptr<FolderOpener> ownFolders_;
  std::unique_ptr<MainController> controller_;
  std::unique_ptr<MainMenus> menus_;


  DeviceListModel* listModel_ = nullptr;
  QTableView* list_ = nullptr;
  ColorLabel* productCaption_ = nullptr;
  ColorLabel* productName_ = nullptr;
  ColorLabel* modeCaption_ = nullptr;
  ColorLabel* modeName_ = nullptr;
  ColorLabel* stageName_ = nullptr;
  QCheckBox* flashUserdata_ = nullptr;
  QCheckBox* rebootAfterComplete_ = nullptr;
  QPushButton* readBackLogs_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
};
