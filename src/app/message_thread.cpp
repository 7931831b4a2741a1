/*
 * Runs RunMessageLoop over the object's own queue on a tool thread. Quit posts WM_QUIT and Join
 * waits for the thread, and the destructor does both in that order.
 */
#include "app/message_thread.h"

#include <utility>

#include "app/app_messages.h"
#include "core/base/tool_thread.h"

MessageThread::~MessageThread() {
  Quit();
  Join();
}

void MessageThread::Start(uint32_t first, uint32_t last, MessageHandler handle) {
  thread_ = StartToolThread([this, first, last, handle = std::move(handle)] {
    // Set however the loop ends.
    struct MarkEnded {
      std::atomic<bool>& ended;
      ~MarkEnded() { ended = true; }
    } mark{ended_};
    RunMessageLoop(queue_, first, last, handle);
  });
}

void MessageThread::Quit() { queue_.Post(WM_QUIT); }

void MessageThread::Join() {
  // Checking joinable lets Join be called twice, or before Start, without error.
  if (thread_.joinable()) thread_.join();
}
