// A race planted on purpose, for the ThreadSanitizer pass to find: a counter written by a
// thread of ours and by a timer slot, with nothing ordering the two writes (the flag the
// slot polls is relaxed, so it orders nothing). The slot runs under Qt's event dispatch,
// so Qt's frames lie below it on its stack; the suppressions for Qt must still let this
// report through, or they would hide every race between our threads and our slots.
// Built and run only under ThreadSanitizer, where the report is the expected outcome.
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

int gCounter = 0;
std::atomic<bool> gThreadWrote{false};

__attribute__((noinline)) void CountOnThread() {
  ++gCounter;
  gThreadWrote.store(true, std::memory_order_relaxed);
}

__attribute__((noinline)) void CountInSlot() { ++gCounter; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::thread writer(CountOnThread);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!gThreadWrote.load(std::memory_order_relaxed)) return;
    CountInSlot();
    app.quit();
  });
  poll.start(1);
  const int result = app.exec();
  writer.join();
  return result;
}
