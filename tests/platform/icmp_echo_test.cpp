/*
 * Tests the ping built on IcmpEcho: first ParsePingArgs on its own, then whole pings to hosts that
 * the LoopbackHostsTest simulator scripts on loopback. Each scripted case runs once with only
 * datagram ICMP sockets allowed and once with only raw ones. Both runs must give the same result,
 * and every attempt must be sent whether it is answered or not. Further tests cover address family
 * lookup per host, how options shape the request, missing socket rights, bad arguments, and Stop,
 * which must end a pending wait and every later ping.
 */
#include "platform/icmp_echo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "core/base/timing.h"
#include "support/loopback_hosts_test.h"
#include "support/private_network.h"

namespace {

using enum EchoAnswer;

// The first case shows the defaults: AF_UNSPEC, a TTL of 128, 32 data bytes and no record route.
// Options may start with '/' and use capitals, a family value of "4x" is accepted as IPv4, and of
// two bare words the later one becomes the destination.
TEST(ParsePingArgs, ReadsOptionsAndTheDestination) {
  struct Case {
    std::vector<std::string> args;
    PingSettings expected;
  };
  const Case cases[] = {
      {{"host"}, {AF_UNSPEC, 128, 32, false, "host"}},
      {{"-a", "6", "host"}, {AF_INET6, 128, 32, false, "host"}},
      {{"/A", "4x", "host"}, {AF_INET, 128, 32, false, "host"}},
      {{"-i", "64", "-L", "100", "host"}, {AF_UNSPEC, 64, 100, false, "host"}},
      {{"first", "-r", "second"}, {AF_UNSPEC, 128, 32, true, "second"}},
  };
  for (const Case& c : cases) {
    PingSettings settings;
    ASSERT_TRUE(ParsePingArgs(c.args, &settings)) << c.args.front();
    EXPECT_EQ(settings.family, c.expected.family) << c.args.front();
    EXPECT_EQ(settings.ttl, c.expected.ttl) << c.args.front();
    EXPECT_EQ(settings.dataSize, c.expected.dataSize) << c.args.front();
    EXPECT_EQ(settings.recordRoute, c.expected.recordRoute) << c.args.front();
    EXPECT_EQ(settings.destination, c.expected.destination) << c.args.front();
  }
}

// Each list is refused: no destination, an unknown option, family 5, an option missing its value,
// a non-numeric size and a lone dash. Every refusal prints the usage text, checked here by its
// first line and by its record-route line.
TEST(ParsePingArgs, RefusesBadOptionsAndAMissingDestinationWithTheUsage) {
  const std::vector<std::vector<std::string>> refused = {
      {}, {"-r"}, {"-x", "host"}, {"-a", "5", "host"}, {"host", "-i"}, {"-l", "many", "host"}, {"-"},
  };
  for (const auto& args : refused) {
    ScopedConsoleCapture console;
    PingSettings settings;
    EXPECT_FALSE(ParsePingArgs(args, &settings)) << args.size();
    // rfind from position 0 can only match at the start, so this checks that the output begins
    // with the usage line.
    EXPECT_EQ(console.Out().rfind("usage: Ping [options] <host> \n", 0), 0u) << console.Out();
    EXPECT_NE(console.Out().find("            -r           Record route (IPv4 only)\n"), std::string::npos);
  }
}

// Pings from the private namespace to scripted hosts on loopback.
class EchoOnLoopback : public LoopbackHostsTest {
 protected:
  // Captures the console so the scripted pings print nothing into the test log, and returns the
  // ping's result.
  int32_t Ping(const std::vector<std::string>& args) {
    ScopedConsoleCapture quiet;
    return echo_->Ping(args);
  }

  // Each test gets a fresh IcmpEcho, so a Stop in one test cannot reach another.
  std::unique_ptr<IcmpEcho> echo_ = CreateIcmpEcho();
};

enum class SocketKind { kDatagram, kRaw };

// One scripted host: the suffix of the test name, the address to ping, one answer per request in
// order, and the result Ping must return.
struct AnswerCase {
  const char* name;
  const char* address;
  std::vector<EchoAnswer> script;
  int32_t expected;
};

class EchoAnswers : public EchoOnLoopback, public ::testing::WithParamInterface<std::tuple<SocketKind, AnswerCase>> {};

// Each socket kind alone: the datagram socket without the right to raw sockets, the raw
// socket with datagram sockets refused to every group.
TEST_P(EchoAnswers, OnlyAnEchoReplyToOurRequestsCounts) {
  const auto& [kind, c] = GetParam();
  if (kind == SocketKind::kRaw) AllowOnlyRawSockets();
  else AllowOnlyDatagramSockets();
  sim_->Script(c.address, c.script);
  EXPECT_EQ(Ping({c.address}), c.expected);
  // Every attempt is sent whatever comes back, so a reply to an early request does not end the
  // ping early.
  EXPECT_EQ(sim_->RequestsTo(c.address), kPingAttempts);
}

// A reply to the fourth request alone answers the ping, while replies to only the first three do
// not. Replies with a foreign sequence or identifier, or from another address, never count.
const AnswerCase kAnswerCases[] = {
    {"Reply", "127.0.0.2", {kReply, kReply, kReply, kReply}, PING_ANSWERED},
    {"OnlyTheFourth", "127.0.0.2", {kSilent, kSilent, kSilent, kReply}, PING_ANSWERED},
    {"OnlyTheFirstThree", "127.0.0.2", {kReply, kReply, kReply, kSilent}, PING_TIMED_OUT},
    {"ForeignSequence", "127.0.0.2", std::vector<EchoAnswer>(4, kForeignSequence), PING_TIMED_OUT},
    {"ForeignIdentifier", "127.0.0.2", std::vector<EchoAnswer>(4, kForeignIdentifier), PING_TIMED_OUT},
    {"FromElsewhere", "127.0.0.2", std::vector<EchoAnswer>(4, kFromElsewhere), PING_TIMED_OUT},
    // The error fails the next receive, and a raw socket receives the error message itself.
    {"Unreachable", "127.0.0.2", std::vector<EchoAnswer>(4, kUnreachable), PING_TIMED_OUT},
    // A raw socket receives our own request to the local host.
    {"OwnRequest", "127.0.0.1", {}, PING_TIMED_OUT},
    {"ReplyV6", "::1", {kReply, kReply, kReply, kReply}, PING_ANSWERED},
    {"ForeignSequenceV6", "::1", std::vector<EchoAnswer>(4, kForeignSequence), PING_TIMED_OUT},
    {"OwnRequestV6", "::1", {}, PING_TIMED_OUT},
};

// Crosses both socket kinds with every case; each test name joins the kind and the case name, such
// as RawReply.
INSTANTIATE_TEST_SUITE_P(BothSockets, EchoAnswers,
                         ::testing::Combine(::testing::Values(SocketKind::kDatagram, SocketKind::kRaw),
                                            ::testing::ValuesIn(kAnswerCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == SocketKind::kRaw ? "Raw" : "Datagram") +
                                  std::get<1>(info.param).name;
                         });

// The same IcmpEcho pings IPv4, then IPv6, then IPv4 again, and each must succeed, so the family
// found for one host does not carry over to the next.
TEST_F(EchoOnLoopback, EachHostIsLookedUpWithAnyFamily) {
  sim_->Always("127.0.0.2", kReply);
  sim_->Always("::1", kReply);
  EXPECT_EQ(Ping({"127.0.0.2"}), PING_ANSWERED);
  EXPECT_EQ(Ping({"::1"}), PING_ANSWERED);
  EXPECT_EQ(Ping({"127.0.0.2"}), PING_ANSWERED);
}

// Runs the same options first with the default socket rights and then with raw sockets only.
TEST_F(EchoOnLoopback, OptionsShapeTheRequestOnBothSockets) {
  sim_->Always("127.0.0.2", kReply);
  // Record route lengthens the IPv4 header of the requests (the scripted host reads past it).
  EXPECT_EQ(Ping({"-r", "-i", "64", "-l", "100", "127.0.0.2"}), PING_ANSWERED);
  AllowOnlyRawSockets();
  sim_->Always("127.0.0.2", kReply);
  EXPECT_EQ(Ping({"-r", "-i", "64", "-l", "100", "127.0.0.2"}), PING_ANSWERED);
}

// Without ICMP socket rights the ping returns the negated errno from socket, prints it and sends
// nothing. It must end well before the long wait set by UseLongWaits, so it does not wait out any
// attempts.
TEST_F(EchoOnLoopback, WithoutIcmpSocketsEveryPingFailsAtOnceAndSendsNothing) {
  AllowNoIcmpSockets();
  sim_->Always("127.0.0.2", kReply);
  UseLongWaits();
  ScopedConsoleCapture console;
  const int64_t start = SteadyNowMs();
  EXPECT_EQ(echo_->Ping({"127.0.0.2"}), -EPERM);
  EXPECT_LT(SteadyNowMs() - start, kLongWaitMs / 2);
  EXPECT_EQ(console.Out(), "socket failed: " + std::to_string(EPERM) + "\n");
  EXPECT_EQ(sim_->PacketsOnLoopback(), 0);
}

TEST_F(EchoOnLoopback, BadArgumentsSendNothing) {
  sim_->Always("127.0.0.1", kReply);
  // Without a destination nothing may go to the wildcard address, which the local host answers.
  EXPECT_EQ(Ping({"-r"}), PING_BAD_ARGUMENTS);
  EXPECT_EQ(Ping({}), PING_BAD_ARGUMENTS);
  // A family option that does not fit the literal address is refused as a bad argument rather than
  // sent.
  EXPECT_EQ(Ping({"-a", "6", "127.0.0.1"}), PING_BAD_ARGUMENTS);
  EXPECT_EQ(sim_->PacketsOnLoopback(), 0);
}

TEST_F(EchoOnLoopback, StopEndsAWaitAtOnceAndEveryLaterPing) {
  UseLongWaits();
  // The ping runs on another thread so that Stop can be called while it waits; AwaitFirstRequest
  // makes sure it is already past its first send.
  auto ping = std::async(std::launch::async, [this] { return echo_->Ping({"127.0.0.2"}); });
  ASSERT_TRUE(AwaitFirstRequest("127.0.0.2")) << "the first request never came";
  const int64_t stoppedAt = SteadyNowMs();
  echo_->Stop();
  // The ping must end within the long wait, in fact under half of it after Stop, and return
  // PING_STOPPED.
  ASSERT_EQ(ping.wait_for(std::chrono::milliseconds(kLongWaitMs)), std::future_status::ready);
  EXPECT_EQ(ping.get(), PING_STOPPED);
  EXPECT_LT(SteadyNowMs() - stoppedAt, kLongWaitMs / 2);
  // Stop lasts: a later ping returns PING_STOPPED at once and sends nothing, leaving one request
  // in all.
  EXPECT_EQ(Ping({"127.0.0.2"}), PING_STOPPED);
  EXPECT_EQ(sim_->RequestsTo("127.0.0.2"), 1);
}

}  // namespace

int main(int argc, char** argv) { return RunTestsInPrivateNetwork(argc, argv); }
