// The Sahara client against a device that says anything: every byte it reads comes from
// the input, in reads of sizes the input chooses. Whatever the device asks, the client
// may only send bytes from inside the programmer image.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/timing.h"
#include "qualcomm/sahara_client.h"
#include "support/idle_serial_port.h"

namespace {

// Plays the input as the device's bytes, in reads of one chosen size, after the HELLO
// that answers the client's first reset.
class FuzzSerialPort : public IdleSerialPort {
 public:
  FuzzSerialPort(const uint8_t* data, size_t size, size_t chunk, const SaharaClient& client)
      : chunk_(chunk), client_(client) {
    uint8_t hello[48] = {};
    SaharaPutU32(hello, SAHARA_HELLO);
    SaharaPutU32(hello + 4, sizeof(hello));
    SaharaPutU32(hello + kHelloVersion, 2);
    SaharaPutU32(hello + kHelloVersionSupported, 1);
    stream_.assign(hello, hello + sizeof(hello));
    stream_.insert(stream_.end(), data, data + size);
  }

  int Read(uint8_t* buffer, size_t size, size_t* got) override {
    *got = std::min({size, chunk_, stream_.size() - at_});  // 0: the device fell silent
    std::memcpy(buffer, stream_.data() + at_, *got);
    at_ += *got;
    return 0;
  }
  int Write(const uint8_t* data, size_t size, size_t* written) override {
    const auto at = reinterpret_cast<uintptr_t>(data);
    const auto begin = reinterpret_cast<uintptr_t>(client_.programmer.data());
    const bool fromImage = at >= begin && at - begin < client_.programmer.size();
    if (fromImage && (size > client_.programmerSize ||
                      at - begin > client_.programmerSize - size)) {
      abort();  // bytes from outside the programmer image
    }
    *written = size;
    return 0;
  }

 private:
  std::vector<uint8_t> stream_;
  size_t at_ = 0;
  size_t chunk_;
  const SaharaClient& client_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    GlobalTiming().saharaWaitMs = 0;
    GlobalTiming().sleep = [](std::chrono::milliseconds) {};
    return true;
  }();
  (void)once;
  if (size < 2) return 0;
  static SaharaClient client;
  client.retryCount = 2;
  client.programmerSize = 64u << (data[0] % 8);
  if (client.programmer.empty()) client.programmer.resize(client.maxProgrammerSize);  // made once, as a run fills it
  std::memcpy(client.programmer.data(), "\x7f" "ELF", 4);
  const size_t chunk = 1 + data[1] % 64;
  ComPort port(std::make_unique<FuzzSerialPort>(data + 2, size - 2, chunk, client));
  client.port = &port;
  if (data[0] & 0x80) {
    SaharaChipInfo info;
    client.GetChipInfo(&info);
  } else {
    client.HelloAndSendImage();
  }
  client.port = nullptr;
  return 0;
}
