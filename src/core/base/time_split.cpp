#include "core/base/time_split.h"

TimeSplit& GlobalTimeSplit() {
  static TimeSplit split;
  return split;
}
