#pragma once
// A packaged image decoded for the download library, which reads a plain image by path: a
// file of its own created exclusively inside the row's opened temporary folder, and removed
// with this object on every way out.
#include <cstdint>
#include <memory>
#include <string>

class OpenedFolder;

class TemporaryImageFile {
 public:
  // Null (errno set) when the file cannot be made in `folder`; `stem` starts its name.
  static std::unique_ptr<TemporaryImageFile> Create(const OpenedFolder& folder, const std::string& stem);
  ~TemporaryImageFile();
  TemporaryImageFile(const TemporaryImageFile&) = delete;
  TemporaryImageFile& operator=(const TemporaryImageFile&) = delete;

  // Appends; false (errno set) when not every byte was written.
  bool Append(const uint8_t* data, uint64_t size);
  // Closes the file once written; false (errno set) when the close failed.
  bool Finish();
  // The path the library is given.
  const std::string& Path() const { return path_; }
  uint64_t Length() const { return length_; }

 private:
  TemporaryImageFile(int folderFd, int fd, std::string name, std::string path);

  int folderFd_;  // our own descriptor of the folder, for the removal
  int fd_;
  std::string name_;
  std::string path_;
  uint64_t length_ = 0;
};
