// The maker's two programmer extensions: the feature check and the project verification.
#include <tinyxml2.h>

#include "config/random_draw.h"
#include "core/base/logger.h"
#include "core/base/split_field.h"
#include "package/sha256_hex.h"
#include "qualcomm/firehose_client.h"

namespace {
constexpr size_t kTokenBytes = 32;
constexpr unsigned kTokenByteLimit = 127;  // token bytes are 0 to 126
}  // namespace

// Writes each of the 32 bytes as two lowercase hex digits, high nibble first, so 0x7e gives 7e and
// the result is 64 characters long.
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
  // The second field of each log is matched against the three feature names. A match sets the
  // flag, and flags already set are not cleared here.
  visitor.onLog = [this](const FirehoseDocument& doc, const std::string&) {
    const std::string feature = SplitField(doc.value, kFieldSeparator, 1);
    for (size_t i = 0; i < 3; ++i) {
      if (feature == FirehoseZvFeatures::kNames[i]) zvFeatures.supported[i] = true;
    }
    return kNextDocument;
  };
  const FirehoseResult visited = VisitDocuments(documents, kOp, visitor);
  // kNextDocument means every document was visited, and it is turned into FH_SUCCESS.
  return visited == kNextDocument ? FH_SUCCESS : visited;
}

FirehoseResult FirehoseClient::SendZVProjectVerifyCommand() {
  static const char* kOp = "SendZVProjectVerifyCommand";
  if (!CheckEnabled(FH_CMD_ZVPROJECTVERIFY, kOp)) return FH_NOT_ENABLED;
  if (zvFeatures.chipSerial.empty()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] ProjectVerify information not enough\n", kOp);
    return FH_NO_CHIP_SERIAL;
  }
  // Fresh tokens from the system's generator: a clock-seeded one repeats within a second.
  uint8_t tokens[2][kTokenBytes] = {};
  // Each byte is drawn below kTokenByteLimit, so the first hex digit of every byte lies between 0
  // and 7.
  if (!RandomBytesBelow(tokens[0], kTokenBytes, kTokenByteLimit) ||
      !RandomBytesBelow(tokens[1], kTokenBytes, kTokenByteLimit)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to draw the verification tokens\n", kOp);
    return FH_BAD_ARGUMENT;
  }
  const std::string first = TokenToHexString(tokens[0]);
  const std::string second = TokenToHexString(tokens[1]);
  // The digest covers the first token, project code, chip serial and second token, in this order.
  // The device receives both tokens in clear with the digest between them.
  const std::string message = first + projectCode + zvFeatures.chipSerial + second;

  const uint64_t messageSize = message.size();
  const std::string digestText =
      CalcSha256Hex(reinterpret_cast<const uint8_t*>(message.data()), &messageSize);
  tinyxml2::XMLDocument xml;
  tinyxml2::XMLElement* element = NewCommandElement(&xml, "zvprojectverify ");
  element->SetAttribute(FirehoseZvFeatures::kTokenNames[0], first.c_str());
  element->SetAttribute(FirehoseZvFeatures::kTokenNames[1], digestText.c_str());
  element->SetAttribute(FirehoseZvFeatures::kTokenNames[2], second.c_str());
  if (const FirehoseResult result = WriteCommand(xml, kOp)) return result;
  // The command succeeds only once the device acknowledges it.
  return AwaitAck(kOp, "ZVProjectVerify");
}
