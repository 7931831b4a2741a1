#include "flashtool/sim_record.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace flashtool {
namespace {

std::mutex& RecordLock() {
  static std::mutex lock;
  return lock;
}

std::string RecordFolder(const std::string& phoneFolder) {
  const std::string folder = phoneFolder + "/record";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

}  // namespace

void RecordCall(const std::string& phoneFolder, const std::string& call, const std::string& detail, int32_t result) {
  std::lock_guard<std::mutex> guard(RecordLock());
  std::ofstream out(RecordFolder(phoneFolder) + "/calls.txt", std::ios::app);
  out << call << (detail.empty() ? "" : " ") << detail << " -> " << result << " tid=" << syscall(SYS_gettid) << "\n";
}

void RecordDocument(const std::string& phoneFolder, const std::string& text) {
  std::lock_guard<std::mutex> guard(RecordLock());
  static std::map<std::string, int> counts;
  char name[32];
  std::snprintf(name, sizeof name, "/doc-%04d.xml", ++counts[phoneFolder]);
  std::ofstream out(RecordFolder(phoneFolder) + name, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void RecordLibraryState(const std::string& root, int64_t startups, int64_t cleanups, int64_t openSessions) {
  if (root.empty()) return;
  std::lock_guard<std::mutex> guard(RecordLock());
  std::ofstream out(root + "/library-record.txt", std::ios::trunc);
  out << "startups=" << startups << "\ncleanups=" << cleanups << "\nopen_sessions=" << openSessions << "\n";
}

}  // namespace flashtool
