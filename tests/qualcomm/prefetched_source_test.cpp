// Pieces read ahead on another thread come out as the source gave them: in order, with
// the source's failure in its place, never more than a few buffers ahead.
#include "qualcomm/prefetched_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

namespace {

// Piece i holds the byte i, `size` bytes; piece `failAt` fails; after `count` pieces the
// source is exhausted.
class CountingSource : public ProgramSource {
 public:
  CountingSource(int count, int failAt, std::atomic<int>* fills) : count_(count), failAt_(failAt), fills_(*fills) {}
  FirehoseResult Fill(uint8_t* buffer, uint32_t capacity, uint32_t* piece, const char*) override {
    const int index = fills_++;
    *piece = 0;
    if (index == failAt_) return FH_READ_SOURCE;
    if (index >= count_) return FH_SUCCESS;
    *piece = capacity - static_cast<uint32_t>(index);  // pieces need not be full
    std::memset(buffer, index, *piece);
    return FH_SUCCESS;
  }

 private:
  int count_;
  int failAt_;
  std::atomic<int>& fills_;
};

TEST(PrefetchedSource, GivesThePiecesInOrderThenTheEndOrTheFailure) {
  for (const int failAt : {-1, 3}) {
    SCOPED_TRACE(failAt);
    std::atomic<int> fills{0};
    PrefetchedSource source(std::make_unique<CountingSource>(5, failAt, &fills), 64, 2, "op");
    uint8_t buffer[64];
    uint32_t piece = 0;
    const int pieces = failAt < 0 ? 5 : failAt;
    for (int i = 0; i < pieces; ++i) {
      ASSERT_EQ(source.Fill(buffer, sizeof buffer, &piece, "op"), FH_SUCCESS);
      ASSERT_EQ(piece, 64u - static_cast<uint32_t>(i));
      EXPECT_EQ(buffer[0], i);
      EXPECT_EQ(buffer[piece - 1], i);
    }
    const FirehoseResult end = failAt < 0 ? FH_SUCCESS : FH_READ_SOURCE;
    for (int again = 0; again < 2; ++again) {  // the end stays the end
      EXPECT_EQ(source.Fill(buffer, sizeof buffer, &piece, "op"), end);
      EXPECT_EQ(piece, 0u);
    }
    EXPECT_EQ(fills.load(), pieces + 1);  // nothing is read past the end
  }
}

TEST(PrefetchedSource, ReadsOnlyAFewPiecesAheadAndStopsWhenLeft) {
  std::atomic<int> fills{0};
  {
    PrefetchedSource source(std::make_unique<CountingSource>(1000, -1, &fills), 64, 3, "op");
    for (int i = 0; i < 200 && fills.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(fills.load(), 3);
  }  // left mid-stream, as after a failed write: the thread ends with it
  EXPECT_EQ(fills.load(), 3);
}

}  // namespace
