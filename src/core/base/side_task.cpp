/*
 * Runs one task at a time on a worker thread. task_ is guarded by the mutex and signalled both
 * ways on changed_: Start sets it, and Run clears it once the task has finished.
 */
#include "core/base/side_task.h"

#include "core/base/tool_thread.h"

SideTask::SideTask() : thread_(StartToolThread([this] { Run(); })) {}

SideTask::~SideTask() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !task_; });
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SideTask::Start(std::function<void()> task) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !task_; });
    task_ = std::move(task);
  }
  changed_.notify_all();
}

void SideTask::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !task_; });
}

void SideTask::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || task_; });
    // Reached only when ending_ is set and no task is held, so a task already handed over always
    // runs before the thread ends.
    if (!task_) return;
    lock.unlock();
    task_();
    lock.lock();
    task_ = nullptr;
    changed_.notify_all();
  }
}
