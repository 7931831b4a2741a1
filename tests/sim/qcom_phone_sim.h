#pragma once
// The simulated Qualcomm phone in emergency download mode, on the master end of a
// pseudo-terminal: the tool opens SlavePath() as its serial port. The device runs on its
// own thread from construction; the destructor stops and joins it.
//
// It speaks Sahara first (sahara_device.h). Once the programmer upload is answered with
// DONE status 1, the link goes to the "after Sahara" handler, where the programmer's side
// (Firehose) is plugged in; without one, the device reads and ignores whatever comes.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "sim/pty_pair.h"
#include "sim/sahara_device.h"
#include "sim/sim_link.h"
#include "sim/stop_signal.h"

// Runs on the simulator's thread; returns when the link reports kStopped or kHungUp
// (false), or when the phone goes back to emergency download (true: Sahara again).
using AfterSaharaHandler = std::function<bool(SimLink& link)>;

struct QcomPhoneSimConfig {
  SaharaDeviceConfig sahara;
  int64_t hangUpAtByte = -1;  // the device vanishes once it has received this many bytes
  int64_t hangUpAtSentByte = -1;  // ... or once it has sent this many (say, mid-read)
  uint64_t linkBytesPerSecond = 0;  // the USB link's rate towards the phone (0: the pseudo-terminal's)
  AfterSaharaHandler afterSahara;
};

class QcomPhoneSim {
 public:
  explicit QcomPhoneSim(QcomPhoneSimConfig config);
  ~QcomPhoneSim();
  QcomPhoneSim(const QcomPhoneSim&) = delete;
  QcomPhoneSim& operator=(const QcomPhoneSim&) = delete;

  // Whether the pseudo-terminal opened: fixed at construction, since the phone's own
  // thread closes it when the phone vanishes or reboots.
  bool Ok() const { return ok_; }
  const std::string& SlavePath() const { return slavePath_; }
  SaharaDeviceReport SaharaReport() const { return sahara_.Report(); }
  // Bytes the tool has written that the phone has not read yet: a busy phone may look
  // at a packet long after it was sent.
  size_t UnreadFromTool() const { return link_.Pending(); }
  // The link's time lost within transfers because the tool had nothing queued.
  int64_t LinkStarvedMs() const { return link_.StarvedMs(); }
  // Speaking Sahara (from power-on, or after a reset to emergency download).
  bool InSahara() const { return inSahara_; }
  // A host packet is there for the Sahara side, or being answered.
  bool SaharaTakingPacket() const { return sahara_.TakingPacket(); }

 private:
  void Run();
  bool RunSahara();

  QcomPhoneSimConfig config_;
  PtyPair pty_;
  std::string slavePath_;
  StopSignal stop_;
  bool ok_ = false;
  SimLink link_;
  SaharaDevice sahara_;
  std::atomic<bool> inSahara_{true};
  std::thread thread_;
};
