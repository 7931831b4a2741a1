#pragma once
// The run log. PROVISIONAL interface: the full two-half buffered logger replaces the
// body of logger.cpp; callers use only Log, LogError and LogInfo.
#include <cstdarg>
#include <string>

enum LogLevel : int {
  LOG_LEVEL_ERROR = 0,
  LOG_LEVEL_BANNER = 2,
  LOG_LEVEL_INFO = 3,
  LOG_LEVEL_DETECT = 4,
};

class Logger {
 public:
  Logger();
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  int Start();
  int Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Stop();
};

extern Logger GlobalLogger;

void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
