/*
 * Checks the ICMP checksum helpers, first against fixed byte buffers and then against the system
 * itself. IcmpChecksum and ComputeIcmp6Checksum are run on known buffers, and a packet that
 * carries its own sum must check to zero. The last two tests use SystemAnswers to send echo
 * requests to loopback over raw sockets, and expect a reply only when the sum is right. They run
 * inside the private network that main sets up, with a ScopedSystemEcho that must report Ok.
 */
#include "platform/icmp_checksum.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/icmp_echo_packet.h"
#include "support/private_network.h"

namespace {

// Copies the 16-bit result byte for byte as it lies in memory, the form it takes once stored into
// a packet, so each expectation below lists wire bytes rather than a host-order number.
std::vector<uint8_t> ChecksumBytes(const std::vector<uint8_t>& data) {
  uint16_t sum = IcmpChecksum(data.data(), data.size());
  std::vector<uint8_t> bytes(2);
  std::memcpy(bytes.data(), &sum, 2);
  return bytes;
}

// The expectations follow the one's-complement sum: 0x0001 + 0xF203 + 0xF4F5 + 0xF6F7 = 0x2DDF0,
// folding the carry gives 0xDDF0 + 0x2 = 0xDDF2, and its complement is 0x220D.
TEST(IcmpChecksum, MatchesTheRfcExamplesAsWireBytes) {
  // RFC 1071's worked example, the same with an odd final byte, and the empty buffer.
  EXPECT_EQ(ChecksumBytes({0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}), (std::vector<uint8_t>{0x22, 0x0D}));
  // The odd last byte counts as the high half of a zero-padded word, 0xF600: the total 0x2DCF9
  // folds to 0xDCFB, whose complement is 0x2304.
  EXPECT_EQ(ChecksumBytes({0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6}), (std::vector<uint8_t>{0x23, 0x04}));
  // Nothing to add leaves a sum of zero, whose complement is 0xFFFF rather than zero.
  EXPECT_EQ(ChecksumBytes({}), (std::vector<uint8_t>{0xFF, 0xFF}));
  // A buffer that carries its own checksum sums to zero.
  std::vector<uint8_t> withSum = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7, 0x22, 0x0D};
  // The folded sum 0xDDF2 plus the stored 0x220D gives 0xFFFF, which complements to zero.
  EXPECT_EQ(IcmpChecksum(withSum.data(), withSum.size()), 0);
}

// A different destination must change the ICMPv6 sum, so both addresses are taken in, while
// exchanging the two cannot change it, since the addition does not depend on order.
TEST(IcmpChecksum, Icmp6SumCoversThePseudoHeader) {
  in6_addr source{};
  in6_addr destination{};
  inet_pton(AF_INET6, "fe80::1", &source);
  inet_pton(AF_INET6, "fe80::2", &destination);
  std::vector<uint8_t> packet = MakeEchoRequest(AF_INET6, 0x1234, 32);
  const uint16_t forward = ComputeIcmp6Checksum(source, destination, packet.data(), packet.size());
  EXPECT_NE(forward, ComputeIcmp6Checksum(source, source, packet.data(), packet.size()));
  // Swapping source and destination leaves the sum alone; the packet with its sum checks to zero.
  EXPECT_EQ(forward, ComputeIcmp6Checksum(destination, source, packet.data(), packet.size()));
  // The sum is stored into the packet before summing again over the same two addresses, and that
  // is what makes the second result zero.
  SetEchoChecksum(packet, forward);
  EXPECT_EQ(ComputeIcmp6Checksum(source, destination, packet.data(), packet.size()), 0);
}

// Sends `bytes` on a raw socket and tells whether the system answered with an echo reply
// carrying `identifier` within a short wait.
bool SystemAnswers(int family, int protocol, const std::vector<uint8_t>& bytes, uint16_t identifier) {
  // IPv6 needs a second socket to listen, because the IPv6 test sends on an IPPROTO_RAW socket,
  // which only sends; replies are read on an ICMPv6 raw socket instead. For IPv4, one raw ICMP
  // socket both sends and receives.
  const bool v6 = family == AF_INET6;
  int sender = socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
  int listener = v6 ? socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6) : sender;
  sockaddr_storage to{};
  socklen_t length = 0;
  if (v6) {
    auto& to6 = reinterpret_cast<sockaddr_in6&>(to);
    to6.sin6_family = AF_INET6;
    to6.sin6_addr = in6addr_loopback;
    length = sizeof(to6);
  } else {
    auto& to4 = reinterpret_cast<sockaddr_in&>(to);
    to4.sin_family = AF_INET;
    to4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(to4);
  }
  bool answered = false;
  if (sender >= 0 && listener >= 0 &&
      sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), length) >= 0) {
    // Up to eight waits of 50 ms each, about 400 ms in all. A wait that times out just moves on,
    // and any packet that is not our reply, such as our own request seen on loopback, is read and
    // passed over.
    for (int i = 0; i < 8 && !answered; ++i) {
      pollfd fd{listener, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0) continue;
      uint8_t in[2048];
      ssize_t got = recv(listener, in, sizeof(in), 0);
      // An IPv4 raw socket hands over the IP header too, whose length is the low nibble of its
      // first byte in 4-byte words: 0x45 gives 5 * 4 = 20. ICMPv6 raw sockets deliver the message
      // alone, so the offset is zero.
      const size_t offset = v6 ? 0 : static_cast<size_t>(in[0] & 0x0F) * 4;
      // At least the 8-byte echo header must have arrived before its type and identifier are read.
      answered = got >= static_cast<ssize_t>(offset + 8) &&
                 in[offset] == (v6 ? kIcmp6EchoReply : kIcmpEchoReply) && EchoIdentifier(in + offset) == identifier;
    }
  }
  // For IPv4 both names hold one descriptor, so it is closed only once.
  if (listener != sender && listener >= 0) close(listener);
  if (sender >= 0) close(sender);
  return answered;
}

TEST(IcmpChecksum, TheSystemAcceptsOurIpv4SumAndDropsAWrongOne) {
  SKIP_OUTSIDE_PRIVATE_NETWORK();
  ScopedSystemEcho echo;
  ASSERT_TRUE(echo.Ok());
  std::vector<uint8_t> packet = MakeEchoRequest(AF_INET, 0x4D2, 32);
  SetEchoSequence(packet, 7);
  SetEchoChecksum(packet, IcmpChecksum(packet.data(), packet.size()));
  EXPECT_TRUE(SystemAnswers(AF_INET, IPPROTO_ICMP, packet, 0x4D2));
  // Flipping the lowest bit of the first checksum byte (bytes 2 and 3 of the ICMP header hold the
  // sum) makes the sum wrong, so no reply may come.
  packet[2] ^= 0x01;
  EXPECT_FALSE(SystemAnswers(AF_INET, IPPROTO_ICMP, packet, 0x4D2));
}

TEST(IcmpChecksum, TheSystemAcceptsOurIcmp6SumAndDropsAWrongOne) {
  SKIP_OUTSIDE_PRIVATE_NETWORK();
  ScopedSystemEcho echo;
  ASSERT_TRUE(echo.Ok());
  // A whole IPv6 packet, so that the system takes our ICMPv6 checksum as it stands.
  std::vector<uint8_t> icmp = MakeEchoRequest(AF_INET6, 0x4D3, 32);
  SetEchoSequence(icmp, 9);
  // Both pseudo-header addresses are loopback, matching the addresses written into the header
  // built below.
  SetEchoChecksum(icmp, ComputeIcmp6Checksum(in6addr_loopback, in6addr_loopback, icmp.data(), icmp.size()));
  auto ipv6Packet = [](const std::vector<uint8_t>& payload) {
    // A 40-byte IPv6 header: version 6 in the top nibble, zero traffic class and flow label, and
    // the payload length in its low byte only, so the payload must stay under 256 bytes. Then come
    // next header ICMPv6, hop limit 64, the source and the destination.
    std::vector<uint8_t> packet = {0x60, 0, 0, 0, 0, static_cast<uint8_t>(payload.size()), IPPROTO_ICMPV6, 64};
    packet.insert(packet.end(), in6addr_loopback.s6_addr, in6addr_loopback.s6_addr + 16);
    packet.insert(packet.end(), in6addr_loopback.s6_addr, in6addr_loopback.s6_addr + 16);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
  };
  EXPECT_TRUE(SystemAnswers(AF_INET6, IPPROTO_RAW, ipv6Packet(icmp), 0x4D3));
  // This time the low checksum byte is flipped, and the header is rebuilt around the damaged
  // message.
  icmp[3] ^= 0x01;
  EXPECT_FALSE(SystemAnswers(AF_INET6, IPPROTO_RAW, ipv6Packet(icmp), 0x4D3));
}

}  // namespace

int main(int argc, char** argv) { return RunTestsInPrivateNetwork(argc, argv); }
