// The window on a real X server (Xvfb) mid-flash, photographed from the screen: the dark
// background, the red product name and red bars as a person sees them. The test runs
// itself again under xvfb-run; that run shows the window and saves the screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/external_tool.h"
#include "support/temp_dir.h"
#include "app/ui/device_list_delegate.h"
#include "ui/pixel_count.h"
#include "ui/window_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kShotVariable = "FT_SCREENSHOT_OUT";
constexpr QSize kWindowSize(800, 520);

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (fs::exists(fs::path(dirs.substr(start, end - start)) / program)) return true;
    start = end + 1;
  }
  return false;
}

class WindowScreenshot : public WindowFixture {
 protected:
  void ShowAndPhotograph(const char* out);
};

// The run under Xvfb: eight rows, three phones that finish, two that flash slowly, one
// whose programming fails, and two sockets whose phones are away (neutral); the screen is
// saved once the slow bars are a quarter on and the second row is selected by a click.
void WindowScreenshot::ShowAndPhotograph(const char* out) {
  const auto slow = [](FirehoseSimConfig& firehose, QcomPhoneSimConfig&) { firehose.faults.delayMs = 40; };
  const auto failing = [](FirehoseSimConfig& firehose, QcomPhoneSimConfig&) { firehose.faults.wrongDigest = true; };
  for (int n : {6, 7}) tree.AddUsbTty({.location = "1-" + std::to_string(n + 1)}, "ttyUSB" + std::to_string(n));
  const DeviceDetector detector(tree.Paths());
  for (const DeviceRecord& rec : detector.EnumPresentDevices()) detector.RememberDevice(rec);
  for (int n : {6, 7}) tree.Unplug("ttyUSB" + std::to_string(n));
  for (int n = 0; n < 3; ++n) Plug(n);
  Plug(3, slow);
  Plug(4, slow);
  Plug(5, failing);
  OpenWindow();
  window->move(0, 0);
  window->resize(kWindowSize);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 5000));
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB5", COLUMN_STATUS, "Connected"); }));
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] {
    for (int n = 0; n < 3; ++n)
      if (!RowShows("ttyUSB" + std::to_string(n), COLUMN_INFORMATION, "Task Complete")) return false;
    const int failed = RowOf("ttyUSB5");
    if (List().index(failed, COLUMN_INFORMATION).data(Qt::BackgroundRole).value<QColor>() != QColor(0xFF, 0xC0, 0xCB))
      return false;
    for (int n : {3, 4}) {
      const QModelIndex cell = List().index(RowOf("ttyUSB" + std::to_string(n)), COLUMN_PROGRESS);
      const int range = cell.data(DeviceListModel::ProgressRangeRole).toInt();
      if (range == 0 || cell.data(DeviceListModel::ProgressPositionRole).toInt() * 4 < range) return false;
    }
    return true;
  }));
  const QRect second = window->DeviceList()->visualRect(List().index(1, COLUMN_TIME));
  QTest::mouseClick(window->DeviceList()->viewport(), Qt::LeftButton, {}, second.center());
  QTest::qWait(100);  // only lets the screen paint the new selection: the screen grab reads what was painted
  // The screen where the window lies (no window manager: no frame, top left).
  ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, kWindowSize.width(), kWindowSize.height()).save(out));
}

TEST_F(WindowScreenshot, UnderXvfbTheWindowIsDarkWithRedNameAndBarsAndEveryRowReadable) {
  if (const char* out = std::getenv(kShotVariable)) return ShowAndPhotograph(out);
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";

  TempDir shots;
  const fs::path shot = shots.Path() / "window.png";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const int status = RunExternalTool({"env", std::string(kShotVariable) + "=" + shot.string(), "QT_QPA_PLATFORM=xcb",
                                     // the X platform's own libraries keep buffers to the end
                                     "ASAN_OPTIONS=detect_leaks=0",
                                  "timeout", "60", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", self,
                                  "--gtest_filter=WindowScreenshot.UnderXvfbTheWindowIsDarkWithRedNameAndBarsAndEveryRowReadable"});
  ASSERT_EQ(status, 0) << "the run under Xvfb failed; run it by hand with " << kShotVariable << " set";
  const QImage windowArea(QString::fromStdString(shot.string()));
  ASSERT_EQ(windowArea.size(), kWindowSize);
  EXPECT_EQ(windowArea.pixelColor(kWindowSize.width() - 4, kWindowSize.height() - 4), QColor(25, 25, 25));
  EXPECT_GT(CountPixels(windowArea, QColor(25, 25, 25)), kWindowSize.width() * kWindowSize.height() / 10);
  EXPECT_GT(CountPixels(windowArea.copy(0, 0, kWindowSize.width(), 60), QColor(255, 0, 0)), 30) << "the product name";
  EXPECT_GT(CountPixels(windowArea.copy(0, 60, kWindowSize.width(), 200), QColor(255, 0, 0)), 200) << "the bars";
  EXPECT_GT(CountPixels(windowArea, QColor(0x98, 0xFB, 0x98)), 1000) << "the finished rows";
  EXPECT_GT(CountPixels(windowArea, QColor(0xFF, 0xC0, 0xCB)), 300) << "the failed row";
  EXPECT_GT(CountPixels(windowArea, Qt::white), 3000) << "the neutral rows";
  EXPECT_GT(CountPixels(windowArea, kSelectionFrameColour), 2 * 500) << "the selected row's frame";
  // Keep a copy of the screen where a person can look at it.
  if (const char* keep = std::getenv("FT_SCREENSHOT_KEEP")) windowArea.save(keep);
}

}  // namespace
