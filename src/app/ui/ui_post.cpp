#include "app/ui/ui_post.h"

#include <utility>

void UiPost::Post(std::function<void()> work) {
  bool post = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back(std::move(work));
    post = !std::exchange(drainPosted_, true);
  }
  if (post) QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

// Runs what was posted until now; work posted meanwhile arranges a pass of its own.
void UiPost::Drain() {
  std::deque<std::function<void()>> taken;
  {
    std::lock_guard<std::mutex> guard(lock_);
    taken.swap(queue_);
    drainPosted_ = false;
  }
  for (auto& work : taken) work();
}
