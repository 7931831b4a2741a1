// Node numbers are read one way by every command: a text that is not plain decimal
// digits, or a range whose byte size leaves 63 bits, is refused before any byte is sent.
#include <gtest/gtest.h>

#include "core/records/partition_records.h"
#include "support/firehose_script.h"

namespace {

class FirehoseNodeNumbersTest : public FirehoseScriptTest {};

TEST_F(FirehoseNodeNumbersTest, DataCommandsRefuseWhatIsNotANumberOrDoesNotFit) {
  struct Case {
    const char* sectorSize;
    const char* sectors;
    int32_t program;
    int32_t read;
  };
  const Case cases[] = {
      {" 4096", "1", FH_BAD_ARGUMENT, FH_NODE_INCOMPLETE},
      {"+4096", "1", FH_BAD_ARGUMENT, FH_NODE_INCOMPLETE},
      {"4096", "+1", FH_BAD_ARGUMENT, FH_NODE_INCOMPLETE},
      {"4096", " 1", FH_BAD_ARGUMENT, FH_NODE_INCOMPLETE},
      {"4096", "1x", FH_BAD_ARGUMENT, FH_NODE_INCOMPLETE},
      // 2^52 sectors of 4 KiB is 2^64 bytes: wrapped, it would be an empty range.
      {"4096", "4503599627370496", FH_BAD_ARGUMENT, FH_NODE_INCOMPLETE},
      {"4096", "2251799813685248", FH_BAD_ARGUMENT, FH_NODE_INCOMPLETE},
      {"4096", "99999999999999999999", FH_BAD_ARGUMENT, FH_NODE_INCOMPLETE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sectorSize) + " x " + c.sectors);
    ProgramNodeStruct node;
    node.SECTOR_SIZE_IN_BYTES = c.sectorSize;
    node.num_partition_sectors = c.sectors;
    node.physical_partition_number = "0";
    node.start_sector = "0";
    std::vector<uint8_t> buffer(4096, 0x5A);
    uint64_t size = buffer.size();
    EXPECT_EQ(client_.SendProgramCommand(&node, buffer.data(), &size), c.program);
    EXPECT_EQ(client_.SendReadCommand(&node, buffer.data(), &size), c.read);
    EXPECT_EQ(size, buffer.size());
    EXPECT_TRUE(Writes().empty()) << Writes().front();
  }
}

}  // namespace
