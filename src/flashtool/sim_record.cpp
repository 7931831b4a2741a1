/*
 * Stores what a test inspects afterwards as files. Each phone folder gets its own PhoneRecord,
 * found through a process-wide map. Its mutex serializes the appends to calls.txt and the
 * numbering and writing of documents. The library-state file uses the record of the root folder in
 * the same way. First-time marks rely on exclusive file creation instead of the locks.
 */
#include "flashtool/sim_record.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace flashtool {
namespace {

// Each phone's record has a lock of its own, held while its files are written: phones
// served from separate threads must not wait for each other's storage.
struct PhoneRecord {
  std::mutex lock;
  int documents = 0;
};

std::mutex& RecordsLock() {
  static std::mutex lock;
  return lock;
}

// The record of `phoneFolder`; only the look-up takes the process-wide lock.
PhoneRecord& RecordOf(const std::string& phoneFolder) {
  // The map never shrinks and holds each record through unique_ptr, so returned references stay
  // valid after the lock is released even as the map grows.
  static std::map<std::string, std::unique_ptr<PhoneRecord>> records;
  std::lock_guard<std::mutex> guard(RecordsLock());
  std::unique_ptr<PhoneRecord>& record = records[phoneFolder];
  if (!record) record = std::make_unique<PhoneRecord>();
  return *record;
}

std::string RecordFolder(const std::string& phoneFolder) {
  const std::string folder = phoneFolder + "/record";
  std::error_code ec;
  // Errors are ignored; a folder that cannot be made leaves the later opens failing silently.
  std::filesystem::create_directories(folder, ec);
  return folder;
}

void AppendCall(const std::string& phoneFolder, const std::string& call, const std::string& detail,
                const std::string& result) {
  PhoneRecord& record = RecordOf(phoneFolder);
  std::lock_guard<std::mutex> guard(record.lock);
  std::ofstream out(RecordFolder(phoneFolder) + "/calls.txt", std::ios::app);
  // SYS_gettid gives the kernel thread id, so the record shows which thread served each call.
  out << call << (detail.empty() ? "" : " ") << detail << " -> " << result << " tid=" << syscall(SYS_gettid) << "\n";
}

}  // namespace

void RecordCall(const std::string& phoneFolder, const std::string& call, const std::string& detail, int32_t result) {
  AppendCall(phoneFolder, call, detail, std::to_string(result));
}

void RecordThrow(const std::string& phoneFolder, const std::string& call, const std::string& detail) {
  AppendCall(phoneFolder, call, detail, "threw");
}

void RecordDocument(const std::string& phoneFolder, const std::string& text) {
  PhoneRecord& record = RecordOf(phoneFolder);
  std::lock_guard<std::mutex> guard(record.lock);
  char name[32];
  // Numbering is per phone and starts at 0001, so file order matches arrival order.
  std::snprintf(name, sizeof name, "/doc-%04d.xml", ++record.documents);
  std::ofstream out(RecordFolder(phoneFolder) + name, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool MarkFirstTime(const std::string& folder, const std::string& what) {
  const std::string mark = RecordFolder(folder) + "/fired-" + what;
  // O_EXCL makes creation succeed only once, across threads and processes alike, which is what
  // makes this a first time.
  const int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}

void RecordLibraryState(const std::string& root, int64_t startups, int64_t cleanups, int64_t openSessions,
                        int64_t ownCpuNs) {
  if (root.empty()) return;
  // The root's record is keyed by its folder like any phone's, so writes to the same root are
  // serialized.
  PhoneRecord& record = RecordOf(root);
  std::lock_guard<std::mutex> guard(record.lock);
  std::ofstream out(root + "/library-record.txt", std::ios::trunc);
  out << "startups=" << startups << "\ncleanups=" << cleanups << "\nopen_sessions=" << openSessions
      << "\nown_cpu_ns=" << ownCpuNs << "\n";
}

}  // namespace flashtool
