#include "mediatek/library_session.h"

#include <exception>
#include <string>
#include <utility>

#include "core/base/logger.h"
#include "mediatek/class_spfl.h"
#include "mediatek/da_xml_command.h"
#include "mediatek/flashtool_library.h"

namespace {

constexpr const char* kClose = "CloseSession";

// Logs what a step of closing threw without letting the logging throw either: a lost log
// line rather than a crash.
void LogThrown(const ClassSPFL& owner, int line, const char* name, const char* what) noexcept {
  try {
    owner.LogSpfl(LOG_LEVEL_ERROR, line, kClose, ", %s threw: %s\n", name, what);
  } catch (...) {
  }
}

// Runs `call`, a step of closing named `name`: what it throws is logged and goes no
// further, so that the steps after it still run. True when it threw.
template <typename Call>
bool Threw(const ClassSPFL& owner, int line, const char* name, Call&& call) noexcept {
  try {
    call();
    return false;
  } catch (const std::exception& e) {
    LogThrown(owner, line, name, e.what());
  } catch (...) {
    LogThrown(owner, line, name, "unknown exception");
  }
  return true;
}

}  // namespace

void LibrarySession::TakeOver(LibrarySession& pending) {
  handle_ = std::exchange(pending.handle_, 0);
  startedUp_ = std::exchange(pending.startedUp_, false);
  letGo_ = std::exchange(pending.letGo_, false);
}

int32_t LibrarySession::Disconnect(bool rebootNow) {
  constexpr const char* kOp = "DisconnectDevice";
  owner_.LogSpfl(LOG_LEVEL_INFO, __LINE__, kOp, ", \n");
  int32_t result = 0;
  {
    const StepInProgress::Scope step = owner_.InStep(kOp);
    result = owner_.FlashTool().flashtool_execute_command(handle_, MakeCmdReboot(rebootNow).c_str(), nullptr);
  }
  if (result != 0) {
    LogError(__LINE__, kOp, result, ", error(%d): %s\n");
    return result;
  }
  letGo_ = true;
  owner_.LogSpfl(LOG_LEVEL_INFO, __LINE__, kOp, ", done\n");
  return 0;
}

int32_t LibrarySession::Destroy() {
  constexpr const char* kOp = "DestroySession";
  if (handle_ == 0) {
    CleanUp();  // a connect's start-up whose session was never created
    return 0;
  }
  const StepInProgress::Scope step = owner_.InStep(kOp);
  const int32_t result = owner_.FlashTool().flashtool_destroy_session(handle_);
  if (result != 0) {
    LogError(__LINE__, kOp, result, ",  error(%d): %s \n");
    return result;
  }
  handle_ = 0;
  letGo_ = false;
  CleanUp();
  owner_.LogSpfl(LOG_LEVEL_INFO, __LINE__, kOp, " done \n");
  return 0;
}

// Forgotten before the call: a cleanup that throws is not made twice.
void LibrarySession::CleanUp() {
  if (std::exchange(startedUp_, false)) owner_.FlashTool().flashtool_cleanup();
}

void LibrarySession::Close(PhoneRelease release, CloseEnd end) noexcept {
  if (!Held()) return;
  if (handle_ != 0 && release != PhoneRelease::kNone && !letGo_) {
    Threw(owner_, __LINE__, "DisconnectDevice", [&] { Disconnect(release == PhoneRelease::kReboot); });
  }
  bool threw = DestroyThrew();
  if (Stuck(threw, end)) threw = DestroyThrew();
  if (Stuck(threw, end)) GiveUp();
}

bool LibrarySession::DestroyThrew() noexcept {
  return Threw(owner_, __LINE__, "DestroySession", [&] { Destroy(); });
}

// The library keeps the session, and the start-up under it, for as long as the process
// lives; a cleanup now would end the library beneath the sessions of the other rows.
void LibrarySession::GiveUp() noexcept {
  try {
    owner_.LogSpfl(LOG_LEVEL_ERROR, __LINE__, kClose, ", error: session %d given up, the library did not destroy it\n",
                   handle_);
  } catch (...) {
  }
  handle_ = 0;
  startedUp_ = false;
  letGo_ = false;
}

void LibrarySession::LogError(int line, const char* op, int32_t code, CodeAndMessageFormat format) const {
  const std::string message = owner_.FlashTool().flashtool_get_last_error_msg(handle_ != 0 ? handle_ : code);
  owner_.LogSpfl(LOG_LEVEL_ERROR, line, op, "%s", format.Format(code, message).c_str());
}
