/*
 * Checks PartitionEncryptInfo, a record holding a partition name, an eight-hex-digit file name, a
 * key and an IV, together with BackupIndex, a list of such records that may be used from several
 * threads. Randomize draws a file name until the callback reports it free. Here that callback is
 * NameInUse, which consults both the index and the backup folder on disk. Put keeps one record per
 * partition and program entry and deletes the file of the record it replaces. RemoveFiles deletes
 * the listed files from a folder and then empties the index.
 */
#include "config/backup_index.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace {

PartitionEncryptInfo Record(const std::string& partition, const char* fileName) {
  PartitionEncryptInfo record;
  record.PartitionName = partition;
  // snprintf cuts the name to fit FileName and always terminates it.
  std::snprintf(record.FileName, sizeof record.FileName, "%s", fileName);
  return record;
}

TEST(PartitionEncryptInfo, BackupStageRecordsGetDistinctWellFormedNamesAndKeys) {
  TempDir dir;
  BackupIndex index;
  std::set<std::string> names;
  std::set<std::string> keys;
  bool seenLow = false, seenHigh = false;
  const std::regex hexName("[0-9a-f]{8}");
  // A whole Backup stage made within one clock second.
  for (int i = 0; i < 300; ++i) {
    PartitionEncryptInfo record;
    record.PartitionName = "part" + std::to_string(i);
    // Each record is added before the next draw, so NameInUse sees every earlier name and 300
    // draws must give 300 distinct names.
    ASSERT_TRUE(record.Randomize([&](std::string_view n) { return index.NameInUse(n, dir.Path()); }));
    ASSERT_TRUE(std::regex_match(record.FileName, hexName)) << record.FileName;
    // Key and Iv each hold one byte beyond their 32 and 16 data bytes, and that byte must be zero.
    EXPECT_EQ(record.Key[32], 0);
    EXPECT_EQ(record.Iv[16], 0);
    for (int b = 0; b < 32; ++b) {
      // Each drawn byte lies in 0 to 254, never 255. Across 300 × 32 key bytes, both 0 and 254 are
      // expected to appear.
      ASSERT_NE(record.Key[b], 255);
      seenLow |= record.Key[b] == 0;
      seenHigh |= record.Key[b] == 254;
    }
    for (int b = 0; b < 16; ++b) ASSERT_NE(record.Iv[b], 255);
    names.insert(record.FileName);
    keys.insert(std::string(reinterpret_cast<const char*>(record.Key), 32));
    index.Add(record);
  }
  EXPECT_EQ(names.size(), 300u);
  EXPECT_EQ(keys.size(), 300u);
  EXPECT_TRUE(seenLow && seenHigh) << "key bytes should cover 0 to 254";
}

TEST(PartitionEncryptInfo, DrawsTheNameAgainWhileItIsTaken) {
  std::vector<std::string> offered;
  PartitionEncryptInfo record;
  ASSERT_TRUE(record.Randomize([&](std::string_view n) {
    offered.emplace_back(n);
    // The callback calls the first three offers taken, so Randomize draws four times and keeps the
    // fourth name.
    return offered.size() < 4;
  }));
  ASSERT_EQ(offered.size(), 4u);
  EXPECT_EQ(offered.back(), record.FileName);
}

TEST(BackupIndex, NameInUseSeesRecordsAndFilesOnDisk) {
  TempDir dir;
  dir.WriteFile("0000beef");
  BackupIndex index;
  index.Add(Record("binfo", "1234abcd"));
  EXPECT_TRUE(index.NameInUse("1234abcd", dir.Path()));
  EXPECT_TRUE(index.NameInUse("0000beef", dir.Path()));
  EXPECT_FALSE(index.NameInUse("00000000", dir.Path()));
  // A folder that does not exist counts as holding no such file.
  EXPECT_FALSE(index.NameInUse("00000000", dir.Path() / "missing"));
}

TEST(BackupIndex, AddsNamedRecordsAndFindsTheFirstOfAPartition) {
  BackupIndex index;
  // A record with an empty partition name is not stored.
  index.Add(Record("", "aaaaaaaa"));
  EXPECT_EQ(index.Size(), 0u);

  PartitionEncryptInfo first = Record("binfo", "11111111");
  first.Key[0] = 7;
  first.Iv[15] = 9;
  index.Add(first);
  index.Add(Record("binfo", "22222222"));
  EXPECT_EQ(index.Size(), 2u);

  PartitionEncryptInfo out;
  // Find copies out the first record added for the partition, including its key and IV bytes.
  ASSERT_TRUE(index.Find("binfo", &out));
  EXPECT_STREQ(out.FileName, "11111111");
  EXPECT_EQ(out.Key[0], 7);
  EXPECT_EQ(out.Iv[15], 9);

  // A null output gives false even for a known partition. Names match case-sensitively, and a
  // failed Find leaves the output untouched.
  EXPECT_FALSE(index.Find("binfo", nullptr));
  PartitionEncryptInfo untouched = Record("keep", "33333333");
  EXPECT_FALSE(index.Find("BINFO", &untouched));
  EXPECT_EQ(untouched.PartitionName, "keep");
  EXPECT_STREQ(untouched.FileName, "33333333");
}

TEST(BackupIndex, RemoveFilesDeletesListedFilesAndEmptiesTheIndex) {
  TempDir dir;
  auto listed = dir.WriteFile("11111111", "secret");
  auto other = dir.WriteFile("99999999", "not ours");
  BackupIndex index;
  index.Add(Record("binfo", "11111111"));
  index.Add(Record("persist", "22222222"));  // its file is already gone

  // With a folder that does not exist, nothing is deleted and both records stay.
  index.RemoveFiles((dir.Path() / "missing").string());
  EXPECT_EQ(index.Size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(listed));

  // Only the listed name is deleted. The already-missing 22222222 does not stop the index from
  // being emptied, and the unlisted file survives.
  index.RemoveFiles(dir.Path().string());
  EXPECT_EQ(index.Size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(listed));
  EXPECT_TRUE(std::filesystem::exists(other));

  // A record without a file name must not take the emptied folder with it.
  std::filesystem::remove(other);
  dir.WriteFile("44444444", "secret");
  index.Add(Record("binfo", "44444444"));
  index.Add(Record("modem", ""));
  // The record with an empty file name sits among real ones; after the call the folder must still
  // exist, empty.
  index.RemoveFiles(dir.Path().string());
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path()));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(BackupIndex, AWorkerAddsWhileAnotherThreadLooksUp) {
  TempDir dir;
  BackupIndex index;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // Every record shares one file name, so the lookups on the main thread keep reading the list
    // while it grows.
    for (int i = 0; i < 500; ++i) index.Add(Record("p" + std::to_string(i), "0000000a"));
    done = true;
  });
  PartitionEncryptInfo out;
  while (!done) {
    // The results are ignored here; only the concurrent calls are being exercised.
    index.Find("p499", &out);
    index.NameInUse("0000000a", dir.Path());
  }
  worker.join();
  EXPECT_TRUE(index.Find("p499", &out));
}

TEST(PartitionEncryptInfo, ResetClearsEveryField) {
  PartitionEncryptInfo record = Record("binfo", "abcdef01");
  record.Key[3] = 1;
  record.Iv[2] = 1;
  record.Reset();
  EXPECT_TRUE(record.PartitionName.empty());
  EXPECT_EQ(std::string(record.FileName), "");
  for (uint8_t b : record.Key) EXPECT_EQ(b, 0);
  for (uint8_t b : record.Iv) EXPECT_EQ(b, 0);
}

TEST(BackupIndex, PutKeepsOneRecordPerProgramEntryAndDeletesTheStaleFile) {
  TempDir dir;
  BackupIndex index;
  dir.WriteFile("aaaaaaaa", "stale");
  dir.WriteFile("bbbbbbbb", "second");
  // A second Put for binfo entry 0 replaces the first record and deletes its file aaaaaaaa. Entry
  // 1 is kept as a separate record.
  index.Put(Record("binfo", "aaaaaaaa"), 0, dir.Path());  // an earlier Backup, cut short
  index.Put(Record("binfo", "cccccccc"), 0, dir.Path());  // the same entry again
  index.Put(Record("binfo", "bbbbbbbb"), 1, dir.Path());
  index.Put(Record("modem", "dddddddd"), 0, dir.Path());

  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "aaaaaaaa"));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "bbbbbbbb"));
  EXPECT_EQ(index.Size(), 3u);
  const std::pair<size_t, const char*> expected[] = {{0, "cccccccc"}, {1, "bbbbbbbb"}};
  for (const auto& [entry, file] : expected) {
    PartitionEncryptInfo found;
    ASSERT_TRUE(index.FindEntry("binfo", entry, &found)) << entry;
    EXPECT_STREQ(found.FileName, file);
  }
  PartitionEncryptInfo none;
  EXPECT_FALSE(index.FindEntry("binfo", 2, &none));
  EXPECT_FALSE(index.FindEntry("modem", 1, &none));
  // EntryCounts gives the number of kept records per partition.
  EXPECT_EQ(index.EntryCounts(), (std::map<std::string, size_t>{{"binfo", 2}, {"modem", 1}}));
}

}  // namespace
