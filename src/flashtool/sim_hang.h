#pragma once
// A library call that hangs, as one that lost its phone may: it returns only once the test
// lets it go, by a file "release" in the phone's folder. Not even a hang-up ends it.
#include "flashtool/sim_config.h"

namespace flashtool {

void HangUntilReleased(const SimPhoneConfig& phone);

}  // namespace flashtool
