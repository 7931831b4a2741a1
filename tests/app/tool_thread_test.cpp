// Every thread the tool starts runs between the process's thread hooks, where the crash
// handler gives each its own signal stack.
#include "core/base/tool_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "app/app_messages.h"
#include "app/message_thread.h"
#include "core/base/logger.h"
#include "platform/polling_event_source.h"
#include "platform/udev_event_source.h"
#include "support/bounded_wait.h"
#include "support/fake_sysfs.h"
#include "support/recorded_udev_monitor.h"
#include "support/temp_dir.h"

namespace {

// The atomic counters add up hook calls across all threads. The thread_local flag tells whether
// the current thread is between its own begin and end hooks.
std::atomic<int> gBegun{0};
std::atomic<int> gEnded{0};
thread_local bool tInsideHooks = false;

void CountBegin() {
  ++gBegun;
  tInsideHooks = true;
}
void CountEnd() {
  tInsideHooks = false;
  ++gEnded;
}

TEST(ToolThreads, EveryKindOfThreadRunsBetweenTheHooks) {
  // The counting hooks are installed for the whole process and cleared at the end so that later
  // tests run without them.
  SetToolThreadHooks({CountBegin, CountEnd});
  struct Case {
    const char* what;
    std::function<void()> startAndStop;
  } cases[] = {
      {"a message thread (device manager, workers)",
       [] {
         MessageThread thread;
         std::atomic<bool> inside{false};
         // The handler copies the flag of the thread it runs on, which is the message thread
         // rather than the test thread.
         thread.Start(WM_RUN_TASK, WM_RUN_TASK, [&](const ThreadMessage&) { inside = tInsideHooks; });
         thread.Post(WM_RUN_TASK);
         thread.Quit();
         thread.Join();
         EXPECT_TRUE(inside) << "the handler runs inside the hooks";
       }},
      {"the polling event source",
       [] {
         FakeSysfs tree;
         PollingEventSource source(tree.Paths());
         ASSERT_TRUE(source.Start([](const DeviceEvent&) {}));
         source.Stop();
       }},
      {"the udev event source",
       [] {
         RecordedUdevStream stream;
         UdevEventSource source(stream.Factory());
         ASSERT_TRUE(source.Start([](const DeviceEvent&) {}));
         source.Stop();
       }},
      {"the logger's auto-flush and flush threads",
       [] {
         TempDir dir;
         Logger logger;
         logger.SetLogPath((dir.Path() / "log.txt").string());
         logger.SetHistoryPath((dir.Path() / "history.txt").string());
         ASSERT_EQ(logger.Start(), 0);
         // Ten 1000-character lines give the logger's threads data to handle before Stop.
         for (int i = 0; i < 10; ++i) logger.Log(LOG_LEVEL_INFO, "%s\n", std::string(1000, 'x').c_str());
         logger.Stop();
       }},
  };
  for (const auto& c : cases) {
    // Each case must start at least one hooked thread. By the time it returns, every begun thread
    // must have passed its end hook, so gEnded equals gBegun.
    const int begunBefore = gBegun;
    RunBoundedOrAbort(c.what, c.startAndStop);
    EXPECT_GT(gBegun, begunBefore) << c.what;
    EXPECT_EQ(gEnded, gBegun) << c.what;
  }
  SetToolThreadHooks({});
}

}  // namespace
