#pragma once
// The Firehose side of the simulated Qualcomm phone: what its device programmer does once
// it runs. It consumes the host's bytes (command documents and raw data) and answers
// through the simulator's link, on storage kept in one sparse file per LUN, so that a LUN of many
// GiB costs no disk. Fault switches make it misbehave in the ways a real phone can.
// Like a programmer it refuses (NAK, after an ERROR log that names the cause) data
// commands before configure and, where the project check is required, before it passed;
// a configure for memory it does not have or a payload size outside its limits; numbers
// with signs, blanks or trailing text, and missing ones; a sector size other than the
// LUN's; patch values that are not numbers or do not fit their width; a Sha256Verify
// other than 0 or 1; a LUN it lacks; a range, patch or CRC that leaves the disk, however
// its numbers would wrap once turned into bytes; an unknown power mode; a document whose
// root is not data or that holds two commands; and a document cut off by the next one.
// It talks as a programmer does: it boots for a while before its start-up output, logs
// before it answers a data command, marks the answer that opens a raw transfer with
// rawmode="true" and the one that closes it with rawmode="false", serves every function
// it lists (getsha256digest logs the range's SHA-256), and acknowledges a power command
// before it resets or leaves.
#include <openssl/evp.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/sim_link.h"
#include "sim/sim_storage_writer.h"

namespace tinyxml2 {
class XMLElement;
}

struct SimLun {
  std::string path;  // backing file, created sparse at the LUN's size
  uint32_t sectorSize = 4096;
  uint64_t sectorCount = 0;
};

struct FirehoseSimFaults {
  bool silent = false;            // never send anything
  int delayMs = 0;                // pause before every answer
  int lateAnswerTo = 0;           // the first answer to the n-th command (counted from 1) ...
  int lateAnswerMs = 0;           // ... comes this much later
  int nakOnCommand = 0;           // answer NAK to the n-th command (counted from 1)
  bool wrongDigest = false;       // the Sha256Hash log after a program carries a wrong digest
  int splitAnswerOf = 0;          // send the first answer to the n-th command in two parts
  bool splitClosing = false;      // ... its closing answer's last document instead (program, read)
  int splitPauseMs = 0;           // pause between the two parts
  bool textBetweenDocuments = false;
  int digestDelayMs = 0;          // a program's digest line and ACK come this much after its first closing log
  int64_t hangUpAtByte = -1;      // hang up after this many bytes came from the host
                                  // (FirehoseSimPty; behind Sahara the phone's own switch)
  int64_t hangUpAtSentByte = -1;  // hang up after sending this many bytes (FirehoseSimPty)
};

struct FirehoseSimConfig {
  std::vector<SimLun> luns;
  std::string chipSerialDecimal = "3735928559";
  std::string buildDate = "Jan 10 2024 @ 12:00:00";
  // The words listed among the supported functions of the start-up output.
  std::vector<std::string> supportedFunctions = {
      "program", "read",      "nop",   "patch",          "configure",      "setbootablestoragedrive",
      "erase",   "power",     "getstorageinfo", "getsha256digest", "checkzvfeature",
      "zvprojectverify"};
  std::vector<std::string> zvFeatures = {"CheckZVFeature", "Sha256Verify", "ZVProjectVerify"};
  std::string projectCode;  // the project the phone accepts in the project check
  std::string memoryName = "UFS";
  int32_t maxPayloadSupported = 0x100000;  // configure asks for more: NAK with this size
  int32_t minPayloadSupported = 4096;      // ... or for less
  bool requireProjectCheck = true;         // data commands wait for a passed project check
  bool offerPayloadInNak = true;           // the NAK carries MaxPayloadSizeToTargetInBytesSupported
  // The storage information lines; when empty, every key is described from the LUNs.
  std::vector<std::string> storageInfoLines;
  bool sendStartupLog = true;
  int bootDelayMs = 5;  // the programmer starts up before it says anything
  // Told why each refused document was refused (the standalone program logs it).
  std::function<void(const std::string&)> onRefused;
  FirehoseSimFaults faults;
};

// What the host asked for, for tests to check.
struct FirehoseSimRecord {
  std::vector<std::string> commands;  // every command document as received
  std::vector<std::string> elements;  // the command element names in order
  int32_t payloadSize = 0;            // accepted by configure
  int32_t bootableLun = -1;
  std::string powerMode;
  int programCount = 0;
  int readCount = 0;
  int eraseCount = 0;
  int patchCount = 0;
  bool projectVerified = false;
  std::vector<std::string> refused;  // documents refused before they became commands
  // The phone's own time between a program's last byte and its answer, all programs
  // together: its storage taking the last blocks.
  int64_t programFinishNs = 0;
};

class FirehoseSimDevice {
 public:
  explicit FirehoseSimDevice(FirehoseSimConfig config);
  ~FirehoseSimDevice();
  FirehoseSimDevice(const FirehoseSimDevice&) = delete;
  FirehoseSimDevice& operator=(const FirehoseSimDevice&) = delete;

  // Serves the host on `link` (start-up output first) until the link is stopped or hung
  // up, or the host asks for a power reset: the handler to run after the Sahara side of
  // the simulated phone. True when the phone went back to emergency download (Sahara).
  bool Serve(SimLink& link);

  // The programmer's start-up output.
  void Start(SimLink& link);
  // Bytes from the host.
  void Consume(const uint8_t* data, size_t size, SimLink& link);

  // Thread-safe copy of what the host asked for so far.
  FirehoseSimRecord Record() const;
  const FirehoseSimConfig& Config() const { return config_; }

  // The sector count a "NUM_DISK_SECTORS-n." style text means on a LUN of `sectors`
  // sectors; plain numbers (with or without the trailing dot) as they are; -1 for any
  // other text (signs, blanks, trailing junk, nothing at all).
  static int64_t EvaluateSectors(const std::string& text, uint64_t sectors);
  static uint32_t Crc32(const uint8_t* data, size_t size);

 private:
  struct DataState {
    uint64_t left = 0;
    uint64_t endSector = 0;  // the sector after the range
    bool reportDigest = false;
    EVP_MD_CTX* digest = nullptr;
  };

  void HandleCommand(const std::string& document, SimLink& link);
  // Gates data commands on configure and the project check; false (and a NAK) when shut.
  bool DataCommandsOpen(SimLink& link);
  void Configure(const tinyxml2::XMLElement* element, bool nak, SimLink& link);
  std::vector<std::string> StorageInfoLines() const;
  void SendDocuments(const std::vector<std::string>& documents, SimLink& link);
  void SendAnswer(const std::vector<std::string>& logs, bool ack, SimLink& link,
                  const std::vector<std::pair<std::string, std::string>>& extra = {});
  // Tells the refusal to onRefused, and answers the ERROR log and a NAK.
  void Refuse(const std::string& error, SimLink& link);
  void ServeDigest(const tinyxml2::XMLElement* element, SimLink& link);
  void StartTransfer(const tinyxml2::XMLElement* element, bool read, bool nak, SimLink& link);
  void ServePower(const tinyxml2::XMLElement* element, SimLink& link);
  void VerifyProject(const tinyxml2::XMLElement* element, bool nak, SimLink& link);
  std::string ChipSerialHex() const;
  // The LUN of a command whose sector size is the LUN's, or -1 after a refusal that says why.
  int CheckedLun(const tinyxml2::XMLElement* element, SimLink& link);
  struct DiskRange {
    int lun = -1;
    uint64_t first = 0;  // sectors
    uint64_t count = 0;
    uint64_t offset = 0;  // bytes
    uint64_t size = 0;
  };
  // The range a command names, or false after a refusal (`beyond` when it leaves the disk).
  bool CheckedRange(const tinyxml2::XMLElement* element, const char* beyond, SimLink& link, DiskRange* range);
  bool NextCommandNaks();
  void FinishProgram(SimLink& link);
  void EraseRange(const tinyxml2::XMLElement* element, SimLink& link);
  void ApplyPatch(const tinyxml2::XMLElement* element, SimLink& link);
  // The LUN a command names, or -1 when the phone has no such LUN or it is no number.
  int LunOf(const tinyxml2::XMLElement* element) const;

  static bool PatchValue(const std::string& text, int fd, const SimLun& lun, uint64_t* value);
  void StreamRead(int lun, uint64_t offset, uint64_t size, SimLink& link);
  int OpenLun(size_t index);

  FirehoseSimConfig config_;
  std::vector<int> lunFds_;
  std::string pending_;
  DataState data_;
  SimStorageWriter storage_;
  bool receivingData_ = false;
  int commandCount_ = 0;
  bool splitDone_ = false;
  bool lateDone_ = false;
  bool closing_ = false;       // sending a program's or read's closing answer
  bool configured_ = false;
  bool projectPassed_ = false;
  enum class PowerState { kOn, kReset, kToEdl } power_ = PowerState::kOn;
  mutable std::mutex recordLock_;
  FirehoseSimRecord record_;
};
