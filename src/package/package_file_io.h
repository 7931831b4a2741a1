#pragma once
// The package readers' file handle and the reason text of a failed file operation.
#include <cstdio>
#include <memory>
#include <string>

struct PackageFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using PackageFilePtr = std::unique_ptr<std::FILE, PackageFileCloser>;

// The system's text for error number `err` (at most 1024 characters); a read that hit the
// end of `f` has no error number and says so instead.
std::string FileErrorReason(std::FILE* f, int err);
