/*
 * A Completion shared through a shared_ptr outlives whichever thread finishes last. On time-out
 * the process ends with status 70, without joining the hung thread.
 */
#include "support/bounded_wait.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

struct Completion {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;

  void Finish() {
    ChangeAndNotify(lock, changed, [&] { done = true; });
  }
  bool WaitBounded() { return ::WaitBounded(lock, changed, [&] { return done; }); }
};

[[noreturn]] void AbortBecauseItHangs(const char* what) {
  std::fprintf(stderr, "%s did not end within the test's patience\n", what);
  std::fflush(stderr);
  // _Exit skips destructors and exit handlers, so the still-joinable thread and any static state
  // are left untouched.
  std::_Exit(70);
}

}  // namespace

void RunBoundedOrAbort(const char* what, std::function<void()> body) {
  auto state = std::make_shared<Completion>();
  std::thread runner([state, body = std::move(body)] {
    body();
    state->Finish();
  });
  if (!state->WaitBounded()) AbortBecauseItHangs(what);
  // The join is reached only after the body finished, so it returns at once.
  runner.join();
}

void RunHereBoundedOrAbort(const char* what, const std::function<void()>& body) {
  auto state = std::make_shared<Completion>();
  std::thread watchdog([state, what] {
    if (!state->WaitBounded()) AbortBecauseItHangs(what);
  });
  body();
  state->Finish();
  watchdog.join();
}
