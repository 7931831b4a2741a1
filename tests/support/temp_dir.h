#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it when
// the object goes away.
#include <filesystem>
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The folder as text with a trailing "/".
  std::string Slashed() const { return path_.string() + "/"; }
  // Creates (or replaces) a file in the folder and returns its path.
  std::filesystem::path WriteFile(const std::string& name, const std::string& content = "") const;

 private:
  std::filesystem::path path_;
};
