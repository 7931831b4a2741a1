/*
 * Thread-safe recorders that the code under test calls from its own threads while the test waits
 * on them. Each class guards its records with one mutex and wakes waiters through one condition
 * variable; the test reads copies through the getters and waits boundedly. The prompter and the
 * window can block their caller until the test releases them, so a test can keep the code under
 * test inside a dialog or a stop notification.
 */
#include "support/recording_ui.h"

#include "config/config_provider.h"

bool RecordingPrompter::ShowDeviceStatus(const std::string& title, const ZvReserveInfoLib& info) {
  std::unique_lock<std::mutex> guard(lock_);
  titles_.push_back(title);
  regionCodes_.push_back(info.RegionCode);
  // The dialog is recorded before it answers, so a test waiting in WaitForAsked sees it even while
  // the hold keeps the caller blocked.
  Answer(guard);
  return true;
}

void RecordingPrompter::ShowStageComplete(const std::string& text) {
  std::unique_lock<std::mutex> guard(lock_);
  stageTexts_.push_back(text);
  Answer(guard);
}

void RecordingPrompter::Answer(std::unique_lock<std::mutex>& guard) {
  changed_.notify_all();
  // wait releases the mutex while blocked, so the test's Release and the getters can still take
  // it; with held_ false this returns at once.
  changed_.wait(guard, [this] { return !held_; });
}

void RecordingPrompter::Hold() {
  std::lock_guard<std::mutex> guard(lock_);
  // Only dialogs shown after this call block.
  held_ = true;
}

void RecordingPrompter::Release() {
  ChangeAndNotify(lock_, changed_, [this] { held_ = false; });
}

bool RecordingPrompter::WaitForAsked(int count) {
  return WaitBounded(lock_, changed_,
                     [&] { return static_cast<int>(titles_.size() + stageTexts_.size()) >= count; });
}

std::vector<int> RecordingPrompter::RegionCodes() {
  std::lock_guard<std::mutex> guard(lock_);
  return regionCodes_;
}

std::vector<std::string> RecordingPrompter::StatusTitles() {
  std::lock_guard<std::mutex> guard(lock_);
  return titles_;
}

std::vector<std::string> RecordingPrompter::StageTexts() {
  std::lock_guard<std::mutex> guard(lock_);
  return stageTexts_;
}

void RecordingWindow::PostTaskStarted(int32_t row) {
  std::lock_guard<std::mutex> guard(lock_);
  // Started rows are recorded without notifying, since none of the waits here depends on them.
  started_.push_back(row);
}

void RecordingWindow::PostTaskEnded(int32_t row) {
  ChangeAndNotify(lock_, changed_, [&] { ended_.push_back(row); });
}

void RecordingWindow::SendStopFinished() {
  std::unique_lock<std::mutex> guard(lock_);
  ++stopsFinished_;
  changed_.notify_all();
  // The count goes up before the hold, so WaitForStopsFinished sees the notification while its
  // caller is still blocked in it.
  changed_.wait(guard, [this] { return !holdStopFinished_; });
}

void RecordingWindow::HoldStopFinished() {
  std::lock_guard<std::mutex> guard(lock_);
  holdStopFinished_ = true;
}

void RecordingWindow::ReleaseStopFinished() {
  ChangeAndNotify(lock_, changed_, [this] { holdStopFinished_ = false; });
}

bool RecordingWindow::WaitForTasksEnded(int count) {
  return WaitBounded(lock_, changed_, [&] { return static_cast<int>(ended_.size()) >= count; });
}

bool RecordingWindow::WaitForStopsFinished(int count) {
  return WaitBounded(lock_, changed_, [&] { return stopsFinished_ >= count; });
}

std::vector<int32_t> RecordingWindow::Started() {
  std::lock_guard<std::mutex> guard(lock_);
  return started_;
}

std::vector<int32_t> RecordingWindow::Ended() {
  std::lock_guard<std::mutex> guard(lock_);
  return ended_;
}

int RecordingWindow::StopsFinished() {
  std::lock_guard<std::mutex> guard(lock_);
  return stopsFinished_;
}

void InformationLog::OnRowChanged(int32_t row) {
  ChangeAndNotify(lock_, changed_, [&] {  // taken and recorded in one step: in order
    const DeviceListRow taken = model_.TakeRow(row);
    // takes_ counts every take of any row; lastTake_ keeps the count at this row's latest take,
    // which WaitForText compares with a mark.
    lastTake_[row] = ++takes_;
    std::vector<std::string>& texts = texts_[row];
    const std::string& text = taken.cells[COLUMN_INFORMATION];
    // Repeats are folded: a row changed three times with texts A, A, B logs A, B.
    if (texts.empty() || texts.back() != text) texts.push_back(text);
  });
}

std::vector<std::string> InformationLog::Texts(int32_t row) {
  std::lock_guard<std::mutex> guard(lock_);
  // operator[] creates an empty entry for a row never seen, so an unknown row returns an empty
  // list.
  return texts_[row];
}

int64_t InformationLog::Mark() {
  std::lock_guard<std::mutex> guard(lock_);
  return takes_;
}

bool InformationLog::WaitForText(int32_t row, const std::string& text, int64_t mark) {
  return WaitBounded(lock_, changed_, [&] {
    const std::vector<std::string>& texts = texts_[row];
    // The take check keeps a text left by an earlier run from satisfying the wait. With mark 5 and
    // the row last taken at take 4, even a matching text does not count until the row is taken
    // again.
    return lastTake_[row] > mark && !texts.empty() && texts.back() == text;
  });
}

std::shared_ptr<const RunPlan> FakeTaskSession::MakePlan() {
  // Copies the plan built from the global configuration, then sets the task and the stage as the
  // session holds them at this moment.
  auto plan = std::make_shared<RunPlan>(*MakeRunPlan(GlobalConfig));
  plan->task = task_;
  plan->stage = stage_;
  return plan;
}
