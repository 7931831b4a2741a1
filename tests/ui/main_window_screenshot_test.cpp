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

// The run under Xvfb: two phones flashing slowly, the screen saved once both bars show.
void WindowScreenshot::ShowAndPhotograph(const char* out) {
  const auto slow = [](FirehoseSimConfig& firehose, QcomPhoneSimConfig&) { firehose.faults.delayMs = 15; };
  Plug(0, slow);
  Plug(1, slow);
  OpenWindow();
  window->move(0, 0);
  window->resize(kWindowSize);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 5000));
  ASSERT_TRUE(RunEventsUntil([&] { return RowShows("ttyUSB1", COLUMN_STATUS, "Connected"); }));
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] {
    for (int row = 0; row < 2; ++row) {
      const QModelIndex cell = List().index(row, COLUMN_PROGRESS);
      const int range = cell.data(DeviceListModel::ProgressRangeRole).toInt();
      if (range == 0 || cell.data(DeviceListModel::ProgressPositionRole).toInt() * 4 < range) return false;
    }
    return true;
  }));
  QTest::qWait(100);  // the list's next refresh
  // The screen where the window lies (no window manager: no frame, top left).
  ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, kWindowSize.width(), kWindowSize.height()).save(out));
}

TEST_F(WindowScreenshot, UnderXvfbTheWindowIsDarkWithRedNameAndBars) {
  if (const char* out = std::getenv(kShotVariable)) return ShowAndPhotograph(out);
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";

  TempDir shots;
  const fs::path shot = shots.Path() / "window.png";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const int status = RunExternalTool({"env", std::string(kShotVariable) + "=" + shot.string(), "QT_QPA_PLATFORM=xcb",
                                     // the X platform's own libraries keep buffers to the end
                                     "ASAN_OPTIONS=detect_leaks=0",
                                  "timeout", "60", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", self,
                                  "--gtest_filter=WindowScreenshot.UnderXvfbTheWindowIsDarkWithRedNameAndBars"});
  ASSERT_EQ(status, 0) << "the run under Xvfb failed; run it by hand with " << kShotVariable << " set";
  const QImage windowArea(QString::fromStdString(shot.string()));
  ASSERT_EQ(windowArea.size(), kWindowSize);
  EXPECT_EQ(windowArea.pixelColor(kWindowSize.width() - 4, kWindowSize.height() - 4), QColor(25, 25, 25));
  EXPECT_GT(CountPixels(windowArea, QColor(25, 25, 25)), kWindowSize.width() * kWindowSize.height() / 10);
  EXPECT_GT(CountPixels(windowArea.copy(0, 0, kWindowSize.width(), 60), QColor(255, 0, 0)), 30) << "the product name";
  EXPECT_GT(CountPixels(windowArea.copy(0, 60, kWindowSize.width(), 200), QColor(255, 0, 0)), 200) << "the bars";
}

}  // namespace
