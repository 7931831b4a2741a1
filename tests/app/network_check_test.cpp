/*
 * Tests how network reachability is found from two host lists. HostLists are built from a bundle
 * lookup of numbered names and hold each host as hex. DecodeHostEntry strictly turns an entry back
 * into a host name or refuses it. CheckNetwork pings the intranet list and then the internet list
 * through an echo and stops at the first host that answers. NetworkCheck runs that search against
 * scripted hosts on loopback. It stores the state before telling its listener, and Stop must
 * interrupt both an echo wait and a name lookup.
 */
#include "app/network_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/host_lists.h"
#include "core/base/console.h"
#include "core/base/timing.h"
#include "package/sha256_hex.h"
#include "support/bounded_wait.h"
#include "support/global_log_capture.h"
#include "support/loopback_hosts_test.h"
#include "support/private_network.h"
#include "support/scripted_icmp_echo.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Lower-case hex of the raw bytes, the form in which host entries are kept.
std::string Hex(const std::string& text) {
  return ToLowerHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Lists of these host names, each entry in hex.
HostLists Lists(const std::vector<std::string>& intranet, const std::vector<std::string>& internet) {
  HostLists lists;
  for (const auto& host : intranet) lists.intranet.entries.push_back(Hex(host));
  for (const auto& host : internet) lists.internet.entries.push_back(Hex(host));
  return lists;
}

TEST(HostLists, TheTestBundleNamesNoHost) {
  const HostLists lists = BuildHostLists();
  EXPECT_TRUE(lists.intranet.entries.empty());
  EXPECT_TRUE(lists.internet.entries.empty());
  EXPECT_EQ(lists.intranet.kind, 0);
  EXPECT_EQ(lists.internet.kind, 1);
}

TEST(HostLists, AMakersBundleGivesItsHostsAsHexInOrder) {
  // There is no INTERNET_HOST_2, and the expected internet list stops after HOST_1, so the names
  // are read until the first missing index and "after.a.gap" is never reached.
  const std::map<std::string, std::string, std::less<>> bundle = {
      {"INTRANET_HOST_0", "intranet.example"}, {"INTERNET_HOST_0", "192.0.2.1"},
      {"INTERNET_HOST_1", "www.example"},      {"INTERNET_HOST_3", "after.a.gap"},
  };
  const HostLists lists = BuildHostLists([&bundle](std::string_view name) -> std::span<const uint8_t> {
    auto it = bundle.find(name);
    // An empty span is how the lookup reports an absent name.
    if (it == bundle.end()) return {};
    return {reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size()};
  });
  EXPECT_EQ(lists.intranet.entries, std::vector<std::string>{Hex("intranet.example")});
  EXPECT_EQ(lists.internet.entries, (std::vector<std::string>{Hex("192.0.2.1"), Hex("www.example")}));
}

TEST(HostLists, DecodesStrictlyAndRefusesWhatIsNoHostName) {
  struct Case {
    std::string entry;
    std::string host;  // empty: refused
  };
  // An empty expected host means the entry is refused. Hex of exactly kMaxHostNameLength letters
  // is accepted and one letter more is refused. The upper-case digits in the second case show that
  // either case of hex digit is accepted. Anything beginning with '-' or '/', or holding a space,
  // ';' or a NUL, is refused.
  const Case cases[] = {
      {Hex("intranet.example"), "intranet.example"},
      {"3132372E302E302E31", "127.0.0.1"},
      {Hex("::1"), "::1"},
      {Hex("a-b"), "a-b"},
      {Hex(std::string(kMaxHostNameLength, 'a')), std::string(kMaxHostNameLength, 'a')},
      {Hex(std::string(kMaxHostNameLength + 1, 'a')), ""},
      {"", ""},
      {"616", ""},                 // odd number of digits
      {"6g", ""},                  // not hexadecimal
      {"+61", ""},
      {Hex("-r"), ""},             // would read as an option
      {Hex("/r"), ""},
      {Hex("a b"), ""},
      {Hex("a;reboot"), ""},
      {Hex(std::string("a\0b", 3)), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeHostEntry(c.entry), c.host) << c.entry;
}

TEST(CheckNetwork, SearchesTheListsInOrderUntilAHostAnswers) {
  struct Case {
    std::vector<std::string> intranet;
    std::vector<std::string> internet;
    int32_t state;
    std::vector<std::string> pinged;
  };
  // The intranet list is searched first, and an answer there ends the search before any internet
  // host is pinged. A ping that fails with -EPERM counts as no answer and the search moves on. A
  // refused entry is skipped before it reaches the echo, and empty lists give NO_ANSWER without a
  // ping.
  const Case cases[] = {
      {{"silent", "answers"}, {"answers.too"}, NETWORK_STATE_INTRANET, {"silent", "answers"}},
      {{"silent"}, {"answers", "answers.too"}, NETWORK_STATE_PUBLIC, {"silent", "answers"}},
      {{"silent"}, {"fails", "silent"}, NETWORK_STATE_NO_ANSWER, {"silent", "fails", "silent"}},
      {{"-r", "answers"}, {}, NETWORK_STATE_INTRANET, {"answers"}},  // a refused entry never reaches the echo
      {{}, {}, NETWORK_STATE_NO_ANSWER, {}},
  };
  for (const Case& c : cases) {
    // Only "answers" and "answers.too" are scripted to answer; the table shows "silent" never ends
    // the search.
    ScriptedIcmpEcho echo({{"answers", PING_ANSWERED}, {"answers.too", PING_ANSWERED}, {"fails", -EPERM}});
    EXPECT_EQ(CheckNetwork(echo, Lists(c.intranet, c.internet)), c.state);
    EXPECT_EQ(echo.Pinged(), c.pinged);
  }
}

// The whole check in the private namespace, against scripted hosts on loopback.
class NetworkCheckOnLoopback : public LoopbackHostsTest {
 protected:
  // Runs one check over these lists; returns the state the listener heard, or none.
  std::optional<int32_t> Check(const std::vector<std::string>& intranet, const std::vector<std::string>& internet) {
    return RunCheck(Lists(intranet, internet));
  }

  // Starts the check and blocks, within a bound, until the listener has run. If the wait times
  // out, heard_ stays empty, so the caller sees no state as well as the failed expectation.
  std::optional<int32_t> RunCheck(HostLists lists) {
    ScopedConsoleCapture quiet;
    NetworkCheck check(state_, std::move(lists), CreateIcmpEcho());
    check.Start([this, &check](int32_t heard) {
      ChangeAndNotify(lock_, changed_, [&] {
        heard_ = heard;
        // Reading State() inside the listener lets a test prove the state was already stored when
        // the listener was told.
        storedWhenHeard_ = check.State();
      });
    });
    EXPECT_TRUE(WaitBounded(lock_, changed_, [this] { return heard_.has_value(); })) << "the window never heard";
    return heard_;
  }

  // The check writes to this shared state. It starts as NO_ANSWER, so a check that stores nothing
  // leaves it there.
  std::atomic<int32_t> state_{NETWORK_STATE_NO_ANSWER};
  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<int32_t> heard_;
  // -1 matches no network state, so it shows the listener never ran.
  int32_t storedWhenHeard_ = -1;
};

TEST_F(NetworkCheckOnLoopback, WithoutHostsNothingIsSentAndTheStateIsNoAnswer) {
  GlobalLogCapture log;
  EXPECT_EQ(RunCheck(HostLists{}), NETWORK_STATE_NO_ANSWER);
  EXPECT_EQ(state_, NETWORK_STATE_NO_ANSWER);
  EXPECT_NE(log.StopAndRead().find("<3> Check Network Complete: Network Disconnect\n"), std::string::npos);
  // With empty lists, no packet at all may appear on loopback.
  EXPECT_EQ(sim_->PacketsOnLoopback(), 0);
}

TEST_F(NetworkCheckOnLoopback, AnAnsweringIntranetHostEndsTheSearch) {
  sim_->Always("127.0.0.2", EchoAnswer::kReply);
  sim_->Always("127.0.0.3", EchoAnswer::kReply);
  GlobalLogCapture log;
  EXPECT_EQ(Check({"127.0.0.2"}, {"127.0.0.3"}), NETWORK_STATE_INTRANET);
  // The state was stored before the window heard of it.
  EXPECT_EQ(storedWhenHeard_, NETWORK_STATE_INTRANET);
  EXPECT_EQ(state_, NETWORK_STATE_INTRANET);
  EXPECT_NE(log.StopAndRead().find("<3> Check Network Complete: Network Connected\n"), std::string::npos);
  // The intranet answer ends the search, so the internet host gets no request.
  EXPECT_EQ(sim_->RequestsTo("127.0.0.3"), 0);
}

TEST_F(NetworkCheckOnLoopback, TheFirstAnsweringInternetHostGivesThePublicState) {
  // The intranet host is IPv4, the first internet host IPv6 only: each is looked up afresh.
  sim_->Always("::1", EchoAnswer::kReply);
  sim_->Always("127.0.0.3", EchoAnswer::kReply);
  GlobalLogCapture log;
  EXPECT_EQ(Check({"127.0.0.2"}, {"::1", "127.0.0.3"}), NETWORK_STATE_PUBLIC);
  EXPECT_EQ(state_, NETWORK_STATE_PUBLIC);
  EXPECT_NE(log.StopAndRead().find("<3> Check Network Complete: Global Network Connected\n"), std::string::npos);
  EXPECT_EQ(sim_->RequestsTo("127.0.0.2"), kPingAttempts);
  EXPECT_EQ(sim_->RequestsTo("127.0.0.3"), 0);
}

TEST_F(NetworkCheckOnLoopback, RefusedEntriesSendNothing) {
  sim_->Always("127.0.0.1", EchoAnswer::kReply);
  HostLists lists;
  lists.intranet.entries = {Hex("-r"), "zz", "3132372e302e302e3", Hex("/a"), ""};
  // The embedded space gets this entry refused, although the address in it answers.
  lists.internet.entries = {Hex("127.0.0.1 -r")};
  EXPECT_EQ(RunCheck(std::move(lists)), NETWORK_STATE_NO_ANSWER);
  EXPECT_EQ(sim_->PacketsOnLoopback(), 0);
}

TEST_F(NetworkCheckOnLoopback, WithoutIcmpSocketsEveryHostFailsAtOnce) {
  // Without ICMP sockets no request can be sent. Long waits mean that a host which waited instead
  // of failing at once would stall the run.
  AllowNoIcmpSockets();
  sim_->Always("127.0.0.2", EchoAnswer::kReply);
  UseLongWaits();
  GlobalLogCapture log;
  EXPECT_EQ(Check({"127.0.0.2"}, {"127.0.0.2", "127.0.0.2"}), NETWORK_STATE_NO_ANSWER);
  EXPECT_NE(log.StopAndRead().find("<3> Check Network Complete: Network Disconnect\n"), std::string::npos);
  EXPECT_EQ(sim_->PacketsOnLoopback(), 0);
}

TEST_F(NetworkCheckOnLoopback, StopDuringAWaitReturnsAtOnceAndTellsNoOne) {
  UseLongWaits();
  ScopedConsoleCapture quiet;
  NetworkCheck check(state_, Lists({"127.0.0.2"}, {"127.0.0.3"}), CreateIcmpEcho());
  std::atomic<bool> heard{false};
  check.Start([&heard](int32_t) { heard = true; });
  // Stop is called only after the first host has a request, so it lands while the check waits for
  // an echo.
  ASSERT_TRUE(AwaitFirstRequest("127.0.0.2")) << "the first request never came";
  const int64_t stoppedAt = SteadyNowMs();
  check.Stop();
  // Returning in under half a long wait shows that Stop cuts the wait short instead of sitting it
  // out.
  EXPECT_LT(SteadyNowMs() - stoppedAt, kLongWaitMs / 2);
  EXPECT_FALSE(heard);
  // A stopped check neither stores a state nor calls the listener, and never reaches the internet
  // list.
  EXPECT_EQ(check.State(), NETWORK_STATE_NO_ANSWER);
  EXPECT_EQ(sim_->RequestsTo("127.0.0.3"), 0);
}

// A name server on the loopback that takes queries and never answers them.
class SilentNameServer {
 public:
  static constexpr const char* kAddress = "127.0.0.53";
  // A UDP socket bound to port 53 on kAddress; ok_ stays false if either the socket or the bind
  // fails.
  SilentNameServer() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    inet_pton(AF_INET, kAddress, &address.sin_addr);
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~SilentNameServer() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return ok_; }
  bool QueryArrived() const {
    pollfd fd{fd_, POLLIN, 0};
    // A zero timeout makes this a plain check: it is true only while a datagram is queued. Nothing
    // is read, so the query stays there.
    return poll(&fd, 1, 0) > 0;
  }

 private:
  int fd_;
  bool ok_ = false;
};

TEST_F(NetworkCheckOnLoopback, StopWhileANameServerNeverAnswersReturnsAtOnce) {
  SilentNameServer server;
  ASSERT_TRUE(server.Ok()) << "cannot listen on " << SilentNameServer::kAddress << ":53: " << errno;
  TempDir dir;
  // One try that waits as long as an echo: waiting for the lookup to give up is a whole wait.
  dir.WriteFile("resolv.conf", std::string("nameserver ") + SilentNameServer::kAddress + "\noptions timeout:" +
                                   std::to_string(kLongWaitMs / 1000) + " attempts:1\n");
  ScopedConsoleCapture quiet;
  NetworkCheck check(state_, Lists({"intranet.example"}, {"www.example"}),
                     CreateIcmpEcho((dir.Path() / "resolv.conf").string()));
  std::atomic<bool> heard{false};
  check.Start([&heard](int32_t) { heard = true; });
  // Stopping only once the query has arrived puts Stop in the middle of an unanswered lookup.
  ASSERT_TRUE(WaitUntil([&] { return server.QueryArrived(); })) << "the lookup never asked the name server";
  const int64_t stoppedAt = SteadyNowMs();
  check.Stop();
  EXPECT_LT(SteadyNowMs() - stoppedAt, kLongWaitMs / 2);
  EXPECT_FALSE(heard);
  EXPECT_EQ(check.State(), NETWORK_STATE_NO_ANSWER);
}

}  // namespace

// Every test runs through RunTestsInPrivateNetwork instead of the default gtest main.
int main(int argc, char** argv) { return RunTestsInPrivateNetwork(argc, argv); }
