#pragma once
// A program source read ahead on its own thread: while the port writes one piece, the
// next pieces are filled (a packaged image decoded) into a few buffers of the piece
// size, so that decoding and the link run side by side and memory stays flat. The
// pieces, their order, their failures and the texts logged are those of the source.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qualcomm/program_source.h"

class PrefetchedSource : public ProgramSource {
 public:
  // Fills pieces of `capacity` bytes from `source` (which only this object uses from
  // now on) into at most `depth` buffers ahead of the reader.
  PrefetchedSource(std::unique_ptr<ProgramSource> source, uint32_t capacity, size_t depth, const char* op);
  ~PrefetchedSource() override;

  FirehoseResult Fill(uint8_t* buffer, uint32_t capacity, uint32_t* piece, const char* op) override;

 private:
  struct Piece {
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    FirehoseResult result = FH_SUCCESS;
  };
  void Produce();

  std::unique_ptr<ProgramSource> source_;
  const uint32_t capacity_;
  const size_t depth_;
  const char* op_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> ready_;
  std::vector<std::vector<uint8_t>> spare_;  // buffers given back by the reader
  bool finished_ = false;  // the reader took the last piece
  FirehoseResult finalResult_ = FH_SUCCESS;
  bool closing_ = false;  // the reader is gone
  std::thread producer_;
};
