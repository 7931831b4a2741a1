#pragma once
// One connected phone: its storage, the download agent's state and the commands the agent
// answers. A session is used by one call at a time (the library refuses a second one).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "flashtool/sim_config.h"
#include "flashtool/sim_document.h"
#include <flashtool.h>

namespace flashtool {

class SimSession {
 public:
  // `nodeFd` is the phone's open device node (-1 when the phone has none); owned.
  SimSession(SimPhoneConfig phone, int nodeFd);
  ~SimSession();
  SimSession(const SimSession&) = delete;
  SimSession& operator=(const SimSession&) = delete;

  int32_t EnterMode(const std::string& mode, const std::string& flashModeXml, const std::string& runtime);
  int32_t Execute(const std::string& text, const FlashToolCallbacks* callbacks);

  const SimPhoneConfig& Phone() const { return phone_; }
  // Why the last call failed.
  const std::string& Error() const { return error_; }
  // The device node is gone or hung up (or an injected hang-up happened).
  bool HungUp();

 private:
  using Piece = std::function<bool(uint64_t offset, uint64_t size)>;

  int32_t Fail(int32_t code, const std::string& why);
  int32_t Dispatch(const SimDocument& doc, const FlashToolCallbacks* callbacks);
  int32_t InjectedFailure(const SimDocument& doc);
  int32_t Reply(const SimDocument& doc, const std::string& text);
  int32_t ReadPartition(const SimDocument& doc, const FlashToolCallbacks* callbacks);
  int32_t WritePartition(const SimDocument& doc, const FlashToolCallbacks* callbacks);
  int32_t WritePreloaderHeader(const SimPartition& p, uint64_t length);
  int32_t ErasePartition(const SimDocument& doc);
  int32_t ReadFlash(const SimDocument& doc, const FlashToolCallbacks* callbacks);
  int32_t WriteFlash(const SimDocument& doc, const FlashToolCallbacks* callbacks);
  int32_t Reboot(const SimDocument& doc);
  // Moves `total` bytes in pieces, watching for a hang-up, pacing them to the link's rate
  // and reporting.
  int32_t Pump(uint64_t total, const FlashToolCallbacks* callbacks, const Piece& piece);
  // When the link will have carried `bytes` more, put on it now.
  std::chrono::steady_clock::time_point CarryOnLink(uint64_t bytes);
  int32_t StoreAt(int32_t unit, uint64_t offset, const MemRef* mem, const std::string& path, uint64_t length,
                  const FlashToolCallbacks* callbacks);
  int32_t LoadTo(int32_t unit, uint64_t offset, uint64_t length, const MemRef* mem, const std::string& path,
                 const FlashToolCallbacks* callbacks);
  int UnitFd(int32_t unit);
  int32_t UnitOf(const std::string& name, int32_t* unit);
  bool Delay();
  std::string HwInfoReply() const;
  std::string PartitionTableReply() const;

  SimPhoneConfig phone_;
  int nodeFd_;
  std::map<int32_t, int> unitFds_;
  std::string error_;
  bool agentRunning_ = false;
  bool rebooted_ = false;
  bool hungUp_ = false;
  uint64_t bytesMoved_ = 0;
  uint32_t commandCount_ = 0;
  std::chrono::steady_clock::time_point linkFree_{};  // when the link has carried the bytes so far
};

}  // namespace flashtool
