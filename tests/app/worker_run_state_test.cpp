/*
 * Drives WorkerRunState through scripted sequences of Queue, Begin, Stop and End. After each step
 * it records what the step returned, the resulting state and whether a stop is pending, all as one
 * string, then compares the whole trace.
 */
#include "app/device_worker.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The fallback "?" covers values outside the three listed, since the switch has no default.
std::string Show(StopOutcome outcome) {
  switch (outcome) {
    case StopOutcome::RELEASED: return "released";
    case StopOutcome::STOP_RUN: return "stop run";
    case StopOutcome::NOTHING_TO_STOP: return "nothing";
  }
  return "?";
}

// Each step: what it did, then the state and whether a stop is pending, e.g. "yes Q -".
using Step = std::function<std::string(WorkerRunState&)>;
Step Queue(uint32_t start) { return [=](WorkerRunState& s) { return s.Queue(start) ? "yes" : "no"; }; }
Step Begin() { return [](WorkerRunState& s) { return s.Begin() ? "yes" : "no"; }; }
Step Stop() { return [](WorkerRunState& s) { return Show(s.Stop()); }; }
Step End() { return [](WorkerRunState& s) { return s.End(), "done"; }; }

std::vector<std::string> Play(const std::vector<Step>& steps) {
  WorkerRunState state;
  std::vector<std::string> out;
  for (const Step& step : steps) {
    std::string did = step(state);
    // Indexing by State() relies on the values 0, 1 and 2 meaning queued, running and idle in that
    // order.
    const char* shown[] = {"Q", "R", "I"};
    out.push_back(did + " " + shown[state.State()] + (state.StopRequested() ? " stop" : " -"));
  }
  return out;
}

TEST(WorkerRunState, EachRunGoesThroughQueuedRunningIdleOncePerStart) {
  // Once the run for start 1 has ended, queueing 1 again is refused while 2 is accepted, so each
  // start number runs at most once. Queue and Begin are refused while a run is already queued or
  // running.
  EXPECT_EQ(Play({Queue(1), Queue(1), Begin(), Begin(), Queue(2), End(), Queue(1), Queue(2)}),
            (std::vector<std::string>{"yes Q -", "no Q -", "yes R -", "no R -", "no R -", "done I -", "no I -",
                                      "yes Q -"}));
}

TEST(WorkerRunState, AStopReleasesAQueuedRunStopsARunningOneAndIsForgottenAtTheNextStart) {
  // A stop on a queued run releases it to idle with the flag set, so the following Begin fails. A
  // stop on a running run is reported on every call, and the flag outlasts End. Only a successful
  // Queue clears the flag.
  EXPECT_EQ(Play({Queue(1), Stop(), Begin(), Queue(2), Begin(), Stop(), Stop(), End(), Stop(), Queue(3)}),
            (std::vector<std::string>{"yes Q -", "released I stop", "no I stop", "yes Q -", "yes R -",
                                      "stop run R stop", "stop run R stop", "done I stop", "nothing I stop",
                                      "yes Q -"}));
}

}  // namespace
