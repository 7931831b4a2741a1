// Read commands: a node's sector range read in pieces of at most 256 MiB into a file, a
// caller's buffer or an encrypted backup file.
#include <tinyxml2.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include "core/base/logger.h"
#include "core/base/safe_path.h"
#include "core/base/timing.h"
#include "core/records/partition_records.h"
#include "core/base/whole_file.h"
#include "package/package_file_io.h"
#include "package/zv_encode.h"
#include "qualcomm/firehose_client.h"
#include "qualcomm/firehose_node_values.h"

namespace {
// Largest piece per read command. Prepare rejects sectors larger than this, so kMaxPieceBytes /
// sectorSize_ is at least 1. With 512-byte sectors a piece holds 524288 sectors; with 4096-byte
// sectors it holds 65536.
constexpr int64_t kMaxPieceBytes = 0x10000000;

// Where the bytes of a read go. `continued` marks the chunks of the raw reads that follow
// the acknowledging read (they have their own failure text).
class ReadDestination {
 public:
  virtual ~ReadDestination() = default;
  // Returns FH_SUCCESS when all size bytes are kept, and otherwise an error code that ends the
  // read. op names the calling command in log lines.
  virtual FirehoseResult Store(const uint8_t* data, size_t size, bool continued, const char* op) = 0;
};

class BufferDestination : public ReadDestination {
 public:
  BufferDestination(uint8_t* buffer, uint64_t capacity) : buffer_(buffer), capacity_(capacity) {}
  FirehoseResult Store(const uint8_t* data, size_t size, bool, const char*) override {
    // A chunk that would pass the caller's capacity is refused as a whole instead of written in
    // part, so received_ never exceeds capacity_.
    if (received_ + size > capacity_) return FH_BUFFER_TOO_SMALL;
    std::memcpy(buffer_ + received_, data, size);
    received_ += size;
    return FH_SUCCESS;
  }
  uint64_t Received() const { return received_; }

 private:
  uint8_t* buffer_;
  uint64_t capacity_;
  uint64_t received_ = 0;
};


// A file that is complete or absent: the bytes go to a temporary file of the tool's own in
// the same folder, which takes the final name only once every byte is on the disk. A
// read-back or backup that failed part-way can then never pass for a good one.
class FileDestination : public ReadDestination {
 public:
  // Open must be called before Store, and Commit after the last Store.
  explicit FileDestination(std::string path) : path_(std::move(path)), file_(path_) {}

  FirehoseResult Open(const char* op) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    // A missing folder is created here, but a failure to create it is only kept in error and is
    // not reported. The Create call that follows decides the result.
    if (!std::filesystem::is_directory(folder, error)) std::filesystem::create_directories(folder, error);
    // Cleared so that the errno in the log line comes from Create and not from an earlier call.
    errno = 0;
    if (!file_.Create()) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to open File: %s, Error: %d\n", op, path_.c_str(), errno);
      return FH_OPEN_OUTPUT;
    }
    return FH_SUCCESS;
  }

  FirehoseResult Store(const uint8_t* data, size_t size, bool continued, const char* op) override {
    if (file_.Write(data, size)) return FH_SUCCESS;
    // The continued flag only picks the log text; both cases return FH_WRITE_OUTPUT.
    GlobalLogger.Log(LOG_LEVEL_ERROR,
                     continued ? "[%s] Fail to Write to File: %s, Error: %d\n"
                               : "[%s] Fail to write File: %s, Error: %d\n",
                     op, path_.c_str(), errno);
    return FH_WRITE_OUTPUT;
  }

  // Gives the file its final name; on failure nothing is left under either name.
  FirehoseResult Commit(const char* op) {
    errno = 0;
    if (file_.Commit()) return FH_SUCCESS;
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to write File: %s, Error: %d\n", op, path_.c_str(), errno);
    return FH_WRITE_OUTPUT;
  }

 protected:
  std::string path_;
  WholeFileWriter file_;
};

// One ZVENCODE block per chunk, enciphered with the caller's key; the key and IV are not
// kept in the file.
class EncryptedFileDestination : public FileDestination {
 public:
  EncryptedFileDestination(std::string path, const uint8_t* key, uint32_t keySize,
                           const uint8_t* iv, uint32_t ivSize, std::vector<uint8_t>* encoded)
      : FileDestination(std::move(path)), key_(key), keySize_(keySize), iv_(iv), ivSize_(ivSize),
        encoded_(encoded) {}

  // Each chunk becomes one header followed by its encoded bytes, so a file of n chunks holds n
  // headers.
  FirehoseResult Store(const uint8_t* data, size_t size, bool, const char* op) override {
    ZVEncodeHeader header{};
    header.EncodeType = kEncodeEncrypt;
    header.EncryptionType = kEncryptionAes256Cbc;
    std::memcpy(header.Params, key_, keySize_);
    std::memcpy(header.Params + kZVIvOffsetInParams, iv_, ivSize_);
    header.ParamSize1 = keySize_;
    header.ParamSize2 = ivSize_;
    // encodedSize goes in as the room in encoded_ and comes back as the encoded length, which is
    // what gets written below.
    uint64_t encodedSize = encoded_->size();
    const uint64_t sourceSize = size;
    const bool encoded =
        ZVEncodeBuffer(encoded_->data(), &encodedSize, data, &sourceSize, &header);
    // The codec falls back to a plain copy when the cipher fails: a backup must never be
    // stored in the clear.
    const bool enciphered = encoded && header.EncryptionType == kEncryptionAes256Cbc;
    // Key and IV are wiped from the header before it is written, so the file carries only the type
    // fields and the encoded data.
    std::memset(header.Params, 0, sizeof header.Params);
    header.ParamSize1 = 0;
    header.ParamSize2 = 0;
    if (!enciphered) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to encrypt data of: %s\n", op, path_.c_str());
      return FH_ENCRYPT;
    }
    if (!file_.Write(&header, sizeof header)) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to write header to File: %s, Error: %d\n", op,
                       path_.c_str(), errno);
      return FH_WRITE_OUTPUT;
    }
    if (!file_.Write(encoded_->data(), encodedSize)) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to write data File: %s, Error: %d\n", op,
                       path_.c_str(), errno);
      return FH_WRITE_OUTPUT;
    }
    return FH_SUCCESS;
  }

 private:
  const uint8_t* key_;
  uint32_t keySize_;
  const uint8_t* iv_;
  uint32_t ivSize_;
  std::vector<uint8_t>* encoded_;
};

}  // namespace

// One read call: the node's range in pieces, each acknowledged, streamed and closed.
class FirehoseReadSession {
 public:
  // Prepare must succeed before Run, and a session serves one node.
  FirehoseReadSession(FirehoseClient* client, const char* op) : client_(*client), op_(op) {}

  // Checks the node, sizes the receive buffer; 0 when the read can start.
  FirehoseResult Prepare(const ProgramNodeStruct* node) {
    node_ = node;
    // A missing or non-numeric size becomes 0 and is rejected by the next check, which also keeps
    // the divisions by sectorSize_ away from zero.
    sectorSize_ = NodeNumber(node->SECTOR_SIZE_IN_BYTES).value_or(0);
    if (sectorSize_ <= 0 || sectorSize_ > kMaxPieceBytes) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Size of Sector to Partition is empty\n", op_);
      return FH_NODE_INCOMPLETE;
    }
    // A count that is no number, or a range beyond 63 bits, would ask the device for
    // something else than the node says.
    const std::optional<int64_t> sectors = NodeSectorCount(node->num_partition_sectors);
    if (!sectors || !RangeBytes(*node)) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Amount of Sector to Partition is empty\n", op_);
      return FH_NODE_INCOMPLETE;
    }
    sectorsLeft_ = *sectors;
    // Sectors per piece. For 512-byte sectors this is 268435456 / 512 = 524288.
    const int64_t pieceLimit = kMaxPieceBytes / sectorSize_;
    const std::optional<int64_t> start = NodeNumber(node->start_sector);
    numericStart_ = start.has_value();
    nextSector_ = start.value_or(0);
    // Without a numeric start every piece would name the same sectors.
    if (sectorsLeft_ > pieceLimit && !numericStart_) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Start Sector is not a number: %s\n", op_,
                       node->start_sector.c_str());
      return FH_BAD_ARGUMENT;
    }
    // The last sector number must fit in 64 bits, because Run adds each piece to nextSector_.
    if (!CheckedSum(nextSector_, sectorsLeft_)) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Range of Sectors is too large\n", op_);
      return FH_BAD_ARGUMENT;
    }
    position_ = 0;
    // bufferSize_ is set by this allocation and bounds every raw read of the session.
    buffer_ = AllocatePieceBuffer(client_.configureParams.payloadSize, &bufferSize_);
    if (!buffer_) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to allocate Send Data Buffer\n", op_);
      return FH_ALLOC;
    }
    return FH_SUCCESS;
  }

  uint32_t BufferSize() const { return bufferSize_; }

  FirehoseResult Run(ReadDestination* destination) {
    destination_ = destination;
    const int64_t pieceLimit = kMaxPieceBytes / sectorSize_;
    // Example: 1,000,000 sectors of 512 bytes give a piece of 524288 sectors at the node's start,
    // then one of 475712 sectors starting 524288 later. A failed piece stops the loop, and pieces
    // already stored stay with the destination.
    while (sectorsLeft_ > 0) {
      const int64_t pieceSectors = std::min(sectorsLeft_, pieceLimit);
      if (const FirehoseResult result = ReadPiece(pieceSectors)) return result;
      sectorsLeft_ -= pieceSectors;
      nextSector_ += pieceSectors;
    }
    return FH_SUCCESS;
  }

 private:
  FirehoseResult SendReadCommand(int64_t pieceSectors) {
    tinyxml2::XMLDocument xml;
    tinyxml2::XMLElement* element =
        FirehoseClient::NewCommandElement(&xml, FirehoseClient::kCommandWords[FH_CMD_READ]);
    FirehoseClient::SetAttributeIfPresent(element, "SECTOR_SIZE_IN_BYTES", node_->SECTOR_SIZE_IN_BYTES);
    // The piece's own count is sent, not the node's, so each command asks for at most 256 MiB.
    element->SetAttribute("num_partition_sectors", static_cast<int64_t>(pieceSectors));
    FirehoseClient::SetAttributeIfPresent(element, "physical_partition_number",
                                          node_->physical_partition_number);
    if (numericStart_) {
      element->SetAttribute("start_sector", static_cast<int64_t>(nextSector_));
    } else {
      // A single piece: the device evaluates the text (such as NUM_DISK_SECTORS-5.).
      FirehoseClient::SetAttributeIfPresent(element, "start_sector", node_->start_sector);
    }
    return client_.WriteCommand(xml, op_);
  }

  FirehoseResult ReadPiece(int64_t pieceSectors) {
    if (const FirehoseResult result = SendReadCommand(pieceSectors)) return result;
    // Cannot overflow, since pieceSectors * sectorSize_ is at most kMaxPieceBytes.
    const int64_t pieceBytes = pieceSectors * sectorSize_;
    std::string received;
    size_t dataStart = 0;
    if (const FirehoseResult result = FindAcknowledgement(&received, &dataStart)) return result;
    // head is the number of data bytes that arrived in the same reads as the acknowledgement.
    const int64_t head = static_cast<int64_t>(received.size() - dataStart);
    const auto* bytes = reinterpret_cast<const uint8_t*>(received.data()) + dataStart;
    // More than the piece arrived, so the surplus is the start of the closing answer. Only
    // pieceBytes are stored, and the remaining text is parsed as XML.
    if (head > pieceBytes) {
      if (const FirehoseResult result = StoreChunk(bytes, static_cast<size_t>(pieceBytes), false))
        return result;
      client_.BeginAnswer();
      return ReadClosingFromTail(received.substr(dataStart + static_cast<size_t>(pieceBytes)));
    }
    if (head > 0) {
      if (const FirehoseResult result = StoreChunk(bytes, static_cast<size_t>(head), false)) return result;
    }
    // When head equals pieceBytes, ReadRest(0) returns at once and the closing answer is read
    // next.
    if (const FirehoseResult result = ReadRest(pieceBytes - head)) return result;
    client_.BeginAnswer();
    // Waits for the device's closing answer to this piece before Run sends the next command.
    const FirehoseResult result = client_.ReadResponseACK(1);
    if (result != FH_SUCCESS) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Cannot get ACK before Program Data, %d\n", op_,
                       result);
    }
    return result;
  }

  // Reads until the device's acknowledgement of the read command. A document cut between
  // two reads is kept and completed by the next read.
  FirehoseResult FindAcknowledgement(std::string* received, size_t* dataStart) {
    const std::string declaration = FirehoseClient::kXmlDeclaration;
    const std::string endTag = FirehoseClient::kEndTag;
    size_t scan = 0;
    int64_t lastByte = SteadyNowMs();
    uint32_t lastGot = 0;
    for (;;) {
      // A document is complete once a declaration is found at or after scan and an end tag follows
      // it. If no declaration is found, begin is npos and end stays npos.
      const size_t begin = received->find(declaration, scan);
      const size_t end = begin == std::string::npos ? begin : received->find(endTag, begin);
      if (end != std::string::npos) {
        const std::string document = received->substr(begin, end + endTag.size() - begin);
        FirehoseDocument doc;
        if (const FirehoseResult parsed = client_.ParseDocument(document, op_, &doc)) return parsed;
        // The data begins right after the acknowledging document, so dataStart points past its end
        // tag.
        if (doc.index == FH_CMD_RESPONSE && doc.value == FirehoseClient::kAck) {
          *dataStart = end + endTag.size();
          return FH_SUCCESS;
        }
        if (doc.index == FH_CMD_RESPONSE && doc.value == FirehoseClient::kNak) {
          GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Get NAK before Read Data\n", op_);
          return FH_READ_NAK;
        }
        // Log documents are skipped quietly, while other non-response documents are warned about
        // and then skipped.
        if (doc.index != FH_CMD_RESPONSE && doc.index != FH_CMD_LOG) {
          FirehoseClient::WarnUnexpected(op_, doc, document);
        }
        // Searching on from this end tag skips the document just handled.
        scan = end;
        continue;
      }
      // Nothing complete yet: drop what can no longer start a document, then read on.
      const size_t keep = begin != std::string::npos ? begin
                          : received->size() > declaration.size() ? received->size() - declaration.size()
                                                                  : 0;
      received->erase(0, std::max(keep, std::min(scan, received->size())));
      scan = 0;
      // What came so far holds no acknowledgement: the answer's budget decides whether to
      // read on.
      if (SteadyNowMs() - lastByte >= GlobalTiming().firehoseBurstMs || !client_.AnswerGoesOn(lastGot)) {
        GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to find xml response or log \n", op_);
        GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Full Command String Buffer: %s\n", op_,
                         received->substr(0, 4096).c_str());
        return FH_NO_ACK_DOCUMENT;
      }
      uint32_t got = 0;
      // A read may return 0 bytes. It does not renew lastByte, so a silent device runs into the
      // time limit.
      if (const FirehoseResult result = client_.ReadRawDataInput(buffer_.get(), bufferSize_, &got)) {
        GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Firhose Read Input Failed: %d\n", op_, result);
        return FH_RAW_READ;
      }
      received->append(reinterpret_cast<const char*>(buffer_.get()), got);
      lastGot = got;
      if (got > 0) lastByte = SteadyNowMs();
    }
  }

  // The raw data that did not come with the acknowledgement; a device that stops
  // sending is given up after the burst time.
  FirehoseResult ReadRest(int64_t left) {
    int64_t lastByte = SteadyNowMs();
    while (left > 0) {
      uint32_t got = 0;
      // Never asks for more than the piece still lacks, so bytes of the closing answer are not
      // taken as data.
      const uint32_t ask = static_cast<uint32_t>(std::min<int64_t>(left, bufferSize_));
      FirehoseResult result = client_.ReadRawDataInput(buffer_.get(), ask, &got);
      const int64_t now = SteadyNowMs();
      // An empty read is retried until firehoseBurstMs have passed since the last byte, and then
      // counts as a failed raw read.
      if (result == FH_SUCCESS && got == 0 && now - lastByte >= GlobalTiming().firehoseBurstMs)
        result = FH_RAW_READ;
      if (result != FH_SUCCESS) {
        GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Firhose Read Input Failed: %d\n", op_, result);
        return FH_RAW_READ;
      }
      if (got == 0) continue;
      lastByte = now;
      if (const FirehoseResult stored = StoreChunk(buffer_.get(), got, true)) return stored;
      left -= got;
    }
    return FH_SUCCESS;
  }

  // The closing answer that came behind the piece's data in the same read, completed by
  // further reads when a document was cut.
  FirehoseResult ReadClosingFromTail(std::string text) {
    const std::string endTag = FirehoseClient::kEndTag;
    for (;;) {
      std::vector<std::string> documents;
      // Splitting is tried only when the text holds both a declaration and an end tag. Otherwise
      // documents stays empty and more bytes are collected.
      if (!text.empty() && text.find(endTag) != std::string::npos &&
          text.find(FirehoseClient::kXmlDeclaration) != std::string::npos) {
        if (const FirehoseResult result = client_.SplitResponseToVec(&text, &documents)) {
          GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Firhose Read Input Failed: %d\n", op_, result);
          return FH_READ_INPUT;
        }
      }
      for (const std::string& document : documents) {
        const FirehoseResult result = client_.ParseStringResponseACK(document);
        // The first acknowledgement ends the piece, log documents are passed over, and any other
        // result is returned as it is.
        if (result == FH_SUCCESS) return FH_SUCCESS;
        if (result != FH_LOG) return result;
      }
      const size_t lastEnd = text.rfind(endTag);
      const std::string tail = lastEnd == std::string::npos ? text : text.substr(lastEnd + endTag.size());
      // No '<' after the last end tag means no document is pending. With nothing parsed, the text
      // could not be split; with documents parsed but none of them an acknowledgement, the answer
      // is missing.
      if (tail.find('<') == std::string::npos) {
        if (documents.empty()) {
          GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Firhose Read Input Failed: %d\n", op_, FH_SPLIT_FAILED);
          return FH_READ_INPUT;
        }
        GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to get expect Response\n", op_);
        return FH_NO_ANSWER;
      }
      std::string more;
      if (const FirehoseResult result = client_.CollectBurst(&more, op_, 1)) return result;
      if (more.empty()) {
        GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to get expect Response\n", op_);
        return FH_NO_ANSWER;
      }
      // The unfinished document is joined with the new bytes so that it is parsed whole on the
      // next turn.
      text = tail.substr(tail.find('<')) + more;
    }
  }

  FirehoseResult StoreChunk(const uint8_t* data, size_t size, bool continued) {
    if (const FirehoseResult result = destination_->Store(data, size, continued, op_)) return result;
    // Progress counts whole sectors by integer division; for example, 1536 bytes of 512-byte
    // sectors add 3.
    position_ += static_cast<int32_t>(static_cast<int64_t>(size) / sectorSize_);
    client_.ReportProgress(position_);
    return FH_SUCCESS;
  }

  FirehoseClient& client_;
  const char* op_;
  const ProgramNodeStruct* node_ = nullptr;
  ReadDestination* destination_ = nullptr;
  int64_t sectorSize_ = 0;
  int64_t sectorsLeft_ = 0;
  int64_t nextSector_ = 0;
  bool numericStart_ = false;
  int32_t position_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t bufferSize_ = 0;
};

// Each candidate is cut as a whole, so its "_n" survives however long the name is.
std::string FirehoseClient::UniqueReadBackName(const std::string& name) {
  // The first candidate is the plain name. Stem and suffix split the raw name at its last dot, so
  // ReadBack_X_boot.img is followed by ReadBack_X_boot_1.img, then _2 and so on, until the set
  // does not hold the candidate.
  std::string unique = SafeFileName(name);
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string suffix = dot == std::string::npos ? "" : name.substr(dot);
  for (int n = 1; readBackNames_.count(unique); ++n) unique = SafeFileName(stem + "_" + std::to_string(n) + suffix);
  // Recording the name reserves it for later nodes read through this client.
  readBackNames_.insert(unique);
  return unique;
}

FirehoseResult FirehoseClient::SendReadCommand(const ProgramNodeStruct* node, const std::string& namePart) {
  static const char* kOp = "SendReadCommand";
  if (const FirehoseResult result = CheckNodeCommand(FH_CMD_READ, node, kOp)) return result;
  FirehoseReadSession session(this, kOp);
  // Prepare runs before the file is opened, so a node that cannot be read creates no file.
  if (const FirehoseResult result = session.Prepare(node)) return result;
  // Example: namePart X, label boot and no filename give ReadBack_X_boot.bin, while filename a.img
  // gives ReadBack_X_boot_a.img.
  const std::string suffix = node->filename.empty() ? ".bin" : "_" + node->filename;
  // Labels and file names come from the firmware's files: one harmless name per node,
  // and two nodes never share a file.
  const std::string name =
      UniqueReadBackName("ReadBack_" + namePart + "_" + node->label + suffix);
  FileDestination file(readBackDir + "/" + name);
  if (const FirehoseResult result = file.Open(kOp)) return result;
  if (const FirehoseResult result = session.Run(&file)) return result;
  return file.Commit(kOp);
}

FirehoseResult FirehoseClient::SendReadCommand(const ProgramNodeStruct* node, uint8_t* buffer,
                                        uint64_t* size) {
  static const char* kOp = "SendReadCommand";
  if (!CheckEnabled(FH_CMD_READ, kOp)) return FH_NOT_ENABLED;
  const char* failure = nullptr;
  FirehoseResult code = FH_BAD_ARGUMENT;
  // The checks run in this order, and only the first failure is logged and returned. The code
  // stays FH_BAD_ARGUMENT unless a branch sets another.
  if (!node) failure = "[%s] Input ProgramNode is NULL\n";
  else if (!buffer) failure = "[%s] Output Buffer is NULL\n";
  else if (!size) failure = "[%s] Output Buffer Size is NULL\n";
  else if (*size == 0) failure = "[%s] Output Buffer Size is 0\n";
  else if (node->num_partition_sectors.empty()) {
    failure = "[%s] Amount of Sector to Partition is empty\n";
    code = FH_NODE_INCOMPLETE;
  } else if (node->SECTOR_SIZE_IN_BYTES.empty()) {
    failure = "[%s] Size of Sector to Partition is empty\n";
    code = FH_NODE_INCOMPLETE;
  } else if (!RangeBytes(*node)) {
    failure = "[%s] Amount of Sector to Partition is empty\n";
    code = FH_NODE_INCOMPLETE;
  } else if (static_cast<uint64_t>(*RangeBytes(*node)) > *size) {
    failure = "[%s] Buffer Size is not enough\n";
    code = FH_BUFFER_TOO_SMALL;
  }
  if (failure) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, failure, kOp);
    return code;
  }
  FirehoseReadSession session(this, kOp);
  if (const FirehoseResult result = session.Prepare(node)) return result;
  // The whole buffer is zeroed first, so bytes past the received count read as 0.
  std::memset(buffer, 0, *size);
  BufferDestination destination(buffer, *size);
  if (const FirehoseResult result = session.Run(&destination)) return result;
  *size = destination.Received();
  return FH_SUCCESS;
}

FirehoseResult FirehoseClient::SendReadCommandAndEncrypt(const ProgramNodeStruct* node,
                                                  const uint8_t* key, uint64_t keySize,
                                                  const uint8_t* iv, uint64_t ivSize,
                                                  const std::string& fileName) {
  static const char* kOp = "SendReadCommandAndEncrypt";
  if (const FirehoseResult result = CheckNodeCommand(FH_CMD_READ, node, kOp)) return result;
  // Key, IV and name are checked after the node and before any allocation or file.
  if (!CheckBackupArguments(key, keySize, iv, ivSize, fileName, kOp)) return FH_BAD_ARGUMENT;
  FirehoseReadSession session(this, kOp);
  if (const FirehoseResult result = session.Prepare(node)) return result;
  std::vector<uint8_t> encoded;
  try {
    // Room for the encoded form of one chunk, twice the raw read buffer. The encoder learns this
    // size through encodedSize.
    encoded.resize(static_cast<size_t>(session.BufferSize()) * 2);
  } catch (const std::bad_alloc&) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to allocate Encrypted Data Buffer\n", kOp);
    return FH_ALLOC;
  }
  EncryptedFileDestination file(readBackDir + "/" + SafeFileName(fileName), key,
                                static_cast<uint32_t>(keySize), iv, static_cast<uint32_t>(ivSize),
                                &encoded);
  if (const FirehoseResult result = file.Open(kOp)) return result;
  if (const FirehoseResult result = session.Run(&file)) return result;
  return file.Commit(kOp);
}
