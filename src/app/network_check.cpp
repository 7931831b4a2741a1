#include "app/network_check.h"

#include <utility>

#include "app/app_messages.h"
#include "core/base/logger.h"

bool PingHost(IcmpEcho& echo, const std::string& hexHost) {
  const std::string host = DecodeHostEntry(hexHost);
  if (host.empty()) return false;
  return echo.Ping({host}) == PING_ANSWERED;
}

namespace {

// True at the first entry of `list` that answers.
bool AnyAnswers(IcmpEcho& echo, const HostList& list) {
  for (const std::string& entry : list.entries) {
    if (PingHost(echo, entry)) return true;
    if (echo.Stopped()) return false;
  }
  return false;
}

}  // namespace

std::optional<int32_t> CheckNetwork(IcmpEcho& echo, const HostLists& hosts) {
  std::string text = "Check Network Complete: ";
  int32_t state = NETWORK_STATE_NO_ANSWER;
  if (AnyAnswers(echo, hosts.intranet)) {
    state = NETWORK_STATE_INTRANET;
    text += "Network Connected";
  } else if (!echo.Stopped() && AnyAnswers(echo, hosts.internet)) {
    state = NETWORK_STATE_PUBLIC;
    text += "Global Network Connected";
  } else {
    text += "Network Disconnect";
  }
  if (echo.Stopped()) return std::nullopt;
  GlobalLogger.Log(LOG_LEVEL_INFO, "%s\n", text.c_str());
  return state;
}

NetworkCheck::NetworkCheck(std::atomic<int32_t>& state, HostLists hosts, std::unique_ptr<IcmpEcho> echo)
    : state_(state), hosts_(std::move(hosts)), echo_(std::move(echo)) {}

NetworkCheck::~NetworkCheck() { Stop(); }

void NetworkCheck::Start(NetworkCheckedListener onChecked) {
  if (started_) return;
  started_ = true;
  onChecked_ = std::move(onChecked);
  thread_.Start(WM_CHECK_NETWORK, WM_CHECK_NETWORK, [this](const ThreadMessage&) { OnCheckNetwork(); });
  thread_.Post(WM_CHECK_NETWORK);
}

void NetworkCheck::Stop() {
  echo_->Stop();
  thread_.Quit();
  thread_.Join();
}

void NetworkCheck::OnCheckNetwork() {
  std::optional<int32_t> state = CheckNetwork(*echo_, hosts_);
  if (!state) return;
  // Stored before the window hears of it, so that the window reads the new state when it
  // rebuilds its menus; the window is never waited for, so closing it cannot block here.
  state_.store(*state);
  if (onChecked_) onChecked_(*state);
}
