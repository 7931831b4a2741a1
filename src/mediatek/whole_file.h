#pragma once
// Files that must be complete (device reports, backups) are written under a temporary name
// beside the final one and renamed only when every write and the close succeeded; a failure
// leaves nothing under either name.
#include <cstddef>
#include <initializer_list>
#include <string>

struct FilePart {
  const void* data;
  size_t size;
};

enum class WholeFileResult { kWritten, kOpenFailed, kWriteFailed };

// errno tells why when the result is not kWritten.
WholeFileResult WriteWholeFile(const std::string& path, std::initializer_list<FilePart> parts);
