#include "core/base/logger.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <unistd.h>

#include "core/base/console.h"
#include "core/base/timing.h"
#include "core/base/tool_thread.h"

Logger GlobalLogger;

namespace {
// A logging thread that finds no room tries this often to hand the half over.
constexpr int kHandOverTries = 3;
constexpr char kBannerRule[] = ".........................................................";

std::string UtcMinute(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm t{};
  gmtime_r(&seconds, &t);
  char text[64];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M GMT", &t);
  return text;
}

void LogVerbatim(int level, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
void LogVerbatim(int level, const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return;  // a message that cannot be formatted has nothing to log
  std::string text(static_cast<size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  GlobalLogger.Log(level, "%s", text.c_str());
}
}  // namespace

Logger::Logger() = default;

Logger::~Logger() { Shutdown(); }

int Logger::Start() {
  mStopEvent.Reset();
  if (mState != LOGGER_NOT_STARTED) return 0;
  if (!OpenLogFile()) return 1;
  WriteHistory(LOG_LEVEL_INFO, "Logger Start\n");
  mState = LOGGER_RUNNING;
  WriteBanner();
  try {
    mAutoFlushThread = StartToolThread([this] { AutoFlushThreadProc(); });
  } catch (const std::exception&) {
    // Without the auto-flush, halves still reach the file when full and at Stop.
  }
  return 0;
}

void Logger::ResetState() {
  std::lock_guard lineLock(mLineLock);
  std::lock_guard bufferLock(mBufferLock);
  if (mState == LOGGER_STOPPED) mState = LOGGER_NOT_STARTED;
}

int Logger::Log(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Append(LogPrefixStyle::kThreadFirst, level, format, args);
  va_end(args);
  return 0;
}

int Logger::LogW(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Append(LogPrefixStyle::kTimeFirst, level, format, args);
  va_end(args);
  return 0;
}

void Logger::SetHistoryPath(std::string path) {
  // Lines logged before Start can fill a half and hand it to a flush thread, which reports
  // its failed write to the history file: that thread must be done with the old path.
  std::lock_guard bufferLock(mBufferLock);
  WaitForFlush();
  mHistoryPath = std::move(path);
  mHistoryRefused = false;
}

void Logger::WriteHistory(int level, const char* format, ...) {
  LogFile history;
  if (!history.OpenForAppend(mHistoryPath)) {
    const int error = errno;
    // Said once: a planted FIFO or link would otherwise be named at every entry.
    if ((error == kNotRegularFile || error == ELOOP) && !mHistoryRefused.exchange(true)) {
      ConsoleErr() << "Cannot write the log history: " << LogFileOpenError(mHistoryPath, error) << std::endl;
    }
    return;
  }
  va_list args;
  va_start(args, format);
  const std::u16string line =
      FormatLogLine(LogPrefixStyle::kThreadFirst, Origin(), level, format, args);
  va_end(args);
  history.Write(line.data(), line.size());
}

void Logger::Stop() {
  mState = LOGGER_STOPPING;
  WriteHistory(LOG_LEVEL_ERROR, "Logger Stop\n");
  Shutdown();
}

void Logger::Append(LogPrefixStyle style, int level, const char* format, va_list args) {
  const std::u16string line = FormatLogLine(style, Origin(), level, format, args);
  std::lock_guard lineLock(mLineLock);
  std::lock_guard bufferLock(mBufferLock);
  if (mState == LOGGER_STOPPED) return;  // the log file is closed for good
  const auto units = static_cast<int32_t>(line.size());
  if (mUsed + units >= kHalfUnits) MakeRoom();
  std::copy(line.begin(), line.end(), mBuffer[mCurrentHalf] + mUsed);
  mUsed += units;
}

LogLineOrigin Logger::Origin() const {
  return {mClock ? mClock() : std::chrono::system_clock::now(), CurrentThreadId()};
}

bool Logger::OpenLogFile() {
  static constexpr char16_t kByteOrderMark = 0xFEFF;
  std::lock_guard flushLock(mFlushLock);
  if (!mFile.OpenTruncated(mLogPath)) return false;
  return mFile.Write(&kByteOrderMark, 1) == 0;
}

void Logger::WriteBanner() {
  LogW(LOG_LEVEL_BANNER, "%s\n", kBannerRule);
  LogW(LOG_LEVEL_BANNER, "Main Thread PID:%04d \n", static_cast<int>(getpid()));
  LogW(LOG_LEVEL_BANNER, "Execute: %s                                 \t\t\t \n",
       UtcMinute(Origin().time).c_str());
  LogW(LOG_LEVEL_BANNER, "%s\n\n", kBannerRule);
}

// With mBufferLock held: frees the current half for a line that does not fit in it.
void Logger::MakeRoom() {
  for (int tries = 0; tries < kHandOverTries; ++tries) {
    if (mFlushBusy) {
      SleepMs(GlobalTiming().loggerBusyWaitMs);
      continue;
    }
    if (HandOver()) return;
  }
  // Still no room: the line must not run past the half, so wait for the flush to end.
  WaitForFlush();
  if (!HandOver()) WriteCurrentHalfHere();
}

// With mBufferLock held and no flush running: gives the current half to a new flush
// thread and continues in the other half. False when the thread cannot be started.
bool Logger::HandOver() {
  std::lock_guard swapLock(mSwapLock);
  if (mFlushThread.joinable()) mFlushThread.join();  // it has written; it is only ending
  mFlushCount = mUsed;
  mFlushHalf = mCurrentHalf;
  mFlushBusy = 1;
  try {
    mFlushThread = StartToolThread([this] { FlushThreadProc(); });
  } catch (const std::exception&) {
    mFlushBusy = 0;
    return false;
  }
  mCurrentHalf = 1 - mCurrentHalf;
  mUsed = 0;
  return true;
}

// With mBufferLock held.
void Logger::WaitForFlush() {
  std::lock_guard swapLock(mSwapLock);
  if (mFlushThread.joinable()) mFlushThread.join();
}

// With mBufferLock held and no flush running.
void Logger::WriteCurrentHalfHere() {
  std::lock_guard flushLock(mFlushLock);
  WriteHalf(mCurrentHalf, mUsed);
  mUsed = 0;
}

// With mFlushLock held. A failed write loses the rest of the half; logging goes on.
void Logger::WriteHalf(int32_t half, int32_t count) {
  const int error = mFile.Write(mBuffer[half], static_cast<size_t>(count));
  if (error != 0) WriteHistory(LOG_LEVEL_ERROR, "WriteFile failed. errno = %d\n", error);
}

void Logger::FlushThreadProc() {
  std::lock_guard flushLock(mFlushLock);
  WriteHalf(mFlushHalf, mFlushCount);
  mFlushBusy = 0;
}

void Logger::AutoFlushThreadProc() {
  while (mState != LOGGER_STOPPING && mState != LOGGER_STOPPED) {
    if (mStopEvent.WaitFor(GlobalTiming().loggerFlushMs)) return;
    std::lock_guard bufferLock(mBufferLock);
    if (mState == LOGGER_STOPPED) return;
    if (mUsed != 0 && !mFlushBusy) HandOver();
  }
}

// Ends the threads, writes the half being filled and closes the log file; from then on
// lines are dropped. Safe to repeat.
void Logger::Shutdown() {
  mStopEvent.Signal();
  if (mAutoFlushThread.joinable()) mAutoFlushThread.join();
  {
    std::lock_guard lineLock(mLineLock);
    std::lock_guard bufferLock(mBufferLock);
    WaitForFlush();
    if (mUsed != 0) WriteCurrentHalfHere();
    mState = LOGGER_STOPPED;
  }
  std::lock_guard flushLock(mFlushLock);
  mFile.Close();
}

void LogError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogVerbatim(LOG_LEVEL_ERROR, format, args);
  va_end(args);
}

void LogInfo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogVerbatim(LOG_LEVEL_INFO, format, args);
  va_end(args);
}

bool LogErrorAndFail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogVerbatim(LOG_LEVEL_ERROR, format, args);
  va_end(args);
  return false;
}
