/*
 * Drives the simulated phone on its own thread: Sahara until a handover, then the after-Sahara
 * handler, with Sahara again each time the handler returns true, and finally reads and drops link
 * bytes until a read fails.
 */
#include "sim/qcom_phone_sim.h"

QcomPhoneSim::QcomPhoneSim(QcomPhoneSimConfig config)
    : config_(std::move(config)),
      slavePath_(pty_.SlavePath()),
      ok_(pty_.Ok() && stop_.Ok()),
      link_(pty_, stop_.Fd(), stop_.Flag(), config_.hangUpAtByte, config_.hangUpAtSentByte),
      sahara_(config_.sahara, link_) {
  link_.LimitRate(config_.linkBytesPerSecond);
  // Started last, after every member the thread uses is built.
  if (Ok()) thread_ = std::thread([this] { Run(); });
}

QcomPhoneSim::~QcomPhoneSim() {
  if (thread_.joinable()) {
    stop_.Raise();
    thread_.join();
  }
}

void QcomPhoneSim::Run() {
  if (!RunSahara()) return;
  while (config_.afterSahara) {
    if (!config_.afterSahara(link_) || !RunSahara()) return;
  }
  uint8_t sink[4096];
  size_t got = 0;
  while (link_.ReadSome(sink, sizeof(sink), &got, -1) == LinkStatus::kOk) {
  }
}

bool QcomPhoneSim::RunSahara() {
  inSahara_ = true;
  const bool handedOver = sahara_.Run();
  inSahara_ = false;
  return handedOver;
}
