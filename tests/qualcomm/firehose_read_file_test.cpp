// A read-back file is either whole under its final name or not there at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/records/partition_records.h"
#include "support/firehose_script.h"
#include "support/planted_link.h"
#include "support/qcom_session_fixture.h"
#include "support/temp_dir.h"

namespace {

// Files of the process may not grow beyond `bytes` while it lives (as on a full disk).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

// This process is killed (SIGKILL) as soon as a file it writes would grow past `bytes`.
void KillWhenAFileGrowsPast(rlim_t bytes) {
  signal(SIGXFSZ, [](int) { raise(SIGKILL); });
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

class FirehoseReadFileTest : public FirehoseScriptTest {
 protected:
  FirehoseReadFileTest() {
    client_.readBackDir = dir_.Path().string();
    node_.SECTOR_SIZE_IN_BYTES = "512";
    node_.physical_partition_number = "0";
    node_.start_sector = "0";
    node_.label = "modemst1";
  }

  // The device's whole answer to a read of `sectors` sectors in one read.
  void AnswerRead(int sectors, const std::string& closing) {
    node_.num_partition_sectors = std::to_string(sectors);
    data_ = std::string(static_cast<size_t>(sectors) * 512, 'R');
    Answer(Ack() + data_ + closing);
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  TempDir dir_;
  ProgramNodeStruct node_;
  std::string data_;
};

TEST_F(FirehoseReadFileTest, ASuccessfulReadLeavesOnlyTheWholeFile) {
  AnswerRead(2, Ack());
  ASSERT_EQ(client_.SendReadCommand(&node_, "N"), FH_SUCCESS);
  ASSERT_EQ(Files(), std::vector<std::string>{"ReadBack_N_modemst1.bin"});
  std::ifstream in(dir_.Path() / "ReadBack_N_modemst1.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), data_);
}

TEST_F(FirehoseReadFileTest, AFailedReadLeavesNothingBehind) {
  struct Case {
    const char* name;
    int sectors;
    std::string closing;
    rlim_t fileLimit;
    int32_t want;
  };
  const Case cases[] = {
      {"closing NAK", 2, Nak(), RLIM_INFINITY, FH_NAK},
      // The bytes still buffered when the file is closed cannot be written.
      {"disk full at close", 2, Ack(), 512, FH_WRITE_OUTPUT},
      {"disk full while writing", 16, Ack(), 512, FH_WRITE_OUTPUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_->reads.clear();
    AnswerRead(c.sectors, c.closing);
    int32_t result;
    {
      FileSizeLimit limit(c.fileLimit);
      result = client_.SendReadCommand(&node_, "N");
    }
    EXPECT_EQ(result, c.want);
    EXPECT_TRUE(Files().empty()) << Files().front();
  }
}

TEST_F(FirehoseReadFileTest, LinksPlantedAtTheReadBackAndBackupNamesAreReplacedAndTheirTargetsKept) {
  const PlantedLink readBack(dir_.Path() / "ReadBack_N_modemst1.bin");
  AnswerRead(2, Ack());
  ASSERT_EQ(client_.SendReadCommand(&node_, "N"), FH_SUCCESS);
  EXPECT_TRUE(readBack.OutsideUntouched());
  EXPECT_TRUE(readBack.Replaced());
  EXPECT_EQ(FileText(readBack.At()), data_);

  const PlantedLink backup(dir_.Path() / "0a1b2c3d");
  const std::vector<uint8_t> key(32, 7), iv(16, 9);
  AnswerRead(2, Ack());
  ASSERT_EQ(client_.SendReadCommandAndEncrypt(&node_, key.data(), 32, iv.data(), 16, "0a1b2c3d"), FH_SUCCESS);
  EXPECT_TRUE(backup.OutsideUntouched());
  EXPECT_TRUE(backup.Replaced());
  EXPECT_GT(std::filesystem::file_size(backup.At()), data_.size());
}

// Room is left for the temporary suffix, and two long labels that differ only at their
// end stay two files.
TEST_F(FirehoseReadFileTest, LongLabelsGiveWholeFilesOfTheirOwn) {
  const std::string label(250, 'L');
  for (const std::string& end : {"_a", "_b"}) {
    node_.label = label + end;
    AnswerRead(2, Ack());
    ASSERT_EQ(client_.SendReadCommand(&node_, "N"), FH_SUCCESS) << end;
  }
  std::vector<std::string> files = Files();
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].starts_with("ReadBack_N_LLL") && files[0].ends_with("L_a.bin")) << files[0];
  EXPECT_TRUE(files[1].starts_with("ReadBack_N_LLL") && files[1].ends_with("L_b.bin")) << files[1];
  EXPECT_EQ(FileText(dir_.Path() / files[1]), data_);
}

// Killed while the file is half written (the process is killed as the file grows past
// 4 KiB); the next read of the same node leaves only its whole file.
TEST_F(FirehoseReadFileTest, AReadBackKilledMidFileLeavesNothingOnceReadAgain) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's folder
  const std::string otherLeftover = "ReadBack_M_modemst1.bin.part-AbC123";
  dir_.WriteFile(otherLeftover, "another phone's");
  EXPECT_EXIT(
      {
        KillWhenAFileGrowsPast(4096);
        AnswerRead(16, Ack());
        client_.SendReadCommand(&node_, "N");
        _exit(1);
      },
      testing::KilledBySignal(SIGKILL), "");
  ASSERT_EQ(Files().size(), 2u) << "the killed read's temporary file";

  AnswerRead(16, Ack());
  ASSERT_EQ(client_.SendReadCommand(&node_, "N"), FH_SUCCESS);
  std::vector<std::string> files = Files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{otherLeftover, "ReadBack_N_modemst1.bin"}));
  EXPECT_EQ(FileText(dir_.Path() / "ReadBack_N_modemst1.bin"), data_);
}

}  // namespace
