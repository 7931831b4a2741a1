// The programmer upload over a pseudo-terminal to the simulated phone: the whole upload
// must fit in the Sahara wait (3000 ms) for a programmer of up to 2 MiB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "qualcomm/sahara_client.h"
#include "sim/qcom_phone_sim.h"
#include "support/counting_sleep.h"

namespace {

void BM_SaharaUpload(benchmark::State& state) {
  CountingSleep sleeps;  // the reset's settle wait is not what is measured
  GlobalTiming().portReadTimeoutMs = 20;
  const size_t size = static_cast<size_t>(state.range(0));
  QcomPhoneSimConfig config;
  config.sahara.pieceSize = static_cast<uint32_t>(state.range(1));
  config.sahara.expectedProgrammer.resize(size);
  for (size_t i = 0; i < size; ++i) config.sahara.expectedProgrammer[i] = static_cast<uint8_t>(i);
  std::memcpy(config.sahara.expectedProgrammer.data(), "\x7f" "ELF", 4);
  SaharaClient client;
  std::copy(config.sahara.expectedProgrammer.begin(), config.sahara.expectedProgrammer.end(),
            client.programmer.begin());
  client.programmerSize = static_cast<uint32_t>(size);

  for (auto _ : state) {
    state.PauseTiming();
    auto phone = std::make_unique<QcomPhoneSim>(config);
    while (phone->SaharaReport().hellos == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    DeviceRecord device;
    device.devicePath = phone->SlavePath();
    ComPort port;
    port.device = &device;
    port.timeouts = ComPortTimeouts();
    port.Open();
    client.port = &port;
    state.ResumeTiming();
    if (client.HelloAndSendImage() != SAHARA_OK) state.SkipWithError("upload failed");
    state.PauseTiming();
    port.handle->Close();
    phone.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

BENCHMARK(BM_SaharaUpload)
    ->Args({2 << 20, 4096})
    ->Args({2 << 20, 1 << 20})
    ->Args({256 << 10, 4096})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
