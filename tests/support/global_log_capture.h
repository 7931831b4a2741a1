#pragma once
// Sends GlobalLogger's lines to a file in a temporary folder so that a test can read what
// was logged. Captures may follow each other, but only one may run at a time.
#include <string>
#include <vector>

#include "support/temp_dir.h"

class GlobalLogCapture {
 public:
  GlobalLogCapture();
  GlobalLogCapture(const GlobalLogCapture&) = delete;
  GlobalLogCapture& operator=(const GlobalLogCapture&) = delete;

  // Stops the logger and returns the log's text (ASCII lines as logged, with prefixes).
  std::string StopAndRead();

 private:
  TempDir dir_;
};

// Expects each line somewhere in `text`, in the given order (other lines may lie between).
void ExpectLinesInOrder(const std::string& text, const std::vector<std::string>& lines);
