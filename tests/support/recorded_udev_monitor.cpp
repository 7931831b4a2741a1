/*
 * Replays udev events that the test writes into a pipe. The stream owns both ends of the pipe, and
 * its factory hands the read end to one RecordedUdevMonitor. Send writes each event as one
 * tab-separated line, and Receive splits that line back into four fields. Once the factory has
 * run, the monitor, not the stream, closes the read end.
 */
#include "support/recorded_udev_monitor.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

class RecordedUdevMonitor : public UdevMonitor {
 public:
  explicit RecordedUdevMonitor(int fd) : fd_(fd) {}
  ~RecordedUdevMonitor() override { close(fd_); }
  int Fd() const override { return fd_; }

  bool Receive(UdevEventFields& out) override {
    std::string line;
    char c = 0;
    while (read(fd_, &c, 1) == 1 && c != '\n') line += c;
    std::string* fields[] = {&out.action, &out.subsystem, &out.devnode, &out.devpath};
    size_t start = 0;
    for (std::string* field : fields) {
      const size_t tab = line.find('\t', start);
      *field = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
      start = tab == std::string::npos ? line.size() : tab + 1;
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

RecordedUdevStream::RecordedUdevStream() {
  int fds[2];
  // On failure both descriptors stay -1, so the destructor closes nothing and the factory returns
  // null with an error.
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  readFd_ = fds[0];
  writeFd_ = fds[1];
}

RecordedUdevStream::~RecordedUdevStream() {
  if (readFd_ >= 0) close(readFd_);
  if (writeFd_ >= 0) close(writeFd_);
}

UdevEventSource::MonitorFactory RecordedUdevStream::Factory() {
  return [this](std::string& error) -> std::unique_ptr<UdevMonitor> {
    // The read end goes to at most one monitor; any later call finds -1 and fails with an error.
    if (readFd_ < 0) {
      error = "no recorded stream";
      return nullptr;
    }
    auto monitor = std::make_unique<RecordedUdevMonitor>(readFd_);
    readFd_ = -1;  // the monitor owns it now
    return monitor;
  };
}

void RecordedUdevStream::Send(const UdevEventFields& event) {
  const std::string line = event.action + "\t" + event.subsystem + "\t" + event.devnode + "\t" + event.devpath + "\n";
  // A partial write fails the test rather than being retried.
  if (write(writeFd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ADD_FAILURE() << "write failed";
}
