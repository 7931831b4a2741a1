#include "core/base/side_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

// Each task starts only once the one before it has ended, and Wait returns only when the
// task in hand has ended: the caller may then touch what the task used.
TEST(SideTask, RunsOneTaskAtATimeInOrderAndWaitMeansDone) {
  SideTask side;
  std::vector<int> order;
  std::atomic<int> running{0};
  bool overlapped = false;
  for (int i = 0; i < 200; ++i) {
    side.Start([&, i] {
      overlapped = overlapped || running.fetch_add(1) != 0;
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  side.Wait();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

// A task handed over just before the end still runs.
TEST(SideTask, TheLastTaskRunsBeforeTheThreadEnds) {
  bool ran = false;
  {
    SideTask side;
    side.Start([&] { ran = true; });
  }
  EXPECT_TRUE(ran);
}
