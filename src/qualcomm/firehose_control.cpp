// Control commands: the programmer's start-up output, link configuration, storage
// information, the maker's two programmer extensions (the feature check and the project
// verification) and the storage operations besides programming.
#include <fmt/format.h>
#include <tinyxml2.h>

#include <cstdlib>

#include "config/random_draw.h"
#include "core/base/logger.h"
#include "core/base/split_field.h"
#include "core/base/timing.h"
#include "core/records/partition_records.h"
#include "package/sha256_hex.h"
#include "qualcomm/firehose_client.h"

namespace {
// Each verification token is this many random bytes, so TokenToHexString turns it into 64 hex
// characters.
constexpr size_t kTokenBytes = 32;
// Every drawn byte stays below 0x80, so the first hex digit TokenToHexString writes for it is
// always 0 to 7.
constexpr unsigned kTokenByteLimit = 127;  // token bytes are 0 to 126

bool Contains(const std::string& text, const char* key) {
  return text.find(key) != std::string::npos;
}

// "Chip serial num: <decimal> ..." -> the number as unsigned lowercase hexadecimal.
std::string ChipSerialHex(const std::string& decimal) {
  // strtoll stops at the first non-digit, so trailing text is ignored; for example "305" gives
  // 305, which formats as "131".
  const long long value = std::strtoll(decimal.c_str(), nullptr, 10);
  return fmt::format("{:x}", static_cast<unsigned long long>(value));
}
}  // namespace

FirehoseResult FirehoseClient::GetInitInput() {
  static const char* kOp = "GetInitInput";
  // Every run starts here: nothing learnt from the phone before may carry over.
  ResetRunState();
  std::string text;
  std::vector<std::string> documents;
  BeginAnswer();
  FirehoseResult result = ReadCommandInput(&text, &documents);
  // After the first read, up to retryCount more reads follow, each after firehoseRetryWaitMs and a
  // fresh BeginAnswer; retryCount 3 gives at most four reads, logged as retries 3, 2, 1.
  for (int32_t left = retryCount; result != FH_SUCCESS && left > 0; --left) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Get Init Input, Retry: %d\n", kOp, left);
    SleepMs(GlobalTiming().firehoseRetryWaitMs);
    BeginAnswer();
    result = ReadCommandInput(&text, &documents);
  }
  if (result != FH_SUCCESS) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Firhose Read Input Failed: %d\n", kOp, result);
    return FH_READ_INPUT;
  }
  std::string buildDate;
  std::string serialText;
  // This is true between the supported-list start and end markers; while it is set, each log's
  // second field is looked up in commandIndex and marks that command in enabled.
  bool inList = false;
  DocumentVisitor visitor;
  visitor.infoLogsOnly = true;
  visitor.onLog = [&](const FirehoseDocument& doc, const std::string&) {
    const std::string& value = doc.value;
    // The list check runs before the marker checks, so the start marker's own log is not looked
    // up, while the end marker's log is looked up once before inList is cleared.
    if (inList) {
      const auto word = commandIndex.find(SplitField(value, kFieldSeparator, 1));
      if (word != commandIndex.end()) enabled[word->second] = true;
    }
    if (Contains(value, kBuildDateKey)) {
      // This keeps the key plus the third field; the last newline is turned into a space so the
      // printed line does not break.
      buildDate = std::string(kBuildDateKey) + kFieldSeparator + SplitField(value, kFieldSeparator, 2);
      const size_t lineFeed = buildDate.rfind('\n');
      if (lineFeed != std::string::npos) buildDate[lineFeed] = ' ';
    } else if (Contains(value, kChipSerialKey)) {
      const std::string serial = SplitField(value, kFieldSeparator, 2);
      if (!serial.empty()) serialText = std::string(kChipSerialKey) + kFieldSeparator + serial;
      // The chip serial is the text before the first space of the third field; only that part is
      // converted to hex and kept for SendZVProjectVerifyCommand.
      const std::string digits = SplitField(serial, " ", 0);
      if (!digits.empty()) zvFeatures.chipSerial = ChipSerialHex(digits);
    } else if (Contains(value, kSupportedKey)) {
      inList = true;
    } else if (Contains(value, kSupportedEndKey)) {
      inList = false;
    }
    // Every log returns kNextDocument, so all documents in the answer are visited.
    return kNextDocument;
  };
  // Any result other than kNextDocument from VisitDocuments ends the call with that result.
  if (const FirehoseResult visited = VisitDocuments(documents, kOp, visitor); visited != kNextDocument) return visited;
  GlobalLogger.Log(LOG_LEVEL_INFO, "Print Info:\n");
  GlobalLogger.Log(LOG_LEVEL_INFO, "\t%s\n", buildDate.c_str());
  GlobalLogger.Log(LOG_LEVEL_INFO, "\t%s\n", serialText.c_str());
  return FH_SUCCESS;
}

FirehoseResult FirehoseClient::SendConfigureCommand() {
  static const char* kOp = "SendConfigureCommand";
  if (!CheckEnabled(FH_CMD_CONFIGURE, kOp)) return FH_NOT_ENABLED;
  const auto& names = FirehoseConfigureParams::kHostNames;
  // The size is reset to the default on each call, so a size lowered by an earlier renegotiation
  // does not carry over.
  configureParams.payloadSize = FirehoseConfigureParams::kDefaultPayloadSize;
  tinyxml2::XMLDocument xml;
  tinyxml2::XMLElement* element = NewCommandElement(&xml, kCommandWords[FH_CMD_CONFIGURE]);
  element->SetAttribute(names[0], FirehoseConfigureParams::kMemoryNames[1]);
  element->SetAttribute(names[1], 0);
  element->SetAttribute(names[2], configureParams.payloadSize);
  element->SetAttribute(names[5], 1);

  // The renegotiations belong to the answer to the first configure: a device that keeps
  // asking for another one runs out of it.
  bool renegotiated = false;
  // The first pass writes with false as WriteCommand's third argument, and each resend passes
  // true; the loop repeats only while a NAK was accepted by Renegotiate.
  for (bool first = true;; first = false) {
    if (const FirehoseResult result = WriteCommand(xml, kOp, !first)) return result;
    std::vector<std::string> documents;
    if (const FirehoseResult result = ReadAnswer(&documents, kOp)) return result;
    bool resend = false;
    DocumentVisitor visitor;
    visitor.onLog = [](const FirehoseDocument&, const std::string&) { return kNextDocument; };
    visitor.onResponse = [&](const FirehoseDocument& doc, const std::string& document) -> FirehoseResult {
      if (doc.value == kAck) {
        // An ACK clears the flag, so a later NAK, in this burst or a following one, may
        // renegotiate again.
        renegotiated = false;
        return kNextDocument;
      }
      if (doc.value != kNak) {
        GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Warning, Unknown Response Value: %s, XmlRaw: %s\n",
                         kOp, doc.value.c_str(), document.c_str());
        return kNextDocument;
      }
      // A refusal ends the whole command with Renegotiate's code.
      if (const FirehoseResult refused = Renegotiate(doc, document, element, &renegotiated)) return refused;
      resend = true;
      return FH_SUCCESS;  // the rest of this burst is dropped
    };
    const FirehoseResult visited = VisitDocuments(documents, kOp, visitor);
    // Without a resend, running through every document counts as success; any other visitor or
    // VisitDocuments result is passed back.
    if (!resend) return visited == kNextDocument ? FH_SUCCESS : visited;
  }
}

// A NAK to configure: once, the device's memory name and payload size go into the
// command to send again; a second NAK, or one without a usable size, is a refusal.
FirehoseResult FirehoseClient::Renegotiate(const FirehoseDocument& nak, const std::string& document,
                                    tinyxml2::XMLElement* element, bool* renegotiated) {
  static const char* kOp = "SendConfigureCommand";
  const auto& names = FirehoseConfigureParams::kHostNames;
  // If the offered size is missing, strtoll is never called and size stays 0, which is refused
  // below.
  const auto offered = nak.attributes.find(FirehoseConfigureParams::kDeviceNames[4]);
  const long long size =
      offered == nak.attributes.end() ? 0 : std::strtoll(offered->second.c_str(), nullptr, 10);
  if (*renegotiated || size <= 0) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Firehose Configure fail, XmlRaw: %s\n", kOp, document.c_str());
    return FH_CONFIGURE_REFUSED;
  }
  *renegotiated = true;
  const auto memory = nak.attributes.find(FirehoseConfigureParams::kDeviceNames[0]);
  // The name is copied into a std::string before DeleteAttribute, because Attribute returns a
  // pointer into the attribute that is about to be deleted.
  const std::string memoryName = memory != nak.attributes.end() ? memory->second : element->Attribute(names[0]);
  element->DeleteAttribute(names[0]);
  element->SetAttribute(names[0], memoryName.c_str());
  // A size above kMaxPayloadSize is clamped to it; a smaller positive size is taken as offered.
  configureParams.payloadSize =
      static_cast<int32_t>(std::min<long long>(size, FirehoseConfigureParams::kMaxPayloadSize));
  element->DeleteAttribute(names[2]);
  element->SetAttribute(names[2], configureParams.payloadSize);
  return FH_SUCCESS;
}

FirehoseResult FirehoseClient::SendGetStorageInfoCommand() {
  static const char* kOp = "SendGetStorageInfoCommand";
  if (!CheckEnabled(FH_CMD_GETSTORAGEINFO, kOp)) return FH_NOT_ENABLED;
  tinyxml2::XMLDocument xml;
  NewCommandElement(&xml, "getstorageinfo ");
  if (const FirehoseResult result = WriteCommand(xml, kOp)) return result;
  // Bursts until one holds a response; the answer's budget ends a device that never sends one.
  for (;;) {
    // A response that is neither ACK nor NAK leaves this value, so the call returns FH_UNEXPECTED.
    FirehoseResult result = FH_UNEXPECTED;
    bool responseSeen = false;
    std::vector<std::string> documents;
    if (const FirehoseResult read = ReadAnswer(&documents, kOp)) return read;
    DocumentVisitor visitor;
    visitor.onResponse = [&](const FirehoseDocument& doc, const std::string&) {
      responseSeen = true;
      if (doc.value == kAck) {
        result = FH_SUCCESS;
      } else if (doc.value == kNak) {
        GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Get response NAK\n", kOp);
        result = FH_NAK;
      }
      return kNextDocument;
    };
    // Logs are stored as they arrive, including those in bursts before the response.
    visitor.onLog = [&](const FirehoseDocument& doc, const std::string& document) {
      StoreStorageInfo(doc.value, document, kOp);
      return kNextDocument;
    };
    if (const FirehoseResult visited = VisitDocuments(documents, kOp, visitor); visited != kNextDocument) return visited;
    // Only ACK and NAK overwrite result, so within a burst the last of them decides the outcome.
    if (responseSeen) return result;
  }
}

void FirehoseClient::StoreStorageInfo(const std::string& value, const std::string& document,
                                      const char* op) {
  // The second field is the key: a log without one is reported, while a key missing from keyIndex
  // is skipped silently.
  const std::string key = SplitField(value, kFieldSeparator, 1);
  if (key.empty()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Get Unknown log Command, XmlRaw: %s\n", op,
                     document.c_str());
    return;
  }
  const auto found = storageInfo.keyIndex.find(key);
  if (found == storageInfo.keyIndex.end()) return;
  const std::string text = SplitField(value, kFieldSeparator, 2);
  // The third field is read in base 16, which also accepts a 0x prefix; for example "0x1F" gives
  // 31.
  const auto hex32 = [&text] { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 16)); };
  switch (found->second) {
    case 0: storageInfo.totalPhysicalPartitions = hex32(); break;
    case 1: storageInfo.manufacturerId = hex32(); break;
    case 2: storageInfo.serialNumber = hex32(); break;
    case 3: storageInfo.totalActiveLu = hex32(); break;
    case 4: storageInfo.bootPartitionEnabled = hex32(); break;
    case 5:
      // Only the second space-separated word of the value is parsed, as a 64-bit hex number.
      storageInfo.rawDeviceCapacity = std::strtoll(SplitField(text, " ", 1).c_str(), nullptr, 16);
      break;
    case 6: storageInfo.lunEnableBitmask = hex32(); break;
    default:
      // Any index beyond 6 fills inquiry with the first three space-separated words of the value.
      for (uint32_t i = 0; i < 3; ++i) storageInfo.inquiry[i] = SplitField(text, " ", i);
      break;
  }
}

// Exactly kTokenBytes bytes are read from bytes, high nibble first; for example 0x7E becomes "7e".
std::string FirehoseClient::TokenToHexString(const uint8_t* bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(kTokenBytes * 2);
  for (size_t i = 0; i < kTokenBytes; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

FirehoseResult FirehoseClient::SendCheckZVFeatureCommand() {
  static const char* kOp = "SendCheckZVFeatureCommand";
  if (!CheckEnabled(FH_CMD_CHECKZVFEATURE, kOp)) return FH_NOT_ENABLED;
  tinyxml2::XMLDocument xml;
  NewCommandElement(&xml, "checkzvfeature ");
  if (const FirehoseResult result = WriteCommand(xml, kOp)) return result;
  std::vector<std::string> documents;
  if (const FirehoseResult result = ReadAnswer(&documents, kOp)) return result;
  DocumentVisitor visitor;
  visitor.infoLogsOnly = true;
  visitor.onResponse = [](const FirehoseDocument&, const std::string&) { return kNextDocument; };
  // Each log's second field is compared with the three feature names; a match sets that feature's
  // flag, and this method never clears one. supported[1] later adds the verify attribute to
  // program commands.
  visitor.onLog = [this](const FirehoseDocument& doc, const std::string&) {
    const std::string feature = SplitField(doc.value, kFieldSeparator, 1);
    for (size_t i = 0; i < 3; ++i) {
      if (feature == FirehoseZvFeatures::kNames[i]) zvFeatures.supported[i] = true;
    }
    return kNextDocument;
  };
  const FirehoseResult visited = VisitDocuments(documents, kOp, visitor);
  return visited == kNextDocument ? FH_SUCCESS : visited;
}

FirehoseResult FirehoseClient::SendZVProjectVerifyCommand() {
  static const char* kOp = "SendZVProjectVerifyCommand";
  if (!CheckEnabled(FH_CMD_ZVPROJECTVERIFY, kOp)) return FH_NOT_ENABLED;
  // chipSerial is set only by GetInitInput's serial log, which must therefore run first in the
  // same run.
  if (zvFeatures.chipSerial.empty()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] ProjectVerify information not enough\n", kOp);
    return FH_NO_CHIP_SERIAL;
  }
  // Fresh tokens from the system's generator: a clock-seeded one repeats within a second.
  uint8_t tokens[2][kTokenBytes] = {};
  // Both tokens must be drawn; if either draw fails, nothing is sent.
  if (!RandomBytesBelow(tokens[0], kTokenBytes, kTokenByteLimit) ||
      !RandomBytesBelow(tokens[1], kTokenBytes, kTokenByteLimit)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to draw the verification tokens\n", kOp);
    return FH_BAD_ARGUMENT;
  }
  const std::string first = TokenToHexString(tokens[0]);
  const std::string second = TokenToHexString(tokens[1]);
  // The digest covers the first token, projectCode, the chip serial and the second token, in that
  // order, with no separators.
  const std::string message = first + projectCode + zvFeatures.chipSerial + second;

  const uint64_t messageSize = message.size();
  const std::string digestText =
      CalcSha256Hex(reinterpret_cast<const uint8_t*>(message.data()), &messageSize);
  tinyxml2::XMLDocument xml;
  tinyxml2::XMLElement* element = NewCommandElement(&xml, "zvprojectverify ");
  // projectCode and the serial are never sent themselves: only the two tokens and the digest go
  // into the command.
  element->SetAttribute(FirehoseZvFeatures::kTokenNames[0], first.c_str());
  element->SetAttribute(FirehoseZvFeatures::kTokenNames[1], digestText.c_str());
  element->SetAttribute(FirehoseZvFeatures::kTokenNames[2], second.c_str());
  if (const FirehoseResult result = WriteCommand(xml, kOp)) return result;
  return AwaitAck(kOp, "ZVProjectVerify");
}

FirehoseResult FirehoseClient::SendSetBootableStorageDriveCommand(int32_t lun) {
  static const char* kOp = "SendSetBootableStorageDriveCommand";
  if (!CheckEnabled(FH_CMD_SETBOOTABLESTORAGEDRIVE, kOp)) return FH_NOT_ENABLED;
  tinyxml2::XMLDocument xml;
  NewCommandElement(&xml, kCommandWords[FH_CMD_SETBOOTABLESTORAGEDRIVE])
      ->SetAttribute(kValueName, lun);
  if (const FirehoseResult result = WriteCommand(xml, kOp)) return result;
  return AwaitAck(kOp, "SetBootableStorageDrive");
}

FirehoseResult FirehoseClient::SendEraseCommand(const ProgramNodeStruct* node) {
  static const char* kOp = "SendEraseCommand";
  if (const FirehoseResult result = CheckNodeCommand(FH_CMD_ERASE, node, kOp)) return result;
  tinyxml2::XMLDocument xml;
  tinyxml2::XMLElement* element = NewCommandElement(&xml, kCommandWords[FH_CMD_ERASE]);
  // An attribute is only set when the node's text is present.
  SetAttributeIfPresent(element, "SECTOR_SIZE_IN_BYTES", node->SECTOR_SIZE_IN_BYTES);
  SetAttributeIfPresent(element, "num_partition_sectors", node->num_partition_sectors);
  SetAttributeIfPresent(element, "physical_partition_number", node->physical_partition_number);
  SetAttributeIfPresent(element, "start_sector", node->start_sector);
  if (const FirehoseResult result = WriteCommand(xml, kOp)) return result;
  // When the sector count contains kNumDiskSectors, the call waits firehoseEraseWaitMs and starts
  // a fresh answer before awaiting the ACK.
  if (Contains(node->num_partition_sectors, kNumDiskSectors)) {
    SleepMs(GlobalTiming().firehoseEraseWaitMs);
    BeginAnswer();
  }
  return AwaitAck(kOp, "Erase");
}

FirehoseResult FirehoseClient::SendPatchCommand(const PatchNodeStruct* node) {
  static const char* kOp = "SendPatchCommand";
  if (!CheckEnabled(FH_CMD_PATCH, kOp)) return FH_NOT_ENABLED;
  if (!node) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Input CurrentPatchNode is NULL\n", kOp);
    return FH_BAD_ARGUMENT;
  }
  tinyxml2::XMLDocument xml;
  tinyxml2::XMLElement* element = NewCommandElement(&xml, kCommandWords[FH_CMD_PATCH]);
  // This order must match PatchAttributeNames entry by entry, and kPatchAttributeCount must not
  // exceed these eight entries.
  const std::string* values[] = {&node->SECTOR_SIZE_IN_BYTES, &node->byte_offset,
                                 &node->filename,             &node->physical_partition_number,
                                 &node->size_in_bytes,        &node->start_sector,
                                 &node->value,                &node->what};
  for (size_t i = 0; i < kPatchAttributeCount; ++i)
    SetAttributeIfPresent(element, PatchAttributeNames[i], *values[i]);
  if (const FirehoseResult result = WriteCommand(xml, kOp)) return result;
  return AwaitAck(kOp, "Patch");
}

FirehoseResult FirehoseClient::SendPowerCommand(uint32_t mode) {
  static const char* kOp = "SendPowerCommand";
  // mode indexes kPowerModes, so only 0, 1 and 2 are accepted.
  if (mode > 2) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Unknown power mode input\n", kOp);
    return FH_BAD_ARGUMENT;
  }
  tinyxml2::XMLDocument xml;
  NewCommandElement(&xml, kCommandWords[FH_CMD_POWER])->SetAttribute(kValueName, kPowerModes[mode]);
  // No answer is awaited; the result of the write is the result of the call.
  return WriteCommand(xml, kOp);
}
