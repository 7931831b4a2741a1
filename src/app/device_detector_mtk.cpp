/*
 * Narrows the base detector to MediaTek preloader ports: its own USB id, the port class only, and
 * "(COM" as marker.
 */
#include "app/device_detector_mtk.h"

#include "app/friendly_names.h"

UsbId DeviceDetectorMtk::GetUsbEnumKey() const { return kMtkPreloaderId; }

bool DeviceDetectorMtk::PassesFriendlyNameTest(size_t classIndex, const std::string& friendlyName) const {
  return classIndex != 0 && IsMtkPreloaderPort(friendlyName);
}

std::string_view DeviceDetectorMtk::PortMarker() const { return "(COM"; }
