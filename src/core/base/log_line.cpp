/*
 * Builds one log line in a fixed byte buffer: the prefix goes first, the printf message fills the
 * room left, and the UTF-8 result is converted to UTF-16 and cut to kMaxLogLineUnits.
 */
#include "core/base/log_line.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

#include "core/base/utf16.h"

namespace {
// Room for kMaxLogLineUnits code units of any UTF-8 text (at most three bytes a unit).
constexpr size_t kLineBytes = 3 * kMaxLogLineUnits + 8;

int FormatPrefix(char* out, size_t size, LogPrefixStyle style, const LogLineOrigin& origin,
                 int level) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(origin.time);
  const auto sinceEpoch = origin.time.time_since_epoch();
  // The millisecond part is the remainder of the time since the epoch in milliseconds, e.g.
  // 1700000000123 ms gives 123.
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
  std::tm t{};
  localtime_r(&seconds, &t);
  if (style == LogPrefixStyle::kThreadFirst) {
    return std::snprintf(out, size, "[%04d][%02d-%02d %02d:%02d:%02d.%03d]<%d> ", origin.threadId,
                         t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms, level);
  }
  return std::snprintf(out, size, "[%02d-%02d %02d:%02d:%02d.%03d][%04d]<%d> ", t.tm_mon + 1,
                       t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms, origin.threadId, level);
}
}  // namespace

int CurrentThreadId() { return static_cast<int>(gettid()); }

std::u16string FormatLogLine(LogPrefixStyle style, const LogLineOrigin& origin, int level,
                             const char* format, va_list args) {
  char line[kLineBytes];
  int used = FormatPrefix(line, sizeof line, style, origin, level);
  // snprintf returns the length it would have written, so a prefix longer than the buffer is
  // clamped to the last byte, which leaves room only for the terminator and no message.
  if (used < 0) used = 0;
  if (static_cast<size_t>(used) >= sizeof line) used = sizeof line - 1;
  // A message that cannot be formatted leaves the prefix alone.
  if (std::vsnprintf(line + used, sizeof line - used, format, args) < 0) line[used] = '\0';
  return Utf8ToUtf16(line, kMaxLogLineUnits);
}
