#pragma once
// Hosts on the loopback network that answer ICMP echo requests as a test scripts them.
// Raw sockets see every echo request sent to any loopback address (127.0.0.0/8 and ::1);
// each request is counted for its destination and answered, or not, as that destination's
// script says. It needs the right to open raw sockets (a private network namespace), and
// the system must not answer echo requests itself (icmp_echo_ignore_all).
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/stop_signal.h"

enum class EchoAnswer {
  kSilent,             // no answer
  kReply,              // an echo reply
  kForeignSequence,    // an echo reply carrying another sequence
  kForeignIdentifier,  // an echo reply carrying another identifier
  kFromElsewhere,      // an echo reply from another address (IPv4: 127.0.0.99)
  kUnreachable,        // an ICMP error: destination unreachable, host prohibited (IPv4 only)
};

class IcmpHostSim {
 public:
  IcmpHostSim();
  ~IcmpHostSim();
  IcmpHostSim(const IcmpHostSim&) = delete;
  IcmpHostSim& operator=(const IcmpHostSim&) = delete;

  // Empty when the sockets are open and the host runs, else what failed.
  const std::string& Error() const { return error_; }

  // The host at `address` (numeric, as inet_ntop writes it) answers its n-th request
  // (from 0) with answers[n]; requests beyond the list go unanswered. Hosts without a
  // script never answer.
  void Script(const std::string& address, std::vector<EchoAnswer> answers);
  // The same answer to every request.
  void Always(const std::string& address, EchoAnswer answer);

  // Echo requests seen for `address` so far.
  int RequestsTo(const std::string& address) const;
  // Packets of any kind that have arrived on the loopback interface so far (the scripted
  // answers included).
  int PacketsOnLoopback();

 private:
  void Run();
  void ServeV4();
  void ServeV6();
  EchoAnswer NextAnswer(const std::string& address);

  int v4_ = -1;
  int v6_ = -1;
  int packets_ = -1;
  int packetCount_ = 0;
  std::string error_;
  mutable std::mutex lock_;
  std::map<std::string, std::vector<EchoAnswer>> scripts_;
  std::map<std::string, EchoAnswer> always_;
  std::map<std::string, int> requests_;
  StopSignal stop_;
  std::thread thread_;
};
