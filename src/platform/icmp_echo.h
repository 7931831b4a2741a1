#pragma once
// ICMP echo to one host, as the reachability check uses it: four requests, each followed
// by a wait for its reply. The system facility is an unprivileged ICMP datagram socket
// (allowed by the sysctl net.ipv4.ping_group_range) with a raw socket as the fallback; the
// tool never asks for privileges, so with neither permitted every ping fails at once.
// Progress and failures are printed on the console streams, never logged.
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_resolver.h"

enum PingResult : int32_t {
  PING_ANSWERED = 0,        // a reply to one of our requests came within the wait after the fourth
  PING_WAIT_FAILED = 1,     // waiting on the socket failed
  PING_TIMED_OUT = -258,    // no reply within the wait after the fourth request
  PING_BAD_ARGUMENTS = -22,  // bad arguments, no destination, or the destination did not resolve
  PING_STOPPED = -125,      // Stop() was called; nothing more is sent
  // Any other negative value: minus the errno of the socket step that failed.
};

inline constexpr int kPingAttempts = 4;

// What one ping sends. Every call starts from these defaults.
struct PingSettings {
  int family = AF_UNSPEC;  // the first address the destination resolves to decides
  int ttl = 128;
  int dataSize = 32;
  bool recordRoute = false;  // IPv4 only
  std::string destination;
};

// Reads "[options] host" into `settings`: -a 4|6, -i ttl, -l bytes, -r ("-" or "/", the
// option letter in either case). An argument that is no option is the destination; a later
// one replaces an earlier one. An unknown option, a missing value, a bad family or no
// destination at all prints the usage text and yields false.
bool ParsePingArgs(const std::vector<std::string>& args, PingSettings* settings);

class IcmpEcho {
 public:
  virtual ~IcmpEcho() = default;
  // Pings the destination named by `args` (see ParsePingArgs); a PingResult or minus an
  // errno. Each wait lasts GlobalTiming().networkTimeoutMs.
  virtual int32_t Ping(const std::vector<std::string>& args) = 0;
  // Ends a running ping within moments and makes every later one return PING_STOPPED
  // without sending. May be called from any thread.
  virtual void Stop() = 0;
  virtual bool Stopped() const = 0;
};

// The Linux implementation; host names are looked up with the name servers that
// `resolvConf` lists (a resolv.conf file), and a Stop() cuts a lookup short too.
std::unique_ptr<IcmpEcho> CreateIcmpEcho(std::string resolvConf = kSystemResolvConf);
