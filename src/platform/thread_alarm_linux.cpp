#include "platform/thread_alarm.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A real-time signal nothing else in the process uses (the C library keeps the ones below
// SIGRTMIN for itself).
int AlarmSignal() { return SIGRTMIN + 3; }

void Interrupt(int) {}

// Process-wide and once: a handler without SA_RESTART, so that the call it lands in returns.
int InstallHandler() {
  static const int error = [] {
    struct sigaction action {};
    action.sa_handler = Interrupt;
    sigemptyset(&action.sa_mask);
    return ::sigaction(AlarmSignal(), &action, nullptr) == 0 ? 0 : errno;
  }();
  return error;
}

}  // namespace

ThreadAlarm::ThreadAlarm(int64_t periodMs) {
  if ((error_ = InstallHandler())) return;
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, AlarmSignal());
  sigset_t before;
  if ((error_ = pthread_sigmask(SIG_UNBLOCK, &alarm, &before))) return;
  unblocked_ = sigismember(&before, AlarmSignal()) == 1;
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = AlarmSignal();
  event._sigev_un._tid = ::gettid();
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
    error_ = errno;
    return;
  }
  haveTimer_ = true;
  const timespec period{static_cast<time_t>(periodMs / 1000), static_cast<long>(periodMs % 1000) * 1'000'000};
  const itimerspec every{period, period};
  if (::timer_settime(timer_, 0, &every, nullptr) != 0) error_ = errno;
}

ThreadAlarm::~ThreadAlarm() {
  // A signal still pending is delivered as the deletion returns, while the thread is
  // in no call it could interrupt; only then may the thread block it again.
  if (haveTimer_) ::timer_delete(timer_);
  if (unblocked_) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, AlarmSignal());
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
  }
}
