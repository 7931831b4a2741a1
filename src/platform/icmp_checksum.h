#pragma once
// The Internet checksum (RFC 1071) of ICMP and ICMPv6 messages.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

// The one's complement of the one's-complement sum of the buffer read as 16-bit words in
// machine order (a final odd byte counts as if a zero byte followed it). Stored back in
// machine order, its bytes are the checksum field as it goes on the wire.
uint16_t IcmpChecksum(const uint8_t* buffer, size_t length);

// The ICMPv6 checksum: RFC 1071 over the IPv6 pseudo-header (source, destination, the
// packet length as a 32-bit big-endian number, three zero bytes, next header 58) followed
// by the packet, whose checksum field must be zero.
uint16_t ComputeIcmp6Checksum(const in6_addr& source, const in6_addr& destination, const uint8_t* packet,
                              size_t length);
