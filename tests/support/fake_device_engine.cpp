#include "support/fake_device_engine.h"

#include <atomic>

namespace {

class FakeDeviceEngine : public DeviceEngine {
 public:
  FakeDeviceEngine(int32_t row, RowStatusSink& list, FakeEngineBoard& board) : row_(row), list_(list), board_(board) {}

  int32_t Prepare(const DeviceRecord& device, const PortRecord& port) override {
    board_.OnPrepare(row_, device);
    script_ = board_.ScriptOf(row_);
    progressEnabled_ = true;
    return script_.prepareResult;
  }

  int32_t Run() override {
    board_.OnRunBegins(row_);
    const int32_t result = RunScript();
    board_.OnRunEnds();
    return result;
  }

  ZvReserveInfoLib DeviceStatus() const override {
    ZvReserveInfoLib info;
    info.RegionCode = static_cast<uint8_t>(row_);
    return info;
  }

  void RequestStop() override {
    stop_ = true;
    board_.OnStop(row_);
    board_.Wake();
  }
  void DisableProgress() override { progressEnabled_ = false; }
  void ClearStop() override { stop_ = false; }

 private:
  int32_t RunScript() {
    if (stop_) return kEngineStopped;
    Text(ROW_TEXT_INFO, "Caculating Workload");
    if (script_.progressRange > 0) {
      list_.SendRowProgress(Code(ROW_PROGRESS_START), script_.progressRange);
      for (int32_t done = 1; done <= script_.progressRange && !stop_; ++done) {
        if (progressEnabled_) list_.SendRowProgress(Code(ROW_PROGRESS_POS), done);
      }
    }
    if (script_.holdUntilReleased) board_.Hold([this] { return stop_.load(); });
    if (stop_) return kEngineStopped;
    if (script_.runResult == kEngineSuccess) {
      Text(ROW_TEXT_DONE, "Task Complete");
    } else {
      Text(ROW_TEXT_ERROR, "Task Failed");
    }
    return script_.runResult;
  }

  uint32_t Code(uint32_t code) const { return (static_cast<uint32_t>(row_) << 24) | code; }
  void Text(uint32_t code, const char* text) {
    if (!stop_) list_.SendRowText(Code(code), text);
  }

  const int32_t row_;
  RowStatusSink& list_;
  FakeEngineBoard& board_;
  FakeEngineScript script_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> progressEnabled_{false};
};
}  // namespace

DeviceEngineFactory FakeEngineBoard::Factory() {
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
  return it == scripts_.end() ? defaultScript_ : it->second;
}

void FakeEngineBoard::ReleaseAll() {
  ChangeAndNotify(lock_, changed_, [this] { released_ = true; });
}

bool FakeEngineBoard::WaitForRunsInside(int count) {
  return WaitBounded(lock_, changed_, [&] { return mostInside_ >= count; });
}

bool FakeEngineBoard::WaitForRunsEnded(int count) {
  return WaitBounded(lock_, changed_, [&] { return ended_ >= count; });
}

int FakeEngineBoard::Runs(int32_t row) {
  std::lock_guard<std::mutex> guard(lock_);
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

void FakeEngineBoard::OnPrepare(int32_t row, const DeviceRecord& device) {
  std::lock_guard<std::mutex> guard(lock_);
  prepared_[row] = device;
}

void FakeEngineBoard::OnRunBegins(int32_t row) {
  ChangeAndNotify(lock_, changed_, [&] {
    ++runs_[row];
    ++inside_;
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
