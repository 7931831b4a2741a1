#pragma once
// Tests of network code run inside a private user and network namespace that the test
// program makes for itself: it has a loopback interface only, so nothing a test sends can
// leave the machine, and the program is root there, free to change the namespace's
// sysctls. Where the namespace cannot be made, the tests skip and say why.
#include <gtest/gtest.h>

#include <string>

// The main of such a program: it starts itself again as a child in a new user and network
// namespace, which brings the loopback interface up, opens ICMP datagram sockets to its
// group, stops the system from answering echo requests itself (the tests' scripted hosts
// answer instead) and runs the tests; the parent returns the child's status.
int RunTestsInPrivateNetwork(int argc, char** argv);

// Empty inside the namespace, else why it could not be made.
const std::string& PrivateNetworkUnavailable();

#define SKIP_OUTSIDE_PRIVATE_NETWORK()                                                 \
  do {                                                                                 \
    if (!PrivateNetworkUnavailable().empty())                                          \
      GTEST_SKIP() << "no private network namespace: " << PrivateNetworkUnavailable(); \
  } while (0)

// Sets a sysctl of the namespace (a path under /proc/sys) for its lifetime.
class ScopedSysctl {
 public:
  ScopedSysctl(std::string path, const std::string& value);
  ~ScopedSysctl();
  ScopedSysctl(const ScopedSysctl&) = delete;
  ScopedSysctl& operator=(const ScopedSysctl&) = delete;
  bool Ok() const { return ok_; }

 private:
  std::string path_;
  std::string saved_;
  bool ok_ = false;
};

// Moves the calling thread into a second private network namespace where, as the system
// has it by default, ICMP datagram sockets are refused to every group (and back when it
// ends). Sockets the thread opens and threads it starts meanwhile live there.
class ScopedNoPingSockets {
 public:
  ScopedNoPingSockets();
  ~ScopedNoPingSockets();
  ScopedNoPingSockets(const ScopedNoPingSockets&) = delete;
  ScopedNoPingSockets& operator=(const ScopedNoPingSockets&) = delete;
  bool Ok() const { return saved_ >= 0; }

 private:
  int saved_ = -1;
};

// The system itself answers echo requests (IPv4 and IPv6).
class ScopedSystemEcho {
 public:
  ScopedSystemEcho();
  bool Ok() const { return v4_.Ok() && v6_.Ok(); }

 private:
  ScopedSysctl v4_;
  ScopedSysctl v6_;
};

// Takes CAP_NET_RAW out of the calling thread's effective capabilities (threads it starts
// meanwhile inherit that), so that raw sockets are refused.
class ScopedNoRawSockets {
 public:
  ScopedNoRawSockets();
  ~ScopedNoRawSockets();
  ScopedNoRawSockets(const ScopedNoRawSockets&) = delete;
  ScopedNoRawSockets& operator=(const ScopedNoRawSockets&) = delete;
  bool Ok() const { return ok_; }

 private:
  bool ok_ = false;
};
