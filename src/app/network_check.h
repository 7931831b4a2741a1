#pragma once
// Once at start-up the tool finds out where it runs: inside the maker's intranet (state 0,
// the only place where the unsafe partition modes are offered), on a network that reaches
// public hosts (1), or off-line (2, also the state until the check ends). The check runs on
// its own thread so that the window stays usable while silent hosts time out; closing the
// window stops it at once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/host_lists.h"
#include "app/message_thread.h"
#include "config/config_provider.h"
#include "platform/icmp_echo.h"

// Tells the main window that the check has ended, with the state it stored. Called on the
// check's thread after the state is stored; it must not wait for the window (post to the
// window's thread and return).
using NetworkCheckedListener = std::function<void(int32_t networkState)>;

// True when the host of one entry answers; a refused entry sends nothing and is false.
bool PingHost(IcmpEcho& echo, const std::string& hexHost);

// Pings the intranet hosts, then the internet hosts, until one answers, and logs
// "Check Network Complete: " with the outcome. The new state, or none when the echo was
// stopped (then nothing is logged).
std::optional<int32_t> CheckNetwork(IcmpEcho& echo, const HostLists& hosts);

class NetworkCheck {
 public:
  explicit NetworkCheck(std::atomic<int32_t>& state = GlobalConfig.mNetworkState, HostLists hosts = BuildHostLists(),
                        std::unique_ptr<IcmpEcho> echo = CreateIcmpEcho());
  // Stops the check and waits for its thread.
  ~NetworkCheck();
  NetworkCheck(const NetworkCheck&) = delete;
  NetworkCheck& operator=(const NetworkCheck&) = delete;

  // Starts the check's thread and posts it WM_CHECK_NETWORK, once: the check stores the
  // state, then calls `onChecked` (may be empty). Later calls do nothing.
  void Start(NetworkCheckedListener onChecked);
  // Ends a running check within moments, leaving the state as it is and calling no
  // listener, and waits for the thread. Safe to call more than once.
  void Stop();
  int32_t State() const { return state_.load(); }

 private:
  void OnCheckNetwork();

  std::atomic<int32_t>& state_;
  const HostLists hosts_;
  std::unique_ptr<IcmpEcho> echo_;
  NetworkCheckedListener onChecked_;
  bool started_ = false;
  MessageThread thread_;
};
