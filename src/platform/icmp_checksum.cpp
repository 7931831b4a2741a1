/*
 * Computes the RFC 1071 checksum: IcmpChecksum sums a buffer as 16-bit words and complements the
 * folded sum, and ComputeIcmp6Checksum lays the IPv6 pseudo-header and the packet into one
 * zero-filled buffer and feeds it to IcmpChecksum.
 */
#include "platform/icmp_checksum.h"

#include <cstring>
#include <vector>

uint16_t IcmpChecksum(const uint8_t* buffer, size_t length) {
  uint32_t sum = 0;
  size_t i = 0;
  // Words are read with memcpy, so the buffer needs no 16-bit alignment.
  for (; i + 1 < length; i += 2) {
    uint16_t word;
    std::memcpy(&word, buffer + i, sizeof(word));
    sum += word;
  }
  if (i < length) {
    // The odd byte is the first byte of a word whose second byte is zero.
    uint8_t last[2] = {buffer[i], 0};
    uint16_t word;
    std::memcpy(&word, last, sizeof(word));
    sum += word;
  }
  // Two folds add the carries back: 0x1FFFF folds to 0x10000, the second fold leaves low bits
  // 0x0001, and the complement is 0xFFFE.
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return static_cast<uint16_t>(~sum);
}

uint16_t ComputeIcmp6Checksum(const in6_addr& source, const in6_addr& destination, const uint8_t* packet,
                              size_t length) {
  // Zero-filled, so the three bytes between the length and the next header need no writes.
  std::vector<uint8_t> work(40 + length, 0);
  std::memcpy(work.data(), &source, 16);
  std::memcpy(work.data() + 16, &destination, 16);
  // Big-endian whatever the machine order: a 40-byte packet puts 0x28 in byte 35 and zero in bytes
  // 32 to 34.
  const auto size = static_cast<uint32_t>(length);
  work[32] = static_cast<uint8_t>(size >> 24);
  work[33] = static_cast<uint8_t>(size >> 16);
  work[34] = static_cast<uint8_t>(size >> 8);
  work[35] = static_cast<uint8_t>(size);
  work[39] = IPPROTO_ICMPV6;
  std::memcpy(work.data() + 40, packet, length);
  return IcmpChecksum(work.data(), work.size());
}
