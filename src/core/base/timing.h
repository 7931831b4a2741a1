#pragma once
// Every wait and time-out of the tool in one injectable place. The defaults are the
// values the device protocols and the user interface expect; tests shrink them so that
// no test sleeps for a real time-out.
#include <chrono>
#include <cstdint>
#include <functional>

struct Timing {
  int saharaWaitMs = 3000;       // Sahara: wait for a packet, pause between tries, settle after upload
  int portReadTimeoutMs = 200;   // serial port: read time-out
  int portWriteStallMs = 3000;   // serial port: a write fails after this long without progress
  int firehoseBurstMs = 3000;    // Firehose: wait for the first byte of an answer
  int firehoseSilenceMs = 200;   // Firehose: a burst ends after this much silence
  int firehoseAnswerMs = 10000;  // Firehose: all the reads one awaited answer may take
  // Firehose: once the awaited responses are complete, what may still follow them is
  // waited for this long; at firehoseSilenceMs or more every burst ends at silence.
  int firehoseGraceMs = 10;
  int firehoseRetryWaitMs = 3000;  // Firehose: pause before reading the start-up output again
  int firehoseEraseWaitMs = 3000;  // Firehose: pause before the answer of a whole-disk erase
  int loggerFlushMs = 1000;      // logger: auto-flush period
  int loggerBusyWaitMs = 500;    // logger: wait for a running flush before appending
  int stopPollMs = 200;          // device manager: poll for idle workers after Stop
  // A run still going this long after Stop names the step it waits in; a closing window
  // gives up on such runs after this long.
  int stuckRunMs = 30000;
  int networkTimeoutMs = 3000;   // reachability check: echo time-out
  int devicePollMs = 500;        // device events without udev: period of the device-tree poll
  int mtkScanTimeoutMs = 1000;   // MediaTek: how long the vendor library looks for the phone

  // How the tool sleeps; tests replace it to count or skip waits.
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The one timing setting of the process.
Timing& GlobalTiming();

// Sleeps through GlobalTiming().sleep (the real sleep unless a test replaced it).
void SleepMs(int64_t ms);

// Milliseconds on a steady clock, for time limits (never wall-clock or CPU time).
int64_t SteadyNowMs();
