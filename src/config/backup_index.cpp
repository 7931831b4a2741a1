/*
 * Keeps the backup records in a vector guarded by one mutex and draws the random file names, keys
 * and IVs they carry. Randomize fills a record, Put or Add stores it, FindEntry or Find copies it
 * back out, and RemoveFiles deletes the files and empties the vector. A partition's entries have
 * no stored number; EntryPosition finds one by counting that partition's records in order on every
 * call.
 */
#include "config/backup_index.h"

#include <cstring>
#include <filesystem>

#include "config/random_draw.h"

namespace fs = std::filesystem;

namespace {
constexpr size_t kNameDigits = 8;
constexpr size_t kKeyBytes = 32;
constexpr size_t kIvBytes = 16;
constexpr unsigned kKeyByteLimit = 255;  // key and IV bytes run from 0 to 254

// Each digit is drawn below 16 and indexes the hex string, so the name is eight lowercase hex
// digits with its terminator at index 8, and `name` must hold nine chars.
bool DrawFileName(char* name) {
  uint8_t digits[kNameDigits];
  if (!RandomBytesBelow(digits, kNameDigits, 16)) return false;
  for (size_t i = 0; i < kNameDigits; ++i) name[i] = "0123456789abcdef"[digits[i]];
  name[kNameDigits] = '\0';
  return true;
}
}  // namespace

// Zeroing FileName makes FileName[0] '\0', which Put and RemoveFiles read as "no file".
void PartitionEncryptInfo::Reset() {
  PartitionName.clear();
  std::memset(FileName, 0, sizeof FileName);
  std::memset(Key, 0, sizeof Key);
  std::memset(Iv, 0, sizeof Iv);
}

bool PartitionEncryptInfo::Randomize(const std::function<bool(std::string_view)>& nameTaken) {
  bool drawn = DrawFileName(FileName);
  while (drawn && nameTaken && nameTaken(FileName)) drawn = DrawFileName(FileName);
  drawn = drawn && RandomBytesBelow(Key, kKeyBytes, kKeyByteLimit) &&
          RandomBytesBelow(Iv, kIvBytes, kKeyByteLimit);
  // Keeps the partition name but zeroes the name, key and IV, so a partly drawn key never stays in
  // the record.
  if (!drawn) {
    std::string name = PartitionName;
    Reset();
    PartitionName = name;
    return false;
  }
  // Key and IV each have one spare byte past the drawn ones, which is set to zero here.
  Key[kKeyBytes] = 0;
  Iv[kIvBytes] = 0;
  return true;
}

void BackupIndex::Add(const PartitionEncryptInfo& record) {
  if (record.PartitionName.empty()) return;
  std::lock_guard lock(mutex_);
  records_.push_back(record);
}

bool BackupIndex::Find(const std::string& partitionName, PartitionEncryptInfo* out) const {
  if (out == nullptr) return false;
  std::lock_guard lock(mutex_);
  for (const PartitionEncryptInfo& record : records_) {
    if (record.PartitionName == partitionName) {
      *out = record;
      return true;
    }
  }
  return false;
}

namespace {
// The position of entry `entry` of a partition among the records, or records.size().
size_t EntryPosition(const std::vector<PartitionEncryptInfo>& records, const std::string& partitionName,
                     size_t entry) {
  // For records A, B, A, A and entry 2 of A, seen is 0 at index 0, 1 at index 2 and 2 at index 3,
  // so 3 is returned; entry 3 returns 4, the size.
  size_t seen = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].PartitionName != partitionName) continue;
    if (seen++ == entry) return i;
  }
  return records.size();
}
}  // namespace

void BackupIndex::Put(const PartitionEncryptInfo& record, size_t entry, const std::string& readBackDir) {
  if (record.PartitionName.empty()) return;
  std::lock_guard lock(mutex_);
  const size_t at = EntryPosition(records_, record.PartitionName, entry);
  // An entry past the stored ones is appended, so entries must be put in order: putting entry 2 of
  // a partition that has no records stores it as that partition's entry 0.
  if (at == records_.size()) {
    records_.push_back(record);
    return;
  }
  // The earlier backup of this entry is stale: its file must not be restored or kept.
  if (std::strcmp(records_[at].FileName, record.FileName) != 0 && records_[at].FileName[0] != '\0') {
    std::error_code ec;
    fs::remove(fs::path(readBackDir) / records_[at].FileName, ec);
  }
  // The record is replaced even when its file could not be removed.
  records_[at] = record;
}

bool BackupIndex::FindEntry(const std::string& partitionName, size_t entry, PartitionEncryptInfo* out) const {
  if (out == nullptr) return false;
  std::lock_guard lock(mutex_);
  const size_t at = EntryPosition(records_, partitionName, entry);
  if (at == records_.size()) return false;
  *out = records_[at];
  return true;
}

std::map<std::string, size_t> BackupIndex::EntryCounts() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, size_t> counts;
  // Records A, B, A give {A: 2, B: 1}.
  for (const PartitionEncryptInfo& record : records_) ++counts[record.PartitionName];
  return counts;
}

void BackupIndex::RemoveFiles(const std::string& readBackDir) {
  std::error_code ec;
  // A missing folder returns before the clear, so the records are kept.
  if (!fs::exists(readBackDir, ec)) return;
  std::lock_guard lock(mutex_);
  for (const PartitionEncryptInfo& record : records_) {
    // Without a name the path would be the folder itself.
    if (record.FileName[0] == '\0') continue;
    // A file that cannot be deleted is left behind: without its key it is unreadable.
    fs::remove(fs::path(readBackDir) / record.FileName, ec);
  }
  // Records are forgotten even when some removals failed.
  records_.clear();
}

bool BackupIndex::NameInUse(std::string_view fileName, const std::string& readBackDir) const {
  {
    // The lock covers only the record scan and is released before the disk is checked.
    std::lock_guard lock(mutex_);
    for (const PartitionEncryptInfo& record : records_) {
      if (fileName == record.FileName) return true;
    }
  }
  std::error_code ec;
  // A file already in the folder counts as taken even when no record names it; an error while
  // checking counts as "not there".
  return fs::exists(fs::path(readBackDir) / fileName, ec);
}

size_t BackupIndex::Size() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}
