#pragma once
// One task at a time on a thread of its own, beside the caller: the caller hands over work
// that may run while it goes on (hashing a piece while the port writes it) and waits for
// it before touching what the task uses.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class SideTask {
 public:
  SideTask();
  ~SideTask();  // waits for the task in hand, then ends the thread
  SideTask(const SideTask&) = delete;
  SideTask& operator=(const SideTask&) = delete;

  // Waits for the previous task, then starts `task`.
  void Start(std::function<void()> task);
  // Returns once no task is in hand.
  void Wait();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;
  bool ending_ = false;
  std::thread thread_;
};
