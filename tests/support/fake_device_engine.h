#pragma once
// Engines for device-manager tests: each row's engine follows a script (what Prepare and
// Run return, whether Run holds until it is stopped or released) and reports every call to
// one board that the test reads. Run sends the row texts a real engine sends.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/device_engine.h"
#include "support/bounded_wait.h"

struct FakeEngineScript {
  int32_t prepareResult = 0;
  int32_t runResult = 0;     // returned when the run is not stopped
  bool holdUntilReleased = false;  // Run waits for Release or a stop
  bool stopWaitsForRelease = false;  // ... for Release alone: an engine slow to notice a stop
  int32_t progressRange = 0;  // > 0: progress start, then every position up to it
  bool throwsBadAlloc = false;  // Run throws std::bad_alloc after its first text
  bool attachHoldsUntilReleased = false;  // the engine attaches on arrival, and Attach waits for Release alone
};

class FakeEngineBoard {
 public:
  DeviceEngineFactory Factory();

  void SetDefaultScript(const FakeEngineScript& script);
  void SetScript(int32_t row, const FakeEngineScript& script);
  FakeEngineScript ScriptOf(int32_t row);

  // Lets every held run go on (and the runs that hold later).
  void ReleaseAll();
  // Waits, boundedly, until `count` runs are inside Run together; false when they never were.
  bool WaitForRunsInside(int count);
  // Waits, boundedly, until `count` runs in all have ended.
  bool WaitForRunsEnded(int count);

  int Runs(int32_t row);  // calls of Run
  int RunsEnded();
  int MostRunsInside();
  int StopRequests(int32_t row);
  DeviceRecord Prepared(int32_t row);  // the device of the last Prepare
  std::shared_ptr<const RunPlan> PreparedPlan(int32_t row);  // the plan of the last Prepare

  // Called by the engines.
  void OnPrepare(int32_t row, const DeviceRecord& device, std::shared_ptr<const RunPlan> plan);
  void OnRunBegins(int32_t row);
  void OnRunEnds();
  void OnStop(int32_t row);
  // Waits until released or `stopped` holds.
  template <typename Stopped>
  void Hold(Stopped stopped) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return released_ || stopped(); });
  }
  void Wake() {
    ChangeAndNotify(lock_, changed_, [] {});  // a Hold between its test and its wait still hears it
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  FakeEngineScript defaultScript_;
  std::map<int32_t, FakeEngineScript> scripts_;
  std::map<int32_t, int> runs_;
  std::map<int32_t, int> stops_;
  std::map<int32_t, DeviceRecord> prepared_;
  std::map<int32_t, std::shared_ptr<const RunPlan>> preparedPlans_;
  int inside_ = 0;
  int mostInside_ = 0;
  int ended_ = 0;
  bool released_ = false;
};
