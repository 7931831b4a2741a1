/*
 * Builds the QApplication while a temporary Qt message handler is in place. Every message Qt emits
 * during construction is stored, and a fatal one ends the process at once with the stored failure
 * text. Once construction returns, the previous handler is put back and receives the stored
 * messages in their original order. NoDisplayText reads the environment, and HasDisplay reads the
 * running platform.
 */
#include "app/ui/desktop_display.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// What Qt said while the application was being built, to be passed on once it stands.
struct HeldMessage {
  QtMsgType type;
  std::string file;
  int line;
  std::string function;
  std::string category;
  QString text;
};

std::mutex heldLock;
std::vector<HeldMessage> held;
std::string failure;  // written before the handler is installed, read only by it

// Runs on whichever thread Qt logs from, hence the lock. The context's strings are copied, with
// null pointers stored as empty strings, so that they are still valid when PassOn replays them.
void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
    // _Exit ends the process at once without running exit handlers, so Qt never reaches its own
    // abort.
    std::_Exit(1);
  }
  const std::lock_guard<std::mutex> lock(heldLock);
  held.push_back({type, context.file ? context.file : "", context.line, context.function ? context.function : "",
                  context.category ? context.category : "", text});
}

void PassOn(QtMessageHandler handler) {
  std::vector<HeldMessage> messages;
  {
    const std::lock_guard<std::mutex> lock(heldLock);
    // The list is swapped out under the lock and replayed outside it, so the handler runs without
    // heldLock held.
    messages.swap(held);
  }
  for (const HeldMessage& m : messages) {
    // Empty strings go back to null, as they were recorded; a string that was empty but not null
    // also comes back as null.
    const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                     m.function.empty() ? nullptr : m.function.c_str(),
                                     m.category.empty() ? nullptr : m.category.c_str());
    handler(m.type, context, m.text);
  }
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::unique_ptr<QApplication> OpenApplication(int& argc, char** argv, const std::string& failureText) {
  failure = failureText;
  const QtMessageHandler previous = qInstallMessageHandler(HoldOrEnd);
  auto app = std::make_unique<QApplication>(argc, argv);
  // Restored before the replay, so anything logged while PassOn runs goes straight to the previous
  // handler.
  qInstallMessageHandler(previous);
  PassOn(previous);
  return app;
}

std::string NoDisplayText() {
  std::string display = Variable("DISPLAY");
  // Example: with DISPLAY unset and WAYLAND_DISPLAY=wayland-0, the second message names
  // "wayland-0".
  if (display.empty()) display = Variable("WAYLAND_DISPLAY");
  if (display.empty()) return "No display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set.";
  return "No display to open the window on: \"" + display + "\" cannot be opened.";
}

bool HasDisplay() {
  // qApp is null before the application exists and after it is destroyed.
  if (qApp == nullptr) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}
