#pragma once
// An IcmpEcho without a network, for the code above it: each host answers with the result
// its entry gives (a host without one times out), and every ping is recorded.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/icmp_echo.h"

class ScriptedIcmpEcho : public IcmpEcho {
 public:
  explicit ScriptedIcmpEcho(std::map<std::string, int32_t> results = {}) : results_(std::move(results)) {}

  int32_t Ping(const std::vector<std::string>& args) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return PING_STOPPED;
    const std::string host = args.empty() ? std::string() : args.back();
    pinged_.push_back(host);
    auto it = results_.find(host);
    return it == results_.end() ? PING_TIMED_OUT : it->second;
  }
  void Stop() override { stopped_ = true; }
  bool Stopped() const override { return stopped_; }

  std::vector<std::string> Pinged() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pinged_;
  }

 private:
  const std::map<std::string, int32_t> results_;
  mutable std::mutex lock_;
  std::vector<std::string> pinged_;
  std::atomic<bool> stopped_{false};
};
