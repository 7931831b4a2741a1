#pragma once
// A run's handle on its own row: the run says what to show, the reporter knows where. Once
// the run's stop is requested its texts and positions no longer reach the row (the row
// says it stopped); the range still does, since it only sizes the bar.
#include <cstdint>
#include <string_view>

#include "core/base/row_status.h"
#include "core/base/run_stop.h"

class RowReporter {
 public:
  // Reports nowhere.
  RowReporter() = default;
  // `stop` null: never silenced (the worker's own texts). Both outlive the reporter.
  RowReporter(RowStatusSink* sink, int32_t row, const RunStop* stop = nullptr) : sink_(sink), row_(row), stop_(stop) {}

  void Text(RowTextKind kind, std::string_view text) const;
  void StartProgress(int32_t range) const;
  void Position(int32_t position) const;

  int32_t Row() const { return row_; }
  bool Silenced() const { return stop_ && stop_->Requested(); }

 private:
  RowStatusSink* sink_ = nullptr;
  int32_t row_ = 0;
  const RunStop* stop_ = nullptr;
};
