/*
 * Each call registers a shared Pending in open_, hands its work to the interface thread through
 * UiPost, and blocks on that Pending until Settle marks it done or Close marks it closed. Close
 * sets closed_ and wakes every Pending still alive. Call wraps plain work so that it settles
 * itself when it returns.
 */
#include "app/ui/ui_thread_call.h"

#include <QThread>

#include <algorithm>

bool UiThreadCall::CallAndWait(Work work) {
  auto pending = std::make_shared<Pending>();
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return false;
    // Nothing else removes finished entries, so expired ones are dropped here to keep open_ from
    // growing with every call.
    std::erase_if(open_, [](const std::weak_ptr<Pending>& p) { return p.expired(); });
    open_.push_back(pending);
  }
  if (QThread::currentThread() == post_->thread()) {
    // The interface thread must never wait for itself.
    work(pending);
    std::lock_guard<std::mutex> guard(pending->lock);
    return pending->done;
  } else {
    post_->Post([this, pending, work = std::move(work)] {
      // Checked again on the interface thread: work posted before Close but drained after it is
      // skipped, because Close has already released its caller.
      if (!Closed()) work(pending);
    });
  }
  std::unique_lock<std::mutex> guard(pending->lock);
  pending->settled.wait(guard, [&] { return pending->done || pending->closed; });
  // A call that was settled and then closed still reports false.
  return pending->done && !pending->closed;
}

bool UiThreadCall::Call(std::function<void()> work) {
  return CallAndWait([work = std::move(work)](std::shared_ptr<Pending> pending) {
    work();
    Settle(pending);
  });
}

void UiThreadCall::Settle(const std::shared_ptr<Pending>& pending) {
  {
    std::lock_guard<std::mutex> guard(pending->lock);
    pending->done = true;
  }
  pending->settled.notify_all();
}

void UiThreadCall::Close() {
  std::vector<std::weak_ptr<Pending>> open;
  {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    open.swap(open_);
  }
  for (const auto& weak : open) {
    if (auto pending = weak.lock()) {
      {
        std::lock_guard<std::mutex> guard(pending->lock);
        pending->closed = true;
      }
      pending->settled.notify_all();
    }
  }
}

bool UiThreadCall::Closed() {
  std::lock_guard<std::mutex> guard(lock_);
  return closed_;
}
