#include "sim/firehose_sim_pty.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

FirehoseSimPty::FirehoseSimPty(FirehoseSimConfig config)
    : device_(std::move(config)),
      slavePath_(pty_.SlavePath()),
      stopFd_(::eventfd(0, EFD_CLOEXEC)),
      link_(pty_, stopFd_, stop_, device_.Config().faults.hangUpAtByte) {}

void FirehoseSimPty::Start() {
  if (Ok() && !thread_.joinable()) thread_ = std::thread([this] { device_.Serve(link_); });
}

FirehoseSimPty::~FirehoseSimPty() {
  if (thread_.joinable()) {
    stop_ = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof(one));
    thread_.join();
  }
  if (stopFd_ >= 0) ::close(stopFd_);
}
