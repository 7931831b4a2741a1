#include "core/base/log_file.h"

#include <bit>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

static_assert(std::endian::native == std::endian::little,
              "the log files hold UTF-16LE: code units are written as they lie in memory");

LogFile::~LogFile() { Close(); }

bool LogFile::OpenTruncated(const std::string& path) {
  return Open(path, O_WRONLY | O_CREAT | O_TRUNC);
}

bool LogFile::OpenForAppend(const std::string& path) {
  return Open(path, O_WRONLY | O_CREAT | O_APPEND);
}

// O_NOFOLLOW: a link planted at the name fails the open before anything is emptied or
// appended to.
bool LogFile::Open(const std::string& path, int flags) {
  Close();
  fd_ = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

int LogFile::Write(const char16_t* units, size_t count) {
  const auto* bytes = reinterpret_cast<const char*>(units);
  size_t left = count * sizeof(char16_t);
  while (left > 0) {
    const ssize_t written = ::write(fd_, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : EIO;
    bytes += written;
    left -= static_cast<size_t>(written);
  }
  return 0;
}

void LogFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}
