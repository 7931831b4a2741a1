#pragma once
// A program source read ahead on other threads: while the port writes one piece, the
// next pieces are taken from the source in order and finished (a packaged image's chunks
// expanded) on a few threads at once, into a few buffers of the piece size, so that
// decoding uses the spare cores beside the transfer and memory stays flat. The pieces,
// their order, their failures and the texts logged are those of the source.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qualcomm/program_source.h"

// A source whose pieces are taken in order, one at a time, and finished on any thread.
class StagedSource {
 public:
  struct Stage {
    virtual ~Stage() = default;
  };
  virtual ~StagedSource() = default;
  virtual std::unique_ptr<Stage> NewStage() = 0;
  // The next piece of at most `capacity` bytes into `stage`; *end at the source's end.
  virtual FirehoseResult Take(Stage* stage, uint32_t capacity, bool* end, const char* op) = 0;
  // The taken piece's bytes. A failure logs nothing here: `report` logs its texts when the
  // piece's turn comes, so a later piece's failure is never seen before an earlier one.
  virtual FirehoseResult Finish(const Stage& stage, uint8_t* buffer, uint32_t* piece,
                                std::function<void()>* report, const char* op) = 0;
};

class PrefetchedSource : public ProgramSource {
 public:
  // Pieces of `capacity` bytes from `source` (which only this object uses from now on),
  // at most `depth` pieces ahead of the reader, finished on `workers` threads.
  PrefetchedSource(std::unique_ptr<StagedSource> source, uint32_t capacity, size_t depth, size_t workers,
                   const char* op);
  // A plain source filled on one thread ahead of the reader.
  PrefetchedSource(std::unique_ptr<ProgramSource> source, uint32_t capacity, size_t depth, const char* op);
  ~PrefetchedSource() override;

  FirehoseResult Fill(uint8_t* buffer, uint32_t capacity, uint32_t* piece, const char* op) override;
  FirehoseResult Next(uint8_t* buffer, uint32_t capacity, const uint8_t** data, uint32_t* piece,
                      const char* op) override;

 private:
  enum class SlotState { kFree, kTaken, kFinishing, kReady };
  struct Slot {
    SlotState state = SlotState::kFree;
    std::unique_ptr<StagedSource::Stage> stage;
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    FirehoseResult result = FH_SUCCESS;
    bool last = false;  // the source's end or its failure: nothing is taken after it
    std::function<void()> report;
  };
  void Work();
  bool HasWork() const;
  Slot* OldestTaken();
  void Finish(std::unique_lock<std::mutex>& lock, Slot& slot);
  void Take(std::unique_lock<std::mutex>& lock);
  // Waits for the next piece in order and hands its slot to the reader.
  Slot& Deliver(std::unique_lock<std::mutex>& lock, FirehoseResult* result, std::function<void()>* report);
  void ReleaseHeld();

  std::unique_ptr<StagedSource> source_;
  const uint32_t capacity_;
  const char* op_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;  // piece n in slot n % depth
  uint64_t taken_ = 0;       // pieces taken (or ended) so far
  uint64_t delivered_ = 0;   // pieces the reader took
  bool taking_ = false;      // a worker is taking the next piece
  bool sourceEnded_ = false;
  bool finished_ = false;  // the reader took the last piece
  FirehoseResult finalResult_ = FH_SUCCESS;
  bool closing_ = false;  // the reader is gone
  Slot* held_ = nullptr;  // the slot the reader sends from, until its next call
  std::vector<std::thread> workers_;
};
