/*
 * Writes every part to the path plus ".part" and then renames that file onto the path; on any
 * failure the partial file is removed.
 */
#include "mediatek/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

WholeFileResult WriteWholeFile(const std::string& path, std::initializer_list<FilePart> parts) {
  const std::string partial = path + ".part";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (!file) return WholeFileResult::kOpenFailed;
  bool ok = true;
  for (const FilePart& part : parts) ok = ok && std::fwrite(part.data, 1, part.size, file) == part.size;
  // The close runs even after a failed write, so the handle is always released.
  ok = std::fclose(file) == 0 && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(partial, path, ec);
  if (ok && !ec) return WholeFileResult::kWritten;
  // Saved because remove may change errno.
  const int error = errno;
  std::filesystem::remove(partial, ec);
  errno = error;
  return WholeFileResult::kWriteFailed;
}
