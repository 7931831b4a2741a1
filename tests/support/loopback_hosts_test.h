#pragma once
// The fixture of the network tests: inside the private namespace (else the test skips),
// scripted hosts on loopback, and short echo waits.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/base/timing.h"
#include "sim/icmp_host_sim.h"
#include "support/private_network.h"

class LoopbackHostsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_OUTSIDE_PRIVATE_NETWORK();
    sim_.emplace();
    ASSERT_EQ(sim_->Error(), "");
    // Long enough for a loopback reply on a loaded machine, short enough for four silent waits.
    GlobalTiming().networkTimeoutMs = 300;
  }
  void TearDown() override { GlobalTiming().networkTimeoutMs = savedTimeoutMs_; }

  // For what must not wait (a Stop, a host that cannot be asked): with waits this long, a
  // bound of half of one tells "at once" from a whole wait, and a loaded machine meets it.
  static constexpr int kLongWaitMs = 20000;
  void UseLongWaits() { GlobalTiming().networkTimeoutMs = kLongWaitMs; }

  // Only raw sockets: the thread moves to the namespace without ICMP datagram sockets,
  // which gets scripted hosts of its own.
  void AllowOnlyRawSockets() {
    noDatagram_.emplace();
    ASSERT_TRUE(noDatagram_->Ok());
    sim_.reset();
    sim_.emplace();
    ASSERT_EQ(sim_->Error(), "");
  }
  // Only datagram sockets: the thread gives up the right to raw sockets.
  void AllowOnlyDatagramSockets() {
    noRaw_.emplace();
    ASSERT_TRUE(noRaw_->Ok());
  }
  // No ICMP socket at all, as on a system whose ping_group_range leaves the user out.
  void AllowNoIcmpSockets() {
    AllowOnlyRawSockets();
    AllowOnlyDatagramSockets();
  }

  // Waits, bounded, until `address` has seen its first request.
  bool AwaitFirstRequest(const std::string& address) {
    const int64_t patience = SteadyNowMs() + 5000;
    while (sim_->RequestsTo(address) == 0 && SteadyNowMs() < patience) SleepMs(5);
    return sim_->RequestsTo(address) > 0;
  }

  const int savedTimeoutMs_ = GlobalTiming().networkTimeoutMs;
  std::optional<ScopedNoPingSockets> noDatagram_;
  std::optional<ScopedNoRawSockets> noRaw_;
  std::optional<IcmpHostSim> sim_;
};
