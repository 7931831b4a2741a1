/*
 * Answers loopback ICMP echo requests according to per-address scripts. The constructor opens raw
 * IPv4 and ICMPv6 sockets and a packet socket bound to lo, and starts the serving thread only when
 * all of them succeeded. Run polls the two raw sockets and the stop descriptor. ServeV4 and
 * ServeV6 read one request, ask NextAnswer what its destination does (counting the request under
 * the shared lock), then build the reply and send it from the request's destination address. Tests
 * set scripts and read counts from their own thread through the same lock.
 */
#include "sim/icmp_host_sim.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr uint8_t kEchoRequest4 = 8;
constexpr uint8_t kEchoReply4 = 0;
constexpr uint8_t kUnreachable4 = 3;
// Host administratively prohibited: an error that the system reports to the sender's socket.
constexpr uint8_t kHostProhibitedCode = 10;
constexpr uint8_t kEchoRequest6 = 128;
constexpr uint8_t kEchoReply6 = 129;
// The IPv4 source that kFromElsewhere replies claim instead of the address the request went to.
constexpr const char* kElsewhere4 = "127.0.0.99";

// RFC 1071, summed as big-endian words.
uint16_t InternetChecksum(const std::vector<uint8_t>& bytes) {
  // Sums 16-bit big-endian words in 32 bits; an odd final byte counts as a high byte, so a
  // trailing 0xAB adds 0xAB00.
  uint32_t sum = 0;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t word = static_cast<uint32_t>(bytes[i]) << 8;
    if (i + 1 < bytes.size()) word |= bytes[i + 1];
    sum += word;
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // Carries were folded back until 16 bits remained, e.g. 0x1FFFE became 0xFFFE + 1 = 0xFFFF,
  // whose one's complement returned here is 0x0000.
  return static_cast<uint16_t>(~sum);
}

void PutChecksum(std::vector<uint8_t>& icmp) {
  // The checksum field must be zero while summing, or the old value would be folded into the new
  // one.
  icmp[2] = icmp[3] = 0;
  uint16_t sum = InternetChecksum(icmp);
  icmp[2] = static_cast<uint8_t>(sum >> 8);
  icmp[3] = static_cast<uint8_t>(sum);
}

// The echo request turned into what `answer` sends back: the ICMP message, or empty.
std::vector<uint8_t> Answer(EchoAnswer answer, const uint8_t* request, size_t size, bool v6) {
  // Copies the whole request so identifier, sequence and data come back unchanged; callers
  // guarantee at least the 8-byte ICMP header.
  std::vector<uint8_t> reply(request, request + size);
  reply[0] = v6 ? kEchoReply6 : kEchoReply4;
  switch (answer) {
    case EchoAnswer::kSilent:
      return {};
    case EchoAnswer::kForeignSequence:
      // Byte 6 is the high byte of the sequence number, byte 4 below the high byte of the
      // identifier.
      reply[6] ^= 0x80;
      break;
    case EchoAnswer::kForeignIdentifier:
      reply[4] ^= 0x01;
      break;
    // Every other answer gets the plain reply; only ServeV4 acts on kFromElsewhere and
    // kUnreachable.
    default:
      break;
  }
  return reply;
}

// Destination unreachable: type 3, code 10, four unused bytes, then the offending IP
// header and the first 8 bytes of its payload.
std::vector<uint8_t> Unreachable(const uint8_t* ipPacket, size_t headerSize) {
  // The offending datagram follows the 8-byte error header; ServeV4 checked that headerSize + 8
  // bytes were received, so with a 20-byte IP header the message is 8 + 20 + 8 = 36 bytes.
  std::vector<uint8_t> error = {kUnreachable4, kHostProhibitedCode, 0, 0, 0, 0, 0, 0};
  error.insert(error.end(), ipPacket, ipPacket + headerSize + 8);
  PutChecksum(error);
  return error;
}

bool SendFrom(int fd, const std::vector<uint8_t>& message, const sockaddr* to, socklen_t toLength, int level,
              int type, const void* info, size_t infoSize) {
  iovec data{const_cast<uint8_t*>(message.data()), message.size()};
  // Sized for in6_pktinfo, the larger pktinfo struct, so one buffer serves both families;
  // msg_controllen uses only what infoSize needs.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
  msghdr header{};
  header.msg_name = const_cast<sockaddr*>(to);
  header.msg_namelen = toLength;
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = CMSG_SPACE(infoSize);
  // The one control message carries the pktinfo, which makes the system send from the address it
  // names.
  cmsghdr* cmsg = CMSG_FIRSTHDR(&header);
  cmsg->cmsg_level = level;
  cmsg->cmsg_type = type;
  cmsg->cmsg_len = CMSG_LEN(infoSize);
  std::memcpy(CMSG_DATA(cmsg), info, infoSize);
  return sendmsg(fd, &header, 0) >= 0;
}

}  // namespace

IcmpHostSim::IcmpHostSim() {
  // A raw IPv4 socket delivers the IP header with each packet, a raw ICMPv6 socket only the ICMPv6
  // message, which is why ServeV4 and ServeV6 parse differently.
  v4_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  v6_ = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
  // Read only by PacketsOnLoopback; the serving thread never polls it.
  packets_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
  int on = 1;
  if (v4_ < 0 || v6_ < 0 || packets_ < 0) {
    error_ = std::string("raw sockets: ") + std::strerror(errno);
  } else if (setsockopt(v6_, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof(on)) != 0) {
    error_ = std::string("IPV6_RECVPKTINFO: ") + std::strerror(errno);
  } else if (!stop_.Ok()) {
    error_ = "no stop descriptor";
  } else {
    sockaddr_ll loopback{};
    loopback.sll_family = AF_PACKET;
    loopback.sll_protocol = htons(ETH_P_ALL);
    loopback.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
    if (bind(packets_, reinterpret_cast<sockaddr*>(&loopback), sizeof(loopback)) != 0) {
      error_ = std::string("packet socket on lo: ") + std::strerror(errno);
    }
  }
  // Without this thread nothing is answered; Error() tells tests why.
  if (error_.empty()) thread_ = std::thread([this] { Run(); });
}

IcmpHostSim::~IcmpHostSim() {
  // Raising stop wakes the thread's poll; descriptors close only after the join, so the thread
  // never uses a closed one.
  stop_.Raise();
  if (thread_.joinable()) thread_.join();
  for (int fd : {v4_, v6_, packets_}) {
    if (fd >= 0) close(fd);
  }
}

void IcmpHostSim::Script(const std::string& address, std::vector<EchoAnswer> answers) {
  std::lock_guard<std::mutex> guard(lock_);
  // The request count is kept: a script set after two requests were seen answers the next one with
  // answers[2].
  scripts_[address] = std::move(answers);
}

void IcmpHostSim::Always(const std::string& address, EchoAnswer answer) {
  std::lock_guard<std::mutex> guard(lock_);
  // Takes precedence over any script for the same address.
  always_[address] = answer;
}

int IcmpHostSim::RequestsTo(const std::string& address) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = requests_.find(address);
  return it == requests_.end() ? 0 : it->second;
}

int IcmpHostSim::PacketsOnLoopback() {
  std::lock_guard<std::mutex> guard(lock_);
  uint8_t buffer[2048];
  for (;;) {
    sockaddr_ll from{};
    socklen_t length = sizeof(from);
    // Drains the queue without blocking; the count accumulates across calls.
    if (recvfrom(packets_, buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length) < 0) {
      break;
    }
    // Loopback shows every packet twice: leaving and arriving.
    if (from.sll_pkttype != PACKET_OUTGOING) ++packetCount_;
  }
  return packetCount_;
}

EchoAnswer IcmpHostSim::NextAnswer(const std::string& address) {
  std::lock_guard<std::mutex> guard(lock_);
  // Counts before choosing, so unanswered requests count too and n is the request's index from 0.
  const int n = requests_[address]++;
  if (auto it = always_.find(address); it != always_.end()) return it->second;
  auto it = scripts_.find(address);
  // No script, or a script shorter than the count, means silence: after a two-answer script the
  // third request goes unanswered.
  if (it == scripts_.end() || n >= static_cast<int>(it->second.size())) return EchoAnswer::kSilent;
  return it->second[static_cast<size_t>(n)];
}

void IcmpHostSim::Run() {
  while (!stop_.Flag()) {
    pollfd fds[3] = {{v4_, POLLIN, 0}, {v6_, POLLIN, 0}, {stop_.Fd(), POLLIN, 0}};
    // No timeout: the stop descriptor ends the wait, and an interrupted poll loops back to the
    // flag check.
    if (poll(fds, 3, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) ServeV4();
    if (fds[1].revents & POLLIN) ServeV6();
  }
}

void IcmpHostSim::ServeV4() {
  uint8_t packet[65536];
  ssize_t got = recv(v4_, packet, sizeof(packet), MSG_DONTWAIT);
  // Fewer than 20 bytes cannot hold a minimal IPv4 header.
  if (got < 20) return;
  // The low nibble of the first byte gives the header length in 32-bit words: 0x45 gives 5 * 4 =
  // 20 bytes.
  const size_t headerSize = static_cast<size_t>(packet[0] & 0x0F) * 4;
  if (static_cast<size_t>(got) < headerSize + 8 || packet[headerSize] != kEchoRequest4) return;
  in_addr source;
  in_addr destination;
  std::memcpy(&source, packet + 12, 4);
  std::memcpy(&destination, packet + 16, 4);
  char name[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &destination, name, sizeof(name));
  const EchoAnswer answer = NextAnswer(name);
  std::vector<uint8_t> reply = answer == EchoAnswer::kUnreachable
                                   ? Unreachable(packet, headerSize)
                                   : Answer(answer, packet + headerSize, static_cast<size_t>(got) - headerSize, false);
  if (reply.empty()) return;
  // Unreachable already carries its checksum; an echo reply needs a new one because its type byte
  // changed.
  if (answer != EchoAnswer::kUnreachable) PutChecksum(reply);
  in_pktinfo from{};
  // Replies come from the address the request was sent to unless kFromElsewhere names another.
  from.ipi_spec_dst = destination;
  if (answer == EchoAnswer::kFromElsewhere) inet_pton(AF_INET, kElsewhere4, &from.ipi_spec_dst);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = source;
  SendFrom(v4_, reply, reinterpret_cast<sockaddr*>(&to), sizeof(to), IPPROTO_IP, IP_PKTINFO, &from, sizeof(from));
}

void IcmpHostSim::ServeV6() {
  uint8_t packet[65536];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))];
  sockaddr_in6 source{};
  iovec data{packet, sizeof(packet)};
  msghdr header{};
  header.msg_name = &source;
  header.msg_namelen = sizeof(source);
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof(control);
  ssize_t got = recvmsg(v6_, &header, MSG_DONTWAIT);
  // Raw ICMPv6 data starts at the ICMPv6 header, so the type is byte 0 and 8 bytes is the minimal
  // echo.
  if (got < 8 || packet[0] != kEchoRequest6) return;
  in6_pktinfo destination{};
  // The destination comes from the IPV6_PKTINFO message enabled in the constructor.
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) std::memcpy(&destination, CMSG_DATA(c), sizeof(destination));
  }
  char name[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, &destination.ipi6_addr, name, sizeof(name));
  std::vector<uint8_t> reply = Answer(NextAnswer(name), packet, static_cast<size_t>(got), true);
  if (reply.empty()) return;
  reply[2] = reply[3] = 0;  // the system computes ICMPv6 checksums of raw sockets
  in6_pktinfo from{};
  from.ipi6_addr = destination.ipi6_addr;
  SendFrom(v6_, reply, reinterpret_cast<sockaddr*>(&source), sizeof(source), IPPROTO_IPV6, IPV6_PKTINFO, &from,
           sizeof(from));
}
