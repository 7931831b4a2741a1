#include "platform/crash_dump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/base/tool_thread.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;

constexpr size_t kAltStackSize = 128 * 1024;
alignas(16) char gAltStack[kAltStackSize];  // the installing thread's
// The local time offset, taken at install: the handler cannot read the time-zone rules.
std::atomic<long> gUtcOffsetSeconds{0};

// A fixed buffer that text and numbers are appended to without allocating.
struct SignalSafeText {
  char buf[512];
  size_t len = 0;

  void Add(const char* s) {
    while (*s != '\0' && len < sizeof buf) buf[len++] = *s++;
  }
  void AddDec(uint64_t v, int minDigits = 1) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0 || n < minDigits);
    while (n > 0 && len < sizeof buf) buf[len++] = digits[--n];
  }
  void AddHex(uint64_t v) {
    Add("0x");
    for (int shift = 60; shift >= 0; shift -= 4) {
      if (len < sizeof buf) buf[len++] = "0123456789abcdef"[(v >> shift) & 0xF];
    }
  }
  void WriteTo(int fd) const {
    size_t off = 0;
    while (off < len) {
      ssize_t n = write(fd, buf + off, len - off);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "?";
  }
}

// "dumpFile_%04d%02d%02d%02d%02d%02d.dmp" of a moment `secs` seconds after the epoch in
// local time, by calendar arithmetic (the handler cannot call localtime).
void AddDumpFileName(SignalSafeText& name, int64_t secs) {
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t sod = secs - days * 86400;
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  name.Add("dumpFile_");
  name.AddDec(static_cast<uint64_t>(year), 4);
  name.AddDec(static_cast<uint64_t>(month), 2);
  name.AddDec(static_cast<uint64_t>(day), 2);
  name.AddDec(static_cast<uint64_t>(sod / 3600), 2);
  name.AddDec(static_cast<uint64_t>(sod / 60 % 60), 2);
  name.AddDec(static_cast<uint64_t>(sod % 60), 2);
  name.Add(".dmp");
}

void WriteReport(int fd, int sig, const siginfo_t* info) {
  SignalSafeText head;
  head.Add("Crash report\nsignal: ");
  head.AddDec(static_cast<uint64_t>(sig));
  head.Add(" (");
  head.Add(SignalName(sig));
  head.Add(")\naddress: ");
  head.AddHex(reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr));
  head.Add("\nthread: ");
  head.AddDec(static_cast<uint64_t>(syscall(SYS_gettid)));
  head.Add("\nbacktrace:\n");
  head.WriteTo(fd);
  void* frames[kMaxFrames];
  int count = backtrace(frames, kMaxFrames);
  backtrace_symbols_fd(frames, count, fd);
}

// O_NONBLOCK and the type check: a FIFO or a device planted at the name must not hold the
// crashing process, and is never written; only a regular file is emptied and written.
// The descriptor, or -1 when the file could not be opened, -2 when it is not regular.
int OpenDumpFile(const char* name) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno == ENXIO ? -2 : -1;  // ENXIO: a FIFO no one reads
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) == 0) return fd;
  close(fd);
  return S_ISREG(st.st_mode) ? -1 : -2;
}

void OnCrash(int sig, siginfo_t* info, void*) {
  const int savedErrno = errno;
  SignalSafeText name;
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  AddDumpFileName(name, now.tv_sec + gUtcOffsetSeconds.load());
  name.buf[name.len < sizeof name.buf ? name.len : sizeof name.buf - 1] = '\0';
  const int fd = OpenDumpFile(name.buf);
  if (fd >= 0) {
    WriteReport(fd, sig, info);
    close(fd);
  }
  const int openErrno = errno;
  SignalSafeText note;
  if (fd >= 0) {
    note.Add("Crash report is saved to ");
  } else if (fd == -2) {
    note.Add("Crash report not saved: not a regular file: ");
  } else {
    note.Add("Crash report not saved: cannot create (errno ");
    note.AddDec(static_cast<uint64_t>(openErrno));
    note.Add("): ");
  }
  note.Add(name.buf);
  note.Add("\n");
  note.WriteTo(STDERR_FILENO);
  errno = savedErrno;
  // The handler was reset to the default on entry (SA_RESETHAND): the signal raised here
  // is delivered when the handler returns, and a fault recurs on the same instruction.
  raise(sig);
}

// Each thread the tool starts gets an alternate stack of its own, mapped when the thread
// begins (untouched pages cost no memory) and unmapped when it ends, with the stack it had
// before put back: a runtime that gave the thread one frees that one itself.
thread_local void* tThreadStack = nullptr;
thread_local stack_t tPreviousStack {};

void BeginThreadSignalStack() {
  void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack {};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, &tPreviousStack) != 0) {
    munmap(memory, kAltStackSize);
    return;
  }
  tThreadStack = memory;
}

void EndThreadSignalStack() {
  if (tThreadStack == nullptr) return;
  if ((tPreviousStack.ss_flags & SS_DISABLE) != 0 || tPreviousStack.ss_sp == nullptr) {
    stack_t off {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  } else {
    sigaltstack(&tPreviousStack, nullptr);
  }
  munmap(tThreadStack, kAltStackSize);
  tThreadStack = nullptr;
}

}  // namespace

std::string DumpFileNameAt(int64_t unixSeconds, long utcOffsetSeconds) {
  SignalSafeText name;
  AddDumpFileName(name, unixSeconds + utcOffsetSeconds);
  return std::string(name.buf, name.len);
}

bool InstallCrashDumpHandler() {
  time_t now = time(nullptr);
  tm local {};
  if (localtime_r(&now, &local) != nullptr) gUtcOffsetSeconds.store(local.tm_gmtoff);
  // backtrace() loads the unwinder on its first call, which is not safe inside a handler.
  void* warmUp[1];
  backtrace(warmUp, 1);

  stack_t stack {};
  stack.ss_sp = gAltStack;
  stack.ss_size = sizeof gAltStack;
  if (sigaltstack(&stack, nullptr) != 0) return false;

  struct sigaction action {};
  action.sa_sigaction = OnCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) {
    if (sigaction(sig, &action, nullptr) != 0) return false;
  }
  SetToolThreadHooks({BeginThreadSignalStack, EndThreadSignalStack});
  return true;
}
