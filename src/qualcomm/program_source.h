#pragma once
// Where the bytes of a program come from. Fill puts at most `capacity` bytes at the
// start of the (cleared) buffer and tells how many; 0 means the source is exhausted and
// the rest of the range is zeros.
#include <cstdint>

#include "qualcomm/firehose_client.h"

class ProgramSource {
 public:
  virtual ~ProgramSource() = default;
  virtual FirehoseResult Fill(uint8_t* buffer, uint32_t capacity, uint32_t* piece, const char* op) = 0;
};
