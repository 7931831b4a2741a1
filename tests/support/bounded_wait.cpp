#include "support/bounded_wait.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

void RunBoundedOrAbort(const char* what, std::function<void()> body) {
  struct Done {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
  };
  auto state = std::make_shared<Done>();
  std::thread runner([state, body = std::move(body)] {
    body();
    ChangeAndNotify(state->lock, state->changed, [&] { state->done = true; });
  });
  if (WaitBounded(state->lock, state->changed, [&] { return state->done; })) {
    runner.join();
    return;
  }
  std::fprintf(stderr, "%s did not end within the test's patience\n", what);
  std::fflush(stderr);
  std::_Exit(70);
}
