#pragma once
// How the engines report to a device-list row: a status text or a progress value, sent
// synchronously (the call returns after the row has taken it). The user interface
// implements the sink; tests record the calls.
#include <cstdint>
#include <string_view>

// Row status codes, or'ed with (row << 24).
constexpr uint32_t ROW_TEXT_INFO = 0x10100;
constexpr uint32_t ROW_TEXT_DONE = 0x10200;
constexpr uint32_t ROW_TEXT_ERROR = 0x10300;
constexpr uint32_t ROW_PROGRESS_START = 0x20100;
constexpr uint32_t ROW_PROGRESS_POS = 0x20200;

class RowStatusSink {
 public:
  virtual ~RowStatusSink() = default;
  // code = (row << 24) | ROW_TEXT_*; text is UTF-8.
  virtual void SendRowText(uint32_t code, std::string_view text) = 0;
  // code = (row << 24) | ROW_PROGRESS_*.
  virtual void SendRowProgress(uint32_t code, int32_t value) = 0;
};
