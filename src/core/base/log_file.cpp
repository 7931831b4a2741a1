#include "core/base/log_file.h"

#include <bit>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the log files hold UTF-16LE: code units are written as they lie in memory");

std::string LogFileOpenError(const std::string& path, int error) {
  if (error == kNotRegularFile) return path + " is not a regular file";
  if (error == ELOOP) return path + " is a symbolic link";
  return path + ": " + std::strerror(error);
}

LogFile::~LogFile() { Close(); }

bool LogFile::OpenTruncated(const std::string& path) {
  if (!Open(path, O_WRONLY | O_CREAT)) return false;
  if (::ftruncate(fd_, 0) == 0) return true;
  const int error = errno;
  Close();
  errno = error;
  return false;
}

bool LogFile::OpenForAppend(const std::string& path) {
  return Open(path, O_WRONLY | O_CREAT | O_APPEND);
}

// O_NOFOLLOW: a link planted at the name fails the open. O_NONBLOCK: a FIFO planted there
// fails at once (or opens at once when someone reads it) instead of waiting for a reader;
// only a regular file is kept, and written as any other. Nothing is emptied before the
// file is known to be one.
bool LogFile::Open(const std::string& path, int flags) {
  Close();
  fd_ = ::open(path.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    if (errno == ENXIO) errno = kNotRegularFile;  // a FIFO without a reader
    return false;
  }
  struct stat st {};
  const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) == 0) return true;
  Close();
  errno = kNotRegularFile;
  return false;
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
