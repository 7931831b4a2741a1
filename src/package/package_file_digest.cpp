#include "package/package_file_digest.h"

#include <algorithm>

#include "core/base/logger.h"

PackageFileDigest::PackageFileDigest(std::string name, std::string expected, uint64_t length)
    : name_(std::move(name)), expected_(std::move(expected)), left_(length) {}

bool PackageFileDigest::Add(const uint8_t* data, uint64_t size, const char* op, const PieceTag& tag) {
  if (checked_) return true;
  if (size != 0) Take(data, size, tag);
  left_ -= std::min(left_, size);
  if (size != 0 && left_ != 0) return true;
  checked_ = true;
  const std::string result = FinalHex();
  if (result == expected_) return true;
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] File Sha256 of %s not match, Result: %s, Expect: %s\n", op, name_.c_str(),
                   result.c_str(), expected_.c_str());
  return false;
}

void PackageFileDigest::Take(const uint8_t* data, uint64_t size, const PieceTag& tag) {
  if (pieces_ == 0) {
    chain_ = tag.chain;
  } else if (chain_ && chain_ != tag.chain) {
    LeaveChain();
  }
  if (chain_ && tag.pieceId != 0 && chain_->Add(pieces_, tag.pieceId, data, size)) {
    ++pieces_;
    return;
  }
  if (chain_) LeaveChain();  // another making of this piece
  digest_.Update(data, size);
  ++pieces_;
  // The same bytes as the chain's so far: its hashing serves this row again.
  if (tag.chain && !lost_ && tag.chain->Matches(pieces_, digest_)) chain_ = tag.chain;
}

// On by the row's own digest, from the chain's digest of what the row sent so far.
void PackageFileDigest::LeaveChain() {
  lost_ = lost_ || !chain_->After(pieces_, &digest_);
  chain_.reset();
}

std::string PackageFileDigest::FinalHex() {
  if (lost_) return "";
  if (!chain_) return digest_.FinalHex();
  ImageDigest sent;
  return chain_->After(pieces_, &sent) ? sent.FinalHex() : "";
}
