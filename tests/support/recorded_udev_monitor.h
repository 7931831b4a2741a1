#pragma once
// A udev monitor that replays recorded events written into a pipe by the test, one per
// line: "action\tsubsystem\tdevnode\tdevpath\n". Each line is written whole, so the monitor's
// descriptor is readable exactly while an event waits, as a netlink socket is.
#include <memory>
#include <string>

#include "platform/udev_event_source.h"

class RecordedUdevStream {
 public:
  RecordedUdevStream();
  ~RecordedUdevStream();
  RecordedUdevStream(const RecordedUdevStream&) = delete;
  RecordedUdevStream& operator=(const RecordedUdevStream&) = delete;

  // The factory for UdevEventSource: a monitor on the stream's read end (once).
  UdevEventSource::MonitorFactory Factory();
  void Send(const UdevEventFields& event);

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
};
