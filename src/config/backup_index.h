#pragma once
// The change-board backup index: for every partition saved in the Backup stage, the name
// of its enciphered backup file in the read-back folder and the key and IV it was
// enciphered with. It lives only in memory, so only the same run can restore a backup.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct PartitionEncryptInfo {
  virtual ~PartitionEncryptInfo() = default;
  virtual void Reset();

  // Draws a fresh file name (eight lowercase hex digits), a 32-byte key and a 16-byte IV,
  // every key and IV byte from 0 to 254. The name is drawn again while `nameTaken` says it
  // is in use. False (and the record reset) when the random generator fails.
  bool Randomize(const std::function<bool(std::string_view)>& nameTaken);

  std::string PartitionName;
  char FileName[9] = {};
  uint8_t Key[33] = {};
  uint8_t Iv[17] = {};
};

// The records, in the order they were added. Every operation locks, since the device worker
// of a Change Board stage and the user-interface thread both use the index.
class BackupIndex {
 public:
  // Appends a copy; a record without a partition name is ignored.
  void Add(const PartitionEncryptInfo& record);
  // Copies the first record of that partition to *out; false (and *out untouched) when
  // out is null or there is none.
  bool Find(const std::string& partitionName, PartitionEncryptInfo* out) const;
  // A partition with several program entries has one record per entry, in entry order:
  // the n-th record of a partition belongs to its n-th entry (n from 0).
  // Stores the record of entry `entry` of its partition: an earlier record of that entry is
  // replaced and its file in readBackDir deleted; a new entry's record is appended.
  void Put(const PartitionEncryptInfo& record, size_t entry, const std::string& readBackDir);
  // Copies the record of entry `entry` of that partition; false when there is none.
  bool FindEntry(const std::string& partitionName, size_t entry, PartitionEncryptInfo* out) const;
  // How many entry records each partition has.
  std::map<std::string, size_t> EntryCounts() const;
  // Deletes each record's file in readBackDir and empties the index. Nothing happens when
  // the folder does not exist; a record without a file name deletes nothing.
  void RemoveFiles(const std::string& readBackDir);
  // Whether a record, or a file in readBackDir, already has this name.
  bool NameInUse(std::string_view fileName, const std::string& readBackDir) const;
  size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<PartitionEncryptInfo> records_;
};
