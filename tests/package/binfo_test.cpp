/*
 * Tests the date check and the binfo record writer. IsValidDate must accept only real calendar
 * dates written exactly as four-digit year, two-digit month and two-digit day.
 * UpdateBinfoInformation fills the whole buffer: the mark, then the date, then zeros. On refusal
 * it returns a code, prints a reason to stderr and leaves the buffer unchanged.
 */
#include "package/binfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/console.h"

TEST(BinfoDate, AcceptsOnlyRealDatesWrittenExactly) {
  // Leap years follow the century rule, so 2000-02-29 passes and 1900-02-29 fails. Unpadded
  // fields, spaces, slashes and zero months or days all fail.
  const std::pair<const char*, bool> cases[] = {
      {"2024-02-29", true},  {"2000-02-29", true},  {"2023-02-28", true},  {"1999-12-31", true},
      {"2023-02-29", false}, {"1900-02-29", false}, {"2024-04-31", false}, {"2024-06-31", false},
      {"2024-4-30", false},  {"24-04-30", false},   {"2024-04-30 ", false}, {" 2024-04-30", false},
      {"2024-13-01", false}, {"2024-00-10", false}, {"2024-01-00", false}, {"2024/01/10", false},
      {"", false},
  };
  for (const auto& [date, valid] : cases) EXPECT_EQ(IsValidDate(date), valid) << date;
}

TEST(BinfoRecord, FillsTheWholeBufferWithMarkDateAndZeros) {
  std::vector<uint8_t> buffer(512, 0xCC);
  ScopedConsoleCapture console;
  ASSERT_EQ(UpdateBinfoInformation(buffer.data(), static_cast<int64_t>(buffer.size()), "2024-05-06"), 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 24), "ZORVANE_MODIFY2024-05-06");
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 24, buffer.end()), std::vector<uint8_t>(488, 0));
  EXPECT_EQ(console.Err(), "");
}

TEST(BinfoRecord, RefusalsNameTheirReasonAndLeaveTheBufferAlone) {
  struct Case {
    bool nullBuffer;
    int64_t size;
    const char* date;
    int result;
    const char* message;
  };
  // The checks run in order: null buffer (2), then size (3), then date (4). The null case carries
  // a bad date yet still returns 2. A size of 25 is too small, and 26 passes the size check.
  const Case cases[] = {
      {true, 512, "2023-02-29", 2, "Error, Binfo Buffer is NULL\n"},
      {false, 0, "bad", 3, "Error, Binfo Buffer Size error\n"},
      {false, -1, "2024-05-06", 3, "Error, Binfo Buffer Size error\n"},
      {false, 25, "2024-05-06", 3, "Error, Binfo Buffer Size not enough\n"},
      {false, 26, "2024-04-31", 4, "Error, Invalid Date format input\n"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(32, 0xCC);
    ScopedConsoleCapture console;
    EXPECT_EQ(UpdateBinfoInformation(c.nullBuffer ? nullptr : buffer.data(), c.size, c.date), c.result) << c.date;
    EXPECT_EQ(console.Err(), c.message);
    // The buffers are 32 bytes long, so they must remain all 0xCC even when the stated size is
    // smaller.
    EXPECT_EQ(buffer, std::vector<uint8_t>(32, 0xCC));
  }
}
