// The tool's real window for people without a phone: a temporary firmware folder with a
// package made with the test bundle, and N simulated Qualcomm phones on a fake device tree
// that a small panel plugs, unplugs and gives faults. A development tool built with the
// tests; it refuses to run with any product bundle but the test one.
//
// zvflashtool_demo [PHONES] [--screenshot FILE]: with --screenshot it plugs every phone,
// starts a flash, saves a picture of the window halfway and ends.
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/log_setup.h"
#include "app/ui/main_window.h"
#include "app/ui/dark_look.h"
#include "app/ui/window_dialogs.h"
#include "core/base/logger.h"
#include "core/base/timing.h"
#include "platform/device_event_source.h"
#include "support/fake_sysfs.h"
#include "support/qcom_session_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultPhones = 4;
constexpr int kMostPhones = 16;

// One simulated phone and its row of the panel: plugged or not, and the faults it has the
// next time it is plugged in.
class DemoPhone {
 public:
  DemoPhone(int index, const fs::path& storage, FakeSysfs& tree) : index_(index), storage_(storage), tree_(tree) {}

  bool Plugged() const { return phone_ != nullptr; }
  void Plug() {
    if (phone_) return;
    const bool slow = slow_->isChecked();
    const bool nak = nak_->isChecked();
    const bool hangUp = hangUp_->isChecked();
    phone_ = std::make_unique<SimulatedQcomPhone>(
        storage_, "phone" + std::to_string(index_), Tty(), [&](FirehoseSimConfig& firehose, QcomPhoneSimConfig&) {
          if (slow) firehose.faults.delayMs = 40;
          if (nak) firehose.faults.nakOnCommand = 12;
          if (hangUp) firehose.faults.hangUpAtByte = 200000;
        });
    tree_.AddUsbTty({.location = "1-" + std::to_string(index_ + 1)}, Tty(), phone_->Device().devicePath);
    button_->setText(QStringLiteral("Unplug"));
  }
  void Unplug() {
    if (!phone_) return;
    tree_.Unplug(Tty());
    phone_.reset();
    button_->setText(QStringLiteral("Plug in"));
  }

  void AddTo(QGridLayout* grid, QWidget* parent) {
    button_ = new QPushButton(QStringLiteral("Plug in"), parent);
    slow_ = new QCheckBox(QStringLiteral("slow link"), parent);
    slow_->setChecked(true);
    nak_ = new QCheckBox(QStringLiteral("refuses a command"), parent);
    hangUp_ = new QCheckBox(QStringLiteral("hangs up"), parent);
    for (QCheckBox* box : {slow_, nak_, hangUp_}) ShowCheckBoxFrame(*box);
    grid->addWidget(new QLabel(QString::fromStdString(Tty()), parent), index_, 0);
    grid->addWidget(button_, index_, 1);
    grid->addWidget(slow_, index_, 2);
    grid->addWidget(nak_, index_, 3);
    grid->addWidget(hangUp_, index_, 4);
    QObject::connect(button_, &QPushButton::clicked, [this] { Plugged() ? Unplug() : Plug(); });
  }

 private:
  std::string Tty() const { return "ttyUSB" + std::to_string(index_); }

  const int index_;
  const fs::path storage_;
  FakeSysfs& tree_;
  std::unique_ptr<SimulatedQcomPhone> phone_;
  QPushButton* button_ = nullptr;
  QCheckBox* slow_ = nullptr;
  QCheckBox* nak_ = nullptr;
  QCheckBox* hangUp_ = nullptr;
};

QWidget* MakePanel(std::vector<std::unique_ptr<DemoPhone>>& phones, QWidget* parent) {
  auto* panel = new QWidget(parent);
  auto* grid = new QGridLayout(panel);
  for (auto& phone : phones) phone->AddTo(grid, panel);
  grid->setRowStretch(static_cast<int>(phones.size()), 1);
  return panel;
}

// Saves the window once a row is about halfway through its flash, then ends the program.
void ScreenshotHalfway(MainWindow& window, const QString& file) {
  auto* poll = new QTimer(&window);
  QObject::connect(poll, &QTimer::timeout, &window, [&window, file, poll] {
    const QAbstractItemModel& list = *window.ListModel();
    for (int row = 0; row < list.rowCount(); ++row) {
      const int range = list.index(row, COLUMN_PROGRESS).data(DeviceListModel::ProgressRangeRole).toInt();
      const int position = list.index(row, COLUMN_PROGRESS).data(DeviceListModel::ProgressPositionRole).toInt();
      if (range > 0 && position * 2 >= range) {
        poll->stop();
        window.grab().save(file);
        window.close();
        return;
      }
    }
  });
  poll->start(20);
  QTimer::singleShot(500, &window, [&window] { window.StartButton()->click(); });
}

}  // namespace

int main(int argc, char** argv) {
#if !FT_DEMO_TEST_BUNDLE
  std::fprintf(stderr, "The demo runs only with the repository's test bundle.\n");
  return 1;
#endif
  int count = kDefaultPhones;
  QString screenshot;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) screenshot = QString::fromLocal8Bit(argv[++i]);
    else count = std::clamp(std::atoi(argv[i]), 1, kMostPhones);
  }
  QApplication app(argc, argv);
  QcomSessionEnvironment environment;  // the simulators' waits, the firmware folder's parent
  GlobalTiming().devicePollMs = 100;
  const fs::path folder = environment.dir.Path() / "47113_demo";
  fs::create_directories(folder);
  StandardFirmware().WritePackage(folder);
  fs::current_path(folder);
  GlobalConfig.mWorkDir = folder.string() + "/";
  GlobalConfig.mProjectId = 0;
  GlobalConfig.mImageType = IMAGE_TYPE_NONE;
  GlobalConfig.mRawProgramConfig = RawProgramConfig();
  GlobalConfig.mRawProgramConfig.ImageDirectory = &GlobalConfig.mWorkDir;
  if (!InitLogger(GlobalConfig, GlobalLogger, LogStartNow(false), [](const std::string& t) {
        std::fprintf(stderr, "%s\n", t.c_str());
      })) {
    std::fprintf(stderr, "%s\n", kInitLoggerFailText);
    return 1;
  }

  FakeSysfs tree;
  std::vector<std::unique_ptr<DemoPhone>> phones;
  for (int i = 0; i < count; ++i) phones.push_back(std::make_unique<DemoPhone>(i, environment.dir.Path(), tree));
  WindowDialogs dialogs(GlobalConfig);
  int status = 1;
  {
    MainWindowServices services = dialogs.Services();
    services.paths = tree.Paths();
    services.makeEventSource = CreateDeviceEventSource;
    MainWindow window(std::move(services));
    dialogs.Serve(&window);
    auto* dock = new QDockWidget(QStringLiteral("Simulated phones"), &window);
    dock->setWidget(MakePanel(phones, dock));
    window.addDockWidget(Qt::BottomDockWidgetArea, dock);
    if (!screenshot.isEmpty())
      for (auto& phone : phones) phone->Plug();
    if (window.Initialize()) {
      window.show();
      if (!screenshot.isEmpty()) ScreenshotHalfway(window, screenshot);
      app.exec();
      status = 0;
    }
    window.Shutdown();
  }
  GlobalLogger.Stop();
  fs::current_path(environment.dir.Path().parent_path());
  return status;
}
