/*
 * Creates a file exclusively in an opened folder, appends bytes to it and closes it. It keeps its
 * own duplicate of the folder's descriptor so that the destructor can unlink the file by name.
 */
#include "mediatek/temporary_image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/opened_folder.h"

TemporaryImageFile::TemporaryImageFile(int folderFd, int fd, std::string name, std::string path)
    : folderFd_(folderFd), fd_(fd), name_(std::move(name)), path_(std::move(path)) {}

std::unique_ptr<TemporaryImageFile> TemporaryImageFile::Create(const OpenedFolder& folder, const std::string& stem) {
  // A descriptor of its own, closed on exec, keeps the folder reachable for unlinkat however long
  // this object outlives the OpenedFolder.
  const int folderFd = ::fcntl(folder.Fd(), F_DUPFD_CLOEXEC, 0);
  if (folderFd < 0) return nullptr;
  std::string name;
  const int fd = folder.CreateExclusive(stem, &name);
  if (fd < 0) {
    // Saved so that the close below cannot overwrite the error from CreateExclusive.
    const int error = errno;
    ::close(folderFd);
    errno = error;
    return nullptr;
  }
  return std::unique_ptr<TemporaryImageFile>(new TemporaryImageFile(folderFd, fd, name, folder.Path() + name));
}

TemporaryImageFile::~TemporaryImageFile() {
  if (fd_ >= 0) ::close(fd_);
  ::unlinkat(folderFd_, name_.c_str(), 0);
  ::close(folderFd_);
}

bool TemporaryImageFile::Append(const uint8_t* data, uint64_t size) {
  if (fd_ < 0) return errno = EBADF, false;
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes is given EIO so that the caller still sees a reason.
      if (n == 0) errno = EIO;
      return false;
    }
    data += n, size -= uint64_t(n), length_ += uint64_t(n);
  }
  return true;
}

bool TemporaryImageFile::Finish() {
  const int fd = fd_;
  // Cleared before closing, so neither the destructor nor a second Finish closes the descriptor
  // again.
  fd_ = -1;
  if (fd < 0) return errno = EBADF, false;
  return ::close(fd) == 0;
}
