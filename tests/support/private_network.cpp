/*
 * Sets up the test program's network. RunTestsInPrivateNetwork restarts the program in new user
 * and network namespaces. The child prepares one namespace where the tests run, with lo up, ping
 * sockets open to group 0 and kernel echo replies off, and a second one with the default ping
 * setting, kept open through ClosedNetwork. Any setup failure becomes the reason that
 * SKIP_OUTSIDE_PRIVATE_NETWORK reports. The scoped classes change the thread's namespace, a sysctl
 * or a capability and restore it in their destructors.
 */
#include "support/private_network.h"

#include "support/namespace_restart.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string& UnavailableReason() {
  // Until RunTestsInPrivateNetwork replaces it, every test that checks this reason skips with it.
  static std::string reason = "the namespace was not set up";
  return reason;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFile(const std::string& path, const std::string& value) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A write counts only when it is a single complete write and the close also succeeds.
  bool ok = write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
  return close(fd) == 0 && ok;
}

// The second namespace: loopback only, ICMP datagram sockets refused.
int& ClosedNetwork() {
  // Stays -1 until the second namespace has been opened.
  static int fd = -1;
  return fd;
}

std::string Failure(const std::string& step) { return step + ": " + std::strerror(errno); }

bool BringLoopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // Reads lo's flags and writes them back with IFF_UP added, so its other flags are kept.
  bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return ok;
}

// Brings lo up and makes the scripted hosts the only ones that answer echo requests.
std::string SetUpNetwork(bool pingSockets) {
  if (!BringLoopbackUp()) return Failure("bringing up lo");
  // "0 0" opens ICMP datagram sockets to group 0, root's group inside the namespace. The second
  // namespace skips this step.
  if (pingSockets && !WriteFile("/proc/sys/net/ipv4/ping_group_range", "0 0")) return Failure("ping_group_range");
  if (!WriteFile("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1")) return Failure("icmp_echo_ignore_all");
  if (!WriteFile("/proc/sys/net/ipv6/icmp/echo_ignore_all", "1")) return Failure("ipv6 echo_ignore_all");
  return {};
}

constexpr const char* kMarker = "FT_PRIVATE_NETWORK";

// Sets up the namespace the program runs in; empty on success, else the reason.
std::string SetUpPrivateNetwork() {
  // Keeps a handle to the first namespace so the thread can come back to it after unshare. These
  // namespace calls act on the calling thread.
  const int first = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (first < 0) return Failure("/proc/thread-self/ns/net");
  if (std::string failed = SetUpNetwork(true); !failed.empty()) return failed;
  if (unshare(CLONE_NEWNET) != 0) return Failure("unshare(CLONE_NEWNET)");
  if (std::string failed = SetUpNetwork(false); !failed.empty()) return failed;
  ClosedNetwork() = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (ClosedNetwork() < 0) return Failure("/proc/thread-self/ns/net");
  if (setns(first, CLONE_NEWNET) != 0) return Failure("setns");
  close(first);
  return {};
}

bool SetRawCapability(bool on) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  // CAP_NET_RAW is 13, so the bit is 1<<13 in the first 32-bit word. Only the effective set
  // changes, so the capability can be put back.
  const unsigned bit = 1u << (CAP_NET_RAW % 32);
  auto& effective = data[CAP_NET_RAW / 32].effective;
  effective = on ? (effective | bit) : (effective & ~bit);
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

int RunTestsInPrivateNetwork(int argc, char** argv) {
  const NamespaceRestart restart = RestartInNamespaces(argv, CLONE_NEWNET, kMarker);
  if (!restart.runHere) return restart.status;
  // A reason passed on by the restart takes precedence. Otherwise the setup result is used, and an
  // empty one means the tests may run.
  UnavailableReason() = restart.unavailable.empty() ? SetUpPrivateNetwork() : restart.unavailable;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

const std::string& PrivateNetworkUnavailable() { return UnavailableReason(); }

ScopedSysctl::ScopedSysctl(std::string path, const std::string& value)
    : path_(std::move(path)), saved_(ReadFile(path_)) {
  // An empty read counts as failure, and then nothing is written. The destructor restores the old
  // value only after a successful write.
  ok_ = !saved_.empty() && WriteFile(path_, value);
}

ScopedSysctl::~ScopedSysctl() {
  if (ok_) WriteFile(path_, saved_);
}

ScopedNoPingSockets::ScopedNoPingSockets() {
  // On any failure saved_ becomes -1, so Ok() is false and the destructor does nothing.
  saved_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (saved_ >= 0 && (ClosedNetwork() < 0 || setns(ClosedNetwork(), CLONE_NEWNET) != 0)) {
    close(saved_);
    saved_ = -1;
  }
}

ScopedNoPingSockets::~ScopedNoPingSockets() {
  if (saved_ < 0) return;
  setns(saved_, CLONE_NEWNET);
  close(saved_);
}

ScopedSystemEcho::ScopedSystemEcho()
    : v4_("/proc/sys/net/ipv4/icmp_echo_ignore_all", "0"), v6_("/proc/sys/net/ipv6/icmp/echo_ignore_all", "0") {}

// ok_ records whether the capability was removed, so the destructor restores it only in that case.
ScopedNoRawSockets::ScopedNoRawSockets() : ok_(SetRawCapability(false)) {}

ScopedNoRawSockets::~ScopedNoRawSockets() {
  if (ok_) SetRawCapability(true);
}
