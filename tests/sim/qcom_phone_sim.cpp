#include "sim/qcom_phone_sim.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

QcomPhoneSim::QcomPhoneSim(QcomPhoneSimConfig config)
    : config_(std::move(config)),
      slavePath_(pty_.SlavePath()),
      stopFd_(::eventfd(0, EFD_CLOEXEC)),
      link_(pty_, stopFd_, stop_, config_.hangUpAtByte),
      sahara_(config_.sahara, link_) {
  if (Ok()) thread_ = std::thread([this] { Run(); });
}

QcomPhoneSim::~QcomPhoneSim() {
  if (thread_.joinable()) {
    stop_ = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof(one));
    thread_.join();
  }
  if (stopFd_ >= 0) ::close(stopFd_);
}

void QcomPhoneSim::Run() {
  if (!sahara_.Run()) return;
  if (config_.afterSahara) {
    config_.afterSahara(link_);
    return;
  }
  uint8_t sink[4096];
  size_t got = 0;
  while (link_.ReadSome(sink, sizeof(sink), &got, -1) == LinkStatus::kOk) {
  }
}
