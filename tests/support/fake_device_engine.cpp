/*
 * Scripted engines, one per row, made by FakeEngineBoard's factory: each copies its row's script
 * at Prepare, sends row texts and progress through its reporter, and records Prepare calls, run
 * begins and ends, and stop requests on the shared board under one mutex. Held runs wait on the
 * board's condition variable. ReleaseAll, stop requests and run begins and ends all go through
 * ChangeAndNotify on that variable, and the test's bounded waits use it too.
 */
#include "support/fake_device_engine.h"

#include <new>

#include "core/base/step_in_progress.h"

namespace {

class FakeDeviceEngine : public DeviceEngine {
 public:
  FakeDeviceEngine(int32_t row, RowStatusSink& list, FakeEngineBoard& board)
      : row_(row), reporter_(&list, row, &stop_), board_(board) {}

  int32_t Prepare(const DeviceRecord& device, const PortRecord& port, std::shared_ptr<const RunPlan> plan) override {
    board_.OnPrepare(row_, device, std::move(plan));
    // The script is copied here, so a SetScript after Prepare changes only later engines;
    // AttachesOnArrival instead reads the board on each call.
    script_ = board_.ScriptOf(row_);
    return script_.prepareResult;
  }

  int32_t Run() override {
    board_.OnRunBegins(row_);
    // The destructor counts the run as ended even when RunScript throws, which keeps inside_ and
    // ended_ right for the bad_alloc script.
    struct Ends {
      FakeEngineBoard& board;
      ~Ends() { board.OnRunEnds(); }
    } ends{board_};
    return RunScript();
  }

  ZvReserveInfoLib DeviceStatus() const override {
    ZvReserveInfoLib info;
    // The status carries the row number, cut to its low eight bits.
    info.RegionCode = static_cast<uint8_t>(row_);
    return info;
  }

  void RequestStop() override {
    // The flag is set before Wake, so a Hold woken here sees the stop when its predicate is
    // checked again.
    stop_.Request();
    board_.OnStop(row_);
    board_.Wake();
  }
  void ClearStop() override { stop_.Clear(); }
  std::string CurrentStep() const override { return step_.Name(); }

  bool AttachesOnArrival() const override { return board_.ScriptOf(row_).attachHoldsUntilReleased; }
  int32_t Attach(const DeviceRecord&, const PortRecord&) override {
    const StepInProgress::Scope step(step_, "Attach");
    // The predicate is always false, so only ReleaseAll ends this wait; a stop request does not.
    board_.Hold([] { return false; });
    return kEngineSuccess;
  }

 private:
  int32_t RunScript() {
    // A stop requested before Run makes it return at once, with no text sent.
    if (stop_.Requested()) return kEngineStopped;
    reporter_.Text(ROW_TEXT_INFO, "Caculating Workload");
    if (script_.progressRange > 0) {
      reporter_.StartProgress(script_.progressRange);
      // With progressRange 3 the positions 1, 2 and 3 are sent, unless a stop cuts the loop short.
      for (int32_t done = 1; done <= script_.progressRange && !stop_.Requested(); ++done) reporter_.Position(done);
    }
    if (script_.throwsBadAlloc) throw std::bad_alloc();
    if (script_.holdUntilReleased) {
      const StepInProgress::Scope step(step_, "Hold");
      // With stopWaitsForRelease the predicate is always false, so only ReleaseAll ends the hold;
      // the stop check after it still returns kEngineStopped.
      board_.Hold([this] { return !script_.stopWaitsForRelease && stop_.Requested(); });
    }
    if (stop_.Requested()) return kEngineStopped;
    if (script_.runResult == kEngineSuccess) {
      reporter_.Text(ROW_TEXT_DONE, "Task Complete");
    } else {
      reporter_.Text(ROW_TEXT_ERROR, "Task Failed");
    }
    return script_.runResult;
  }

  const int32_t row_;
  RunStop stop_;
  const RowReporter reporter_;
  FakeEngineBoard& board_;
  FakeEngineScript script_;
  StepInProgress step_;
};
}  // namespace

DeviceEngineFactory FakeEngineBoard::Factory() {
  // Each engine keeps a reference to this board, so the board must outlive every engine the
  // factory makes.
  return [this](int32_t row, RowStatusSink& list) { return std::make_unique<FakeDeviceEngine>(row, list, *this); };
}

void FakeEngineBoard::SetDefaultScript(const FakeEngineScript& script) {
  std::lock_guard<std::mutex> guard(lock_);
  defaultScript_ = script;
}

void FakeEngineBoard::SetScript(int32_t row, const FakeEngineScript& script) {
  std::lock_guard<std::mutex> guard(lock_);
  scripts_[row] = script;
}

FakeEngineScript FakeEngineBoard::ScriptOf(int32_t row) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = scripts_.find(row);
  // A row with no script of its own gets the default script.
  return it == scripts_.end() ? defaultScript_ : it->second;
}

void FakeEngineBoard::ReleaseAll() {
  // released_ is never reset, so a Hold that begins later passes at once.
  ChangeAndNotify(lock_, changed_, [this] { released_ = true; });
}

bool FakeEngineBoard::WaitForRunsInside(int count) {
  // mostInside_ is a high-water mark, so this succeeds even after the runs have left Run again.
  return WaitBounded(lock_, changed_, [&] { return mostInside_ >= count; });
}

bool FakeEngineBoard::WaitForRunsEnded(int count) {
  return WaitBounded(lock_, changed_, [&] { return ended_ >= count; });
}

int FakeEngineBoard::Runs(int32_t row) {
  std::lock_guard<std::mutex> guard(lock_);
  // operator[] adds an entry for a row never seen, so such a row reads 0.
  return runs_[row];
}

int FakeEngineBoard::RunsEnded() {
  std::lock_guard<std::mutex> guard(lock_);
  return ended_;
}

int FakeEngineBoard::MostRunsInside() {
  std::lock_guard<std::mutex> guard(lock_);
  return mostInside_;
}

int FakeEngineBoard::StopRequests(int32_t row) {
  std::lock_guard<std::mutex> guard(lock_);
  return stops_[row];
}

DeviceRecord FakeEngineBoard::Prepared(int32_t row) {
  std::lock_guard<std::mutex> guard(lock_);
  return prepared_[row];
}

std::shared_ptr<const RunPlan> FakeEngineBoard::PreparedPlan(int32_t row) {
  std::lock_guard<std::mutex> guard(lock_);
  return preparedPlans_[row];
}

void FakeEngineBoard::OnPrepare(int32_t row, const DeviceRecord& device, std::shared_ptr<const RunPlan> plan) {
  std::lock_guard<std::mutex> guard(lock_);
  prepared_[row] = device;
  preparedPlans_[row] = std::move(plan);
}

void FakeEngineBoard::OnRunBegins(int32_t row) {
  ChangeAndNotify(lock_, changed_, [&] {
    ++runs_[row];
    ++inside_;
    // Example: runs on rows 1 and 2 that overlap make inside_ 2 and mostInside_ 2, and mostInside_
    // stays 2 after both end.
    if (inside_ > mostInside_) mostInside_ = inside_;
  });
}

void FakeEngineBoard::OnRunEnds() {
  ChangeAndNotify(lock_, changed_, [this] {
    --inside_;
    ++ended_;
  });
}

void FakeEngineBoard::OnStop(int32_t row) {
  std::lock_guard<std::mutex> guard(lock_);
  ++stops_[row];
}
