// Work handed to the interface thread from the rows' threads: it runs there, each thread's
// in the order posted, and what it carries crosses under a lock the thread checks can see
// (this test runs under ThreadSanitizer with only Qt's own frames excused).
#include <gtest/gtest.h>

#include <QThread>

#include <thread>
#include <vector>

#include "app/ui/ui_post.h"
#include "ui/ui_test_support.h"

namespace {

TEST(UiPost, WorkFromOtherThreadsRunsOnTheInterfaceThreadInTheOrderEachPostedIt) {
  UiTestApp();
  UiPost post;
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::vector<int>> seen(kThreads);  // interface thread only
  bool elsewhere = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kEach; ++n) {
        auto carried = std::make_unique<int>(n);  // made here, read and freed there
        post.Post([&, t, carried = std::shared_ptr<int>(std::move(carried))] {
          elsewhere |= QThread::currentThread() != post.thread();
          seen[t].push_back(*carried);
        });
      }
    });
  }
  // Taken while the threads still post: joining them first would order everything for the
  // thread checks whatever the hand-over does.
  const bool allRan = RunEventsUntil([&] {
    for (const auto& s : seen) if (static_cast<int>(s.size()) < kEach) return false;
    return true;
  });
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(allRan);
  EXPECT_FALSE(elsewhere);
  for (const auto& s : seen) {
    for (int n = 0; n < kEach; ++n) ASSERT_EQ(s[n], n);
  }
}

}  // namespace
