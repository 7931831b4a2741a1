#pragma once
// Stand-ins for what the device manager needs around it: the task session, the prompter,
// the main window's notifications and an observer that records every Information text a
// row shows. Each records what it saw and lets a test wait, boundedly, for it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/row_model.h"
#include "app/ui_prompter.h"
#include "config/run_plan.h"
#include "support/bounded_wait.h"

class FakeTaskSession : public TaskSession {
 public:
  explicit FakeTaskSession(int32_t task = 0, int32_t stageCount = 1) : task_(task), stageCount_(stageCount) {}
  int32_t StageCount() const override {
    ++runsAsked_;
    return stageCount_;
  }
  int32_t Stage() const { return stage_; }
  void AdvanceStage() override {
    stage_ = (stage_ + 1) % stageCount_;
    ++advances_;
  }
  // The plan of the global configuration as it stands, for this session's task and stage.
  std::shared_ptr<const RunPlan> MakePlan() override;
  int Advances() const { return advances_; }
  // How many runs began by asking how many stages the task has.
  int RunsAsked() const { return runsAsked_; }

 private:
  const int32_t task_;
  const int32_t stageCount_;
  std::atomic<int32_t> stage_{0};
  std::atomic<int> advances_{0};
  mutable std::atomic<int> runsAsked_{0};
};

// Answers OK at once, or, once held, only when the test releases it (a user who leaves the
// dialog open).
class RecordingPrompter : public UiPrompter {
 public:
  bool ShowDeviceStatus(const std::string& title, const ZvReserveInfoLib& info) override;
  void ShowStageComplete(const std::string& text) override;
  std::vector<std::string> StatusTitles();
  std::vector<std::string> StageTexts();
  std::vector<int> RegionCodes();  // of the device information each dialog showed

  void Hold();
  void Release();
  bool WaitForAsked(int count);  // bounded

 private:
  void Answer(std::unique_lock<std::mutex>& guard);
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> titles_;
  std::vector<int> regionCodes_;
  std::vector<std::string> stageTexts_;
  bool held_ = false;
};

// SendStopFinished can be held, as a window that is slow to update its buttons.
class RecordingWindow : public MainWindowNotifier {
 public:
  void HoldStopFinished();
  void ReleaseStopFinished();
  void PostTaskStarted(int32_t row) override;
  void PostTaskEnded(int32_t row) override;
  void SendStopFinished() override;
  // Bounded waits; false when it never came.
  bool WaitForTasksEnded(int count);
  bool WaitForStopsFinished(int count);
  std::vector<int32_t> Started();
  std::vector<int32_t> Ended();
  int StopsFinished();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int32_t> started_;
  std::vector<int32_t> ended_;
  int stopsFinished_ = 0;
  bool holdStopFinished_ = false;
};

// Takes each row as soon as it changes and keeps the sequence of its Information texts.
class InformationLog : public RowObserver {
 public:
  explicit InformationLog(RowModel& model) : model_(model) { model_.SetObserver(this); }
  ~InformationLog() override { model_.SetObserver(nullptr); }
  void OnRowInserted(int32_t row) override {}
  void OnRowChanged(int32_t row) override;
  std::vector<std::string> Texts(int32_t row);
  // How many times a row was taken so far. Noted before a Start, it tells the texts of the
  // new run from those an earlier run left.
  int64_t Mark();
  // Bounded wait until the row's Information text is `text`, as taken after `mark` (0: any).
  bool WaitForText(int32_t row, const std::string& text, int64_t mark = 0);

 private:
  RowModel& model_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<int32_t, std::vector<std::string>> texts_;
  int64_t takes_ = 0;
  std::map<int32_t, int64_t> lastTake_;  // the take that read the row last
};
