#pragma once
// Whether a phone is on the bus in download mode. A phone told to reboot leaves it: it is
// seen again only once it was plugged anew, that is once its device node was made again
// (a phone without a node: once the marker its reboot left in its folder was removed).
#include "flashtool/sim_config.h"

namespace flashtool {

// The marker a reboot leaves in the phone's folder.
inline constexpr const char* kRebootedMarker = "rebooted";

bool PluggedIn(const SimPhoneConfig& phone);
void MarkRebooted(const SimPhoneConfig& phone);

}  // namespace flashtool
