/*
 * Carries out ping on Linux: Ping parses the arguments, resolves the destination, opens and
 * prepares an ICMP socket, then sends kPingAttempts echo requests, each followed by AwaitAnswer.
 * Prepare sets TTL and record route, then binds and connects the socket. SendRequest stamps a
 * fresh sequence and checksum into one packet buffer that is reused for every request, and
 * AwaitAnswer filters what arrives through IsEchoAnswer with an EchoAnswerRule naming the family,
 * socket kind, identifier, destination and sent sequences. Stop works across threads through the
 * stopped_ flag and an eventfd that every wait, the name lookup's included, polls next to its own
 * sockets.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "core/base/console.h"
#include "core/base/timing.h"
#include "platform/host_resolver.h"
#include "platform/icmp_checksum.h"
#include "platform/icmp_echo.h"
#include "platform/icmp_echo_packet.h"

namespace {

constexpr size_t kReceiveBufferSize = 65535;

// Prints one printf-style line on a console stream.
template <typename... Args>
void Print(std::ostream& stream, const char* format, Args... args) {
  // A line longer than 255 characters is cut short by snprintf.
  char line[256];
  std::snprintf(line, sizeof(line), format, args...);
  stream << line;
  stream.flush();
}

// Prints the failed step with its errno and returns minus that errno.
int32_t Failed(std::ostream& stream, const char* format) {
  // errno is read before printing because the stream calls may overwrite it; errno 13 returns -13.
  const int error = errno;
  Print(stream, format, error);
  return -error;
}

// Owns a descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  // Copying is deleted so that a single owner closes the descriptor, when the Fd goes out of
  // scope.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// The destination's first address, looked up afresh with the ping's own family; a stop
// cuts the lookup short.
ResolveResult ResolveAddress(const PingSettings& settings, const std::string& resolvConf, int stopFd,
                             sockaddr_storage* address, socklen_t* length) {
  // The family comes from the -a option: AF_UNSPEC accepts the first address of either family, and
  // a chosen family admits only that one.
  const ResolveRequest request{
      .name = settings.destination, .family = settings.family, .stopFd = stopFd, .resolvConf = resolvConf};
  const ResolveResult result = ResolveHost(request, address, length);
  if (result == RESOLVE_FAILED) {
    // The host names are the product's own: they are not printed.
    Print(ConsoleErr(), "Invalid address %s, getaddrinfo failed: %d\n", "(hidden)", EAI_NONAME);
    Print(ConsoleOut(), "bad name %s\n", "(hidden)");
  }
  return result;
}

// An ICMP datagram socket when the system allows this user one, else a raw socket.
int OpenEchoSocket(int family, bool* raw) {
  // The socket family follows the resolved address, and ICMPv6 needs its own protocol number.
  const int protocol = family == AF_INET6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
  int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
  *raw = fd < 0;
  // raw becomes true whenever the datagram socket is refused, even if the raw socket then fails
  // too; the caller checks the descriptor first.
  if (fd < 0) fd = socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
  return fd;
}

void SetTtl(int fd, int family, int ttl) {
  int rc = family == AF_INET6 ? setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof(ttl))
                              : setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));
  // A refused TTL is only printed, and the ping goes on with the socket's default.
  if (rc != 0) Print(ConsoleErr(), "SetTtl: setsockopt failed: %d\n", errno);
}

int SetRecordRoute(int fd) {
  uint8_t option[39] = {7, 39, 4};
  // The option buffer is zero past its first three bytes; unlike the TTL, a refusal here ends the
  // ping with minus errno.
  if (setsockopt(fd, IPPROTO_IP, IP_OPTIONS, option, sizeof(option)) == 0) return 0;
  return Failed(ConsoleErr(), "setsockopt(IP_OPTIONS) failed: %d\n");
}

// Binds to the wildcard address. On a datagram socket the bound port is the identifier
// the system writes into each request, so the port carries ours when it is free.
int BindWildcard(int fd, int family, bool raw, uint16_t identifier) {
  sockaddr_storage local{};
  local.ss_family = static_cast<sa_family_t>(family);
  const socklen_t length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  uint16_t* port = family == AF_INET6 ? &reinterpret_cast<sockaddr_in6&>(local).sin6_port
                                      : &reinterpret_cast<sockaddr_in&>(local).sin_port;
  // A raw socket binds with port zero, since ports play no part for it.
  if (!raw) std::memcpy(port, &identifier, sizeof(identifier));
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&local), length);
  // When the identifier's port is taken, port zero lets the system choose a free one, and the
  // requests then carry that port rather than our identifier.
  if (rc != 0 && errno == EADDRINUSE && !raw) {
    *port = 0;
    rc = bind(fd, reinterpret_cast<sockaddr*>(&local), length);
  }
  if (rc == 0) return 0;
  return Failed(ConsoleErr(), "bind failed: %d\n");
}

// The checksum of an ICMPv6 request needs the source address that the route to the
// destination gives; the connected socket knows it.
uint16_t Icmp6ChecksumOnSocket(int fd, const std::vector<uint8_t>& packet, const sockaddr_storage& destination) {
  sockaddr_in6 local{};
  socklen_t length = sizeof(local);
  // On a connected socket getsockname gives the local address the route chose, which the
  // pseudo-header needs as its source.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin6_family != AF_INET6) {
    Print(ConsoleErr(), "WSAIoctl failed: %d\n", errno);
    return 0xFFFF;
  }
  const uint8_t* source = local.sin6_addr.s6_addr;
  const auto size = static_cast<uint32_t>(packet.size());
  Print(ConsoleOut(), "%x%x%x%x\n", source[0], source[1], source[2], source[3]);
  Print(ConsoleOut(), "%x%x%x%x\n", size >> 24, (size >> 16) & 0xFF, (size >> 8) & 0xFF, size & 0xFF);
  const auto& to = reinterpret_cast<const sockaddr_in6&>(destination);
  // The checksum covers the pseudo-header with this source and the destination's address, then the
  // packet, whose checksum field SendRequest has already zeroed.
  return ComputeIcmp6Checksum(local.sin6_addr, to.sin6_addr, packet.data(), packet.size());
}

class LinuxIcmpEcho : public IcmpEcho {
 public:
  // Each object has its own eventfd, so Stop on one IcmpEcho never wakes another's waits.
  explicit LinuxIcmpEcho(std::string resolvConf) : resolvConf_(std::move(resolvConf)), stopFd_(eventfd(0, EFD_CLOEXEC)) {}

  int32_t Ping(const std::vector<std::string>& args) override;

  void Stop() override {
    // The flag is set before the eventfd is written, so a wait woken by the write finds stopped_
    // true at the top of its next loop. Nothing reads the eventfd, so its counter stays non-zero
    // and every later poll on it returns at once.
    stopped_ = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stopFd_.Get(), &one, sizeof(one));
  }

  bool Stopped() const override { return stopped_; }

 private:
  // Everything one run of requests and replies needs; the rule points at Ping's locals, which
  // outlive it.
  struct Exchange {
    int fd = -1;
    EchoAnswerRule rule;
    std::vector<uint8_t> receiveBuffer = std::vector<uint8_t>(kReceiveBufferSize);
  };

  int32_t Prepare(int fd, bool raw, const PingSettings& settings, const sockaddr_storage& destination,
                  socklen_t destinationLength, uint16_t identifier);
  int32_t SendRequest(Exchange& exchange, std::vector<uint8_t>& packet, std::vector<uint16_t>& sequences);
  int32_t AwaitAnswer(Exchange& exchange);

  const std::string resolvConf_;
  Fd stopFd_;
  std::atomic<bool> stopped_{false};
};

int32_t LinuxIcmpEcho::Prepare(int fd, bool raw, const PingSettings& settings, const sockaddr_storage& destination,
                               socklen_t destinationLength, uint16_t identifier) {
  const int family = destination.ss_family;
  SetTtl(fd, family, settings.ttl);
  if (settings.recordRoute && family == AF_INET) {
    if (int32_t rc = SetRecordRoute(fd); rc != 0) return rc;
  }
  if (int32_t rc = BindWildcard(fd, family, raw, identifier); rc != 0) return rc;
  // Connected, the socket hears the system's errors about this host as failed receives,
  // and a raw socket takes datagrams from this host only.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&destination), destinationLength) != 0) {
    return Failed(ConsoleErr(), "connect failed: %d\n");
  }
  return 0;
}

int32_t LinuxIcmpEcho::SendRequest(Exchange& exchange, std::vector<uint8_t>& packet,
                                   std::vector<uint16_t>& sequences) {
  // The sequence is the low 16 bits of the steady clock in milliseconds: at 70000 ms it is 70000 -
  // 65536 = 4464. Every sequence sent is kept for the answer rule.
  const auto sequence = static_cast<uint16_t>(SteadyNowMs());
  sequences.push_back(sequence);
  SetEchoSequence(packet, sequence);
  // Zeroed first because both checksum functions sum the field itself.
  SetEchoChecksum(packet, 0);
  const uint16_t checksum = exchange.rule.family == AF_INET6
                                ? Icmp6ChecksumOnSocket(exchange.fd, packet, *exchange.rule.destination)
                                : IcmpChecksum(packet.data(), packet.size());
  SetEchoChecksum(packet, checksum);
  // The connected socket needs no address; a failure ends the ping with minus errno.
  if (send(exchange.fd, packet.data(), packet.size(), MSG_NOSIGNAL) >= 0) return 0;
  return Failed(ConsoleErr(), "sendto failed: %d\n");
}

// Waits until an answer arrives, the wait ends or Stop() is called. Whatever else arrives
// (other ICMP messages, the request itself, replies to others) is dropped, and a failed
// receive is no answer either: the wait goes on until its end.
int32_t LinuxIcmpEcho::AwaitAnswer(Exchange& exchange) {
  // The deadline is fixed once, so dropped packets do not extend the wait: with 1000 ms and noise
  // at 400 ms, the next poll waits the remaining 600 ms.
  const int64_t deadline = SteadyNowMs() + GlobalTiming().networkTimeoutMs;
  for (;;) {
    if (stopped_) return PING_STOPPED;
    const int64_t remaining = deadline - SteadyNowMs();
    if (remaining <= 0) return PING_TIMED_OUT;
    // The stop descriptor is polled next to the socket so that Stop ends the wait at once rather
    // than at the deadline.
    pollfd fds[2] = {{exchange.fd, POLLIN, 0}, {stopFd_.Get(), POLLIN, 0}};
    int ready = poll(fds, 2, static_cast<int>(remaining));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      Print(ConsoleErr(), "WaitForSingleObject failed: %d\n", errno);
      return PING_WAIT_FAILED;
    }
    // A wake from the stop descriptor alone loops back to the stopped_ check.
    if (ready == 0 || fds[0].revents == 0) continue;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof(peer);
    // MSG_DONTWAIT keeps the receive from blocking if the datagram is already gone; the peer
    // address goes to IsEchoAnswer together with the data.
    ssize_t got = recvfrom(exchange.fd, exchange.receiveBuffer.data(), exchange.receiveBuffer.size(), MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (got < 0) {
      if (errno != EAGAIN && errno != EINTR) Print(ConsoleErr(), "WSAGetOverlappedResult failed: %d\n", errno);
      continue;
    }
    if (IsEchoAnswer(exchange.rule, exchange.receiveBuffer.data(), static_cast<size_t>(got), peer)) {
      return PING_ANSWERED;
    }
  }
}

int32_t LinuxIcmpEcho::Ping(const std::vector<std::string>& args) {
  // Checked first, so after Stop nothing is parsed, resolved or sent.
  if (stopped_) return PING_STOPPED;
  PingSettings settings;
  if (!ParsePingArgs(args, &settings)) return PING_BAD_ARGUMENTS;
  sockaddr_storage destination{};
  socklen_t destinationLength = 0;
  switch (ResolveAddress(settings, resolvConf_, stopFd_.Get(), &destination, &destinationLength)) {
    case RESOLVED:
      break;
    case RESOLVE_STOPPED:
      return PING_STOPPED;
    case RESOLVE_FAILED:
      return PING_BAD_ARGUMENTS;
  }
  // The socket family comes from the resolved address, since settings.family may be AF_UNSPEC.
  const int family = destination.ss_family;
  bool raw = false;
  Fd socketFd(OpenEchoSocket(family, &raw));
  if (socketFd.Get() < 0) {
    return Failed(ConsoleOut(), "socket failed: %d\n");
  }
  // The low 16 bits of the process id: pid 123456 gives 123456 - 65536 = 57920.
  const auto identifier = static_cast<uint16_t>(getpid());
  if (int32_t rc = Prepare(socketFd.Get(), raw, settings, destination, destinationLength, identifier); rc != 0) {
    return rc;
  }
  std::vector<uint8_t> packet = MakeEchoRequest(family, identifier, static_cast<size_t>(settings.dataSize));
  std::vector<uint16_t> sequences;
  Exchange exchange;
  exchange.fd = socketFd.Get();
  // destination and sequences are declared before exchange, so the rule's pointers stay valid for
  // the whole loop.
  exchange.rule = {family, raw, identifier, &destination, &sequences};
  int32_t result = PING_TIMED_OUT;
  // An answer does not leave the loop, so all four requests go out unless a step fails or Stop is
  // called; the result is that of the last wait, so PING_ANSWERED means the wait after the fourth
  // request ended with an answer.
  for (int attempt = 0; attempt < kPingAttempts; ++attempt) {
    result = SendRequest(exchange, packet, sequences);
    if (result != 0) break;
    result = AwaitAnswer(exchange);
    if (result == PING_TIMED_OUT) Print(ConsoleOut(), "Request timed out.\n");
    // A send failure has already broken out above; here a failed wait or a stop ends the loop,
    // while a timeout moves on to the next request.
    if (result == PING_WAIT_FAILED || result == PING_STOPPED) break;
  }
  return result;
}

}  // namespace

std::unique_ptr<IcmpEcho> CreateIcmpEcho(std::string resolvConf) {
  return std::make_unique<LinuxIcmpEcho>(std::move(resolvConf));
}
