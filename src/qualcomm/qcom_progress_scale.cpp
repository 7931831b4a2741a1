#include "qualcomm/qcom_progress_scale.h"

#include <algorithm>
#include <limits>

int32_t QcomProgressScale::SetRange(int64_t total) {
  shift_ = 0;
  while ((std::max<int64_t>(total, 0) >> shift_) > std::numeric_limits<int32_t>::max()) ++shift_;
  return Scaled(total);
}

int32_t QcomProgressScale::Scaled(int64_t sectors) const {
  const int64_t scaled = std::max<int64_t>(sectors, 0) >> shift_;
  return static_cast<int32_t>(std::min<int64_t>(scaled, std::numeric_limits<int32_t>::max()));
}

void QcomProgressScale::SendRowText(uint32_t code, std::string_view text) {
  if (row_ && !stop_->load()) row_->SendRowText(code, text);
}

void QcomProgressScale::SendRowProgress(uint32_t code, int32_t value) {
  if (!row_ || stop_->load()) return;
  const bool position = (code & 0xFFFFFF) == ROW_PROGRESS_POS;
  row_->SendRowProgress(code, position ? Scaled(*done_ + value) : value);
}
