#pragma once
// One line of the run log or the history file: a prefix with the thread id, the local
// time and the level, then the printf-formatted message, as UTF-16.
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <string>

// A line, prefix included, holds at most this many UTF-16 code units.
inline constexpr size_t kMaxLogLineUnits = 1023;

enum class LogPrefixStyle {
  kThreadFirst,  // "[tid][MM-DD hh:mm:ss.mmm]<level> ": ordinary lines and the history file
  kTimeFirst,    // "[MM-DD hh:mm:ss.mmm][tid]<level> ": the start banner
};

struct LogLineOrigin {
  std::chrono::system_clock::time_point time;
  int threadId = 0;
};

// The calling thread's system-wide id.
int CurrentThreadId();

// The prefix and the message; a longer line is cut to kMaxLogLineUnits on a character
// boundary. No line end is added.
std::u16string FormatLogLine(LogPrefixStyle style, const LogLineOrigin& origin, int level,
                             const char* format, va_list args) __attribute__((format(printf, 4, 0)));
