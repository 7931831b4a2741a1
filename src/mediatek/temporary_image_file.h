#pragma once
// A packaged image decoded for the download library, which reads a plain image by path: a
// file of its own made exclusively (mkstemp) in the row's temporary folder, and removed with
// this object on every way out.
#include <cstdint>
#include <memory>
#include <string>

class TemporaryImageFile {
 public:
  // Null when the file cannot be made; `stem` starts its name.
  static std::unique_ptr<TemporaryImageFile> Create(const std::string& folder, const std::string& stem);
  ~TemporaryImageFile();
  TemporaryImageFile(const TemporaryImageFile&) = delete;
  TemporaryImageFile& operator=(const TemporaryImageFile&) = delete;

  // Appends; false when not every byte was written.
  bool Append(const uint8_t* data, uint64_t size);
  // Closes the file once written; false when the close failed.
  bool Finish();
  const std::string& Path() const { return path_; }
  uint64_t Length() const { return length_; }

 private:
  TemporaryImageFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
  uint64_t length_ = 0;
};
