#include "app/ui/main_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "app/config_check.h"
#include "app/engine_choice.h"
#include "app/project_detection.h"
#include "app/ui/about_box.h"
#include "app/ui/dark_colours.h"
#include "app/ui/dark_look.h"
#include "app/ui/desktop_folder_opener.h"
#include "app/ui/device_list_delegate.h"
#include "app/ui/label_fonts.h"
#include "app/ui/message_box_prompts.h"
#include "app/ui/qt_text.h"
#include "app/ui/standin_dialogs.h"
#include "app/window_title.h"
#include "config/product_table.h"
#include "app/ui/tool_icon.h"
#include "core/base/logger.h"
#include "core/base/timing.h"
#include "mediatek/flashtool_library.h"

namespace {

// The dialog template's 320 x 210 units at the usual 2 pixels per unit.
constexpr QSize kMinimumSize(640, 420);
constexpr auto kShutdownPoll = std::chrono::milliseconds(2);
// How often a closing window looks whether the rows have stopped.
constexpr int kClosingPollMs = 20;
// The longest port names Linux gives the phones: the Com column fits them.
constexpr const char* kLongestPortNames[] = {"ttyUSB255", "ttyACM255"};

ColorLabel* DarkLabel(QWidget* parent, const QString& text, const QColor& colour, const QFont& font) {
  auto* label = new ColorLabel(parent);
  label->SetLabelFont(font);
  label->SetTextColor(colour);
  label->SetBackgroundColor(DarkColours().background);
  label->setText(text);
  return label;
}

// The check boxes' texts are the labels beside them: white while they can be used, grey
// while a run goes on.
void SetCheckTextColour(QCheckBox* box, const QColor& colour) {
  QPalette palette = box->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    palette.setColor(group, QPalette::WindowText, colour);
  box->setPalette(palette);
}

// The list's own colours are those of a neutral status (white, black text): a row that
// never had a status looks like one whose status is neutral.
void ShowNeutralRowColours(QTableView& list) {
  QPalette palette = list.palette();
  const QColor background = FromBgr(ColoursOfClass(ROW_COLOUR_NEUTRAL).background);
  const QColor text = FromBgr(ColoursOfClass(ROW_COLOUR_NEUTRAL).text);
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Base, background);
    palette.setColor(group, QPalette::AlternateBase, background);
    palette.setColor(group, QPalette::Text, text);
  }
  list.setPalette(palette);
}

// Wide enough for the longest port name in the list's font, never below the usual width.
int ComColumnWidth(const QTableView& list) {
  QStyleOptionViewItem option;
  option.initFrom(&list);
  option.font = list.font();
  option.features = QStyleOptionViewItem::HasDisplay;
  int width = kDeviceListColumnWidths[COLUMN_COM];
  for (const char* name : kLongestPortNames) {
    option.text = QString::fromLatin1(name);
    const QSize needed = list.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &list);
    width = std::max(width, needed.width() + 2);  // the grid line
  }
  return width;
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
      prompter_(this, uiCall_) {
  if (!services_.engines) {
    const std::string library =
        services_.flashToolLibrary.empty() ? FlashToolLibraryPath() : services_.flashToolLibrary;
    services_.engines = [library](int32_t projectId) { return EnginesForProject(projectId, library); };
  }
  if (!services_.now) services_.now = [] { return std::chrono::steady_clock::now(); };
  if (!services_.showError) services_.showError = [this](const QString& text) { ShowStopBox(this, text); };
  setWindowTitle(QString::fromLatin1(kWindowTemplateTitle));
  setWindowIcon(ToolIcon());
  setMinimumSize(kMinimumSize);
  ApplyDarkLook(*this);
  CreateController();
  CreateMenuBar();
  CreateLabels();
  CreateButtons();
  CreateDeviceList();
  LayOut();
  if (!services_.abandonRuns) services_.abandonRuns = [] {
    GlobalLogger.Stop();
    std::_Exit(1);
  };
  closingWatch_.setInterval(kClosingPollMs);
  connect(&closingWatch_, &QTimer::timeout, this, [this] { WatchClosing(); });
}

MainWindow::~MainWindow() {
  Shutdown();
  // The list model observes rows_, which goes before the window's children do.
  delete listModel_;
}

void MainWindow::CreateController() {
  if (services_.partitionChooser == nullptr) {
    ownPartitionChooser_ = std::make_unique<StandInPartitionChooser>();
    services_.partitionChooser = ownPartitionChooser_.get();
  }
  if (services_.prompts == nullptr) {
    ownPrompts_ = std::make_unique<MessageBoxPrompts>(this);
    services_.prompts = ownPrompts_.get();
  }
  if (services_.folders == nullptr) {
    ownFolders_ = std::make_unique<DesktopFolderOpener>();
    services_.folders = ownFolders_.get();
  }
  controller_ = std::make_unique<MainController>(MainControllerServices{
      services_.config, *this, *services_.partitionChooser, services_.batteryDateChooser, *services_.prompts,
      *services_.folders, *this});
}

void MainWindow::CreateMenuBar() {
  auto command = [this](int32_t id) { controller_->OnCommand(id); };
  menus_ = std::make_unique<MainMenus>(*menuBar(), command);
  InstallAccelerators(*this, command);
  // The About box lives where Linux programs keep it: Help > About, after the tool's menus.
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(tr("&About"), this, [this] { ShowAboutBox(this); });
}

void MainWindow::CreateLabels() {
  const QColor white = DarkColours().labelText;
  productCaption_ = DarkLabel(this, QStringLiteral("Product :"), white, LabelFont(12));
  productName_ = DarkLabel(this, QStringLiteral("Product Name"), DarkColours().productName, ProductNameFont());
  modeCaption_ = DarkLabel(this, QStringLiteral("Current Mode:"), white, LabelFont(11));
  modeName_ = DarkLabel(this, QString(), white, LabelFont(11));
  stageName_ = DarkLabel(this, QString(), white, LabelFont(10));
  flashUserdata_ = new QCheckBox(QStringLiteral("Flash Userdata"), this);
  rebootAfterComplete_ = new QCheckBox(QStringLiteral("Reboot After Complete"), this);
  for (QCheckBox* box : {flashUserdata_, rebootAfterComplete_}) ShowCheckBoxFrame(*box);
  connect(flashUserdata_, &QCheckBox::clicked, this, [this](bool checked) { controller_->OnFlashUserdataClicked(checked); });
  connect(rebootAfterComplete_, &QCheckBox::clicked, this,
          [this](bool checked) { controller_->OnRebootAfterCompleteClicked(checked); });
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
  connect(readBackLogs_, &QPushButton::clicked, this, [this] { controller_->OnReadbackLogs(); });
  connect(start_, &QPushButton::clicked, this, [this] { controller_->OnStart(); });
  connect(stop_, &QPushButton::clicked, this, [this] { controller_->OnStop(); });
}

void MainWindow::CreateDeviceList() {
  listModel_ = new DeviceListModel(rows_, services_.now, this);
  list_ = new QTableView(this);
  list_->setModel(listModel_);
  list_->setItemDelegate(new DeviceListDelegate(list_));
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setShowGrid(true);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setStretchLastSection(true);
  // Tab leaves the list for the buttons; the arrow keys move within it.
  list_->setTabKeyNavigation(false);
  ShowNeutralRowColours(*list_);
  for (int column = 0; column < kDeviceListColumnCount; ++column)
    list_->setColumnWidth(column, kDeviceListColumnWidths[column]);
  // Linux names its ports ttyUSB0 to ttyUSB255: wider than the COM names the usual width
  // was made for.
  list_->setColumnWidth(COLUMN_COM, ComColumnWidth(*list_));
}

void MainWindow::LayOut() {
  auto* central = new QWidget(this);
  auto* top = new QHBoxLayout;
  top->addWidget(productCaption_);
  top->addWidget(productName_, 1);

  auto* control = new ControlGroupBox(QStringLiteral("Control"), central);
  control->SetCaptionTextColor(DarkColours().labelText).SetBackgroundColor(DarkColours().background);
  control->SetBorderColor(DarkColours().frame).SetStyle(GROUP_BOX_FRAME).SetAlignment(0);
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
  setTabOrder(list_, start_);
  setTabOrder(start_, stop_);
  setTabOrder(stop_, readBackLogs_);
  setTabOrder(readBackLogs_, flashUserdata_);
  setTabOrder(flashUserdata_, rebootAfterComplete_);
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
  // No row is made for phones the tool cannot serve (a MediaTek project without the
  // vendor's library): the tool says why and ends.
  ProjectEngines engines = services_.engines(config.mProjectId);
  if (!engines.factory) {
    services_.showError(ToQString(engines.errorText));
    return false;
  }
  if (services_.startNetworkCheck) {
    stopNetworkCheck_ = services_.startNetworkCheck([this](int32_t) {
      post_->Post([this] { OnNetworkChecked(); });
    });
  }

  UpdateWindowTitle();
  productName_->setText(ToQString(config.mProductName));
  controller_->Init();

  manager_ = std::make_unique<DeviceManager>(DeviceManagerServices{
      rows_, session_, prompter_, *this, std::move(engines.factory)});
  detector_ = DetectorForProject(config.mProjectId, services_.paths);
  deviceChange_ = std::make_unique<DeviceChangeThread>(*detector_, *manager_);
  deviceChange_->Start(services_.makeEventSource ? services_.makeEventSource(services_.paths) : nullptr);
  return true;
}

void MainWindow::StopSources() {
  if (sourcesStopped_) return;
  sourcesStopped_ = true;
  if (deviceChange_) deviceChange_->Stop();
  if (stopNetworkCheck_) stopNetworkCheck_();
  // Workers asking for a dialog, and the stop sequence telling the window it finished,
  // are answered at once from here on: nothing below can wait on the interface thread.
  prompter_.CancelAll();
  if (manager_) manager_->Stop();
}

void MainWindow::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  StopSources();
  if (manager_) {
    while (manager_->State() != RUN_STATE_IDLE) std::this_thread::sleep_for(kShutdownPoll);
    manager_.reset();
  }
  closingWatch_.stop();
}

// Closing stops the rows' runs and ends their threads with the event loop running: the rows
// show "Stopping" and the window repaints, but takes no input, until every thread has
// ended; then it closes.
void MainWindow::closeEvent(QCloseEvent* event) {
  StopSources();
  if (manager_ && !manager_->Closed()) {
    if (!closingWatch_.isActive()) {
      centralWidget()->setEnabled(false);
      menuBar()->setEnabled(false);
      closingSinceMs_ = SteadyNowMs();
      manager_->BeginClose();
      closingWatch_.start();
    }
    event->ignore();
    return;
  }
  Shutdown();
  event->accept();
}

// A thread that does not end even now (a library call that never returns, in a run or in a
// connect) can be neither ended nor joined: its row is named in the log, and the program
// ends without it.
void MainWindow::WatchClosing() {
  if (manager_->Closed()) {
    closingWatch_.stop();
    close();
    return;
  }
  if (SteadyNowMs() - closingSinceMs_ < GlobalTiming().stuckRunMs) return;
  closingWatch_.stop();
  manager_->NameRowsNotEnded("did not stop, the window closes without it");
  hide();
  services_.abandonRuns();
}

void MainWindow::OnNetworkChecked() { controller_->OnNetworkChecked(); }

int32_t MainWindow::State() const { return manager_ ? manager_->State() : RUN_STATE_IDLE; }
bool MainWindow::Start() { return manager_ && manager_->Start(); }
bool MainWindow::Stop() { return manager_ && manager_->Stop(); }

void MainWindow::ShowState(const MainViewState& state) {
  start_->setEnabled(state.startEnabled);
  readBackLogs_->setEnabled(state.readbackLogsEnabled);
  stop_->setEnabled(state.stopEnabled);
  menus_->EnableModeCommands(state.modeCommandsEnabled);
  for (QCheckBox* box : {flashUserdata_, rebootAfterComplete_}) {
    box->setEnabled(state.checkBoxesEnabled);
    SetCheckTextColour(box, FromBgr(state.checkLabelColour));
  }
  flashUserdata_->setVisible(state.flashUserdataShown);
  flashUserdata_->setChecked(state.flashUserdataChecked);
  rebootAfterComplete_->setChecked(state.rebootAfterCompleteChecked);
  modeName_->SetTextColor(FromBgr(state.modeColour));
  modeName_->setText(ToQString(state.modeText));
  stageName_->setVisible(state.stageShown);
  stageName_->SetTextColor(FromBgr(kStageLabelColour));
  stageName_->setText(ToQString(state.stageText));
  menus_->Show(state.menus);
}

void MainWindow::UpdateWindowTitle() {
  ConfigProvider& config = services_.config;
  setWindowTitle(ToQString(MainWindowTitle(*config.GetToolVersion(), config.mHasTitlePostfix, config.mTitlePostfix)));
}

void MainWindow::OnTaskStarted(int32_t row) { rows_.StartRunTime(row, services_.now()); }

void MainWindow::OnTaskEnded(int32_t row) { rows_.EndRunTime(row, services_.now()); }

void MainWindow::PostTaskStarted(int32_t row) {
  post_->Post([this, row] { OnTaskStarted(row); });
}

void MainWindow::PostTaskEnded(int32_t row) {
  post_->Post([this, row] { OnTaskEnded(row); });
}

void MainWindow::SendStopFinished() {
  uiCall_.Call([this] { controller_->OnStopFinished(); });
}
