#pragma once
// A Qualcomm row counts its progress in sectors, 64 bits wide, while a row's progress bar
// takes 32-bit values. The scale halves range and positions until the range fits, and
// turns the node-relative positions of the Firehose data commands into run positions.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/base/row_status.h"

class QcomProgressScale : public RowStatusSink {
 public:
  // `done`: the sectors of the run finished before the current node; `stop`: while set,
  // no position reaches the row. Both outlive the scale.
  QcomProgressScale(RowStatusSink* row, const int64_t* done, const std::atomic<bool>* stop)
      : row_(row), done_(done), stop_(stop) {}

  // Chooses the scale for a run of `total` sectors and returns the range to show.
  int32_t SetRange(int64_t total);
  // A run position in sectors as the row shows it.
  int32_t Scaled(int64_t sectors) const;

  // The Firehose client's reports: positions are sectors since the node began.
  void SendRowText(uint32_t code, std::string_view text) override;
  void SendRowProgress(uint32_t code, int32_t value) override;

 private:
  RowStatusSink* row_;
  const int64_t* done_;
  const std::atomic<bool>* stop_;
  int shift_ = 0;
};
