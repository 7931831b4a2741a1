/*
 * Plants a link at a given path that points at a file in a separate temporary folder, then checks
 * both the file's bytes and what is now at the link's name.
 */
#include "support/planted_link.h"

#include "support/external_tool.h"

namespace fs = std::filesystem;

namespace {
constexpr char kOutsideText[] = "someone else's file\n";
}

// outside_ is declared before at_ and target_, so its folder exists when WriteFile runs here.
PlantedLink::PlantedLink(fs::path at) : at_(std::move(at)), target_(outside_.WriteFile("outside", kOutsideText)) {
  fs::create_directories(at_.parent_path());
  fs::create_symlink(target_, at_);
}

bool PlantedLink::OutsideUntouched() const {
  const std::vector<uint8_t> bytes = ReadFileBytes(target_);
  return std::string(bytes.begin(), bytes.end()) == kOutsideText;
}

// symlink_status does not follow the link, so a link counts as still present whether or not its
// target exists.
bool PlantedLink::Replaced() const { return !fs::is_symlink(fs::symlink_status(at_)); }
