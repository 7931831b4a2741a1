#include "app/ui/main_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <thread>

#include "app/config_check.h"
#include "app/engine_choice.h"
#include "app/ui/about_box.h"
#include "app/ui/device_list_delegate.h"
#include "app/ui/qt_text.h"
#include "core/base/logger.h"
#include "core/config/partition_categories.h"
#include "core/config/product_table.h"

namespace {

constexpr const char* kDottedLine = ".........................................................\n";
constexpr const char* kTemplateTitle = "Zorvane For ";
// The dialog template's 320 x 210 units at the usual 2 pixels per unit.
constexpr QSize kMinimumSize(640, 420);
constexpr int kTimeTickMs = 200;
constexpr auto kShutdownPoll = std::chrono::milliseconds(2);

// The task colours of the mode label, as 0x00BBGGRR values.
constexpr uint32_t kTaskColours[kTaskTypeCount] = {0x0000FF, 0xD2D7C3, 0x1E46FA, 0xF06400, 0x32C8FF, 0x6ED728};
constexpr uint32_t kStageColour = 0x6ED728;

QString ColourStyle(uint32_t colourRef) {
  return QStringLiteral("color: #%1%2%3;")
      .arg(colourRef & 0xFF, 2, 16, QLatin1Char('0'))
      .arg((colourRef >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
      .arg((colourRef >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

// Whether the current platform's partition list has a partition of the userdata category.
bool HasUserdataPartition(const ConfigProvider& config) {
  const uint64_t userdata = CategoryBit(PARTITION_CATEGORY_USERDATA);
  switch (ProjectPlatform(config.mProjectId)) {
    case kPlatformQualcomm:
      return std::any_of(config.mRawProgramConfig.PartitionTable.begin(), config.mRawProgramConfig.PartitionTable.end(),
                         [&](const PartitionEntryStruct& e) { return (e.Partition.CategoryMask & userdata) != 0; });
    case kPlatformMediaTek:
      return std::any_of(config.mScatterConfig.Partitions.begin(), config.mScatterConfig.Partitions.end(),
                         [&](const PartitionStruct& p) { return (p.CategoryMask & userdata) != 0; });
    default:
      return false;
  }
}

void ShowStopBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, parent->windowTitle(), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace

MainWindow::MainWindow(MainWindowServices services, QWidget* parent)
    : QMainWindow(parent),
      services_(std::move(services)),
      session_(services_.config),
      prompter_(this, uiCall_, services_.makeStatusDialog) {
  if (!services_.makeEventSource) services_.makeEventSource = CreateDeviceEventSource;
  if (!services_.engineFactory) services_.engineFactory = EngineFactoryForProject;
  if (!services_.now) services_.now = [] { return std::chrono::steady_clock::now(); };
  if (!services_.showError) services_.showError = [this](const QString& text) { ShowStopBox(this, text); };
  setWindowTitle(QString::fromLatin1(kTemplateTitle));
  setMinimumSize(kMinimumSize);
  CreateMenuBar();
  CreateLabels();
  CreateButtons();
  CreateDeviceList();
  LayOut();
  timeTicker_.setInterval(kTimeTickMs);
  connect(&timeTicker_, &QTimer::timeout, this, &MainWindow::ShowRunningTimes);
}

MainWindow::~MainWindow() {
  Shutdown();
  // The list model observes rows_, which goes before the window's children do.
  delete listModel_;
}

void MainWindow::CreateMenuBar() {
  // The About box lives where Linux programs keep it: Help > About.
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(tr("&About"), this, [this] { ShowAboutBox(this); });
}

void MainWindow::CreateLabels() {
  productCaption_ = new QLabel(QStringLiteral("Product :"), this);
  productName_ = new QLabel(QStringLiteral("Product Name"), this);
  modeCaption_ = new QLabel(QStringLiteral("Current Mode:"), this);
  modeName_ = new QLabel(this);
  stageName_ = new QLabel(this);
  flashUserdata_ = new QCheckBox(QStringLiteral("Flash Userdata"), this);
  rebootAfterComplete_ = new QCheckBox(QStringLiteral("Reboot After Complete"), this);
  connect(flashUserdata_, &QCheckBox::clicked, this, &MainWindow::OnFlashUserdataClicked);
  connect(rebootAfterComplete_, &QCheckBox::clicked, this, &MainWindow::OnRebootAfterCompleteClicked);
}

void MainWindow::CreateButtons() {
  readBackLogs_ = new QPushButton(QStringLiteral("ReadBack Logs"), this);
  start_ = new QPushButton(QStringLiteral("Start"), this);
  stop_ = new QPushButton(QStringLiteral("Stop"), this);
  // Enter must never start or stop a run, nor Esc close the window.
  for (QPushButton* button : {readBackLogs_, start_, stop_}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  connect(readBackLogs_, &QPushButton::clicked, this, &MainWindow::OnReadBackLogsClicked);
  connect(start_, &QPushButton::clicked, this, &MainWindow::OnStartClicked);
  connect(stop_, &QPushButton::clicked, this, &MainWindow::OnStopClicked);
}

void MainWindow::CreateDeviceList() {
  listModel_ = new DeviceListModel(rows_, this);
  list_ = new QTableView(this);
  list_->setModel(listModel_);
  list_->setItemDelegate(new DeviceListDelegate(list_));
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setShowGrid(true);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setStretchLastSection(true);
  for (int column = 0; column < kDeviceListColumnCount; ++column)
    list_->setColumnWidth(column, kDeviceListColumnWidths[column]);
}

void MainWindow::LayOut() {
  auto* central = new QWidget(this);
  auto* top = new QHBoxLayout;
  top->addWidget(productCaption_);
  top->addWidget(productName_, 1);

  auto* control = new QGroupBox(QStringLiteral("Control"), central);
  auto* options = new QVBoxLayout(control);
  options->addWidget(flashUserdata_);
  options->addWidget(rebootAfterComplete_);

  auto* mode = new QHBoxLayout;
  mode->addWidget(modeCaption_);
  mode->addWidget(modeName_);
  mode->addWidget(stageName_);
  mode->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(control);
  buttons->addStretch(1);
  buttons->addWidget(readBackLogs_);
  buttons->addWidget(start_);
  buttons->addWidget(stop_);

  auto* column = new QVBoxLayout(central);
  column->addLayout(top);
  column->addWidget(list_, 1);
  column->addLayout(mode);
  column->addLayout(buttons);
  setCentralWidget(central);
}

bool MainWindow::Initialize() {
  ConfigProvider& config = services_.config;
  const VersionInfoStruct* version = config.GetToolVersion();
  if (version == nullptr) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Failed to Current Version!");
    return false;
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "Current Tool Version: %d.%d.%d.%d\n", version->Major, version->Minor,
                   version->Build, version->Revision);
  GlobalLogger.Log(LOG_LEVEL_INFO, "%s", kDottedLine);
  const ConfigCheckResult checked = CheckConfig(config, services_.productChooser);
  if (!checked.ok) {
    if (!checked.errorText.empty()) services_.showError(ToQString(checked.errorText));
    return false;
  }
  if (services_.startNetworkCheck) stopNetworkCheck_ = services_.startNetworkCheck();

  UpdateWindowTitle();
  productName_->setText(ToQString(config.mProductName));
  rebootAfterComplete_->setChecked(config.mRebootAfterComplete);
  flashUserdata_->setVisible(HasUserdataPartition(config));
  UpdateModeTexts();
  UpdateButtons();

  manager_ = std::make_unique<DeviceManager>(DeviceManagerServices{
      rows_, session_, prompter_, *this, services_.engineFactory(config.mProjectId)});
  detector_ = DetectorForProject(config.mProjectId, services_.paths);
  deviceChange_ = std::make_unique<DeviceChangeThread>(*detector_, *manager_);
  deviceChange_->Start(services_.makeEventSource(services_.paths));
  return true;
}

void MainWindow::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (deviceChange_) deviceChange_->Stop();
  if (stopNetworkCheck_) stopNetworkCheck_();
  // Workers asking for a dialog, and the stop sequence telling the window it finished,
  // are answered at once from here on: nothing below can wait on the interface thread.
  prompter_.CancelAll();
  if (manager_) {
    manager_->Stop();
    while (manager_->State() != RUN_STATE_IDLE) std::this_thread::sleep_for(kShutdownPoll);
    manager_.reset();
  }
  timeTicker_.stop();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  Shutdown();
  event->accept();
}

void MainWindow::OnStartClicked() {
  GlobalLogger.Log(LOG_LEVEL_INFO, "Start button clicked \n");
  if (session_.TaskType() == TASK_TYPE_UPDATE_BATTERY_INFO && !services_.batteryDateChooser.ChooseBatteryDate()) {
    GlobalLogger.Log(LOG_LEVEL_INFO, "Update Battery Info Cancelled \n");
    GlobalLogger.Log(LOG_LEVEL_INFO, "Work Cancelled ! \n");
    return;
  }
  StartAll();
}

void MainWindow::OnReadBackLogsClicked() {
  GlobalLogger.Log(LOG_LEVEL_INFO, "Readback Logs button clicked \n");
  if (manager_ && manager_->State() != RUN_STATE_IDLE) return;
  SetMode(TASK_TYPE_READBACK_LOGS);
  StartAll();
}

void MainWindow::StartAll() {
  if (manager_) manager_->Start();
  UpdateModeTexts();
  UpdateButtons();
}

void MainWindow::OnStopClicked() {
  GlobalLogger.Log(LOG_LEVEL_INFO, "Stop button clicked \n");
  if (manager_) manager_->Stop();
  UpdateModeTexts();
  UpdateButtons();
}

void MainWindow::OnFlashUserdataClicked() {
  ConfigProvider& config = services_.config;
  if (!flashUserdata_->isChecked()) {
    config.SetUserdataFlashSelection(false);
    return;
  }
  if (!userdataWarningConfirmed_) {
    const auto answer = QMessageBox::warning(
        nullptr, QStringLiteral("Warning"),
        QStringLiteral("You are going to Flash Partitions relative to Userdata\nUser's data will be wipe out and "
                       "cannot be restored\nAre you sure to do that?\n"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
      flashUserdata_->setChecked(false);
      return;
    }
    userdataWarningConfirmed_ = true;
  }
  if (!config.SetUserdataFlashSelection(true)) flashUserdata_->setChecked(false);
}

void MainWindow::OnRebootAfterCompleteClicked() {
  services_.config.mRebootAfterComplete = rebootAfterComplete_->isChecked();
}

void MainWindow::SetMode(int32_t mode) {
  ConfigProvider& config = services_.config;
  if (mode < 0 || mode >= kTaskTypeCount) return;
  if (config.mTaskType == TASK_TYPE_CHANGE_BOARD) config.RemoveBackupFiles();
  config.mTaskStage = 0;
  config.mTaskType = mode;
  GlobalLogger.Log(LOG_LEVEL_INFO, "Set mode to: %s\n", config.mTaskNames[mode].c_str());
  UpdateModeTexts();
}

void MainWindow::UpdateButtons() {
  const int32_t state = manager_ ? manager_->State() : RUN_STATE_IDLE;
  switch (state) {
    case RUN_STATE_IDLE:
      readBackLogs_->setEnabled(true);
      start_->setEnabled(true);
      break;
    case RUN_STATE_RUNNING:
      readBackLogs_->setEnabled(false);
      start_->setEnabled(false);
      stop_->setEnabled(true);
      break;
    case RUN_STATE_STOPPING:
      stop_->setEnabled(false);
      break;
    default:
      GlobalLogger.Log(LOG_LEVEL_ERROR, "Unknown Button state: %d \n", state);
      break;
  }
  UpdateCheckBoxes();
}

void MainWindow::UpdateCheckBoxes() {
  const int32_t state = manager_ ? manager_->State() : RUN_STATE_IDLE;
  if (state == RUN_STATE_IDLE || state == RUN_STATE_RUNNING) {
    flashUserdata_->setEnabled(state == RUN_STATE_IDLE);
    rebootAfterComplete_->setEnabled(state == RUN_STATE_IDLE);
  }
  flashUserdata_->setChecked(services_.config.HasFlashSelectionInCategory(1));
  rebootAfterComplete_->setChecked(services_.config.mRebootAfterComplete);
}

void MainWindow::UpdateModeTexts() {
  const ConfigProvider& config = services_.config;
  const int32_t task = config.mTaskType;
  if (task >= 0 && task < kTaskTypeCount) {
    modeName_->setStyleSheet(ColourStyle(kTaskColours[task]));
    modeName_->setText(ToQString(config.mTaskNames[task]));
  } else {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Unknown TaskType", "UpdateCurrentModeText");
  }
  const bool staged = task >= 0 && task < kTaskTypeCount && config.mTaskStageCount[task] > 1;
  stageName_->setVisible(staged);
  if (!staged) return;
  const int32_t stage = config.mTaskStage;
  const std::string name = stage >= 0 && stage < kChangeBoardStageCount ? config.mStageNames[stage] : std::string();
  stageName_->setStyleSheet(ColourStyle(kStageColour));
  stageName_->setText(ToQString("(" + name + ")"));
}

void MainWindow::UpdateWindowTitle() {
  ConfigProvider& config = services_.config;
  const VersionInfoStruct* version = config.GetToolVersion();
  QString title = QString::fromLatin1(kTemplateTitle) + QStringLiteral("Flash");
  title += QStringLiteral(" v%1.%2.%3.%4").arg(version->Major).arg(version->Minor).arg(version->Build).arg(version->Revision);
  if (config.mHasTitlePostfix && !config.mTitlePostfix.empty()) title += QLatin1Char('_') + ToQString(config.mTitlePostfix);
  setWindowTitle(title);
}

void MainWindow::OnTaskStarted(int32_t row) {
  running_[row] = RunningRow{services_.now(), 0};
  if (!timeTicker_.isActive()) timeTicker_.start();
}

void MainWindow::OnTaskEnded(int32_t row) {
  running_.erase(row);
  if (running_.empty()) timeTicker_.stop();
}

void MainWindow::ShowRunningTimes() {
  const auto now = services_.now();
  for (auto& [row, run] : running_) {
    const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now - run.since).count();
    if (seconds < 1 || seconds == run.shownSeconds) continue;
    run.shownSeconds = seconds;
    rows_.SetCell(row, COLUMN_TIME, std::to_string(seconds) + " s");
  }
}

void MainWindow::PostTaskStarted(int32_t row) {
  QMetaObject::invokeMethod(this, [this, row] { OnTaskStarted(row); }, Qt::QueuedConnection);
}

void MainWindow::PostTaskEnded(int32_t row) {
  QMetaObject::invokeMethod(this, [this, row] { OnTaskEnded(row); }, Qt::QueuedConnection);
}

void MainWindow::SendStopFinished() {
  uiCall_.Call([this] { UpdateButtons(); });
}
