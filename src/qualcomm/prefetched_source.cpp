/*
 * Reads a program source ahead of its reader on worker threads, so the next pieces are taken and
 * finished while the reader still sends the current one. Piece n lives in slot n % depth, and each
 * slot moves from free to taken to finishing to ready, then back to free. Workers only take pieces
 * one at a time, in order, but several of them may finish taken pieces at once. The reader's Next
 * waits for the slot of the next piece in order and may send straight from it; that slot counts as
 * held until the reader's next call. All counters and slot states are guarded by one mutex and one
 * condition variable that every change notifies.
 */
#include "qualcomm/prefetched_source.h"

#include <algorithm>
#include <cstring>

#include "core/base/time_split.h"
#include "core/base/tool_thread.h"

namespace {

// A plain source: its Fill is the whole work, done in order.
class WholePieceSource : public StagedSource {
 public:
  explicit WholePieceSource(std::unique_ptr<ProgramSource> source) : source_(std::move(source)) {}
  struct Bytes : Stage {
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
  };
  std::unique_ptr<Stage> NewStage() override { return std::make_unique<Bytes>(); }
  // Taking is the whole read: the piece lands in the stage, and an empty piece marks the source's
  // end.
  FirehoseResult Take(Stage* stage, uint32_t capacity, bool* end, const char* op) override {
    Bytes& piece = static_cast<Bytes&>(*stage);
    piece.bytes.assign(capacity, 0);
    const FirehoseResult result = source_->Fill(piece.bytes.data(), capacity, &piece.size, op);
    *end = piece.size == 0;
    return result;
  }
  // Finish only copies the bytes Take already read, so it always succeeds and never sets a report.
  FirehoseResult Finish(const Stage& stage, uint8_t* buffer, uint32_t* piece, std::function<void()>*,
                        const char*) override {
    const Bytes& taken = static_cast<const Bytes&>(stage);
    std::memcpy(buffer, taken.bytes.data(), taken.size);
    *piece = taken.size;
    return FH_SUCCESS;
  }

 private:
  std::unique_ptr<ProgramSource> source_;
};

}  // namespace

PrefetchedSource::PrefetchedSource(std::unique_ptr<StagedSource> source, uint32_t capacity, size_t depth,
                                   size_t workers, const char* op)
    : source_(std::move(source)), capacity_(capacity), op_(op), slots_(std::max<size_t>(depth, 1)) {
  // The threads capture this and may run at once. That works only because workers_ is declared
  // last, so every other field is built before the first Work call. Depth and worker count are
  // both raised to at least 1.
  for (size_t i = 0; i < std::max<size_t>(workers, 1); ++i) workers_.push_back(StartToolThread([this] { Work(); }));
}

PrefetchedSource::PrefetchedSource(std::unique_ptr<ProgramSource> source, uint32_t capacity, size_t depth,
                                   const char* op)
    : PrefetchedSource(std::make_unique<WholePieceSource>(std::move(source)), capacity, depth, 1, op) {}

PrefetchedSource::~PrefetchedSource() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so no worker can miss it between its predicate check and its wait. A
    // worker busy in Take or Finish finishes that call before it sees the flag.
    closing_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool PrefetchedSource::HasWork() const {
  // A taken piece is always worth finishing, even after the source ended or while another worker
  // takes.
  for (uint64_t n = delivered_; n < taken_; ++n) {
    if (slots_[n % slots_.size()].state == SlotState::kTaken) return true;
  }
  // A slot the reader still sends from is not free for the next piece.
  return !taking_ && !sourceEnded_ && taken_ - delivered_ + (held_ ? 1 : 0) < slots_.size();
}

PrefetchedSource::Slot* PrefetchedSource::OldestTaken() {
  for (uint64_t n = delivered_; n < taken_; ++n) {
    Slot& slot = slots_[n % slots_.size()];
    if (slot.state == SlotState::kTaken) return &slot;
  }
  return nullptr;
}

void PrefetchedSource::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || HasWork(); });
    if (closing_) return;
    // The oldest piece first: it is the one the reader waits for.
    if (Slot* slot = OldestTaken()) {
      Finish(lock, *slot);
    } else {
      Take(lock);
    }
    changed_.notify_all();
  }
}

void PrefetchedSource::Finish(std::unique_lock<std::mutex>& lock, Slot& slot) {
  slot.state = SlotState::kFinishing;
  // Slot buffers grow to the piece size once and are reused, so memory stays at depth times
  // capacity.
  if (slot.bytes.size() < capacity_) slot.bytes.resize(capacity_);
  lock.unlock();
  // These fields can be written without the lock because the kFinishing state keeps other workers
  // and the reader away from this slot.
  slot.report = nullptr;
  slot.size = 0;
  slot.result = source_->Finish(*slot.stage, slot.bytes.data(), &slot.size, &slot.report, op_);
  lock.lock();
  slot.state = SlotState::kReady;
}

void PrefetchedSource::Take(std::unique_lock<std::mutex>& lock) {
  // taking_ keeps a second Take from starting, so pieces are taken strictly in order. The slot
  // index is fixed here, before the unlock, and taken_ grows only afterwards.
  taking_ = true;
  Slot& slot = slots_[taken_ % slots_.size()];
  if (!slot.stage) slot.stage = source_->NewStage();
  lock.unlock();
  bool end = false;
  const FirehoseResult result = source_->Take(slot.stage.get(), capacity_, &end, op_);
  lock.lock();
  taking_ = false;
  ++taken_;
  // An end or a failure becomes a ready, empty, last slot that the reader meets in its turn.
  // Earlier taken pieces are still finished and delivered before it.
  if (result != FH_SUCCESS || end) {
    slot.result = result;
    slot.size = 0;
    slot.last = true;
    slot.state = SlotState::kReady;
    sourceEnded_ = true;
  } else {
    slot.last = false;
    slot.state = SlotState::kTaken;
  }
}

PrefetchedSource::Slot& PrefetchedSource::Deliver(std::unique_lock<std::mutex>& lock, FirehoseResult* result,
                                                  std::function<void()>* report) {
  // The previous held slot is freed first, because this call may wait for the very slot that would
  // be taken into it.
  ReleaseHeld();
  Slot& slot = slots_[delivered_ % slots_.size()];
  {
    const TimeSplitScope timed(&GlobalTimeSplit().decodeWaitUs);
    changed_.wait(lock, [&] { return delivered_ < taken_ && slot.state == SlotState::kReady; });
  }
  *result = slot.result;
  // Only the last or failed slot passes its report on; a successful piece's report is dropped.
  if (slot.last || slot.result != FH_SUCCESS) {
    finished_ = true;  // every later call sees the same end
    finalResult_ = slot.result;
    *report = std::move(slot.report);
  }
  slot.report = nullptr;
  ++delivered_;
  return slot;
}

void PrefetchedSource::ReleaseHeld() {
  if (!held_) return;
  held_->state = SlotState::kFree;
  held_ = nullptr;
  changed_.notify_all();
}

FirehoseResult PrefetchedSource::Fill(uint8_t* buffer, uint32_t capacity, uint32_t* piece, const char* op) {
  const uint8_t* data = buffer;
  const FirehoseResult result = Next(buffer, capacity, &data, piece, op);
  if (data != buffer) {
    // Next may return a pointer into a slot instead of buffer; copying before ReleaseHeld keeps
    // workers off those bytes.
    std::memcpy(buffer, data, *piece);  // the slot is still held: no worker touches it
    std::lock_guard<std::mutex> lock(mutex_);
    ReleaseHeld();
  }
  return result;
}

FirehoseResult PrefetchedSource::Next(uint8_t* buffer, uint32_t capacity, const uint8_t** data, uint32_t* piece,
                                      const char*) {
  std::unique_lock<std::mutex> lock(mutex_);
  *piece = 0;
  *data = buffer;
  // After the end, every call returns the final result with an empty piece and never waits.
  if (finished_) return finalResult_;
  FirehoseResult result = FH_SUCCESS;
  std::function<void()> report;
  Slot& slot = Deliver(lock, &result, &report);
  *piece = std::min(slot.size, capacity);
  // Sending straight from the slot needs the slot to cover the reader's whole capacity. A reader
  // capacity larger than the piece size therefore falls back to a copy. Example: capacity_ 4096,
  // reader capacity 4096, piece 1000, so 3096 bytes are zeroed.
  if (*piece > 0 && capacity <= slot.bytes.size()) {
    // The reader sends straight from the slot, which stays out of the workers' reach
    // until the next call; what follows the piece is padding and must be zeros.
    std::memset(slot.bytes.data() + *piece, 0, capacity - *piece);
    *data = slot.bytes.data();
    held_ = &slot;
  } else {
    if (*piece > 0) std::memcpy(buffer, slot.bytes.data(), *piece);
    slot.state = SlotState::kFree;
  }
  lock.unlock();
  changed_.notify_all();
  // The report runs after unlocking, so logging never holds up the workers.
  if (report) report();
  return result;
}
