#include "mediatek/temporary_image_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

std::unique_ptr<TemporaryImageFile> TemporaryImageFile::Create(const std::string& folder, const std::string& stem) {
  std::string path = folder + stem + ".XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::unique_ptr<TemporaryImageFile>(new TemporaryImageFile(fd, name.data()));
}

TemporaryImageFile::~TemporaryImageFile() {
  if (fd_ >= 0) close(fd_);
  unlink(path_.c_str());
}

bool TemporaryImageFile::Append(const uint8_t* data, uint64_t size) {
  while (fd_ >= 0 && size > 0) {
    const ssize_t n = write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n, size -= uint64_t(n), length_ += uint64_t(n);
  }
  return fd_ >= 0;
}

bool TemporaryImageFile::Finish() {
  const int fd = fd_;
  fd_ = -1;
  return fd >= 0 && close(fd) == 0;
}
