#pragma once
// The engine a row's worker runs on its phone: the Qualcomm session or the MediaTek one.
// Prepare, Run and DeviceStatus are called only on the row's own worker thread, one call
// at a time; the stop operations come from other threads and only touch atomic flags.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/run_plan.h"
#include "core/base/row_reporter.h"
#include "package/zv_reserve_info.h"
#include "platform/device_record.h"

inline constexpr int32_t kEngineSuccess = 0;
inline constexpr int32_t kEngineStopped = 2;

class DeviceEngine {
 public:
  virtual ~DeviceEngine() = default;

  // Readies one run of `plan` (the plan of the current Start) on `device`, the row's device
  // as it last arrived, listed at `port`: the engine's copy of the record, its port
  // settings, its progress target and the firmware it reads. Not 0 when the run cannot
  // start (a package image that was removed or changed since it was chosen).
  virtual int32_t Prepare(const DeviceRecord& device, const PortRecord& port, std::shared_ptr<const RunPlan> plan) = 0;
  // Why the last Prepare failed: the row's error text and the cause the log names beside it.
  struct PrepareFailure {
    std::string rowText = "Open Package Image Failed";
    std::string cause;
  };
  virtual PrepareFailure LastPrepareFailure() const { return {}; }
  // Runs the current task and reports to the row: 0 success, 2 stopped, other values failed.
  virtual int32_t Run() = 0;
  // The device information that the last Check Status run read.
  virtual ZvReserveInfoLib DeviceStatus() const = 0;

  // Any thread. Ends the run at its next step with 2 (Run returns 2 at once when the stop
  // came before it); no more row texts or progress positions while set.
  virtual void RequestStop() = 0;
  // Any thread, while no run is going: forgets an earlier stop before a new Start.
  virtual void ClearStop() = 0;
  // Any thread: the step the run waits in (a library call that has not returned), to
  // name a run that does not stop; empty when the engine names none.
  virtual std::string CurrentStep() const { return {}; }

  // An engine that holds a session with its phone between runs (MediaTek) attaches to the
  // phone when it arrives, detaches when it leaves and is released as the row ends, on the
  // row's worker thread, so that every call into the phone's library comes from that one
  // thread.
  virtual bool AttachesOnArrival() const { return false; }
  // Worker thread: opens the session with the phone that arrived; 0 when attached.
  virtual int32_t Attach(const DeviceRecord& device, const PortRecord& port) { return kEngineSuccess; }
  // Worker thread: the phone left; closes its session.
  virtual void Detach() {}
  // Worker thread, the row's last call there (closing): lets the phone go and closes its
  // session, leaving nothing for the engine's destructor, which runs on another thread once
  // closing has ended and which no closing bound covers.
  virtual void Release() {}
  // Any thread: whether Start may post the run as it is, without attaching first (a session
  // is open, or the engine needs none).
  virtual bool ReadyToRun() const { return true; }
};

// Builds the engine of a new row; `list` is where the engine reports the row's status.
using DeviceEngineFactory = std::function<std::unique_ptr<DeviceEngine>(int32_t row, RowStatusSink& list)>;
