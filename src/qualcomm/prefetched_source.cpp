#include "qualcomm/prefetched_source.h"

#include <algorithm>
#include <cstring>

PrefetchedSource::PrefetchedSource(std::unique_ptr<ProgramSource> source, uint32_t capacity, size_t depth,
                                   const char* op)
    : source_(std::move(source)), capacity_(capacity), depth_(std::max<size_t>(depth, 1)), op_(op) {
  producer_ = std::thread([this] { Produce(); });
}

PrefetchedSource::~PrefetchedSource() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  producer_.join();
}

void PrefetchedSource::Produce() {
  for (;;) {
    Piece piece;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return closing_ || ready_.size() < depth_; });
      if (closing_) return;
      if (!spare_.empty()) {
        piece.bytes = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    piece.bytes.assign(capacity_, 0);
    piece.result = source_->Fill(piece.bytes.data(), capacity_, &piece.size, op_);
    // A failure or the source's end is the last piece: nothing is read after it.
    const bool last = piece.result != FH_SUCCESS || piece.size == 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ready_.push_back(std::move(piece));
    }
    changed_.notify_all();
    if (last) return;
  }
}

FirehoseResult PrefetchedSource::Fill(uint8_t* buffer, uint32_t capacity, uint32_t* piece, const char*) {
  std::unique_lock<std::mutex> lock(mutex_);
  *piece = 0;
  if (finished_) return finalResult_;
  changed_.wait(lock, [this] { return !ready_.empty(); });
  Piece next = std::move(ready_.front());
  ready_.pop_front();
  if (next.result != FH_SUCCESS || next.size == 0) {
    finished_ = true;  // every later call sees the same end
    finalResult_ = next.result;
  }
  *piece = std::min(next.size, capacity);
  std::memcpy(buffer, next.bytes.data(), *piece);
  spare_.push_back(std::move(next.bytes));
  lock.unlock();
  changed_.notify_all();
  return next.result;
}
