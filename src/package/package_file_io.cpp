/*
 * Turns a failed file operation into the reason text that the package readers' error logs show.
 */
#include "package/package_file_io.h"

#include "core/base/error_text.h"

std::string FileErrorReason(std::FILE* f, int err) {
  if (f && std::feof(f) && !std::ferror(f)) return "Unexpected end of file";
  std::string text = ErrorText(err);
  if (text.size() > 1024) text.resize(1024);
  return text;
}
