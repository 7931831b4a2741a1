/*
 * Checks that a message queue hands posted messages (id, wParam, lParam and an owned payload) to a
 * filtered message loop in posting order. A quit message ends the loop and drops whatever was
 * queued behind it, and any later post returns false. A second test posts from eight threads at
 * once into a MessageThread, which runs the loop on its own thread. It checks that every message
 * arrives and that each poster's messages keep their order.
 */
#include "app/message_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/app_messages.h"
#include "app/message_thread.h"

namespace {

TEST(MessageQueue, MessagesArriveInOrderUntilQuitAndLaterPostsAreRefused) {
  MessageQueue queue;
  auto record = std::make_shared<int>(7);
  std::weak_ptr<int> watch = record;
  EXPECT_TRUE(queue.Post(WM_START_ALL, 1));
  // Moving the record into the message gives the queue the only strong reference, so the weak
  // watch can expire only once the delivered message is released.
  EXPECT_TRUE(queue.Post(ThreadMessage{WM_RUN_TASK, 2, 3, std::move(record)}));
  EXPECT_TRUE(queue.Post(WM_QUIT));
  EXPECT_TRUE(queue.Post(WM_STOP_ALL));  // behind the quit: dropped with it

  std::vector<uint32_t> seen;
  // The filter range is WM_RUN_TASK to WM_RUN_TASK, so WM_START_ALL is taken off the queue without
  // reaching the handler, and the handler runs just once.
  RunMessageLoop(queue, WM_RUN_TASK, WM_RUN_TASK, [&](const ThreadMessage& m) {
    seen.push_back(m.message);
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_EQ(m.lParam, 3);
    EXPECT_EQ(*std::static_pointer_cast<int>(m.payload), 7);
  });
  EXPECT_EQ(seen, std::vector<uint32_t>{WM_RUN_TASK});  // the start message was outside the filter
  EXPECT_TRUE(watch.expired());                         // the receiver freed the record
  EXPECT_FALSE(queue.Post(WM_RUN_TASK));
}

TEST(MessageQueue, PostersOnManyThreadsNeverWaitAndLoseNothing) {
  constexpr int kPosters = 8;
  constexpr int kEach = 2000;
  std::vector<int> next(kPosters, 0);
  bool inOrder = true;
  {
    MessageThread thread;
    thread.Start(WM_RUN_TASK, WM_RUN_TASK, [&](const ThreadMessage& m) {
      // Poster p sends lParam 0 to kEach-1 in that order, so next[p] holds the value expected next
      // from it; one gap or swap clears inOrder for the rest of the run.
      inOrder = inOrder && static_cast<int>(m.lParam) == next[m.wParam];
      ++next[m.wParam];
    });
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
      posters.emplace_back([&thread, p] {
        for (int i = 0; i < kEach; ++i) thread.Post(WM_RUN_TASK, p, i);
      });
    }
    for (auto& poster : posters) poster.join();
  }  // quits after what was posted before, and joins
  EXPECT_TRUE(inOrder);
  // Each counter reaching kEach, 2000 for each of the 8 posters, shows that none of the 16000
  // posts was lost.
  EXPECT_EQ(next, std::vector<int>(kPosters, kEach));
}

}  // namespace
