/*
 * Frames command documents onto the slot's port and reads the device's text answers back, then
 * splits, parses and classifies them. A successful WriteCommand starts the answer budget in
 * answer_ (a deadline and a byte count). CollectBurst then reads 4096-byte chunks until the
 * awaited responses are in, the line falls silent, or the budget, a Stop or the burst limit ends
 * it. ReadCommandInput checks that the collected text is whole documents, and SplitResponseToVec
 * cuts it into one string per document. ParseDocument turns each into a FirehoseDocument, which
 * ParseStringResponseACK classifies or VisitDocuments hands to a command's handlers. Reading an
 * answer with no write before it runs against whatever budget the last BeginAnswer left.
 */
#include "qualcomm/firehose_client.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstring>

#include "core/base/logger.h"
#include "core/base/time_split.h"
#include "core/base/timing.h"
#include "package/rawprogram_config.h"
#include "qualcomm/com_port.h"

namespace {
// Each port read in CollectBurst takes at most this many bytes into a stack buffer.
constexpr uint32_t kBurstReadSize = 4096;

// Tells, as a burst grows, whether its text ends inside a document: a device that pauses
// in the middle of one is waited for (up to the burst's limit) rather than cut off. Only
// the bytes added since the last look are searched, so a device that streams one endless
// document costs the client linear time, not a rescan of the whole text per read.
class DocumentTail {
 public:
  // The search starts at the later of tail_ and endLength-1 bytes before the previous size.
  // Example: with the 7-byte end tag and a previous size of 100, it starts at 94. It returns true
  // when a '<' follows the last end tag, meaning a document has begun but not closed; text with no
  // end tag yet is checked from position 0.
  bool EndsInside(const std::string& text) {
    const size_t endLength = std::strlen(FirehoseClient::kEndTag);
    // An end tag may straddle the previous look's end.
    size_t from = std::max(tail_, seen_ >= endLength ? seen_ - endLength + 1 : 0);
    // Each match moves tail_ forward, so after the loop it sits just past the last end tag seen so
    // far.
    for (size_t at = text.find(FirehoseClient::kEndTag, from); at != std::string::npos;
         at = text.find(FirehoseClient::kEndTag, at + endLength)) {
      tail_ = at + endLength;
    }
    seen_ = text.size();
    return text.find('<', tail_) != std::string::npos;
  }

 private:
  size_t tail_ = 0;  // just past the last end tag
  size_t seen_ = 0;  // the text's size at the last look
};

// The complete documents of the text whose element is a response.
int32_t CountResponses(const std::string& text) {
  // kCommandWords[FH_CMD_RESPONSE] is "response", so this matches the opening of a response
  // element; the string is built once, on the first call.
  static const std::string kResponse = std::string("<") + FirehoseClient::kCommandWords[FH_CMD_RESPONSE];
  int32_t count = 0;
  // Documents are spans from a declaration to the next end tag; a declaration with no end tag
  // after it stops the count, so a cut-off last document is never counted.
  for (size_t begin = text.find(FirehoseClient::kXmlDeclaration); begin != std::string::npos;) {
    const size_t end = text.find(FirehoseClient::kEndTag, begin);
    if (end == std::string::npos) break;
    const size_t element = text.find(kResponse, begin);
    // A response element found only in a later document lies past this end and is not counted for
    // this one.
    if (element != std::string::npos && element < end) ++count;
    begin = text.find(FirehoseClient::kXmlDeclaration, end);
  }
  return count;
}

// Device text stops at the first zero byte of a read: 10 bytes read with a zero at index 6 append
// 6.
size_t TextLength(const uint8_t* data, size_t count) {
  const void* zero = std::memchr(data, 0, count);
  return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : count;
}
}  // namespace

// Maps each of the eight storage-info key texts to its position in kKeys.
FirehoseStorageInfo::FirehoseStorageInfo() {
  for (int32_t i = 0; i < 8; ++i) keyIndex[kKeys[i]] = i;
}

// Only the learnt values are cleared; keyIndex, built by the constructor, stays.
void FirehoseStorageInfo::ClearValues() {
  totalPhysicalPartitions = manufacturerId = serialNumber = 0;
  totalActiveLu = bootPartitionEnabled = lunEnableBitmask = 0;
  rawDeviceCapacity = 0;
  for (auto& field : inquiry) field.clear();
}

// Maps every command word to its index; ParseDocument classifies element names through this map.
FirehoseClient::FirehoseClient() {
  for (int32_t i = 0; i < FH_CMD_COUNT; ++i) commandIndex[kCommandWords[i]] = i;
}

FirehoseClient::~FirehoseClient() = default;

bool FirehoseClient::OpenPackage(const std::string& path) {
  // The reader needs a partition model to open the package; the session's own model is
  // the configuration's.
  RawProgramConfig scratch;
  packageReader = std::make_unique<PackageImageReader>();
  packageReader->SourceFileName = path;
  // The reader holds the scratch model only for PrepareExtractImages, and the pointer is cleared
  // right after, since scratch ends with this call.
  packageReader->RawProgram = &scratch;
  const bool opened = packageReader->PrepareExtractImages();
  packageReader->RawProgram = nullptr;
  // A failed open leaves packageReader null, as it is between runs.
  if (!opened) packageReader.reset();
  return opened;
}

// The package reader, the program order and commandIndex stay; what the device reported and the
// negotiated payload size return to their defaults.
void FirehoseClient::ResetRunState() {
  for (bool& flag : enabled) flag = false;
  for (bool& flag : zvFeatures.supported) flag = false;
  zvFeatures.chipSerial.clear();
  configureParams.payloadSize = FirehoseConfigureParams::kDefaultPayloadSize;
  storageInfo.ClearValues();
  readBackNames_.clear();
}

bool FirehoseClient::CheckEnabled(int32_t index, const char* op) {
  if (enabled[index]) return true;
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Firehose Command is not enable\n", op);
  return false;
}

FirehoseResult FirehoseClient::CheckNodeCommand(int32_t index, const ProgramNodeStruct* node,
                                         const char* op) {
  // The enabled check comes first, so a disabled command reports FH_NOT_ENABLED even when the node
  // is also null.
  if (!CheckEnabled(index, op)) return FH_NOT_ENABLED;
  if (node) return FH_SUCCESS;
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Input ProgramNode is NULL\n", op);
  return FH_BAD_ARGUMENT;
}

void FirehoseClient::WarnUnexpected(const char* op, const FirehoseDocument& doc,
                                    const std::string& document) {
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Warning, Get Unexpected Command: %s, XmlRaw: %s\n", op,
                   doc.name.c_str(), document.c_str());
}

bool FirehoseClient::HasInfoPrefix(const char* op, const std::string& value,
                                   const std::string& document) {
  if (value.find(kInfo) != std::string::npos) return true;
  GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Warning, Fail to get info prefix: %s, XmlRaw: %s\n", op,
                   value.c_str(), document.c_str());
  return false;
}

std::string FirehoseClient::FrameCommand(const tinyxml2::XMLDocument& document) {
  tinyxml2::XMLPrinter printer;
  document.Print(&printer);
  std::string text = kXmlDeclaration;
  // CStrSize counts the printer's terminating zero byte, so one is subtracted to keep it out of
  // the text sent.
  text.append(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
  return text;
}

// Builds <data><word/></data> and returns the command element, on which callers set attributes.
tinyxml2::XMLElement* FirehoseClient::NewCommandElement(tinyxml2::XMLDocument* document,
                                                       const char* word) {
  tinyxml2::XMLElement* root = document->NewElement(kRootName);
  document->InsertEndChild(root);
  tinyxml2::XMLElement* element = document->NewElement(word);
  root->InsertEndChild(element);
  return element;
}

void FirehoseClient::SetAttributeIfPresent(tinyxml2::XMLElement* element, const char* name,
                                           const std::string& value) {
  if (!value.empty()) element->SetAttribute(name, value.c_str());
}

FirehoseResult FirehoseClient::WriteBytes(const uint8_t* data, uint32_t size, const char* op) {
  const TimeSplitScope timed(&GlobalTimeSplit().writeUs);
  const ThreadCpuScope cpu(&GlobalTimeSplit().writeCpuNs);
  size_t written = 0;
  // A slot without a port fails like a port error; any nonzero PortResult becomes FH_PORT_WRITE.
  const PortResult result = port ? port->Write(data, size, &written) : PORT_NO_DEVICE;
  if (result != 0) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Firhose Write to Comm Port Failed, PortResult: %d\n",
                     op, result);
    return FH_PORT_WRITE;
  }
  return FH_SUCCESS;
}

FirehoseResult FirehoseClient::WriteCommand(const tinyxml2::XMLDocument& document, const char* op,
                                     bool continues) {
  const std::string text = FrameCommand(document);
  const FirehoseResult result =
      WriteBytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), op);
  // The answer's deadline and byte budget start only after a successful write; a continuing
  // command keeps the budget already running.
  if (result == FH_SUCCESS && !continues) BeginAnswer();
  return result;
}

void FirehoseClient::BeginAnswer() {
  // Example: an allowance of 5000 ms at t = 1000 gives a deadline of 6000, and the byte budget is
  // 1,048,576 bytes of device text.
  answer_.deadline = SteadyNowMs() + GlobalTiming().firehoseAnswerMs;
  answer_.bytesLeft = kAnswerByteBudget;
}

bool FirehoseClient::AnswerGoesOn(size_t bytes) {
  // The clamp keeps the subtraction from overflowing. Example: 256 full 4096-byte reads take
  // 1,048,576 bytes, the whole budget, and the answer ends.
  answer_.bytesLeft -= static_cast<int64_t>(std::min<size_t>(bytes, INT64_MAX / 2));
  // A set stopFlag ends the answer even with budget and time left.
  if (stopFlag && stopFlag->load()) return false;
  return answer_.bytesLeft > 0 && SteadyNowMs() < answer_.deadline;
}

// Every path except a port failure ends with FH_SUCCESS; whether the text is whole is judged by
// ReadCommandInput.
FirehoseResult FirehoseClient::CollectBurst(std::string* text, const char* op, int32_t awaited) {
  const TimeSplitScope timed(&GlobalTimeSplit().answerWaitUs);
  const Timing& timing = GlobalTiming();
  uint8_t buffer[kBurstReadSize];
  const int64_t start = SteadyNowMs();
  int64_t lastByte = -1;
  // The answer is whole once it holds the awaited responses and no cut document: what
  // may still follow (a NAK after the ACK, say) gets the grace, not the full silence.
  const bool early = awaited > 0 && timing.firehoseGraceMs < timing.firehoseSilenceMs;
  bool whole = false;
  DocumentTail tail;
  for (;;) {
    std::memset(buffer, 0, sizeof buffer);
    size_t got = 0;
    PortResult result = PORT_NO_DEVICE;
    // Once whole, reads wait only the grace period, so trailing documents are still taken in, but
    // a quiet device ends the burst quickly.
    if (port && whole) {
      const TimeSplitScope grace(&GlobalTimeSplit().graceUs);
      result = port->Read(buffer, kBurstReadSize, &got, static_cast<uint32_t>(timing.firehoseGraceMs));
    } else if (port) {
      result = port->Read(buffer, kBurstReadSize, &got);
    }
    if (result != 0) {
      GlobalLogger.Log(LOG_LEVEL_ERROR,
                       "[%s] Firhose Read from Comm Port Failed, PortResult: %d\n", op, result);
      return FH_PORT_READ;
    }
    const int64_t now = SteadyNowMs();
    // Each chunk with bytes re-decides wholeness, so bytes that open another document clear it. An
    // empty read ends the burst when whole, or when firehoseSilenceMs have passed since the last
    // byte with no document left open.
    if (got > 0) {
      text->append(reinterpret_cast<const char*>(buffer), TextLength(buffer, got));
      lastByte = now;
      // Example: awaited 1 and text holding one complete response document, with no '<' after its
      // end tag, make whole true.
      whole = early && !tail.EndsInside(*text) && CountResponses(*text) >= awaited;
    } else if (whole || (lastByte >= 0 && now - lastByte >= timing.firehoseSilenceMs &&
                         !tail.EndsInside(*text))) {
      return FH_SUCCESS;
    }
    // The budget and the burst limit end the burst without an error; an answer cut inside a
    // document then fails the completeness check in ReadCommandInput.
    if (!AnswerGoesOn(got)) return FH_SUCCESS;
    // A slow answer (a large erase) may take a while to start: only silence after the
    // first byte ends the burst early.
    if (now - start >= timing.firehoseBurstMs) return FH_SUCCESS;
  }
}

// Awaits no particular number of responses, so the burst ends only at silence, the burst limit,
// the budget or a Stop.
FirehoseResult FirehoseClient::ReadCommandInput(std::string* text, std::vector<std::string>* documents) {
  return ReadCommandInput(text, documents, 0);
}

FirehoseResult FirehoseClient::ReadCommandInput(std::string* text, std::vector<std::string>* documents,
                                                int32_t awaited) {
  static const char* kOp = "ReadCommandInput";
  if (!text) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Input StringBuf is NULL\n", kOp);
    return FH_BAD_ARGUMENT;
  }
  if (!documents) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Input ResponseVec is NULL\n", kOp);
    return FH_BAD_ARGUMENT;
  }
  // Both outputs start empty; on every failure below, documents stays empty.
  text->clear();
  documents->clear();
  if (const FirehoseResult result = CollectBurst(text, kOp, awaited)) return result;
  const size_t lastEnd = text->rfind(kEndTag);
  // The text must start with the declaration and end exactly at its last end tag. Text cut inside
  // a document gives FH_INCOMPLETE_TEXT, and so does any byte after the last end tag.
  if (text->empty() || text->rfind(kXmlDeclaration, 0) != 0 || lastEnd == std::string::npos ||
      lastEnd + std::strlen(kEndTag) != text->size()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Firhose Read multiple Command data loss\n", kOp);
    return FH_INCOMPLETE_TEXT;
  }
  if (const FirehoseResult result = SplitResponseToVec(text, documents)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Split Response to Vector\n", kOp);
    return result;
  }
  return FH_SUCCESS;
}

FirehoseResult FirehoseClient::SplitResponseToVec(const std::string* text,
                                           std::vector<std::string>* documents) {
  static const char* kOp = "SplitResponseToVec";
  if (!text) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Input StringBuf is NULL");
    return FH_BAD_ARGUMENT;
  }
  if (text->empty()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Input StringBuf is empty");
    return FH_BAD_ARGUMENT;
  }
  if (!documents) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Input Response Vector is NULL");
    return FH_BAD_ARGUMENT;
  }
  const size_t endLength = std::strlen(kEndTag);
  size_t begin = text->find(kXmlDeclaration);
  size_t end = text->find(kEndTag);
  if (begin == std::string::npos || end == std::string::npos) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Split Command to vector Fail\n", kOp);
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Full Command String Buffer: %s\n", kOp,
                     text->c_str());
    return FH_SPLIT_FAILED;
  }
  while (begin != std::string::npos && end != std::string::npos) {
    // A stray end tag before the first declaration gives end < begin. That pair is skipped, and
    // the next search from that end tag finds the same declaration again with its own end tag.
    if (end > begin) documents->push_back(text->substr(begin, end + endLength - begin));
    // Text between an end tag and the next declaration is dropped, as is a final declaration with
    // no end tag.
    begin = text->find(kXmlDeclaration, end);
    if (begin == std::string::npos) break;
    end = text->find(kEndTag, begin);
  }
  return FH_SUCCESS;
}

// Returns FH_XML_ERROR for text tinyxml2 rejects, and FH_UNKNOWN_COMMAND when the root's first
// child element is not a command word. out->name is filled even then, for the log line.
FirehoseResult FirehoseClient::ParseDocument(const std::string& document, const char* op,
                                      FirehoseDocument* out) {
  tinyxml2::XMLDocument xml;
  const tinyxml2::XMLError error = xml.Parse(document.data(), document.size());
  if (error != tinyxml2::XML_SUCCESS) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Parsing Command Error: %d, XmlRaw: %s\n", op,
                     static_cast<int>(error), document.c_str());
    return FH_XML_ERROR;
  }
  // A document without the root or without a command element names no known command.
  const tinyxml2::XMLElement* root = xml.FirstChildElement(kRootName);
  const tinyxml2::XMLElement* element = root ? root->FirstChildElement() : nullptr;
  out->name = element ? element->Name() : "";
  const auto found = commandIndex.find(out->name);
  if (found == commandIndex.end()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Get Unknown Command: %s, XmlRaw: %s\n", op,
                     out->name.c_str(), document.c_str());
    return FH_UNKNOWN_COMMAND;
  }
  out->index = found->second;
  // attributes holds every attribute of the command element, value included; a missing value
  // attribute gives an empty value.
  const char* value = element->Attribute(kValueName);
  out->value = value ? value : "";
  out->attributes.clear();
  for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
    out->attributes[a->Name()] = a->Value();
  return FH_SUCCESS;
}

// Returns kNextDocument once every document was handled or passed over, so callers can tell a
// completed visit from a handler's own result.
FirehoseResult FirehoseClient::VisitDocuments(const std::vector<std::string>& documents, const char* op,
                                       const DocumentVisitor& visitor) {
  for (const std::string& document : documents) {
    FirehoseDocument doc;
    if (const FirehoseResult parsed = ParseDocument(document, op, &doc)) return parsed;
    // Only response and log elements can have handlers. Other known commands, and a response or
    // log whose handler is empty, are warned about and skipped.
    const DocumentHandler* handler = doc.index == FH_CMD_RESPONSE ? &visitor.onResponse
                                     : doc.index == FH_CMD_LOG    ? &visitor.onLog
                                                                  : nullptr;
    if (!handler || !*handler) {
      WarnUnexpected(op, doc, document);
      continue;
    }
    // HasInfoPrefix accepts INFO anywhere in the value, not only at its start.
    if (doc.index == FH_CMD_LOG && visitor.infoLogsOnly && !HasInfoPrefix(op, doc.value, document)) continue;
    const FirehoseResult result = (*handler)(doc, document);
    if (result != kNextDocument) return result;
  }
  return kNextDocument;
}

// Returns FH_LOG for a log and FH_SUCCESS for ACK. A response with any value other than ACK or NAK
// gives FH_UNEXPECTED with no log line; any other command warns and gives FH_UNEXPECTED.
FirehoseResult FirehoseClient::ParseStringResponseACK(const std::string& document) {
  static const char* kOp = "ParseStringResponseACK";
  if (document.empty()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Input StringBuf is empty\n", kOp);
    return FH_BAD_ARGUMENT;
  }
  FirehoseDocument doc;
  if (const FirehoseResult result = ParseDocument(document, kOp, &doc)) return result;
  if (doc.index == FH_CMD_LOG) return FH_LOG;
  if (doc.index == FH_CMD_RESPONSE) {
    if (doc.value == kAck) return FH_SUCCESS;
    if (doc.value == kNak) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Get response NAK\n", kOp);
      return FH_NAK;
    }
    return FH_UNEXPECTED;
  }
  WarnUnexpected(kOp, doc, document);
  return FH_UNEXPECTED;
}

// The text buffer is local, so callers get only the split documents; a read failure's own code is
// logged here and replaced by FH_READ_INPUT.
FirehoseResult FirehoseClient::ReadAnswer(std::vector<std::string>* documents, const char* op,
                                          int32_t awaited) {
  std::string text;
  if (const FirehoseResult result = ReadCommandInput(&text, documents, awaited)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Firhose Read Input Failed: %d\n", op, result);
    return FH_READ_INPUT;
  }
  return FH_SUCCESS;
}

// One ACK is awaited, so the burst may end after the grace period rather than full silence.
FirehoseResult FirehoseClient::AwaitAck(const char* op, const char* command) {
  const FirehoseResult result = ReadResponseACK(1);
  if (result != FH_SUCCESS) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Cannot get ACK after sending %s Command, %d\n",
                     op, command, result);
  }
  return result;
}

FirehoseResult FirehoseClient::ReadResponseACK(int32_t wanted) {
  static const char* kOp = "ReadResponseACK";
  std::vector<std::string> documents;
  if (const FirehoseResult result = ReadAnswer(&documents, kOp, wanted)) return result;
  int32_t acks = 0;
  // Documents are checked in order, and the first that is neither ACK nor log decides: ACK then
  // NAK with wanted 1 gives FH_NAK.
  for (const std::string& document : documents) {
    const FirehoseResult result = ParseStringResponseACK(document);
    if (result == FH_SUCCESS) {
      ++acks;
    } else if (result != FH_LOG) {
      return result;
    }
  }
  // Logs never count as ACKs: two logs and one ACK with wanted 2 give FH_NO_ANSWER.
  if (documents.empty() || acks < wanted) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Fail to get Response Command\n", kOp);
    return FH_NO_ANSWER;
  }
  return FH_SUCCESS;
}

FirehoseResult FirehoseClient::ReadRawDataInput(uint8_t* buffer, uint32_t size, uint32_t* done) {
  static const char* kOp = "ReadRawDataInput";
  if (!buffer) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Input Buf is NULL\n", kOp);
    return FH_BAD_ARGUMENT;
  }
  if (!done) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, BytesDone is NULL\n", kOp);
    return FH_BAD_ARGUMENT;
  }
  *done = 0;
  if (size == 0) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Input BufSize is invalid: %d\n", kOp, 0);
    return FH_BAD_ARGUMENT;
  }
  std::memset(buffer, 0, size);
  const int64_t start = SteadyNowMs();
  for (;;) {
    size_t got = 0;
    const PortResult result =
        port ? port->Read(buffer + *done, size - *done, &got) : PORT_NO_DEVICE;
    // A port failure resets *done to 0, dropping the count of bytes already read.
    if (result != 0) {
      GlobalLogger.Log(LOG_LEVEL_ERROR,
                       "[%s] Firhose Read from Comm Port Failed, PortResult: %d\n", kOp, result);
      *done = 0;
      return FH_PORT_READ;
    }
    *done += static_cast<uint32_t>(got);
    // Stops at an empty read, a full buffer, or once elapsed time exceeds firehoseBurstMs-1, which
    // in whole milliseconds means from firehoseBurstMs on. A short read still returns FH_SUCCESS,
    // so *done tells how much arrived.
    if (got == 0 || *done == size || SteadyNowMs() - start > GlobalTiming().firehoseBurstMs - 1)
      return FH_SUCCESS;
  }
}

void FirehoseClient::ReportProgress(int32_t position) {
  // Without a progress sink the position is dropped; the int32 position widens to the sink's
  // int64.
  if (progress) progress->NodePosition(position);
}
