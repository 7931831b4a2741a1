#pragma once
// The run log. Callers append formatted lines to one of two in-memory halves; a flush
// thread writes a full half to the log file while callers fill the other one, and an
// auto-flush thread hands the current half over once a period, so a caller never waits
// for the disk. The log file is UTF-16LE with a byte-order mark; a small history file
// beside it records each start and stop and every failed write of the log file.
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/base/auto_reset_event.h"
#include "core/base/log_file.h"
#include "core/base/log_line.h"

enum LogLevel : int {
  LOG_LEVEL_ERROR = 0,
  LOG_LEVEL_BANNER = 2,
  LOG_LEVEL_INFO = 3,
  LOG_LEVEL_DETECT = 4,
};

enum LoggerState : int32_t {
  LOGGER_NOT_STARTED = 0,
  LOGGER_RUNNING = 1,
  LOGGER_STOPPING = 3,
  LOGGER_STOPPED = 4,
};

class Logger {
 public:
  using Clock = std::chrono::system_clock::time_point (*)();

  Logger();
  // Writes what is still buffered and ends the logger's threads.
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Set before Start.
  void SetLogPath(std::string path) { mLogPath = std::move(path); }
  void SetHistoryPath(std::string path);
  // The wall clock of the line prefixes and the start banner (tests fix it).
  void SetClock(Clock clock) { mClock = clock; }
  LoggerState State() const { return static_cast<LoggerState>(mState.load()); }
  // Start-up sets a stopped logger back to "not started" before it starts it again, so
  // that one process can run more than one log (a restart, a test). No effect while the
  // logger runs.
  void ResetState();

  // Empties or creates the log file, writes its byte-order mark and the start banner and
  // starts the auto-flush thread. 0 when the logger runs (also when it already ran),
  // 1 when the log file cannot be opened (errno tells why: LogFileOpenError) or its
  // byte-order mark cannot be written.
  int Start();
  // Appends one line "[tid][MM-DD hh:mm:ss.mmm]<level> message"; no line end is added.
  // A line holds at most kMaxLogLineUnits UTF-16 code units. Lines logged before Start
  // reach the file after its byte-order mark; lines logged after Stop are dropped.
  int Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The same with the start banner's prefix "[MM-DD hh:mm:ss.mmm][tid]<level> ".
  int LogW(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Appends one line straight to the history file (no byte-order mark). A history file
  // that is not a regular file is never written; the error stream says so once.
  void WriteHistory(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Records the stop in the history file, writes every buffered line, waits for the
  // logger's threads and closes the log file.
  void Stop();

 private:
  static constexpr int32_t kHalfUnits = 4096;

  void Append(LogPrefixStyle style, int level, const char* format, va_list args)
      __attribute__((format(printf, 4, 0)));
  LogLineOrigin Origin() const;
  bool OpenLogFile();
  void WriteBanner();
  void MakeRoom();
  bool HandOver();
  void WaitForFlush();
  void WriteCurrentHalfHere();
  void WriteHalf(int32_t half, int32_t count);
  void FlushThreadProc();
  void AutoFlushThreadProc();
  void Shutdown();

  std::thread mAutoFlushThread;
  std::thread mFlushThread;                 // guarded by mBufferLock and mSwapLock
  LogFile mFile;                            // guarded by mFlushLock
  std::string mLogPath = "C:/LOG.txt";
  std::string mHistoryPath;
  char16_t mBuffer[2][kHalfUnits] = {};
  int32_t mCurrentHalf = 0;                 // guarded by mBufferLock
  int32_t mUsed = 0;                        // guarded by mBufferLock
  int32_t mFlushHalf = 0;                   // set under mSwapLock before the flush thread starts
  int32_t mFlushCount = 0;
  std::mutex mBufferLock;                   // A: the current half and its counters
  std::mutex mLineLock;                     // B: one whole line; taken before A
  std::mutex mSwapLock;                     // C: a hand-over; taken after A
  std::mutex mFlushLock;                    // D: the log file, held while a half is written
  std::atomic<int32_t> mState{LOGGER_NOT_STARTED};
  std::atomic<int32_t> mFlushBusy{0};      // 1 from a hand-over until its flush has written
  std::atomic<bool> mHistoryRefused{false};  // the error stream has named the history file
  AutoResetEvent mStopEvent;
  Clock mClock = nullptr;
};

extern Logger GlobalLogger;

// Format the message, then log it verbatim through GlobalLogger at level 0 / level 3.
// Logs an error line (as Log at level 0) and returns false, for a check that ends the
// operation: `if (bad) return LogErrorAndFail("[%s] Error, ...\n", op);`.
bool LogErrorAndFail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
