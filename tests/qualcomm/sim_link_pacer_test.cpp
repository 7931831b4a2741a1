// The simulated phone's link runs at its rate while the tool keeps bytes queued, however
// late the phone's own reader comes to them; only a wire that ran dry loses time, and
// within a stream that time is the tool's.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/link_pacer.h"

namespace {

constexpr int64_t kMs = 1000 * 1000;
constexpr uint64_t kBytesPerMs = 1000;  // a link of 1 MB/s
constexpr int64_t kAhead = LinkPacer::kReadAheadNs;

TEST(LinkPacer, AReaderThatKeepsUpWaitsForTheWireAndAnswersOnceItCarriedAll) {
  LinkPacer pacer(kBytesPerMs * 1000);
  // The first bytes are carried from 5 ms back (a late first wake-up), the rest back to back.
  EXPECT_EQ(pacer.Read(0, 30 * kBytesPerMs, LinkArrival::kAfterIdle), 25 * kMs - kAhead);
  EXPECT_EQ(pacer.UntilCarried(0), 25 * kMs);
  EXPECT_EQ(pacer.Read(20 * kMs, 10 * kBytesPerMs, LinkArrival::kQueued), 15 * kMs - kAhead);
  EXPECT_EQ(pacer.UntilCarried(30 * kMs), 5 * kMs);
}

TEST(LinkPacer, OnlyAWireThatRanDryLosesTheReadersDelay) {
  struct Case {
    const char* what;
    LinkArrival arrival;
    int64_t carriedAt;
    int64_t starved;
  };
  const Case cases[] = {
      // 100 kB carried back to back from -5 ms end at 95 ms: the reader, back at 100 ms
      // and 90 kB later, finds them carried.
      {"bytes waited for the late reader", LinkArrival::kQueued, 95 * kMs, 0},
      // The reader found nothing and waited: the wire idled until 5 ms before the bytes
      // came, so the 90 kB end at 185 ms; within a stream the tool starved it for 90 ms.
      {"the tool left the stream dry", LinkArrival::kRanDry, 185 * kMs, 90 * kMs},
      {"the phone had answered", LinkArrival::kAfterIdle, 185 * kMs, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkPacer pacer(kBytesPerMs * 1000);
    pacer.Read(0, 10 * kBytesPerMs, LinkArrival::kAfterIdle);
    pacer.Read(100 * kMs, 10 * kBytesPerMs, c.arrival);
    const int64_t wait = pacer.Read(100 * kMs, 80 * kBytesPerMs, LinkArrival::kQueued);
    EXPECT_EQ(wait, std::max<int64_t>(c.carriedAt - 100 * kMs - kAhead, 0));
    EXPECT_EQ(pacer.UntilCarried(100 * kMs), std::max<int64_t>(c.carriedAt - 100 * kMs, 0));
    EXPECT_EQ(pacer.StarvedNs(), c.starved);
  }
}

TEST(LinkPacer, WithoutARateNothingWaits) {
  LinkPacer pacer(0);
  EXPECT_EQ(pacer.Read(0, 1 << 20, LinkArrival::kAfterIdle), 0);
  EXPECT_EQ(pacer.UntilCarried(0), 0);
}

}  // namespace
