/*
 * Runs op while capturing the global log and the console, then returns its result with both
 * captured texts.
 */
#include "support/logged_run.h"

#include "core/base/console.h"
#include "support/global_log_capture.h"

LoggedRun RunWithLog(const std::function<bool()>& op) {
  LoggedRun run;
  GlobalLogCapture log;
  ScopedConsoleCapture console;
  run.result = op();
  run.console = console.Out() + console.Err();
  run.log = log.StopAndRead();
  return run;
}
