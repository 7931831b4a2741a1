// A read-back file is either whole under its final name or not there at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/config_provider.h"
#include "core/records/partition_records.h"
#include "support/firehose_script.h"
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

class FirehoseReadFileTest : public FirehoseScriptTest {
 protected:
  FirehoseReadFileTest() : savedDir_(GlobalConfig.mReadBackDir) {
    GlobalConfig.mReadBackDir = dir_.Path().string();
    node_.SECTOR_SIZE_IN_BYTES = "512";
    node_.physical_partition_number = "0";
    node_.start_sector = "0";
    node_.label = "modemst1";
  }
  ~FirehoseReadFileTest() override { GlobalConfig.mReadBackDir = savedDir_; }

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

  std::string savedDir_;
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

}  // namespace
