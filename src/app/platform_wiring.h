#pragma once
// What the window builds for the chosen product's platform once the configuration check
// has passed: the USB detector and the engine of every row. A MediaTek product (platform 2)
// gets the MediaTek detector and engine over the configuration's MediaTek model, read from
// the vendor folder unless the package already filled it, with the partition categories
// applied; every other product gets the Qualcomm ones.
#include <memory>

#include "app/device_detector.h"
#include "app/device_engine.h"
#include "platform/platform_paths.h"

class ConfigProvider;

struct PlatformWiring {
  std::unique_ptr<DeviceDetector> detector;
  DeviceEngineFactory makeEngine;
};

// False (and `out` untouched) when a MediaTek vendor folder cannot be read.
bool WirePlatform(ConfigProvider& config, const PlatformPaths& paths, PlatformWiring* out);
