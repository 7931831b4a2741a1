/*
 * Resolves one name with c-ares on a channel made for each call from the request's resolv.conf.
 * ResolveHost starts ares_getaddrinfo with OnAnswer as the callback, which records the status and
 * the first acceptable address in a Lookup that lives on ResolveHost's stack. Wait then drives the
 * channel's sockets with poll, together with the stop descriptor, until OnAnswer has run. The
 * channel is destroyed before ResolveHost returns, whether or not the lookup finished.
 */
#include <ares.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/host_resolver.h"

namespace {

// What OnAnswer reports back; length stays 0 when no node of a wanted family arrived, and
// ResolveHost reads that as failure.
struct Lookup {
  int family = AF_UNSPEC;  // the only family taken, unless unspecified
  bool done = false;
  int status = ARES_ENOTFOUND;
  sockaddr_storage address{};
  socklen_t length = 0;
};

void OnAnswer(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
  auto* lookup = static_cast<Lookup*>(arg);
  // done is set for every status, including the one a destroyed channel delivers, so Wait's loop
  // ends on any outcome.
  lookup->done = true;
  lookup->status = status;
  if (status == ARES_SUCCESS && result != nullptr) {
    for (const ares_addrinfo_node* node = result->nodes; node != nullptr; node = node->ai_next) {
      if (node->ai_family != AF_INET && node->ai_family != AF_INET6) continue;
      // The resolver answers a numeric IPv4 address even where IPv6 was asked for.
      if (lookup->family != AF_UNSPEC && node->ai_family != lookup->family) continue;
      // A node whose address is larger than sockaddr_storage is skipped, not cut to fit.
      if (node->ai_addrlen > sizeof(lookup->address)) continue;
      std::memcpy(&lookup->address, node->ai_addr, node->ai_addrlen);
      lookup->length = node->ai_addrlen;
      break;
    }
  }
  // The callback owns the result list and frees it here, on success and failure alike.
  if (result != nullptr) ares_freeaddrinfo(result);
}

bool LibraryReady() {
  // A function-local static, so initialisation runs once even with concurrent callers; a failed
  // init stays failed for the life of the process.
  static const bool ready = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS;
  return ready;
}

// The channel's sockets and the stop descriptor, waited on until the lookup is done.
bool Wait(ares_channel channel, const Lookup& lookup, int stopFd) {
  while (!lookup.done) {
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    // The socket set is rebuilt each round because c-ares opens and closes sockets as it moves
    // between servers.
    const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    // The stop descriptor is always entry 0; poll ignores it when it is -1, and such a lookup can
    // then end only by an answer or an error.
    std::vector<pollfd> fds{{stopFd, POLLIN, 0}};
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
      if (events != 0) fds.push_back({sockets[i], events, 0});
    }
    timeval wait{};
    timeval* next = ares_timeout(channel, nullptr, &wait);
    // ares_timeout gives the channel's next deadline, e.g. 1 s and 500000 us become 1500 ms; with
    // nothing pending the poll waits without limit.
    const int timeoutMs = next == nullptr ? -1 : static_cast<int>(next->tv_sec * 1000 + next->tv_usec / 1000);
    const int ready = poll(fds.data(), fds.size(), timeoutMs);
    // Any false result, from a poll error as well as a stop, becomes RESOLVE_STOPPED in
    // ResolveHost.
    if (ready < 0 && errno != EINTR) return false;
    if (fds[0].revents != 0) return false;
    if (ready == 0) {
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      continue;
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      // Errors and hang-ups are passed on as readable so c-ares reads the socket and sees the
      // failure.
      const bool in = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
      const bool out = fds[i].revents & POLLOUT;
      ares_process_fd(channel, in ? fds[i].fd : ARES_SOCKET_BAD, out ? fds[i].fd : ARES_SOCKET_BAD);
    }
  }
  return true;
}

}  // namespace

ResolveResult ResolveHost(const ResolveRequest& request, sockaddr_storage* address, socklen_t* length) {
  if (!LibraryReady()) return RESOLVE_FAILED;
  ares_options options{};
  // resolvconf_path is a non-const char*, so the path is copied into a null-terminated buffer that
  // lives until after the channel is made.
  std::vector<char> resolvConf(request.resolvConf.begin(), request.resolvConf.end());
  resolvConf.push_back('\0');
  options.resolvconf_path = resolvConf.data();
  ares_channel channel = nullptr;
  if (ares_init_options(&channel, &options, ARES_OPT_RESOLVCONF) != ARES_SUCCESS) return RESOLVE_FAILED;
  Lookup lookup;
  lookup.family = request.family;
  ares_addrinfo_hints hints{};
  hints.ai_family = request.family;
  // When no server is needed, as for a numeric address, OnAnswer can run before this call returns,
  // and Wait then finds done already set.
  ares_getaddrinfo(channel, request.name.c_str(), nullptr, &hints, OnAnswer, &lookup);
  // ares_destroy must come while lookup is still in scope, because its final callback writes into
  // it.
  const bool finished = Wait(channel, lookup, request.stopFd);
  // Destroying the channel answers a lookup still open with ARES_EDESTRUCTION.
  ares_destroy(channel);
  if (!finished) return RESOLVE_STOPPED;
  // Success with length 0 means every node was of another family or too long.
  if (lookup.status != ARES_SUCCESS || lookup.length == 0) return RESOLVE_FAILED;
  *address = lookup.address;
  *length = lookup.length;
  return RESOLVED;
}
