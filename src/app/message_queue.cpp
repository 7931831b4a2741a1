/*
 * A per-thread message queue. Post appends under the lock and wakes one waiting Get. Get blocks
 * until a message arrives or the queue is closed. Handing out WM_QUIT closes the queue for good
 * and drops whatever was still queued.
 */
#include "app/message_queue.h"

#include <utility>

#include "app/app_messages.h"

bool MessageQueue::Post(ThreadMessage message) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return false;
    messages_.push_back(std::move(message));
  }
  // The waiter is woken after the lock is released, so it does not wake only to block on the
  // mutex.
  ready_.notify_one();
  return true;
}

bool MessageQueue::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return Post(ThreadMessage{message, wParam, lParam, nullptr});
}

bool MessageQueue::Get(ThreadMessage& out) {
  std::unique_lock<std::mutex> guard(lock_);
  ready_.wait(guard, [this] { return closed_ || !messages_.empty(); });
  // Once closed, every later Get returns false at once, without waiting.
  if (closed_) return false;
  out = std::move(messages_.front());
  messages_.pop_front();
  if (out.message != WM_QUIT) return true;
  closed_ = true;
  messages_.clear();
  return false;
}

void RunMessageLoop(MessageQueue& queue, uint32_t first, uint32_t last, const MessageHandler& handle) {
  ThreadMessage message;
  while (queue.Get(message)) {
    if (message.message >= first && message.message <= last) handle(message);
    message = ThreadMessage{};  // frees the payload before the next wait
  }
}
