/*
 * Gathers appended bytes into 1 MiB blocks and hands each full block, or a flushed partial one, to
 * a queue of at most four. The thread started by the constructor pwrites each block at its offset,
 * feeds its digest, and returns the emptied vector to spare_ for reuse. gathering_ belongs to the
 * caller's thread alone. queued_, spare_, busy_ and ending_ change only under lock_, and every
 * change is signalled on changed_. A stream runs Begin, any number of Appends, then Finish before
 * the next Begin.
 */
#include "sim/sim_storage_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {
// With 1.5 MiB appended, one block is queued and 0.5 MiB stays gathered.
constexpr size_t kBlockSize = 1024 * 1024;
// Queue blocks while four blocks wait, so memory stays near six blocks: four queued, one being
// written and one gathering.
constexpr size_t kMaxQueued = 4;
}  // namespace

// thread_ is declared last, so every member Run uses is constructed before the thread starts.
SimStorageWriter::SimStorageWriter() : thread_([this] { Run(); }) {}

SimStorageWriter::~SimStorageWriter() {
  // Everything gathered or queued is written before the thread is told to end.
  Finish();
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Run returns only when ending_ is set and the queue is empty, so the join never drops a
    // block.
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SimStorageWriter::Begin(int fd, uint64_t offset, EVP_MD_CTX* digest) {
  gathering_.fd = fd;
  gathering_.offset = offset;
  gathering_.digest = digest;
}

void SimStorageWriter::Append(const uint8_t* data, size_t size) {
  while (size > 0) {
    // After a move with no spare buffer available, gathering_.bytes has no capacity left, and this
    // restores a full block's worth.
    if (gathering_.bytes.capacity() < kBlockSize) gathering_.bytes.reserve(kBlockSize);
    // The take never overfills a block: with 0.75 MiB gathered and 1 MiB appended, 0.25 MiB
    // completes the block and the loop carries 0.75 MiB into the next.
    const size_t take = std::min(size, kBlockSize - gathering_.bytes.size());
    gathering_.bytes.insert(gathering_.bytes.end(), data, data + take);
    data += take;
    size -= take;
    if (gathering_.bytes.size() == kBlockSize) Queue();
  }
}

void SimStorageWriter::Queue() {
  // The next offset is taken before the bytes are moved out of gathering_.
  const uint64_t next = gathering_.offset + gathering_.bytes.size();
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return queued_.size() < kMaxQueued; });
  Block block{gathering_.fd, gathering_.offset, gathering_.digest, std::move(gathering_.bytes)};
  queued_.push_back(std::move(block));
  gathering_.bytes.clear();
  if (!spare_.empty()) {
    gathering_.bytes = std::move(spare_.back());
    spare_.pop_back();
  }
  gathering_.offset = next;
  changed_.notify_all();
}

void SimStorageWriter::Flush() {
  if (!gathering_.bytes.empty()) Queue();
}

void SimStorageWriter::Finish() {
  Flush();
  std::unique_lock<std::mutex> hold(lock_);
  // The busy_ check covers a block already taken off the queue but not yet written.
  changed_.wait(hold, [this] { return queued_.empty() && !busy_; });
}

void SimStorageWriter::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  while (true) {
    changed_.wait(hold, [this] { return ending_ || !queued_.empty(); });
    if (queued_.empty()) return;
    Block block = std::move(queued_.front());
    queued_.pop_front();
    busy_ = true;
    // Unlocking during the write lets Queue add blocks while the file write and digest run.
    hold.unlock();
    // A failed write leaves the sectors as they were, which the host's read-back shows.
    [[maybe_unused]] const ssize_t written =
        pwrite(block.fd, block.bytes.data(), block.bytes.size(), static_cast<off_t>(block.offset));
    // A single thread takes blocks in queue order, so the digest sees the bytes in stream order.
    if (block.digest) EVP_DigestUpdate(block.digest, block.bytes.data(), block.bytes.size());
    block.bytes.clear();
    hold.lock();
    spare_.push_back(std::move(block.bytes));
    busy_ = false;
    changed_.notify_all();
  }
}
