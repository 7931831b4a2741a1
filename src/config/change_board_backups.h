#pragma once
// The register of the Change Board backups that the rows of a run share: a Backup stage
// puts a record per partition entry, the Restore stage finds them and, when every one went
// back onto the phone, deletes the files. It outlives the runs (a Restore reads what an
// earlier Backup put), so it is handed to the engines beside their plan.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "config/backup_index.h"

class ChangeBoardBackups {
 public:
  virtual ~ChangeBoardBackups() = default;
  // Stores the record of entry `entry` of its partition (see BackupIndex::Put).
  virtual void PutBackupInfo(const PartitionEncryptInfo& record, size_t entry) = 0;
  virtual bool FindBackupInfo(const std::string& partitionName, size_t entry, PartitionEncryptInfo* out) const = 0;
  // How many entry records each partition has.
  virtual std::map<std::string, size_t> BackupEntryCounts() const = 0;
  // Whether a backup record or a file in the read-back folder already has this name.
  virtual bool BackupNameInUse(std::string_view fileName) const = 0;
  // Deletes every backup file and forgets the records.
  virtual void RemoveBackupFiles() = 0;
};
