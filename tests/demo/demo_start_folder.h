#pragma once
// The demo run as a program, as a person starts it: from a folder of its own, with a
// temporary folder of its own so that the demo's temporary folders can be told from
// everyone else's.
#include <filesystem>
#include <string>
#include <vector>

#include "support/bounded_wait.h"
#include "support/child_process.h"
#include "support/qcom_session_fixture.h"
#include "support/temp_dir.h"

struct StartFolder {
  StartFolder() {
    std::filesystem::create_directories(temporary);
    std::filesystem::create_directories(dir.Path() / "run");
  }

  // `environment` comes on top of what every run has.
  Process Start(const std::vector<std::string>& args, std::vector<std::string> environment = {}) const {
    environment.insert(environment.end(),
                       {"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + temporary.string(),
                        "XDG_RUNTIME_DIR=" + (dir.Path() / "run").string(),
                        "XDG_STATE_HOME=" + (dir.Path() / "state").string(), "ASAN_OPTIONS=detect_leaks=0"});
    return Process(ZVFLASHTOOL_DEMO, args, dir.Path(), environment, dir.Path() / "demo");
  }
  // The demo's temporary folders (the firmware folder, the device tree, the stand-in's phones).
  std::vector<std::filesystem::path> DemoFolders() const {
    std::vector<std::filesystem::path> made;
    for (const auto& entry : std::filesystem::directory_iterator(temporary))
      if (entry.path().filename().string().starts_with("ft-test-")) made.push_back(entry.path());
    return made;
  }
  // The log the demo kept; empty unless there is exactly one.
  std::filesystem::path KeptLog() const {
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path() / "LogFiles"))
      if (entry.path().filename().string().starts_with("ZV_Flash_Log_")) kept.push_back(entry.path());
    return kept.size() == 1 ? kept[0] : std::filesystem::path();
  }

  TempDir dir;
  const std::filesystem::path temporary = dir.Path() / "tmp";
};

// A UTF-16LE text of ASCII lines (the demo's log and history) as plain text.
inline std::string AsciiText(const std::filesystem::path& file) {
  std::string text = FileText(file);
  std::erase(text, '\0');
  return text;
}
