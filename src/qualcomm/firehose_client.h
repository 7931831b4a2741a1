#pragma once
// The host side of Firehose for one device slot: XML command documents over the slot's
// serial port, the device's answers read back in bursts and classified, and the data
// commands (program, read) that stream partition ranges in pieces of the negotiated
// payload size. Every operation returns a FirehoseResult and logs its own failures.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/row_status.h"
#include "package/decoded_piece_cache.h"
#include "package/package_image_reader.h"

class ComPort;
struct ProgramNodeStruct;
struct PatchNodeStruct;
namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}

enum FirehoseResult : int32_t {
  FH_SUCCESS = 0,
  FH_UNEXPECTED = 1,         // unexpected answer; also the package file did not open
  FH_BAD_ARGUMENT = 2,
  FH_PORT_READ = 3,
  FH_INCOMPLETE_TEXT = 4,    // not a whole set of documents
  FH_SPLIT_FAILED = 5,
  FH_READ_INPUT = 6,         // reading the device's answer failed
  FH_RAW_READ = 7,
  FH_NAK = 8,
  FH_LOG = 9,                // classification only
  FH_NO_ANSWER = 10,
  FH_XML_ERROR = 11,
  FH_UNKNOWN_COMMAND = 12,
  FH_NOT_ENABLED = 14,
  FH_PORT_WRITE = 15,
  FH_ALLOC = 16,
  FH_NODE_INCOMPLETE = 18,
  FH_CONFIGURE_REFUSED = 19,
  FH_NO_ACK_DOCUMENT = 20,
  FH_READ_NAK = 21,
  FH_OPEN_OUTPUT = 22,
  FH_WRITE_OUTPUT = 23,
  FH_DIGEST_MISMATCH = 27,
  FH_BUFFER_TOO_SMALL = 28,
  FH_MISSING_FILE = 30,
  FH_OPEN_INPUT = 32,
  FH_READ_SOURCE = 33,
  FH_NO_CHIP_SERIAL = 34,
  FH_ENCRYPT = 36,
  FH_BAD_BACKUP_BLOCK = 37,
};

// Indices of the command words.
enum FirehoseCommandIndex : int32_t {
  FH_CMD_PROGRAM = 0,
  FH_CMD_READ = 1,
  FH_CMD_NOP = 2,
  FH_CMD_PATCH = 3,
  FH_CMD_CONFIGURE = 4,
  FH_CMD_SETBOOTABLESTORAGEDRIVE = 5,
  FH_CMD_ERASE = 6,
  FH_CMD_POWER = 7,
  FH_CMD_GETSTORAGEINFO = 9,
  FH_CMD_RESPONSE = 17,
  FH_CMD_LOG = 18,
  FH_CMD_CHECKZVFEATURE = 19,
  FH_CMD_ZVPROJECTVERIFY = 20,
  FH_CMD_COUNT = 21,
};

struct FirehoseConfigureParams {
  static constexpr const char* kHostNames[7] = {
      "MemoryName", "Verbose", "MaxPayloadSizeToTargetInBytes", "AlwaysValidate",
      "MaxDigestTableSizeInBytes", "ZlpAwareHost", "SkipWrite"};
  static constexpr const char* kDeviceNames[6] = {
      "MemoryName", "MinVersionSupported", "Version", "MaxPayloadSizeToTargetInBytes",
      "MaxPayloadSizeToTargetInBytesSupported", "MaxXMLSizeInBytes"};
  static constexpr const char* kMemoryNames[2] = {"EMMC", "UFS"};
  static constexpr int32_t kDefaultPayloadSize = 0x100000;
  // A device may offer any size; larger pieces gain nothing and cost memory per slot.
  static constexpr int32_t kMaxPayloadSize = 16 * 1024 * 1024;
  int32_t payloadSize = kDefaultPayloadSize;
};

struct FirehoseStorageInfo {
  static constexpr const char* kKeys[8] = {
      "Device Total Physical Partitions", "Device Manufacturer ID", "Device Serial Number",
      "UFS Total Active LU", "UFS Boot Partition Enabled", "UFS Raw Device Capacity",
      "UFS LUN Enable Bitmask", "UFS Inquiry Command Output"};
  std::map<std::string, int32_t> keyIndex;
  int32_t totalPhysicalPartitions = 0;
  int32_t manufacturerId = 0;
  int32_t serialNumber = 0;
  int32_t totalActiveLu = 0;
  int32_t bootPartitionEnabled = 0;
  int64_t rawDeviceCapacity = 0;
  int32_t lunEnableBitmask = 0;
  std::string inquiry[3];

  FirehoseStorageInfo();
  void ClearValues();
};

struct FirehoseZvFeatures {
  static constexpr const char* kNames[3] = {"CheckZVFeature", "Sha256Verify", "ZVProjectVerify"};
  static constexpr const char* kSha256HashKey = "Sha256Hash";
  static constexpr const char* kTokenNames[3] = {"token1", "token2", "token3"};
  bool supported[3] = {false, false, false};
  std::string chipSerial;
};

// Where the data commands report progress: the sectors done since their node began.
class NodeProgress {
 public:
  virtual ~NodeProgress() = default;
  virtual void NodePosition(int64_t sectorsInNode) = 0;
};

// One device document, read far enough to classify it.
struct FirehoseDocument {
  std::string name;
  int32_t index = -1;
  std::string value;
  std::map<std::string, std::string> attributes;  // of the command element
};

class FirehoseClient {
 public:
  static constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
  static constexpr const char* kEndTag = "</data>";
  static constexpr const char* kRootName = "data";
  static constexpr const char* kValueName = "value";
  static constexpr const char* kInfo = "INFO";
  static constexpr const char* kFieldSeparator = ": ";
  static constexpr const char* kNumDiskSectors = "NUM_DISK_SECTORS";
  static constexpr const char* kBuildDateKey = "Binary build date";
  static constexpr const char* kChipSerialKey = "Chip serial num";
  static constexpr const char* kSupportedKey = "Supported Functions";
  static constexpr const char* kSupportedEndKey = "End of supported functions";
  static constexpr const char* kAck = "ACK";
  static constexpr const char* kNak = "NAK";
  static constexpr const char* kPowerModes[3] = {"reset", "reset_to_edl", "off"};
  static constexpr const char* kCommandWords[FH_CMD_COUNT] = {
      "program", "read", "nop", "patch", "configure", "setbootablestoragedrive", "erase",
      "power", "firmwarewrite", "getstorageinfo", "benchmark", "peek", "poke", "emmc", "ufs",
      "fixgpt", "getsha256digest", "response", "log", "checkzvfeature", "zvprojectverify"};

  FirehoseClient();
  ~FirehoseClient();
  FirehoseClient(const FirehoseClient&) = delete;
  FirehoseClient& operator=(const FirehoseClient&) = delete;

  // Opens the package at `path` for the run that follows; false (and no reader) when it
  // cannot be opened. ClosePackage lets it go when the run has ended.
  bool OpenPackage(const std::string& path);
  void ClosePackage() {
    nextProgramPieces_.reset();
    packageReader.reset();
  }

  // A Flash sends `order`, its programs with an image, in this order: while a packaged
  // program's answer is awaited, the pool starts on the next program's first pieces, held
  // here until that program opens its file. When the returned scope ends, the order and
  // what was decoded ahead are let go, so nothing is decoded for a run that has moved past
  // its programs or ended.
  class ProgramOrderScope {
   public:
    explicit ProgramOrderScope(FirehoseClient* client) : client_(client) {}
    ~ProgramOrderScope();
    ProgramOrderScope(const ProgramOrderScope&) = delete;
    ProgramOrderScope& operator=(const ProgramOrderScope&) = delete;

   private:
    FirehoseClient* client_;
  };
  [[nodiscard]] ProgramOrderScope BeginPrograms(std::vector<const ProgramNodeStruct*> order);

  ComPort* port = nullptr;
  // Of the current run: where read-backs and backups go, the project the phone is verified
  // against, and whether the images come from the package at packagePath.
  std::string readBackDir;
  std::string projectCode;
  bool packaged = false;
  std::string packagePath;
  // Set by Stop; ends the wait for an answer. Not owned; may be null.
  const std::atomic<bool>* stopFlag = nullptr;
  // The package of the current run; null between runs, so that an idle row holds none.
  std::unique_ptr<PackageImageReader> packageReader;
  int32_t retryCount = 5;
  std::map<std::string, int32_t> commandIndex;
  bool enabled[FH_CMD_COUNT] = {};
  FirehoseConfigureParams configureParams;
  FirehoseStorageInfo storageInfo;
  FirehoseZvFeatures zvFeatures;
  NodeProgress* progress = nullptr;

  // Forgets everything learnt from the previous phone on this slot.
  void ResetRunState();

  // Core: reading and classifying the device's answers.
  FirehoseResult ReadCommandInput(std::string* text, std::vector<std::string>* documents);
  FirehoseResult SplitResponseToVec(const std::string* text, std::vector<std::string>* documents);
  FirehoseResult ParseStringResponseACK(const std::string& document);
  FirehoseResult ReadResponseACK(int32_t wanted);
  FirehoseResult ReadRawDataInput(uint8_t* buffer, uint32_t size, uint32_t* done);

  // Control commands.
  FirehoseResult GetInitInput();
  FirehoseResult SendConfigureCommand();
  FirehoseResult SendGetStorageInfoCommand();
  FirehoseResult SendSetBootableStorageDriveCommand(int32_t lun);
  FirehoseResult SendEraseCommand(const ProgramNodeStruct* node);
  FirehoseResult SendPatchCommand(const PatchNodeStruct* node);
  FirehoseResult SendPowerCommand(uint32_t mode);

  // Feature check and project verification.
  FirehoseResult SendCheckZVFeatureCommand();
  FirehoseResult SendZVProjectVerifyCommand();
  static std::string TokenToHexString(const uint8_t* bytes);

  // Read commands.
  FirehoseResult SendReadCommand(const ProgramNodeStruct* node, const std::string& namePart);
  FirehoseResult SendReadCommand(const ProgramNodeStruct* node, uint8_t* buffer, uint64_t* size);
  FirehoseResult SendReadCommandAndEncrypt(const ProgramNodeStruct* node, const uint8_t* key,
                                    uint64_t keySize, const uint8_t* iv, uint64_t ivSize,
                                    const std::string& fileName);

  // Program commands.
  FirehoseResult SendProgramCommand(const ProgramNodeStruct* node);
  FirehoseResult SendProgramCommand(const ProgramNodeStruct* node, const uint8_t* buffer,
                             uint64_t* size);
  FirehoseResult SendProgramCommandAndDecrypt(const ProgramNodeStruct* node, const uint8_t* key,
                                       uint64_t keySize, const uint8_t* iv, uint64_t ivSize,
                                       const std::string& fileName);

  // Framing: the command text of a document (declaration + printed document).
  static std::string FrameCommand(const tinyxml2::XMLDocument& document);
  // Adds the root and the command element named `word` to an empty document.
  static tinyxml2::XMLElement* NewCommandElement(tinyxml2::XMLDocument* document,
                                                 const char* word);
  // Sets the attribute only when the value is non-empty.
  static void SetAttributeIfPresent(tinyxml2::XMLElement* element, const char* name,
                                    const std::string& value);

 private:
  void DecodeNextProgramEarly(const ProgramNodeStruct* node, uint32_t pieceSize);
  // One awaited answer, however many reads it takes: it ends at one deadline, within one
  // byte budget, or when Stop is requested. A device that keeps talking without ever
  // completing its answer cannot hold the worker or grow the buffer.
  struct AnswerBudget {
    int64_t deadline = INT64_MAX;
    int64_t bytesLeft = INT64_MAX;
  };
  static constexpr int64_t kAnswerByteBudget = 1 << 20;

  // What a command does with each document of an answer, in order. A handler returns
  // kNextDocument to go on, or the result that ends the visit. A parse error (11) or an
  // unknown element (12) ends it too. Known elements without a handler are passed over
  // with the unexpected-command warning; with infoLogsOnly, logs without the information
  // prefix are passed over with their warning before onLog sees them.
  static constexpr FirehoseResult kNextDocument = static_cast<FirehoseResult>(-1);
  using DocumentHandler = std::function<FirehoseResult(const FirehoseDocument& doc, const std::string& document)>;
  struct DocumentVisitor {
    DocumentHandler onResponse;
    DocumentHandler onLog;
    bool infoLogsOnly = false;
  };
  FirehoseResult VisitDocuments(const std::vector<std::string>& documents, const char* op,
                         const DocumentVisitor& visitor);

  friend class FirehoseReadSession;
  friend class FirehoseProgramSession;

  bool CheckEnabled(int32_t index, const char* op);
  // The start of every node command: enabled by the device (14) and given a node (2).
  FirehoseResult CheckNodeCommand(int32_t index, const ProgramNodeStruct* node, const char* op);
  // Warning lines for documents a command passes over.
  static void WarnUnexpected(const char* op, const FirehoseDocument& doc, const std::string& document);
  // True when a log value carries the information prefix; warns when it does not.
  static bool HasInfoPrefix(const char* op, const std::string& value, const std::string& document);
  // Writes the command and begins the wait for its answer (unless `continues`: a
  // command sent again within the answer it is part of).
  FirehoseResult WriteCommand(const tinyxml2::XMLDocument& document, const char* op, bool continues = false);
  // Starts the budget of the next awaited answer.
  void BeginAnswer();
  // Takes `bytes` from the budget; false once the answer's deadline, byte budget or a
  // Stop ends it.
  bool AnswerGoesOn(size_t bytes = 0);
  // ReadCommandInput for a command: a failure is logged with `op` and reported as
  // FH_READ_INPUT.
  FirehoseResult ReadAnswer(std::vector<std::string>* documents, const char* op, int32_t awaited = 1);
  // ReadCommandInput for an answer of `awaited` responses (0: the burst ends at silence).
  FirehoseResult ReadCommandInput(std::string* text, std::vector<std::string>* documents, int32_t awaited);
  // The single acknowledgement of a command just sent; a failure is logged with `op` and
  // the command's name.
  FirehoseResult AwaitAck(const char* op, const char* command);
  FirehoseResult WriteBytes(const uint8_t* data, uint32_t size, const char* op);
  // Appends one burst of device text to *text (reads until silence or the burst limit).
  FirehoseResult CollectBurst(std::string* text, const char* op, int32_t awaited);
  FirehoseResult ParseDocument(const std::string& document, const char* op, FirehoseDocument* out);
  FirehoseResult Renegotiate(const FirehoseDocument& nak, const std::string& document,
                      tinyxml2::XMLElement* element, bool* renegotiated);
  void StoreStorageInfo(const std::string& value, const std::string& document, const char* op);
  void ReportProgress(int32_t position);

  AnswerBudget answer_;
  // The programs of the current Flash in the order they are sent (empty outside one) and
  // the next one's first pieces, decoded ahead.
  std::vector<const ProgramNodeStruct*> programOrder_;
  std::unique_ptr<DecodedPieceCache::Reader> nextProgramPieces_;
  // Names of the read-back files written in this run, to keep them apart.
  std::set<std::string> readBackNames_;
  std::string UniqueReadBackName(const std::string& name);
};
