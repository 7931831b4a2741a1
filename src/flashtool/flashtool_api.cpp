// The ten exported functions over the simulated phones: process-wide start-up count,
// sessions by handle, scanning the root folder for present phones, and the per-thread
// text of the last failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>

#include "flashtool/sim_config.h"
#include "flashtool/sim_document.h"
#include "flashtool/sim_hang.h"
#include "flashtool/sim_own_cpu.h"
#include "flashtool/sim_plug.h"
#include "flashtool/sim_record.h"
#include "flashtool/sim_session.h"
#include "flashtool/sim_sha256.h"
#include <flashtool.h>

using namespace flashtool;

namespace {

constexpr char kPortPrefix[] = "COM://";

struct SessionSlot {
  std::shared_ptr<std::mutex> busy = std::make_shared<std::mutex>();
  std::shared_ptr<SimSession> sim;  // null until connected
};

struct Library {
  std::mutex lock;
  int64_t startups = 0;
  int64_t cleanups = 0;
  int nextHandle = 1;
  std::map<int, SessionSlot> sessions;
  std::set<std::string> phonesInUse;       // phone folders with a connected session
  std::set<std::string> scanned;           // replies of scans not yet connected to

  bool Started() const { return startups > cleanups; }
  void Record() { RecordLibraryState(SimRoot(), startups, cleanups, int64_t(sessions.size()), OwnCpuNanoseconds()); }
};

Library& Lib() {
  static Library library;
  return library;
}

thread_local std::string tLastError = "no error";

int Fail(int code, const std::string& why) {
  tLastError = why;
  return code;
}

// The injected failure of `call` under `faults`, 0 when none applies; a one-time fault
// fires once per simulated phone (`scope`: its folder, or the root for the library's own
// calls). Caller holds the lock.
int InjectedCallFault(const SimFaults& faults, const std::string& scope, const std::string& call) {
  const auto it = faults.calls.find(call);
  if (it == faults.calls.end() || it->second.code == 0) return 0;
  if (it->second.once && !MarkFirstTime(scope, call)) return 0;
  return Fail(it->second.code, "injected failure of " + call);
}

// What a library of another make throws: no std::exception.
struct ForeignLibraryError {
  int code;
};

// Whether `what` may happen once more in `scope` when it may happen `times` times there;
// the first time is marked as `what` itself (the record a test waits for).
bool BelowTimes(const std::string& scope, const std::string& what, uint32_t times) {
  for (uint32_t k = 1; k <= times; ++k) {
    if (MarkFirstTime(scope, k == 1 ? what : what + "." + std::to_string(k))) return true;
  }
  return false;
}

// Throws out of `call` when `faults` say so, as a library written in C++ that runs out of
// memory does (or one that throws a type of its own), before the call has changed
// anything; the throw is recorded as the call. A throw limited to one time (or n times)
// fires that often per `scope` (a phone's folder, or the root), as a one-time failure does.
// Caller holds the lock.
void InjectedThrow(const SimFaults& faults, const std::string& scope, const std::string& call) {
  const auto it = faults.throwingCalls.find(call);
  if (it == faults.throwingCalls.end() || !it->second.throws) return;
  if (it->second.times > 0 && !BelowTimes(scope, "throw." + call, it->second.times)) return;
  RecordThrow(scope, call, "");
  if (it->second.foreign) throw ForeignLibraryError{FLASHTOOL_E_STATE};
  throw std::bad_alloc();
}

std::string PortOfFilter(const std::string& text) {
  return text.starts_with(kPortPrefix) ? text.substr(sizeof kPortPrefix - 1) : "-";
}

// Looks once for a present, free phone that the filter takes. Caller holds the lock.
int ScanOnce(const std::string& wanted, char* reply, int replySize, bool* found) {
  const std::string root = SimRoot();
  for (const std::string& port : ListPhonePorts(root)) {
    if (!wanted.empty() && port != wanted) continue;
    const auto phone = LoadPhone(root, port);
    if (!phone || !PluggedIn(*phone) || Lib().phonesInUse.count(phone->folder)) continue;
    *found = true;
    InjectedThrow(phone->faults, phone->folder, "scan_device");
    int result = InjectedCallFault(phone->faults, phone->folder, "scan_device");
    const std::string text = kPortPrefix + port;
    if (result == 0 && int(text.size()) + 1 > replySize) result = Fail(FLASHTOOL_E_BUFFER, "reply buffer too small");
    if (result == 0) {
      std::memcpy(reply, text.data(), text.size());
      if (phone->faults.scanUnterminated) std::memset(reply + text.size(), 'X', size_t(replySize) - text.size());
      else reply[text.size()] = 0;
    }
    RecordCall(phone->folder, "scan_device", text, result);
    if (result == 0) Lib().scanned.insert(text);
    return result;
  }
  return 0;
}

// The session of `handle` with its busy lock taken; null (and the failure code) otherwise.
std::shared_ptr<SimSession> TakeSession(int handle, std::unique_lock<std::mutex>* busy, int* code) {
  std::lock_guard<std::mutex> guard(Lib().lock);
  if (!Lib().Started()) return *code = Fail(FLASHTOOL_E_NOT_STARTED, "library not started"), nullptr;
  const auto it = Lib().sessions.find(handle);
  if (it == Lib().sessions.end()) return *code = Fail(FLASHTOOL_E_BAD_ARGUMENT, "no such session"), nullptr;
  if (!it->second.sim) return *code = Fail(FLASHTOOL_E_STATE, "session not connected"), nullptr;
  *busy = std::unique_lock<std::mutex>(*it->second.busy, std::try_to_lock);
  if (!busy->owns_lock()) return *code = Fail(FLASHTOOL_E_BUSY, "session busy"), nullptr;
  return it->second.sim;
}

// A callback record whose reserved field is set is from a caller of another version.
bool CallbacksUsable(const FlashToolCallbacks* callbacks) { return !callbacks || !callbacks->reserved; }

std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t a = text.find(open);
  const size_t b = a == std::string::npos ? a : text.find(close, a);
  return b == std::string::npos ? "" : text.substr(a + open.size(), b - a - open.size());
}

std::string CommandSummary(const std::string& text) {
  const std::string partition = Between(text, "<partition>", "</partition>");
  return Between(text, "<command>", "</command>") + (partition.empty() ? "" : " " + partition);
}

}  // namespace

extern "C" {

// The stand-in keeps no log of its own: its record (calls and documents) serves the tests.
// Its levels run from 0 (nothing) to 6 (everything), as the library's do.
int flashtool_env_set_log(int level, const char* folder) {
  const OwnCpuScope own;
  constexpr int kMostDetailed = 6;
  if (level < 0 || level > kMostDetailed) return Fail(FLASHTOOL_E_BAD_ARGUMENT, "unknown log level");
  if (!folder) return Fail(FLASHTOOL_E_BAD_ARGUMENT, "no log folder");
  return 0;
}

int flashtool_startup(int flags) {
  const OwnCpuScope own;
  std::lock_guard<std::mutex> guard(Lib().lock);
  if (flags != 0) return Fail(FLASHTOOL_E_BAD_ARGUMENT, "unknown start-up flags");
  const SimFaults faults = LoadLibraryFaults(SimRoot());
  InjectedThrow(faults, SimRoot(), "startup");
  if (const int r = InjectedCallFault(faults, SimRoot(), "startup")) return r;
  ++Lib().startups;
  Lib().Record();
  return 0;
}

int flashtool_create_session(void) {
  const OwnCpuScope own;
  std::lock_guard<std::mutex> guard(Lib().lock);
  if (!Lib().Started()) return Fail(FLASHTOOL_E_NOT_STARTED, "library not started"), 0;
  const SimFaults faults = LoadLibraryFaults(SimRoot());
  InjectedThrow(faults, SimRoot(), "create_session");
  if (InjectedCallFault(faults, SimRoot(), "create_session")) return 0;
  const int handle = Lib().nextHandle++;
  Lib().sessions[handle];
  Lib().Record();
  return handle;
}

int flashtool_scan_device(const char* filter, char* reply, int reply_size, int timeout_ms, int flags) {
  const OwnCpuScope own;
  if (!filter || !reply || reply_size <= 0 || timeout_ms < 0) return Fail(FLASHTOOL_E_BAD_ARGUMENT, "bad scan arguments");
  if (flags != 0) return Fail(FLASHTOOL_E_BAD_ARGUMENT, "unknown scan flags");
  const std::string wanted = PortOfFilter(filter);
  if (wanted != "" && PortNumberOf(wanted) < 0) return Fail(FLASHTOOL_E_BAD_ARGUMENT, "bad port filter");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(Lib().lock);
      if (!Lib().Started()) return Fail(FLASHTOOL_E_NOT_STARTED, "library not started");
      bool found = false;
      const int result = ScanOnce(wanted, reply, reply_size, &found);
      if (found) return result;
    }
    if (std::chrono::steady_clock::now() >= deadline) return Fail(FLASHTOOL_E_NO_DEVICE, "no device found");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int flashtool_connect_device(int session, const char* port, const char* options, const char* auth, int reserved1,
                             int reserved2) {
  const OwnCpuScope own;
  // Hung before the library's lock, so that the other phones' calls go on.
  if (const auto hung = port ? LoadPhone(SimRoot(), PortOfFilter(port)) : std::nullopt; hung && hung->faults.hangConnect) {
    HangUntilReleased(*hung);
  }
  std::lock_guard<std::mutex> guard(Lib().lock);
  if (!Lib().Started()) return Fail(FLASHTOOL_E_NOT_STARTED, "library not started");
  const auto it = Lib().sessions.find(session);
  if (it == Lib().sessions.end() || !port || !options || !auth || reserved1 != 0 || reserved2 != 0 || *options) {
    return Fail(FLASHTOOL_E_BAD_ARGUMENT, "bad connect arguments");
  }
  if (it->second.sim) return Fail(FLASHTOOL_E_STATE, "session already connected");
  const std::string root = SimRoot();
  const auto phone = LoadPhone(root, PortOfFilter(port));
  if (!phone || !PluggedIn(*phone)) return Fail(FLASHTOOL_E_NO_DEVICE, std::string("no device at ") + port);
  // A phone is connected to as a scan found it, never by a name the caller made up.
  if (!Lib().scanned.count(port)) return Fail(FLASHTOOL_E_STATE, std::string("no scan found ") + port);
  InjectedThrow(phone->faults, phone->folder, "connect_device");
  int result = InjectedCallFault(phone->faults, phone->folder, "connect_device");
  MemRef blob;
  if (result == 0 && Lib().phonesInUse.count(phone->folder)) result = Fail(FLASHTOOL_E_BUSY, "device in use");
  if (result == 0 && !ParseMemRef(auth, &blob)) result = Fail(FLASHTOOL_E_MEM_REF, "authentication is not a MEM reference");
  if (result == 0 && Sha256Hex(blob.address, blob.length) != phone->authSha256) {
    result = Fail(FLASHTOOL_E_AUTH, "authentication refused");
  }
  int node = -1;
  if (result == 0 && !phone->node.empty() &&
      (node = open(phone->node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) < 0) {
    result = Fail(FLASHTOOL_E_NO_DEVICE, "cannot open " + phone->node);
  }
  RecordCall(phone->folder, "connect_device", port, result);
  if (result != 0) return result;
  Lib().scanned.erase(port);
  it->second.sim = std::make_shared<SimSession>(*phone, node);
  Lib().phonesInUse.insert(phone->folder);
  return 0;
}

int flashtool_enter_mode(int session, const char* mode, const char* flash_mode_xml, const char* runtime_parameters,
                         const FlashToolCallbacks* callbacks) {
  const OwnCpuScope own;
  std::unique_lock<std::mutex> busy;
  int code = 0;
  const auto sim = TakeSession(session, &busy, &code);
  if (!sim) return code;
  MemRef xml;
  int result = 0;
  if (!mode || !flash_mode_xml || !runtime_parameters || !CallbacksUsable(callbacks))
    result = Fail(FLASHTOOL_E_BAD_ARGUMENT, "bad arguments");
  else if (!ParseMemRef(flash_mode_xml, &xml)) result = Fail(FLASHTOOL_E_MEM_REF, "flash-mode is not a MEM reference");
  if (result == 0) {
    std::lock_guard<std::mutex> guard(Lib().lock);
    InjectedThrow(sim->Phone().faults, sim->Phone().folder, "enter_mode");
    result = InjectedCallFault(sim->Phone().faults, sim->Phone().folder, "enter_mode");
  }
  if (result == 0) {
    result = sim->EnterMode(mode, std::string(reinterpret_cast<const char*>(xml.address), xml.length), runtime_parameters);
    if (result != 0) tLastError = sim->Error();
  }
  RecordCall(sim->Phone().folder, "enter_mode", mode ? mode : "", result);
  return result;
}

int flashtool_execute_command(int session, const char* command, const FlashToolCallbacks* callbacks) {
  const OwnCpuScope own;
  std::unique_lock<std::mutex> busy;
  int code = 0;
  const auto sim = TakeSession(session, &busy, &code);
  if (!sim) return code;
  if (!command) return Fail(FLASHTOOL_E_BAD_ARGUMENT, "no command");
  if (!CallbacksUsable(callbacks)) return Fail(FLASHTOOL_E_BAD_ARGUMENT, "callback record with its reserved field set");
  const std::string text = command;
  int result = 0;
  {
    std::lock_guard<std::mutex> guard(Lib().lock);
    result = InjectedCallFault(sim->Phone().faults, sim->Phone().folder, "execute_command");
  }
  if (result == 0) {
    try {
      result = sim->Execute(text, callbacks);
    } catch (...) {
      RecordThrow(sim->Phone().folder, "execute_command", CommandSummary(text));
      throw;
    }
    if (result != 0) tLastError = sim->Error();
  }
  RecordCall(sim->Phone().folder, "execute_command", CommandSummary(text), result);
  return result;
}

const char* flashtool_get_last_error_msg(int session_or_code) {
  const OwnCpuScope own;
  thread_local std::string copy;
  copy = tLastError;
  return copy.c_str();
}

int flashtool_destroy_session(int session) {
  const OwnCpuScope own;
  std::lock_guard<std::mutex> guard(Lib().lock);
  const auto it = Lib().sessions.find(session);
  if (it == Lib().sessions.end()) return Fail(FLASHTOOL_E_BAD_ARGUMENT, "no such session");
  std::unique_lock<std::mutex> busy(*it->second.busy, std::try_to_lock);
  if (!busy.owns_lock()) return Fail(FLASHTOOL_E_BUSY, "session busy");
  if (const auto& sim = it->second.sim) {
    InjectedThrow(sim->Phone().faults, sim->Phone().folder, "destroy_session");
    const int injected = InjectedCallFault(sim->Phone().faults, sim->Phone().folder, "destroy_session");
    RecordCall(sim->Phone().folder, "destroy_session", "", injected);
    if (injected) return injected;
    Lib().phonesInUse.erase(sim->Phone().folder);
  }
  busy.unlock();
  Lib().sessions.erase(it);
  Lib().Record();
  return 0;
}

int flashtool_cleanup(void) {
  const OwnCpuScope own;
  std::lock_guard<std::mutex> guard(Lib().lock);
  if (!Lib().Started()) return Fail(FLASHTOOL_E_NOT_STARTED, "cleanup without startup");
  // The last cleanup ends the library: a session still open would be left to nobody.
  if (Lib().startups - Lib().cleanups == 1 && !Lib().sessions.empty()) {
    return Fail(FLASHTOOL_E_STATE, "cleanup with a session open");
  }
  const SimFaults faults = LoadLibraryFaults(SimRoot());
  InjectedThrow(faults, SimRoot(), "cleanup");
  if (const int r = InjectedCallFault(faults, SimRoot(), "cleanup")) return r;
  ++Lib().cleanups;
  if (!Lib().Started()) Lib().scanned.clear();
  Lib().Record();
  return 0;
}

}  // extern "C"
