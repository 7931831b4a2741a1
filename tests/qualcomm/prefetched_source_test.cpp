// Pieces read ahead on another thread come out as the source gave them: in order, with
// the source's failure in its place, never more than a few buffers ahead.
#include "qualcomm/prefetched_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>
#include <cstring>
#include <chrono>
#include <thread>

#include "support/bounded_wait.h"

namespace {

// How far ahead of the reader pieces were taken: the reader counts what it asked for, the
// source notes the most pieces it ever held beyond that when it was asked for one.
struct ReadAhead {
  std::atomic<int> delivered{0};
  std::atomic<int> mostAhead{0};
};

// Piece i holds the byte i, `size` bytes; piece `failAt` fails; after `count` pieces the
// source is exhausted.
class CountingSource : public ProgramSource {
 public:
  CountingSource(int count, int failAt, std::atomic<int>* fills, ReadAhead* ahead = nullptr)
      : count_(count), failAt_(failAt), fills_(*fills), ahead_(ahead) {}
  FirehoseResult Fill(uint8_t* buffer, uint32_t capacity, uint32_t* piece, const char*) override {
    const int index = fills_++;
    if (ahead_) ahead_->mostAhead = std::max(ahead_->mostAhead.load(), index + 1 - ahead_->delivered.load());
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
  ReadAhead* ahead_;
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
  ReadAhead ahead;
  {
    PrefetchedSource source(std::make_unique<CountingSource>(1000, -1, &fills, &ahead), 64, 3, "op");
    uint8_t buffer[64];
    uint32_t piece = 0;
    for (int i = 0; i < 20; ++i) {
      // Each time the worker has run as far ahead as it may, the reader takes a piece;
      // one more taken meanwhile would show in mostAhead.
      ASSERT_TRUE(WaitUntil([&] { return fills.load() >= ahead.delivered.load() + 3; }));
      ++ahead.delivered;  // before the call: the slot is free again once the piece is copied
      ASSERT_EQ(source.Fill(buffer, sizeof buffer, &piece, "op"), FH_SUCCESS);
      ASSERT_EQ(buffer[0], i);
    }
    ASSERT_TRUE(WaitUntil([&] { return fills.load() >= 23; }));
  }  // left mid-stream, as after a failed write: the thread ends with it
  EXPECT_EQ(fills.load(), 23);
  EXPECT_EQ(ahead.mostAhead.load(), 3);
}

TEST(PrefetchedSource, APieceSentFromItsSlotStaysIntactAndPaddedUntilTheNextCall) {
  // Pieces shrink (64, 63, ...), so a slot reused for a shorter piece still holds the
  // longer one's tail: the padding must be cleared again.
  std::atomic<int> fills{0};
  PrefetchedSource source(std::make_unique<CountingSource>(8, -1, &fills), 64, 2, "op");
  uint8_t buffer[64];
  for (int i = 0; i < 8; ++i) {
    const uint8_t* data = nullptr;
    uint32_t piece = 0;
    ASSERT_EQ(source.Next(buffer, sizeof buffer, &data, &piece, "op"), FH_SUCCESS);
    ASSERT_EQ(piece, 64u - static_cast<uint32_t>(i));
    EXPECT_NE(data, buffer);  // no copy
    // The worker fills every other slot meanwhile, never the one being sent.
    ASSERT_TRUE(WaitUntil([&] { return fills.load() >= std::min(i + 2, 9); }));
    std::vector<uint8_t> expected(64, 0);
    std::fill(expected.begin(), expected.begin() + piece, static_cast<uint8_t>(i));
    EXPECT_EQ(std::vector<uint8_t>(data, data + 64), expected) << "piece " << i;
  }
  const uint8_t* data = nullptr;
  uint32_t piece = 1;
  EXPECT_EQ(source.Next(buffer, sizeof buffer, &data, &piece, "op"), FH_SUCCESS);
  EXPECT_EQ(piece, 0u);
  EXPECT_EQ(data, buffer);
}

}  // namespace

namespace {

// Piece i is taken as the number i and finished into `size` bytes of i, later pieces
// faster than earlier ones, so that several threads finish them out of order. Pieces
// listed in `failing` fail in Finish, and their report counts itself.
class OutOfOrderSource : public StagedSource {
 public:
  struct Number : Stage {
    int value = 0;
  };
  OutOfOrderSource(int count, std::vector<int> failing, size_t depth)
      : count_(count), failing_(std::move(failing)), depth_(depth) {}
  std::unique_ptr<Stage> NewStage() override { return std::make_unique<Number>(); }
  FirehoseResult Take(Stage* stage, uint32_t, bool* end, const char*) override {
    const int index = taken++;
    mostAhead = std::max(mostAhead.load(), index - delivered.load());
    *end = index >= count_;
    static_cast<Number*>(stage)->value = index;
    return FH_SUCCESS;
  }
  FirehoseResult Finish(const Stage& stage, uint8_t* buffer, uint32_t* piece, std::function<void()>* report,
                        const char*) override {
    const int value = static_cast<const Number&>(stage).value;
    std::this_thread::sleep_for(std::chrono::milliseconds((count_ - value) % 4));
    if (std::find(failing_.begin(), failing_.end(), value) != failing_.end()) {
      *report = [this, value] { reported.push_back(value); };
      return FH_READ_SOURCE;
    }
    *piece = 16;
    std::memset(buffer, value, *piece);
    return FH_SUCCESS;
  }

  std::atomic<int> taken{0};
  std::atomic<int> delivered{0};
  std::atomic<int> mostAhead{0};
  std::vector<int> reported;

 private:
  int count_;
  std::vector<int> failing_;
  size_t depth_;
};

TEST(PrefetchedSource, SeveralThreadsGiveThePiecesInOrderAndOnlyTheFirstFailureIsReported) {
  struct Case {
    std::vector<int> failing;
    int pieces;  // given before the end or the failure
    FirehoseResult end;
  };
  const Case cases[] = {{{}, 40, FH_SUCCESS}, {{9, 10, 12}, 9, FH_READ_SOURCE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieces);
    auto owned = std::make_unique<OutOfOrderSource>(40, c.failing, 6);
    OutOfOrderSource& source = *owned;
    {
      PrefetchedSource prefetched(std::move(owned), 64, 6, 4, "op");
      uint8_t buffer[64];
      uint32_t piece = 0;
      for (int i = 0; i < c.pieces; ++i) {
        ASSERT_EQ(prefetched.Fill(buffer, sizeof buffer, &piece, "op"), FH_SUCCESS);
        ++source.delivered;
        ASSERT_EQ(piece, 16u);
        EXPECT_EQ(buffer[0], i);
        EXPECT_EQ(buffer[15], i);
      }
      for (int again = 0; again < 2; ++again) {  // the end stays the end
        EXPECT_EQ(prefetched.Fill(buffer, sizeof buffer, &piece, "op"), c.end);
        EXPECT_EQ(piece, 0u);
      }
      EXPECT_EQ(source.reported, c.failing.empty() ? std::vector<int>{} : std::vector<int>{c.failing[0]});
      EXPECT_LE(source.mostAhead.load(), 6);  // never more pieces in hand than buffers
    }  // the threads end with it, mid-stream after the failure
  }
}

}  // namespace
