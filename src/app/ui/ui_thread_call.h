#pragma once
// Runs a piece of work on the user-interface thread for a caller on another thread and
// lets the caller wait for it. Once closed (the window is going away), nothing more runs
// and every waiting caller returns at once, so that joining a worker can never wait on
// the interface thread.
#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/ui/ui_post.h"

class UiThreadCall {
 public:
  // `context` lives on the interface thread and outlives every call.
  explicit UiThreadCall(QObject* context) : post_(new UiPost(context)) {}

  // One pending answer: the work on the interface thread settles it, Close settles every
  // one still open.
  struct Pending {
    std::mutex lock;
    std::condition_variable settled;
    bool done = false;
    bool closed = false;
  };
  using Work = std::function<void(std::shared_ptr<Pending>)>;

  // Runs `work` on the interface thread and waits until it (or whatever it hands the
  // pending answer to) calls Settle. False, without waiting, once closed. Called on the
  // interface thread itself, it runs the work and does not wait.
  bool CallAndWait(Work work);
  // Runs `work` there and waits for it to return.
  bool Call(std::function<void()> work);
  static void Settle(const std::shared_ptr<Pending>& pending);

  // From now on no call runs; callers still waiting return false.
  void Close();
  bool Closed();

 private:
  UiPost* post_;  // owned by the context
  std::mutex lock_;
  bool closed_ = false;
  std::vector<std::weak_ptr<Pending>> open_;
};
