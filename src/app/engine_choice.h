#pragma once
// The project's platform decides which engine serves each row and which detector finds the
// phones: Qualcomm rows get the Qualcomm session, MediaTek rows the MediaTek one; a row never
// gets another platform's engine.
#include <cstdint>
#include <memory>

#include "app/device_detector.h"
#include "app/device_engine.h"

// The text a row shows when no engine of its platform is built into the tool.
inline constexpr const char* kNoEngineText = "No download engine for this platform";

// The factory of the rows of a project with this ProjectId: MediaTek rows over
// GlobalConfig's MediaTek model.
DeviceEngineFactory EngineFactoryForProject(int32_t projectId);
// DeviceDetectorMtk for a MediaTek project, else DeviceDetector.
std::unique_ptr<DeviceDetector> DetectorForProject(int32_t projectId, const PlatformPaths& paths);
