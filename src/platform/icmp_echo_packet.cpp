/*
 * Builds ICMP echo requests, reads and writes their identifier, sequence and checksum fields at
 * fixed byte offsets, and decides whether a received datagram answers them. MakeEchoRequest yields
 * a header that is zero apart from its type and identifier, and SetEchoSequence and
 * SetEchoChecksum later fill in the per-send fields. IsEchoAnswer first finds where the ICMP
 * message starts with IcmpOffset. It then checks type and code, the sender's address, the
 * identifier on raw sockets, and finally whether the sequence is one that was sent. Every 16-bit
 * field is copied with memcpy in host byte order.
 */
#include "platform/icmp_echo_packet.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>

std::vector<uint8_t> MakeEchoRequest(int family, uint16_t identifier, size_t dataSize) {
  const bool v6 = family == AF_INET6;
  // The fill byte covers the whole buffer; the header bytes are overwritten next. For example, a
  // dataSize of 56 gives a 64-byte vector.
  std::vector<uint8_t> packet(kIcmpHeaderSize + dataSize, v6 ? '#' : 'E');
  packet[0] = v6 ? kIcmp6EchoRequest : kIcmpEchoRequest;
  // Zeroes code, checksum, identifier and sequence (bytes 1 to 7) before the identifier is copied
  // into bytes 4 and 5.
  std::fill(packet.begin() + 1, packet.begin() + kIcmpHeaderSize, 0);
  std::memcpy(packet.data() + 4, &identifier, 2);
  return packet;
}

// Sequence occupies bytes 6 and 7 and the checksum bytes 2 and 3, so the packet must hold at least
// kIcmpHeaderSize bytes.
void SetEchoSequence(std::vector<uint8_t>& packet, uint16_t sequence) { std::memcpy(packet.data() + 6, &sequence, 2); }

void SetEchoChecksum(std::vector<uint8_t>& packet, uint16_t checksum) { std::memcpy(packet.data() + 2, &checksum, 2); }

// `icmp` must point at 8 readable bytes; IsEchoAnswer checks the length before it calls this.
uint16_t EchoIdentifier(const uint8_t* icmp) {
  uint16_t value;
  std::memcpy(&value, icmp + 4, 2);
  return value;
}

uint16_t EchoSequence(const uint8_t* icmp) {
  uint16_t value;
  std::memcpy(&value, icmp + 6, 2);
  return value;
}

namespace {

// Only the addresses are compared, not ports or IPv6 scope; families other than IPv4 and IPv6
// never match.
bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
  }
  return false;
}

// Where the ICMP message starts: after the IPv4 header that a raw IPv4 socket delivers.
// Returns the offset, or `size` when the datagram is too short to hold a header.
size_t IcmpOffset(const EchoAnswerRule& rule, const uint8_t* datagram, size_t size) {
  if (!rule.rawSocket || rule.family != AF_INET) return 0;
  // The high nibble of byte 0 is the IP version. A first byte of 0x45 gives version 4 and a header
  // length of 5 words, which is 20 bytes.
  if (size < 20 || (datagram[0] >> 4) != 4) return size;
  const size_t headerSize = static_cast<size_t>(datagram[0] & 0x0F) * 4;
  // A header length field below 5 is malformed and yields `size`. A length past the end of the
  // datagram is rejected by the caller's size check.
  return headerSize < 20 ? size : headerSize;
}

}  // namespace

bool IsEchoAnswer(const EchoAnswerRule& rule, const uint8_t* datagram, size_t size, const sockaddr_storage& peer) {
  const size_t offset = IcmpOffset(rule, datagram, size);
  // For example, a 27-byte datagram with offset 20 leaves 7 bytes, fewer than the 8-byte header,
  // so it is rejected.
  if (offset >= size || size - offset < kIcmpHeaderSize) return false;
  const uint8_t* icmp = datagram + offset;
  const uint8_t replyType = rule.family == AF_INET6 ? kIcmp6EchoReply : kIcmpEchoReply;
  if (icmp[0] != replyType || icmp[1] != 0) return false;
  // With no destination set, no datagram counts as an answer.
  if (rule.destination == nullptr || !SameAddress(peer, *rule.destination)) return false;
  if (rule.rawSocket && EchoIdentifier(icmp) != rule.identifier) return false;
  // Without a sequence list nothing matches; the lookup is a linear search.
  if (rule.sentSequences == nullptr) return false;
  return std::find(rule.sentSequences->begin(), rule.sentSequences->end(), EchoSequence(icmp)) !=
         rule.sentSequences->end();
}
