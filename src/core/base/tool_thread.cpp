#include "core/base/tool_thread.h"

#include <atomic>
#include <exception>

#include "core/base/crypto_setup.h"
#include "core/base/logger.h"

namespace {

std::atomic<void (*)()> gBegin{nullptr};
std::atomic<void (*)()> gEnd{nullptr};

}  // namespace

void SetToolThreadHooks(ToolThreadHooks hooks) {
  gBegin = hooks.begin;
  gEnd = hooks.end;
}

std::thread StartToolThread(std::function<void()> body) {
  // Before the thread exists: the cipher library's clean-up at exit must come after the
  // thread's owner ends it (static owners such as the station's decoding pool included).
  PrepareCryptoForThreads();
  return std::thread([body = std::move(body)] {
    // The end hook is the one taken with the begin hook, so a pair always matches.
    void (*const begin)() = gBegin.load();
    void (*const end)() = gEnd.load();
    if (begin != nullptr) begin();
    // An exception that leaves a thread ends the whole process: this one thread ends
    // instead, and the log says why.
    try {
      body();
    } catch (const std::exception& e) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Thread ended by an exception: %s\n", "StartToolThread", e.what());
    } catch (...) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Thread ended by an exception: %s\n", "StartToolThread",
                       "unknown exception");
    }
    if (end != nullptr) end();
  });
}
