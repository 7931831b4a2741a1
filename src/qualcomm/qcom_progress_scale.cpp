/*
 * Finds the smallest right shift that fits a run's sector total into int32, then shifts positions
 * the same way, showing negatives as zero and capping overshoot.
 */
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
