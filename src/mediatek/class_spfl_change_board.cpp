// Change Board on a MediaTek row: the Backup stage saves each change-board partition into an
// enciphered backup file (one ZVENCODE header, then the AES-256-CBC payload; key and IV
// only in the backup index), the Restore stage writes it back onto the new board.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "config/change_board_backups.h"
#include "config/task_types.h"
#include "core/base/logger.h"
#include "core/base/whole_file.h"
#include "mediatek/class_spfl.h"
#include "mediatek/partition_operation.h"
#include "package/scatter_config.h"
#include "package/zv_encode.h"

namespace {

constexpr char kOp[] = "ChangeBoard";
constexpr uint64_t kHeaderSize = sizeof(ZVEncodeHeader);

// Header then payload under a temporary name, renamed only when every write and the close
// succeeded; nothing is left behind otherwise.
bool WriteBackupFile(const std::string& path, const ZVEncodeHeader& header, const std::vector<uint8_t>& payload,
                     uint64_t payloadSize) {
  switch (WriteWholeFile(path, {{&header, kHeaderSize}, {payload.data(), payloadSize}})) {
    case WholeFileResult::kWritten:
      return true;
    case WholeFileResult::kOpenFailed:
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to open File: %s, Error: %d\n", kOp, path.c_str(), errno);
      return false;
    case WholeFileResult::kWriteFailed:
      break;
  }
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to write File: %s, Error: %d\n", kOp, path.c_str(), errno);
  return false;
}

}  // namespace

int32_t ClassSPFL::ChangeBoardFailure(const ScatterPartitionEntry& entry) {
  SPFL_ERROR(", %s\n", entry.partition_name.c_str());
  return kSpflFail;
}

int32_t ClassSPFL::BackupEntry(const ScatterPartitionEntry& entry) {
  RowText(ROW_TEXT_INFO, "Backup Change Board relative partitions");
  const char* name = entry.partition_name.c_str();
  PartitionEncryptInfo record;
  record.PartitionName = entry.partition_name;
  ChangeBoardBackups& backups = *mShared.backups;
  if (!record.Randomize([&backups](std::string_view name) { return backups.BackupNameInUse(name); })) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Make Backup Key: %s\n", kOp, name);
    return ChangeBoardFailure(entry);
  }
  std::vector<uint8_t> data;
  PartitionOperation op(this, &entry);
  if (const int32_t result = op.ExecuteCmdReadPartitionToBuffer(data)) return result;
  if (data.empty()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to read data of partition: %s\n", kOp, name);
    return ChangeBoardFailure(entry);
  }
  ZVEncodeHeader header{};
  header.EncodeType = kEncodeEncrypt;
  header.EncryptionType = kEncryptionAes256Cbc;
  std::memcpy(header.Key(), record.Key, kZVKeyLength);
  std::memcpy(header.Iv(), record.Iv, kZVIvLength);
  header.ParamSize1 = kZVKeyLength;
  header.ParamSize2 = kZVIvLength;
  // The cipher text is the data padded to whole blocks, with a whole block of padding
  // when the data already ends on one.
  const uint64_t size = data.size();
  uint64_t encoded = (size / 16 + 1) * 16;
  std::vector<uint8_t> payload(encoded);
  const bool encrypted = ZVEncodeBuffer(payload.data(), &encoded, data.data(), &size, &header);
  std::memset(header.Params, 0, sizeof header.Params);
  header.ParamSize1 = header.ParamSize2 = 0;
  if (!encrypted) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to encrypt data of partition: %s\n", kOp, name);
    return ChangeBoardFailure(entry);
  }
  const std::string folder = mPlan->readBackDir;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to open File: %s, Error: %d\n", kOp, folder.c_str(), ec.value());
    return ChangeBoardFailure(entry);
  }
  if (!WriteBackupFile(folder + "/" + record.FileName, header, payload, header.EncodedSize)) {
    return ChangeBoardFailure(entry);
  }
  // One record per partition: a new Backup replaces the old one and deletes its file.
  backups.PutBackupInfo(record, 0);
  return 0;
}

int32_t ClassSPFL::RestoreEntry(const ScatterPartitionEntry& entry) {
  RowText(ROW_TEXT_INFO, "Restore Change Board relative partitions");
  const char* name = entry.partition_name.c_str();
  PartitionEncryptInfo record;
  if (!mShared.backups->FindBackupInfo(entry.partition_name, 0, &record)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Find Backup Partition: %s\n", kOp, name);
    return ChangeBoardFailure(entry);
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(mPlan->readBackDir, ec)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Cannot found Output Directory\n", kOp);
    return ChangeBoardFailure(entry);
  }
  const std::string path = mPlan->readBackDir + "/" + record.FileName;
  if (!std::filesystem::exists(path, ec)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Cannot found Image File: %s\n", kOp, path.c_str());
    return ChangeBoardFailure(entry);
  }
  const uint64_t fileSize = std::filesystem::file_size(path, ec);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to Open File: %s, Error: %d\n", kOp, path.c_str(), errno);
    return ChangeBoardFailure(entry);
  }
  ZVEncodeHeader header{};
  const bool headerRead = std::fread(&header, 1, kHeaderSize, file) == kHeaderSize;
  const int readError = errno;
  // Sizes from the file are believed only when they describe this file and this partition.
  const bool headerSound = headerRead && header.HasMagic() && !ec && header.EncodedSize == fileSize - kHeaderSize &&
                           header.OriginalSize > 0 && header.OriginalSize <= entry.partition_size &&
                           header.OriginalSize <= header.EncodedSize;
  std::vector<uint8_t> payload(headerSound ? header.EncodedSize : 0);
  const bool payloadRead = headerSound && std::fread(payload.data(), 1, payload.size(), file) == payload.size();
  std::fclose(file);
  if (!headerRead) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to Read File: %s, Error: %d\n", kOp, path.c_str(), readError);
    return ChangeBoardFailure(entry);
  }
  if (!payloadRead) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to Get correct Header from File: %s\n", kOp, path.c_str());
    return ChangeBoardFailure(entry);
  }
  std::memcpy(header.Key(), record.Key, kZVKeyLength);
  std::memcpy(header.Iv(), record.Iv, kZVIvLength);
  header.ParamSize1 = kZVKeyLength;
  header.ParamSize2 = kZVIvLength;
  std::vector<uint8_t> data(header.EncodedSize + 16);
  uint64_t decoded = data.size();
  const uint64_t encodedSize = header.EncodedSize;
  if (!ZVDecodeBuffer(data.data(), &decoded, payload.data(), &encodedSize, &header)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to deecrypt data read from File: %s\n", kOp, path.c_str());
    return ChangeBoardFailure(entry);
  }
  if (decoded != header.OriginalSize) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to decrypted data (size not match) read from File: %s\n", kOp,
                     path.c_str());
    return ChangeBoardFailure(entry);
  }
  data.resize(decoded);
  PartitionOperation op(this, &entry);
  if (const int32_t result = op.ExecuteCmddWritePartitionFromBuffer(data)) return result;
  mRestored.insert(entry.partition_name);
  return 0;
}

// The files are the only copy of the old board's data: they go only when every backed-up
// partition went back onto this phone.
int32_t ClassSPFL::FinishRestore() {
  for (const auto& [partition, entries] : mShared.backups->BackupEntryCounts()) {
    if (mRestored.count(partition)) continue;
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Backup of Partition not Restored, Backup Files Kept: %s\n", kOp,
                     partition.c_str());
    RowText(ROW_TEXT_ERROR, "Not Restored " + partition + ", Backup Kept");
    return kSpflFail;
  }
  mShared.backups->RemoveBackupFiles();
  return 0;
}

int32_t ClassSPFL::ChangeBoard() {
  const int32_t stage = mPlan->stage;
  if (stage != TASK_STAGE_BACKUP && stage != TASK_STAGE_RESTORE) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Unknown Stage of Change Board\n");
    RowText(ROW_TEXT_ERROR, "ChangeBoard Error");
    return kSpflFail;
  }
  mRestored.clear();
  const bool backup = stage == TASK_STAGE_BACKUP;
  const bool any = AnyInCategory(TASK_TYPE_CHANGE_BOARD, __func__, "change board");
  int32_t result = !any ? 0
                        : ForEachSelected(TASK_TYPE_CHANGE_BOARD, false, [](const ScatterPartitionEntry&) { return true; },
                                          [&](const ScatterPartitionEntry& entry) {
                                            return backup ? BackupEntry(entry) : RestoreEntry(entry);
                                          });
  if (result == 0 && !backup && (result = FinishRestore()) != 0) return result;  // with its own row text
  // A Backup that kept nothing would leave the Restore on the new board nothing to restore.
  if (!any) result = kSpflFail;
  if (result != 0) RowText(ROW_TEXT_ERROR, "ChangeBoard Error");
  return result;
}
