#pragma once
// Hands work from any thread to the thread this object lives on (the interface thread), in
// the order it was posted, without waiting. Qt's queued calls do this too, but a functor
// they carry is made on the posting thread and freed on the receiving one across locks
// inside Qt, which ThreadSanitizer cannot see; here the work crosses through our own lock,
// and Qt's queue carries only a call it makes and frees itself.
#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

class UiPost : public QObject {
  Q_OBJECT

 public:
  explicit UiPost(QObject* parent = nullptr) : QObject(parent) {}

  // Any thread. Work still queued when the object goes is dropped unrun.
  void Post(std::function<void()> work);

 private:
  Q_INVOKABLE void Drain();

  std::mutex lock_;
  std::deque<std::function<void()>> queue_;  // guarded by lock_
  bool drainPosted_ = false;                 // guarded by lock_
};
