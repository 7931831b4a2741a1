#pragma once
// The configuration every simulated-phone session test starts from, and what it leaves for
// the next test: a fixed project, the read-back folder inside the test's own folder, Flash
// with reboot from a vendor folder, and a battery date.
#include <cstdint>
#include <filesystem>
#include <string>

void SetSessionTestConfig(int32_t projectId, const std::string& projectCode, const std::filesystem::path& readBackDir);
// Deletes the backups the test made and puts the configuration back as a new process has it.
void ResetSessionTestConfig();
