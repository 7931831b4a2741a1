#pragma once
// A thread's own message queue: posting never blocks, the owning thread takes messages in
// the order posted and ends its loop at WM_QUIT.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

struct ThreadMessage {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  std::shared_ptr<void> payload;  // a record handed to the receiver; freed with the message
};

class MessageQueue {
 public:
  // Appends a message; never waits. False (the message is dropped) once the queue has
  // handed out WM_QUIT.
  bool Post(ThreadMessage message);
  bool Post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
  // Waits for the next message. False when it is WM_QUIT: the queue is then closed and
  // what is still queued is dropped.
  bool Get(ThreadMessage& out);

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<ThreadMessage> messages_;
  bool closed_ = false;
};

using MessageHandler = std::function<void(const ThreadMessage&)>;

// A thread's loop: takes messages until WM_QUIT, hands those from `first` to `last` to
// `handle` and drops the others.
void RunMessageLoop(MessageQueue& queue, uint32_t first, uint32_t last, const MessageHandler& handle);
