// The simulated Qualcomm phone as a program, for end-to-end tests and for trying the tool
// without a phone. Prints the pseudo-terminal path it serves on the first line of its
// output, then serves until SIGINT or SIGTERM. Every packet and document it refuses is
// told on standard error with the reason.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "sim/firehose_sim_device.h"
#include "sim/qcom_phone_sim.h"

namespace {

// Printed on standard error whenever parsing fails; most numbers are read with base 0, so 0x1000
// works like 4096, but the two millisecond options are decimal only.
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
    "  --hang-up-at N         vanish after receiving N bytes\n"
    "  --link-rate N          carry no more than N bytes a second from the tool (a USB link's rate);\n"
    "                         at the end, say on standard error how long the tool left it dry\n"
    "Firehose, served after a good upload once a LUN is given:\n"
    "  --lun FILE:SECTORS     a LUN backed by FILE (created sparse), repeatable: LUN 0, 1, ...\n"
    "  --sector-size N        bytes per sector of the LUNs (default 4096)\n"
    "  --project CODE         the project the phone accepts in the project check\n"
    "  --no-project-check     data commands need no passed project check\n"
    "  --memory emmc|ufs      the memory the programmer drives (default ufs)\n"
    "  --boot-delay-ms N      the programmer's start-up time before its output (default 5)\n"
    "  --chip-serial N        the chip serial in the start-up output (decimal)\n";

bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes) {
  // Two hex digits per byte, so odd lengths fail: "7856" gives 0x78, 0x56.
  if (text.size() % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    std::string pair = text.substr(i, 2);
    long value = std::strtol(pair.c_str(), &end, 16);
    // A pair that is not hex leaves end short of the terminator and fails the whole text.
    if (*end != '\0') return false;
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

bool ParseLun(const std::string& value, FirehoseSimConfig* firehose) {
  // The last colon splits, so a path may hold colons: "a:b.img:0x100" gives path "a:b.img" and 256
  // sectors; a leading colon leaves no path and fails.
  const size_t colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  SimLun lun;
  lun.path = value.substr(0, colon);
  lun.sectorCount = std::strtoull(value.c_str() + colon + 1, nullptr, 0);
  // Pushed before the check, but a zero or unparsable count, which strtoull reads as 0, fails the
  // whole parse.
  firehose->luns.push_back(lun);
  return lun.sectorCount > 0;
}

bool ParseArgs(int argc, char** argv, QcomPhoneSimConfig* config, FirehoseSimConfig* firehose) {
  // Applied to every LUN after the loop, so --sector-size may come before or after the --lun
  // options.
  uint32_t sectorSize = 4096;
  SaharaDeviceConfig& sahara = config->sahara;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // The only options without a value; every other one consumes the next argument, and a missing
    // value fails.
    if (arg == "--silent" || arg == "--no-project-check") {
      if (arg == "--silent") sahara.silent = true;
      if (arg == "--no-project-check") firehose->requireProjectCheck = false;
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
    } else if (arg == "--link-rate") {
      config->linkBytesPerSecond = std::strtoull(value.c_str(), nullptr, 0);
    } else if (arg == "--hang-up-at") {
      config->hangUpAtByte = std::strtoll(value.c_str(), nullptr, 0);
    } else if (arg == "--lun") {
      if (!ParseLun(value, firehose)) return false;
    } else if (arg == "--sector-size") {
      sectorSize = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
    } else if (arg == "--project") {
      firehose->projectCode = value;
    } else if (arg == "--chip-serial") {
      firehose->chipSerialDecimal = value;
    } else if (arg == "--memory") {
      if (value != "emmc" && value != "ufs") return false;
      // Stored in the upper-case form the default "UFS" uses.
      firehose->memoryName = value == "emmc" ? "EMMC" : "UFS";
    } else if (arg == "--boot-delay-ms") {
      firehose->bootDelayMs = std::atoi(value.c_str());
    } else {
      return false;
    }
  }
  for (SimLun& lun : firehose->luns) lun.sectorSize = sectorSize;
  // A zero piece or sector size fails, including a non-numeric value, which strtoul reads as 0.
  return sahara.pieceSize != 0 && sectorSize != 0;
}

}  // namespace

int main(int argc, char** argv) {
  QcomPhoneSimConfig config;
  FirehoseSimConfig firehoseConfig;
  if (!ParseArgs(argc, argv, &config, &firehoseConfig)) {
    std::cerr << kUsage;
    // Exit status 2 for bad usage, 1 when no pseudo-terminal opens, 0 after a stop signal.
    return 2;
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Threads inherit the mask, so SIGINT and SIGTERM stay pending for sigwait below instead of
  // ending the process or reaching another thread.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before the device thread starts
  config.sahara.onRefused = [](const std::string& reason) {
    std::fprintf(stderr, "qcom_phone_sim: refused a Sahara packet: %s\n", reason.c_str());
  };
  firehoseConfig.onRefused = [](const std::string& reason) {
    std::fprintf(stderr, "qcom_phone_sim: refused a Firehose document: %s\n", reason.c_str());
  };

  std::unique_ptr<FirehoseSimDevice> firehose;
  // Without LUNs the phone has no Firehose side and afterSahara stays unset.
  if (!firehoseConfig.luns.empty()) {
    firehose = std::make_unique<FirehoseSimDevice>(std::move(firehoseConfig));
    // The lambda holds a raw pointer; phone is declared later, so it is destroyed first and the
    // device outlives it.
    config.afterSahara = [device = firehose.get()](SimLink& link) { return device->Serve(link); };
  }
  // Read before config is moved into phone.
  const bool limited = config.linkBytesPerSecond > 0;
  QcomPhoneSim phone(std::move(config));
  if (!phone.Ok()) {
    std::cerr << "qcom_phone_sim: cannot open a pseudo-terminal: " << std::strerror(errno) << "\n";
    return 1;
  }
  // endl flushes, so a process reading standard output gets the path before the wait.
  std::cout << phone.SlavePath() << std::endl;
  int signal = 0;
  // Blocks until SIGINT or SIGTERM arrives.
  sigwait(&stopSignals, &signal);
  // Reported only when a link rate was given.
  if (limited) std::fprintf(stderr, "qcom_phone_sim: link starved ms: %lld\n", static_cast<long long>(phone.LinkStarvedMs()));
  return 0;
}
