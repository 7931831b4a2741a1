#pragma once
// Detection of MediaTek phones on their preloader port. Such a phone exposes no disk, and
// its port's driver name holds "VCOM", so the port name is looked for after "(COM".
#include "app/device_detector.h"

class DeviceDetectorMtk : public DeviceDetector {
 public:
  using DeviceDetector::DeviceDetector;

  UsbId GetUsbEnumKey() const override;

 protected:
  bool PassesFriendlyNameTest(size_t classIndex, const std::string& friendlyName) const override;
  std::string_view PortMarker() const override;
};
