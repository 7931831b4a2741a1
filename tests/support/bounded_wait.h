#pragma once
// The lock-and-condition steps the test doubles share with the tests that wait on them: a
// change made under the lock wakes every waiter, and a test's wait is bounded so that a
// fault fails the test instead of hanging it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

inline constexpr auto kTestPatience = std::chrono::seconds(20);

// Runs `change` under `lock`, then wakes everyone waiting on `changed`.
template <typename Change>
void ChangeAndNotify(std::mutex& lock, std::condition_variable& changed, Change change) {
  {
    std::lock_guard<std::mutex> guard(lock);
    change();
  }
  changed.notify_all();
}

// Waits until `done` holds (checked under `lock`); false once kTestPatience has passed.
template <typename Done>
bool WaitBounded(std::mutex& lock, std::condition_variable& changed, Done done) {
  std::unique_lock<std::mutex> guard(lock);
  return changed.wait_for(guard, kTestPatience, done);
}

// Polls `done` every millisecond until it holds; false once `patience` has passed. For
// what no notice announces.
template <typename Done>
bool WaitUntil(Done done, std::chrono::steady_clock::duration patience = kTestPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs `body` on a thread of its own and waits for it at most kTestPatience. A body that
// never ends (a deadlock, a stop that never comes) leaves the process in a state no test
// can clean up, so the program ends at once with `what` on stderr instead of hanging.
void RunBoundedOrAbort(const char* what, std::function<void()> body);
// The same for a body that must run on the calling thread (a window, on the interface
// thread): a watchdog thread ends the program if the body has not returned in time.
void RunHereBoundedOrAbort(const char* what, const std::function<void()>& body);
