#pragma once
// The project's platform decides which engine serves each row and which detector finds the
// phones: Qualcomm rows get the Qualcomm session, MediaTek rows the MediaTek one; a row never
// gets another platform's engine.
#include <cstdint>
#include <memory>
#include <string>

#include "app/device_detector.h"
#include "app/device_engine.h"

// The text a row shows when no engine of its platform is built into the tool.
inline constexpr const char* kNoEngineText = "No download engine for this platform";

struct ProjectEngines {
  DeviceEngineFactory factory;  // empty when the project's phones cannot be served
  std::string errorText;        // then why, for the user
};

// The engines of the rows of a project with this ProjectId. A MediaTek project first loads
// the vendor library from `flashToolLibrary` (a file path); its rows work on GlobalConfig's
// MediaTek model. Without a usable library there are no engines, and the text says why.
ProjectEngines EnginesForProject(int32_t projectId, const std::string& flashToolLibrary);
// DeviceDetectorMtk for a MediaTek project, else DeviceDetector.
std::unique_ptr<DeviceDetector> DetectorForProject(int32_t projectId, const PlatformPaths& paths);
