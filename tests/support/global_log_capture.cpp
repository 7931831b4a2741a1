#include "support/global_log_capture.h"

#include <gtest/gtest.h>

#include "core/base/logger.h"
#include "support/external_tool.h"

GlobalLogCapture::GlobalLogCapture() {
  GlobalLogger.SetHistoryPath((dir_.Path() / "history.txt").string());
  // Lines logged while no capture ran wait in the logger for its next start: a first run
  // takes them, so that the capture holds only the lines of its own time.
  GlobalLogger.SetLogPath((dir_.Path() / "earlier.txt").string());
  GlobalLogger.ResetState();
  EXPECT_EQ(GlobalLogger.Start(), 0);
  GlobalLogger.Stop();
  GlobalLogger.SetLogPath((dir_.Path() / "log.txt").string());
  GlobalLogger.ResetState();
  EXPECT_EQ(GlobalLogger.Start(), 0);
}

std::string GlobalLogCapture::StopAndRead() {
  GlobalLogger.Stop();
  const std::vector<uint8_t> bytes = ReadFileBytes(dir_.Path() / "log.txt");
  std::string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {  // after the byte-order mark
    const unsigned unit = bytes[i] | (bytes[i + 1] << 8);
    text += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return text;
}

void ExpectLinesInOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t from = 0;
  for (const std::string& line : lines) {
    const size_t at = text.find(line, from);
    EXPECT_NE(at, std::string::npos) << line << " in\n" << text;
    if (at != std::string::npos) from = at;
  }
}
