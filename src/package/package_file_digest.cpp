#include "package/package_file_digest.h"

#include <algorithm>

#include "core/base/logger.h"

PackageFileDigest::PackageFileDigest(std::string name, std::string expected, uint64_t length)
    : name_(std::move(name)), expected_(std::move(expected)), left_(length) {}

bool PackageFileDigest::Add(const uint8_t* data, uint64_t size, const char* op) {
  if (checked_) return true;
  digest_.Update(data, size);
  left_ -= std::min(left_, size);
  if (size != 0 && left_ != 0) return true;
  checked_ = true;
  const std::string result = digest_.FinalHex();
  if (result == expected_) return true;
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] File Sha256 of %s not match, Result: %s, Expect: %s\n", op, name_.c_str(),
                   result.c_str(), expected_.c_str());
  return false;
}
