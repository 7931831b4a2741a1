#pragma once
// The configuration every simulated-phone session test starts from, and what it leaves for
// the next test: a fixed project, the read-back folder inside the test's own folder, Flash
// with reboot from a vendor folder, and a battery date.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "config/run_plan.h"

void SetSessionTestConfig(int32_t projectId, const std::string& projectCode, const std::filesystem::path& readBackDir);
// Deletes the backups the test made and puts the configuration back as a new process has it.
void ResetSessionTestConfig();

// A run's plan, and what its rows share, from the global configuration as it stands now
// (MediaTek rows call the stand-in library).
std::shared_ptr<const RunPlan> SessionPlan();
RunShared SessionShared();
