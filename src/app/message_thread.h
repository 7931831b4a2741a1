#pragma once
// A thread that loops on its own MessageQueue (the device manager's and each worker's).
#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>

#include "app/message_queue.h"

class MessageThread {
 public:
  MessageThread() = default;
  // Asks the thread to quit and waits for it.
  ~MessageThread();
  MessageThread(const MessageThread&) = delete;
  MessageThread& operator=(const MessageThread&) = delete;

  // Starts the loop over the messages from `first` to `last`.
  void Start(uint32_t first, uint32_t last, MessageHandler handle);
  bool Post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) { return queue_.Post(message, wParam, lParam); }
  bool Post(ThreadMessage message) { return queue_.Post(std::move(message)); }
  // Posts WM_QUIT: the thread ends after the messages posted before it.
  void Quit();
  // Waits for the thread to end (after Quit).
  void Join();
  // Any thread: whether the loop has ended, so that Join would not wait.
  bool Ended() const { return ended_; }

 private:
  MessageQueue queue_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};
