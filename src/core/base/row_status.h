#pragma once
// How a run reports to its device-list row: a status text of a kind or a progress value,
// sent synchronously (the call returns after the row has taken it). The user interface
// implements the sink; tests record the calls. A run holds a RowReporter bound to its row.
#include <cstdint>
#include <string_view>

// What a status text says; the value is also the colour class the row is drawn in.
enum RowTextKind : int32_t {
  ROW_TEXT_INFO = 1,   // neutral: a step under way
  ROW_TEXT_DONE = 2,   // success
  ROW_TEXT_ERROR = 3,  // failure
};

class RowStatusSink {
 public:
  virtual ~RowStatusSink() = default;
  // The row's Information text (UTF-8) and its colours.
  virtual void SendRowText(int32_t row, RowTextKind kind, std::string_view text) = 0;
  // Shows the row's bar with the range 0..range at position 0.
  virtual void StartRowProgress(int32_t row, int32_t range) = 0;
  // Shows the row's bar at `position`.
  virtual void SendRowPosition(int32_t row, int32_t position) = 0;
};
