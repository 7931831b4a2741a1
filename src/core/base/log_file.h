#pragma once
// The files the logger writes: the run log (rewritten from its first byte) and the
// history file (appended to). UTF-16 text is written as little-endian code units.
#include <cerrno>
#include <cstddef>
#include <string>

// The errno of an open refused because the name is not a regular file.
inline constexpr int kNotRegularFile = EINVAL;

// Why an open of `path` failed, from its errno: "<path> is not a regular file" or the
// system's text.
std::string LogFileOpenError(const std::string& path, int error);

class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Creates the file or empties an existing one; readable by other processes. Both opens
  // refuse a symbolic link and anything but a regular file at `path` (a FIFO, a device)
  // without waiting for it: false, and errno is ELOOP, or kNotRegularFile for the rest.
  bool OpenTruncated(const std::string& path);
  // Creates the file when missing; every write goes to its end.
  bool OpenForAppend(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Writes all `count` code units, repeating short writes. Returns 0, or the system error
  // code of the write that failed (the rest is not written).
  int Write(const char16_t* units, size_t count);
  void Close();

 private:
  bool Open(const std::string& path, int flags);

  int fd_ = -1;
};
