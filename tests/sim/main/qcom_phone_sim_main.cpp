// The simulated Qualcomm phone as a program, for end-to-end tests and for trying the tool
// without a phone. Prints the pseudo-terminal path it serves on the first line of its
// output, then serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "sim/qcom_phone_sim.h"

namespace {

const char kUsage[] =
    "usage: qcom_phone_sim [options]\n"
    "  --programmer FILE      the programmer the phone expects (compared byte for byte)\n"
    "  --programmer-size N    bytes to ask for when no programmer file is given\n"
    "  --piece N              bytes per READ_DATA_64 request (default 4096)\n"
    "  --sahara-version N     version in HELLO (default 2)\n"
    "  --serial HEX           data of client command 1 (default 7856341200000000)\n"
    "  --done-status N        DONE_RESP status of a good upload (default 1)\n"
    "  --silent               never answer\n"
    "  --late-ms N            pause before every answer\n"
    "  --hang-up-at N         vanish after receiving N bytes\n";

bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes) {
  if (text.size() % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    std::string pair = text.substr(i, 2);
    long value = std::strtol(pair.c_str(), &end, 16);
    if (*end != '\0') return false;
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

bool ParseArgs(int argc, char** argv, QcomPhoneSimConfig* config) {
  SaharaDeviceConfig& sahara = config->sahara;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--silent") {
      sahara.silent = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    std::string value = argv[++i];
    if (arg == "--programmer") {
      std::ifstream in(value, std::ios::binary);
      if (!in) return false;
      sahara.expectedProgrammer.assign(std::istreambuf_iterator<char>(in), {});
    } else if (arg == "--programmer-size") {
      sahara.programmerSize = std::strtoull(value.c_str(), nullptr, 0);
    } else if (arg == "--piece") {
      sahara.pieceSize = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
    } else if (arg == "--sahara-version") {
      sahara.version = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
    } else if (arg == "--serial") {
      if (!ParseHex(value, &sahara.clientData[1])) return false;
    } else if (arg == "--done-status") {
      sahara.doneStatus = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
    } else if (arg == "--late-ms") {
      sahara.lateAnswer = SaharaPacketKind::kEvery;
      sahara.lateAnswerMs = std::atoi(value.c_str());
    } else if (arg == "--hang-up-at") {
      config->hangUpAtByte = std::strtoll(value.c_str(), nullptr, 0);
    } else {
      return false;
    }
  }
  return sahara.pieceSize != 0;
}

}  // namespace

int main(int argc, char** argv) {
  QcomPhoneSimConfig config;
  if (!ParseArgs(argc, argv, &config)) {
    std::cerr << kUsage;
    return 2;
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before the device thread starts

  QcomPhoneSim phone(std::move(config));
  if (!phone.Ok()) {
    std::cerr << "qcom_phone_sim: cannot open a pseudo-terminal: " << std::strerror(errno) << "\n";
    return 1;
  }
  std::cout << phone.SlavePath() << std::endl;
  int signal = 0;
  sigwait(&stopSignals, &signal);
  return 0;
}
