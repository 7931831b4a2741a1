#include "core/base/tool_thread.h"

#include <atomic>

namespace {

std::atomic<void (*)()> gBegin{nullptr};
std::atomic<void (*)()> gEnd{nullptr};

}  // namespace

void SetToolThreadHooks(ToolThreadHooks hooks) {
  gBegin = hooks.begin;
  gEnd = hooks.end;
}

std::thread StartToolThread(std::function<void()> body) {
  return std::thread([body = std::move(body)] {
    // The end hook is the one taken with the begin hook, so a pair always matches.
    void (*const begin)() = gBegin.load();
    void (*const end)() = gEnd.load();
    if (begin != nullptr) begin();
    body();
    if (end != nullptr) end();
  });
}
