// The Qualcomm engine behind the device manager and its workers, against simulated phones:
// a Start runs the session on each row's phone and a Check Status shows each row's own
// device information.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app/device_manager.h"
#include "app/qcom_device_engine.h"
#include "core/base/console.h"
#include "support/qcom_session_fixture.h"
#include "support/recording_ui.h"

namespace {

TEST(QcomDeviceEngine, CheckStatusOnTwoRowsShowsEachPhonesOwnRecord) {
  ScopedConsoleCapture console;
  QcomSessionEnvironment env;
  GlobalTiming().stopPollMs = 1;
  const auto phones = CheckStatusPhones(env, {StatusRecord(0, 0x00), StatusRecord(0, 0x20)});

  RowModel list;
  InformationLog information{list};
  RecordingPrompter prompter;
  RecordingWindow window;
  FakeTaskSession session(TASK_TYPE_CHECK_STATUS);
  {
    DeviceManager manager(DeviceManagerServices{list, session, prompter, window, MakeQcomDeviceEngine});
    for (int i = 0; i < 2; ++i) {
      DeviceRecord device = phones[i]->Device();
      device.portNumber = i;
      device.locationInformation = "1-" + std::to_string(i + 1);
      manager.AddDevice(device);
    }
    ASSERT_TRUE(manager.Start());
    ASSERT_TRUE(window.WaitForTasksEnded(2));
    ASSERT_TRUE(manager.Stop());
    ASSERT_TRUE(window.WaitForStopsFinished(1));
  }
  for (int32_t row = 0; row < 2; ++row) {
    const std::vector<std::string> texts = information.Texts(row);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Task Complete"), texts.end()) << row;
  }
  std::vector<std::string> titles = prompter.StatusTitles();
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"ttyUSB0", "ttyUSB1"}));
  std::vector<int> codes = prompter.RegionCodes();
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes.size(), 2u);
  EXPECT_NE(codes.front(), codes.back());  // each row shows its own phone's record
}

}  // namespace
