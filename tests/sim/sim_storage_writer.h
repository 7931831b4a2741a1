#pragma once
// The storage side of a simulated phone's program command: the data the link delivers is
// gathered in blocks and written to the LUN file (and fed to the running digest) on a
// thread of its own, as a phone's storage controller works beside its USB controller.
// The link is then read as fast as the host sends, instead of waiting for a file write
// after every few kilobytes the pseudo-terminal hands over.
#include <openssl/evp.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class SimStorageWriter {
 public:
  SimStorageWriter();
  ~SimStorageWriter();  // writes what is still gathered or queued, then ends the thread
  SimStorageWriter(const SimStorageWriter&) = delete;
  SimStorageWriter& operator=(const SimStorageWriter&) = delete;

  // Starts a stream at `offset` of `fd`, once the previous one is finished; `digest`
  // (may be null) sees every byte in order.
  void Begin(int fd, uint64_t offset, EVP_MD_CTX* digest);
  void Append(const uint8_t* data, size_t size);
  // True while bytes wait for a full block before they are queued.
  bool Gathering() const { return !gathering_.bytes.empty(); }
  // Queues what is gathered without waiting for it to be written.
  void Flush();
  // Returns once every byte appended since Begin is in the file and in the digest.
  void Finish();

 private:
  struct Block {
    int fd = -1;
    uint64_t offset = 0;
    EVP_MD_CTX* digest = nullptr;
    std::vector<uint8_t> bytes;
  };

  void Queue();  // hands the gathered block to the thread, waiting while the queue is full
  void Run();

  Block gathering_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Block> queued_;
  std::vector<std::vector<uint8_t>> spare_;
  bool busy_ = false;  // the thread is writing a block it took off the queue
  bool ending_ = false;
  std::thread thread_;
};
