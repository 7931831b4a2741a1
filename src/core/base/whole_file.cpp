#include "core/base/whole_file.h"

#include <dirent.h>
#include <openssl/rand.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {
constexpr std::string_view kPartMark = ".part";
constexpr size_t kRandomChars = 6;

bool IsRandomChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "<base>.part-XXXXXX", or "<base>.part" that earlier versions of the tool left.
bool IsLeftoverOf(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) return false;
  name.remove_prefix(base.size());
  if (!name.starts_with(kPartMark)) return false;
  name.remove_prefix(kPartMark.size());
  if (name.empty()) return true;
  if (name.size() != 1 + kRandomChars || name.front() != '-') return false;
  for (char c : name.substr(1)) {
    if (!IsRandomChar(c)) return false;
  }
  return true;
}

constexpr char kRandomAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr unsigned kAlphabetSize = sizeof kRandomAlphabet - 1;

}  // namespace

// Bytes past the last whole multiple of the alphabet's size are drawn again.
bool DrawRandomNameChars(std::string* name) {
  constexpr unsigned kAccepted = 256 - 256 % kAlphabetSize;
  name->clear();
  while (name->size() < kRandomChars) {
    unsigned char pool[16];
    if (RAND_bytes(pool, sizeof pool) != 1) return errno = EIO, false;
    for (unsigned char byte : pool) {
      if (byte < kAccepted && name->size() < kRandomChars) name->push_back(kRandomAlphabet[byte % kAlphabetSize]);
    }
  }
  return true;
}

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename is on the disk only once its folder is.
bool SyncFolder(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;  // a file system without folder sync
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}
}  // namespace

void RemoveWholeFileLeftovers(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string base = path.substr(path.rfind('/') + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int error = errno;
  while (const dirent* entry = ::readdir(dir)) {
    // unlinkat never follows a link: a planted one goes, its target stays.
    if (IsLeftoverOf(entry->d_name, base)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
  errno = error;
}

WholeFileWriter::WholeFileWriter(std::string path) : path_(std::move(path)) {}

WholeFileWriter::~WholeFileWriter() { Discard(); }

bool WholeFileWriter::Create() {
  Discard();
  RemoveWholeFileLeftovers(path_);
  // O_EXCL|O_NOFOLLOW: never an existing name, never through a link; a name that is taken
  // is drawn again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name;
    if (!DrawRandomNameChars(&name)) return false;
    temporary_ = path_ + std::string(kPartMark) + "-" + name;
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  struct stat st {};
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
  }
  const int error = errno;
  Discard();
  errno = error;
  return false;
}

bool WholeFileWriter::Write(const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    bytes += written;
    size -= size_t(written);
  }
  return true;
}

// Someone who can write the folder may have swapped the name for a link while another
// program (the vendor library) wrote the file by name.
bool WholeFileWriter::StillOurs() const {
  struct stat st {};
  if (::lstat(temporary_.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_) return true;
  errno = EEXIST;
  return false;
}

bool WholeFileWriter::Commit() {
  errno = 0;
  bool ok = fd_ >= 0 && StillOurs() && ::fsync(fd_) == 0;
  int error = ok ? 0 : (errno ? errno : EBADF);
  if (fd_ >= 0 && ::close(fd_) != 0 && ok) ok = false, error = errno;
  fd_ = -1;
  if (ok && ::rename(temporary_.c_str(), path_.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    Discard();
    errno = error;
    return false;
  }
  temporary_.clear();
  if (SyncFolder(path_)) return true;
  // The content is on the disk, but its name may not be: not a file to count on.
  error = errno;
  ::unlink(path_.c_str());
  errno = error;
  return false;
}

void WholeFileWriter::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

WholeFileResult WriteWholeFile(const std::string& path, std::initializer_list<FilePart> parts) {
  WholeFileWriter file(path);
  if (!file.Create()) return WholeFileResult::kOpenFailed;
  for (const FilePart& part : parts) {
    if (!file.Write(part.data, part.size)) return WholeFileResult::kWriteFailed;
  }
  return file.Commit() ? WholeFileResult::kWritten : WholeFileResult::kWriteFailed;
}
