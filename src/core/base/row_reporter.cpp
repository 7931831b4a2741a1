/*
 * Forwards a run's texts and bar updates to the sink for its row; when no sink is bound, every
 * call does nothing.
 */
#include "core/base/row_reporter.h"

void RowReporter::Text(RowTextKind kind, std::string_view text) const {
  if (sink_ && !Silenced()) sink_->SendRowText(row_, kind, text);
}

void RowReporter::StartProgress(int32_t range) const {
  if (sink_) sink_->StartRowProgress(row_, range);
}

void RowReporter::Position(int32_t position) const {
  if (sink_ && !Silenced()) sink_->SendRowPosition(row_, position);
}
