#include "demo/demo.h"

#include <QApplication>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "app/ui/tool_icon.h"
#include "core/base/timing.h"
#include "platform/device_event_source.h"
#include "config/config_provider.h"
#include "demo/demo_mtk_phone.h"
#include "demo/demo_qcom_phone.h"

namespace fs = std::filesystem;

Demo::Demo(const DemoOptions& options)
    : options_(options), startFolder_(fs::current_path()), dialogs_(GlobalConfig) {
  GlobalTiming().devicePollMs = 100;
  GlobalTiming().mtkScanTimeoutMs = 300;
  GlobalTiming().stuckRunMs = options_.stuckRunMs;
  folder_ = WriteDemoFirmware(options_.family, environment_.dir.Path());
  // The window finds the package and the product in its working folder, as at a desk.
  fs::current_path(folder_);
  GlobalConfig.mWorkDir = folder_.string() + "/";
  GlobalConfig.mReadBackDir = GlobalConfig.mWorkDir + GlobalConfig.mReadBackDirName;
  GlobalConfig.mProjectId = 0;
  GlobalConfig.mImageType = IMAGE_TYPE_NONE;
  GlobalConfig.mRawProgramConfig = RawProgramConfig();
  GlobalConfig.mRawProgramConfig.ImageDirectory = &GlobalConfig.mWorkDir;
  // No battery date chosen yet, as in a program just started: its dialog opens on today.
  GlobalConfig.mBatteryManufactureDate.clear();
  GlobalConfig.mBatteryManufactureTime = 0;

  if (options_.family == DemoFamily::kMediaTek) standIns_ = std::make_unique<StandInRoot>();
  for (int i = 0; i < options_.phones; ++i) {
    std::unique_ptr<DemoPhone> phone;
    if (standIns_) phone = std::make_unique<DemoMtkPhone>(i, *standIns_, mtkFirmware_, tree_);
    else phone = std::make_unique<DemoQcomPhone>(i, environment_.dir.Path(), tree_);
    sockets_.push_back(std::make_unique<DemoSocket>(std::move(phone), options_.returnDelayMs));
  }
  QObject::connect(&poll_, &QTimer::timeout, [this] {
    for (auto& socket : sockets_) socket->Poll();
  });
}

Demo::~Demo() {
  Close();
  // Back where the demo started: a demo started again for the other family opens its log
  // there too.
  std::error_code ec;
  fs::current_path(startFolder_, ec);
}

void Demo::Close() {
  poll_.stop();
  if (window_) window_->Shutdown();
  window_.reset();
  for (auto& socket : sockets_) socket->Unplug();
}

// Nothing may wait for the threads that did not end, nor destroy what they still use: the
// process ends now, as the program's does, past every destructor. So the demo removes its
// temporary folders itself.
void Demo::Abandon() {
  RemoveTemporaryFolders();
  options_.endLog();
  std::_Exit(1);
}

void Demo::RemoveTemporaryFolders() {
  std::vector<fs::path> folders = {environment_.dir.Path(), tree_.Root()};
  if (standIns_) folders.push_back(standIns_->dir.Path());
  std::error_code ec;
  for (const fs::path& folder : folders) fs::remove_all(folder, ec);
}

bool Demo::Open() {
  // The dialogs without an owner (partitions, warnings) carry the tool's icon, as the
  // program's do.
  QApplication::setWindowIcon(ToolIcon());
  MainWindowServices services = dialogs_.Services();
  services.paths = tree_.Paths();
  services.makeEventSource = CreateDeviceEventSource;
  // The stand-in plays the vendor library, loaded by its own name.
  services.flashToolLibrary = StandInLibraryPath();
  services.abandonRuns = [this] { Abandon(); };
  window_ = std::make_unique<MainWindow>(std::move(services));
  dialogs_.Serve(window_.get());
  auto* dock = new QDockWidget(QStringLiteral("Simulated phones"), window_.get());
  dock->setWidget(MakeScrollingPanel(dock));
  window_->addDockWidget(Qt::BottomDockWidgetArea, dock);
  TabToThePanelLast(dock);
  if (!window_->Initialize()) return false;
  poll_.start(options_.pollMs);
  FitRowsOfAllPhones();
  window_->show();
  // Laid out with the list's height in place, the panel keeps the room it was given.
  window_->layout()->activate();
  window_->DeviceList()->setMinimumHeight(0);
  return true;
}

// Tab goes through the tool's own window first, as it does without the panel: Qt puts the
// docked panel's widgets after the last button of the window, before its check boxes.
void Demo::TabToThePanelLast(QWidget* dock) {
  std::vector<QWidget*> docked;
  for (QWidget* w = window_->nextInFocusChain(); w != window_.get(); w = w->nextInFocusChain())
    if (w == dock || dock->isAncestorOf(w)) docked.push_back(w);
  for (auto w = docked.rbegin(); w != docked.rend(); ++w) QWidget::setTabOrder(window_->RebootAfterCompleteBox(), *w);
}

// Many sockets would push the list's rows and the family switch off the window: the panel
// scrolls within a few sockets' height.
QWidget* Demo::MakeScrollingPanel(QWidget* parent) {
  auto* scroll = panel_ = new QScrollArea(parent);
  scroll->setObjectName(QStringLiteral("panelScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  QWidget* panel = MakePanel(scroll);
  scroll->setWidget(panel);
  const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  scroll->setMinimumWidth(panel->sizeHint().width() + bar);
  scroll->setMaximumHeight(std::min(panel->sizeHint().height(), kPanelHeight));
  return scroll;
}

// The window opens tall enough to show a row for every phone, as far as the screen allows:
// the list asks for that height until the window is first laid out, and the panel gives
// way.
void Demo::FitRowsOfAllPhones() {
  QTableView* list = window_->DeviceList();
  const int rows = list->horizontalHeader()->sizeHint().height() +
                   options_.phones * list->verticalHeader()->defaultSectionSize() + 2 * list->frameWidth();
  list->setMinimumHeight(rows);
  QSize wanted = window_->sizeHint().expandedTo(window_->minimumSizeHint());
  if (const QScreen* screen = window_->screen()) {
    const QSize room = screen->availableGeometry().size();
    const int excess = wanted.height() - room.height();
    if (excess > 0) panel_->setMaximumHeight(std::max(kLeastPanelHeight, panel_->maximumHeight() - excess));
    wanted = wanted.boundedTo(room);
  }
  window_->resize(wanted);
}

QWidget* Demo::MakePanel(QWidget* parent) {
  auto* panel = new QWidget(parent);
  auto* column = new QVBoxLayout(panel);
  auto* grid = new QGridLayout;
  for (size_t i = 0; i < sockets_.size(); ++i) sockets_[i]->AddTo(grid, static_cast<int>(i), panel);
  column->addLayout(grid);
  const bool qualcomm = options_.family == DemoFamily::kQualcomm;
  auto* family = new QPushButton(qualcomm ? QStringLiteral("Switch to MediaTek phones")
                                          : QStringLiteral("Switch to Qualcomm phones"),
                                 panel);
  family->setObjectName(QStringLiteral("switchFamily"));
  QObject::connect(family, &QPushButton::clicked, [this, qualcomm] {
    switchTo_ = qualcomm ? DemoFamily::kMediaTek : DemoFamily::kQualcomm;
    window_->close();
  });
  auto* row = new QHBoxLayout;
  row->addWidget(family);
  row->addStretch(1);
  column->addLayout(row);
  column->addStretch(1);
  return panel;
}
