/*
 * Keeps a tab-separated text file of seen USB instances in the state folder. Load parses every
 * line and silently drops malformed ones. Note reads the whole file, merges one instance keyed by
 * ids and location, and rewrites the file only when something changed. Both hold one process-wide
 * mutex, so Note calls from different threads do not lose each other's updates; other processes
 * are not covered by it. An empty state folder turns both into no-ops.
 */
#include "platform/seen_instances.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/base/whole_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "usb-instances";

// One file, read and rewritten by the user-interface and the device-change threads.
std::mutex& FileMutex() {
  // Shared by every store object, since several may name the same file.
  static std::mutex m;
  return m;
}

// Control characters, tab and newline included, would break the one-line, tab-separated format.
bool IsPlainText(const std::string& text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool IsRecordable(const SeenInstance& s) {
  return IsUsbPathText(s.location) && IsPlainText(s.friendlyName);
}

bool ParseHex16(std::string_view text, uint16_t& value) {
  // Exactly four hex digits. For example, "05c6" parses to 0x05c6, while "5c6" is rejected.
  if (text.size() != 4) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

// "05c6:9008\t1-2.3\tQualcomm HS-USB QDLoader 9008 (ttyUSB0)"
bool ParseLine(const std::string& line, SeenInstance& out) {
  size_t tab1 = line.find('\t');
  size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
  // The ids field must be the nine characters "vvvv:pppp"; tab1 being 9 also ensures line[4]
  // exists.
  if (tab2 == std::string::npos || tab1 != 9 || line[4] != ':') return false;
  std::string_view ids(line.data(), tab1);
  if (!ParseHex16(ids.substr(0, 4), out.id.vendorId) || !ParseHex16(ids.substr(5, 4), out.id.productId)) {
    return false;
  }
  out.location = line.substr(tab1 + 1, tab2 - tab1 - 1);
  // The name is the rest of the line; a further tab inside it fails the IsRecordable check below.
  out.friendlyName = line.substr(tab2 + 1);
  return IsRecordable(out);
}

std::vector<SeenInstance> LoadFile(const std::string& path) {
  std::vector<SeenInstance> out;
  // A missing or unreadable file leaves the loop unrun and returns an empty list.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    SeenInstance s;
    if (ParseLine(line, s)) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

SeenInstanceStore::SeenInstanceStore(std::string stateDir) : stateDir_(std::move(stateDir)) {}

std::string SeenInstanceStore::FilePath() const {
  return stateDir_.empty() ? std::string() : stateDir_ + "/" + kFileName;
}

std::vector<SeenInstance> SeenInstanceStore::Load() const {
  if (stateDir_.empty()) return {};
  std::lock_guard<std::mutex> lock(FileMutex());
  return LoadFile(FilePath());
}

bool SeenInstanceStore::Note(const SeenInstance& instance) {
  if (stateDir_.empty() || !IsRecordable(instance)) return false;
  std::lock_guard<std::mutex> lock(FileMutex());
  std::vector<SeenInstance> all = LoadFile(FilePath());
  // The friendly name is not part of the key; the same ids at another port make a separate entry.
  auto it = std::find_if(all.begin(), all.end(), [&](const SeenInstance& s) {
    return s.id == instance.id && s.location == instance.location;
  });
  if (it == all.end()) {
    all.push_back(instance);
  } else if (it->friendlyName != instance.friendlyName) {
    it->friendlyName = instance.friendlyName;
  } else {
    // Nothing changed: this reports success without writing.
    return true;
  }
  return Save(all);
}

bool SeenInstanceStore::Save(const std::vector<SeenInstance>& instances) const {
  std::error_code ec;
  // The error is ignored; if the folder cannot be made, the write below fails and Save returns
  // false.
  fs::create_directories(stateDir_, ec);
  std::ostringstream text;
  for (const auto& s : instances) {
    // Lower-case, zero-padded four-digit ids, the exact form ParseLine accepts.
    text << fmt::format("{:04x}:{:04x}\t{}\t{}\n", s.id.vendorId, s.id.productId, s.location, s.friendlyName);
  }
  // Written beside the file and renamed over it, so a reader never sees half a file and a
  // link planted at either name is never followed.
  const std::string bytes = text.str();
  return WriteWholeFile(FilePath(), {{bytes.data(), bytes.size()}}) == WholeFileResult::kWritten;
}
