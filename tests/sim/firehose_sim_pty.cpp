/*
 * Serves a FirehoseSimDevice over a pseudo-terminal. Members build in declaration order, so the
 * link gets the opened pty and stop signal; destruction raises stop and joins the serving thread.
 */
#include "sim/firehose_sim_pty.h"

FirehoseSimPty::FirehoseSimPty(FirehoseSimConfig config)
    : device_(std::move(config)),
      slavePath_(pty_.SlavePath()),
      ok_(pty_.Ok() && stop_.Ok()),
      link_(pty_, stop_.Fd(), stop_.Flag(), device_.Config().faults.hangUpAtByte,
            device_.Config().faults.hangUpAtSentByte) {}

void FirehoseSimPty::Start() {
  if (Ok() && !thread_.joinable()) thread_ = std::thread([this] { device_.Serve(link_); });
}

FirehoseSimPty::~FirehoseSimPty() {
  if (thread_.joinable()) {
    stop_.Raise();
    thread_.join();
  }
}
