#pragma once
// Looking up a host's address in a way that can be cut short: a name server that never
// answers must not hold up whoever waits for the lookup's thread. The lookup waits on
// its own sockets and on a descriptor that becomes readable when it is to stop.
#include <sys/socket.h>

#include <string>

inline constexpr const char* kSystemResolvConf = "/etc/resolv.conf";

enum ResolveResult {
  RESOLVED = 0,
  RESOLVE_FAILED = 1,   // no such name, no answer within the resolver's own waits, or no IP address
  RESOLVE_STOPPED = 2,  // `stopFd` became readable first
};

struct ResolveRequest {
  std::string name;
  int family = AF_UNSPEC;
  int stopFd = -1;  // readable: stop at once
  std::string resolvConf = kSystemResolvConf;  // the name servers to ask
};

// The first IPv4 or IPv6 address of the name; a numeric address is taken as it stands.
ResolveResult ResolveHost(const ResolveRequest& request, sockaddr_storage* address, socklen_t* length);
