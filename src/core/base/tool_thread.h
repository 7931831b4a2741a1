#pragma once
// Every thread the tool starts runs its body between the process's thread hooks: set-up
// that each thread needs for itself, such as the crash handler's alternate signal stack
// (a stack overflow can only be reported from a stack of its own, and each thread needs
// its own). Until hooks are set, threads run their body alone. The cipher library is set
// up before each thread starts, so that its clean-up at exit never comes before the
// thread's end (it would leave the thread's state of the library behind).
#include <functional>
#include <thread>

struct ToolThreadHooks {
  void (*begin)() = nullptr;  // on the new thread, before its body
  void (*end)() = nullptr;    // on the thread, after its body
};

// Any thread; threads started later use them.
void SetToolThreadHooks(ToolThreadHooks hooks);

// Starts a thread that runs `body` between the hooks. Throws as std::thread does. An
// exception that leaves `body` is logged and ends this thread alone.
std::thread StartToolThread(std::function<void()> body);
