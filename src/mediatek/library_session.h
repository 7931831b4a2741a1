#pragma once
// The vendor library's session with one phone and the start-up that came with it, held by
// one owner: a row's open session and the session a connect is still making close the same
// way, and a start-up is cleaned up only together with its own session, never beneath the
// sessions other rows hold.
#include <cstdint>

#include "mediatek/library_error_format.h"

class ClassSPFL;

// What a close sends the phone before its session ends.
enum class PhoneRelease {
  kNone,        // nothing: the phone left, or never got that far
  kDisconnect,  // CMD:REBOOT with action DISCONNECT
  kReboot,      // CMD:REBOOT with action IMMEDIATE
};

inline PhoneRelease ReleaseFor(bool rebootNow) { return rebootNow ? PhoneRelease::kReboot : PhoneRelease::kDisconnect; }

// What a close does with a session the library refuses to destroy (a failure code): keep
// it for a later close, or, where no close may follow, give it up.
enum class CloseEnd {
  kKeepRefused,
  kLeaveNothing,
};

class LibrarySession {
 public:
  // Calls the library, names its steps and logs through `owner`, the row's session.
  explicit LibrarySession(ClassSPFL& owner) : owner_(owner) {}
  // What is still held goes as after a connect that failed: nothing sent to the phone,
  // nothing left.
  ~LibrarySession() { Close(PhoneRelease::kNone, CloseEnd::kLeaveNothing); }
  LibrarySession(const LibrarySession&) = delete;
  LibrarySession& operator=(const LibrarySession&) = delete;

  // The session's handle; 0 when none is held.
  int32_t Handle() const { return handle_; }
  // A start-up was just made for this session: it is cleaned up with it.
  void Started() { startedUp_ = true; }
  // The session the library created (0: it created none).
  void Created(int32_t handle) { handle_ = handle; }
  // Takes what `pending` holds; this one held nothing.
  void TakeOver(LibrarySession& pending);

  // The phone is let go: CMD:REBOOT, IMMEDIATE when `rebootNow`, else DISCONNECT. The
  // library's code, or 0.
  int32_t Disconnect(bool rebootNow);
  // destroy_session and, only when it succeeded, the start-up's cleanup; 0 without a call
  // when nothing is held. A refused destroy keeps the session and its start-up. The handle
  // is forgotten before the cleanup, so a cleanup that throws leaves no dead handle.
  int32_t Destroy();
  // Lets the phone go as `release` says (unless a disconnect already did, or no session is
  // open), then destroys. Nothing the library throws goes further: a destroy that threw
  // changed nothing and is tried once more, as is one refused where `end` leaves nothing.
  // What is still held after that second try is given up with a log line and forgotten,
  // its start-up with it, so that nothing calls the library on it again. Without anything
  // held, no call at all.
  void Close(PhoneRelease release, CloseEnd end) noexcept;

  // Logs a failed library call's code and text (the text the library keeps for this
  // session, or for the code when no session is held).
  void LogError(int line, const char* op, int32_t code, CodeAndMessageFormat format) const;

 private:
  bool Held() const { return handle_ != 0 || startedUp_; }
  // One Destroy inside the close: true when the library threw.
  bool DestroyThrew() noexcept;
  // Whether the close must try (again) or give up: something is held, and the last try
  // threw or nothing may follow this close.
  bool Stuck(bool threw, CloseEnd end) const { return Held() && (threw || end == CloseEnd::kLeaveNothing); }
  void GiveUp() noexcept;
  void CleanUp();

  ClassSPFL& owner_;
  int32_t handle_ = 0;
  bool startedUp_ = false;  // a start-up of this session's, not yet cleaned up
  bool letGo_ = false;      // the phone was sent its CMD:REBOOT on this session
};
