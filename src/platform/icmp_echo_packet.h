#pragma once
// The echo request the reachability check sends, and the test of what may count as its
// answer. Identifier and sequence are written in machine order, as the request has always
// carried them; a reply echoes those bytes back unchanged.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr size_t kIcmpHeaderSize = 8;
inline constexpr uint8_t kIcmpEchoRequest = 8;
inline constexpr uint8_t kIcmpEchoReply = 0;
inline constexpr uint8_t kIcmp6EchoRequest = 128;
inline constexpr uint8_t kIcmp6EchoReply = 129;

// Type (8, or 128 for AF_INET6), code 0, checksum 0, the identifier, sequence 0, then
// dataSize bytes of 'E' (IPv4) or '#' (IPv6).
std::vector<uint8_t> MakeEchoRequest(int family, uint16_t identifier, size_t dataSize);
void SetEchoSequence(std::vector<uint8_t>& packet, uint16_t sequence);
void SetEchoChecksum(std::vector<uint8_t>& packet, uint16_t checksum);
uint16_t EchoIdentifier(const uint8_t* icmp);
uint16_t EchoSequence(const uint8_t* icmp);

// What a received datagram must show to answer this check's requests.
struct EchoAnswerRule {
  int family = AF_INET;
  // A raw socket also receives the IPv4 header, every other ICMP message on the host
  // (the tool's own requests included) and replies to other programs: the identifier and
  // the source must match too. A datagram socket gets neither the header nor foreign
  // identifiers.
  bool rawSocket = false;
  uint16_t identifier = 0;
  const sockaddr_storage* destination = nullptr;  // the host the requests went to
  const std::vector<uint16_t>* sentSequences = nullptr;
};

// True for an echo reply (type 0 or 129, code 0) from the destination carrying a sequence
// that this check sent (and on a raw socket its identifier); false for anything else.
bool IsEchoAnswer(const EchoAnswerRule& rule, const uint8_t* datagram, size_t size, const sockaddr_storage& peer);
