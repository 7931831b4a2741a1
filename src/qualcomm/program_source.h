#pragma once
// Where the bytes of a program come from. Fill puts at most `capacity` bytes at the
// start of the buffer and tells how many; 0 means the source is exhausted and the rest
// of the range is zeros.
#include <cstdint>

#include "package/file_digest_chain.h"
#include "qualcomm/firehose_client.h"

class ProgramSource {
 public:
  virtual ~ProgramSource() = default;
  virtual FirehoseResult Fill(uint8_t* buffer, uint32_t capacity, uint32_t* piece, const char* op) = 0;
  // The same piece without a copy where the source keeps it in a buffer of its own:
  // *data then points there, with zeros after the piece up to `capacity`, valid until
  // the next call. Otherwise the piece is filled into `buffer` (not cleared first) and
  // *data is `buffer`.
  virtual FirehoseResult Next(uint8_t* buffer, uint32_t capacity, const uint8_t** data, uint32_t* piece,
                              const char* op) {
    *data = buffer;
    return Fill(buffer, capacity, piece, op);
  }
  // Which piece of its file's digest chain the last piece is, for a source whose pieces
  // other rows send too.
  virtual PieceTag LastPieceTag() const { return {}; }
};
