#pragma once
// A pseudo-terminal pair: the simulated device works on the master end, the tool opens
// the slave path. The slave end is held open here as well, in raw mode, so that the
// master never sees a hang-up when the tool closes and reopens its port.
#include <atomic>
#include <string>

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Ok() const { return master_ >= 0; }
  int Master() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }
  // Closes both ends held here: the tool's side sees a hang-up.
  void Close();

 private:
  // Read by other threads (to see what the tool has sent), closed by the device's own.
  std::atomic<int> master_{-1};
  int slave_ = -1;
  std::string slavePath_;
};
