#pragma once
// A Qualcomm row counts its progress in sectors, 64 bits wide, while a row's progress bar
// takes 32-bit values. The scale halves range and positions until the range fits, and
// turns the node-relative positions of the Firehose data commands into run positions.
#include <cstdint>

#include "core/base/row_reporter.h"
#include "qualcomm/firehose_client.h"

class QcomProgressScale : public NodeProgress {
 public:
  // `done`: the sectors of the run finished before the current node. Both outlive the scale.
  QcomProgressScale(const RowReporter* row, const int64_t* done) : row_(row), done_(done) {}

  // Chooses the scale for a run of `total` sectors and returns the range to show.
  int32_t SetRange(int64_t total);
  // A run position in sectors as the row shows it.
  int32_t Scaled(int64_t sectors) const;
  // Shows the run position `sectors` on the row.
  void RunPosition(int64_t sectors) const { row_->Position(Scaled(sectors)); }

  // The Firehose client's reports.
  void NodePosition(int64_t sectorsInNode) override { RunPosition(*done_ + sectorsInNode); }

 private:
  const RowReporter* row_;
  const int64_t* done_;
  int shift_ = 0;
};
