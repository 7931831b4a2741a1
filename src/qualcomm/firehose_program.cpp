// Program commands: a node's sector range written from a loose image file, a packaged
// file, a caller's buffer or an encrypted backup file, zero-filled to the range's end.
#include <tinyxml2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/base/logger.h"
#include "core/base/safe_path.h"
#include "core/base/split_field.h"
#include "core/base/time_split.h"
#include "core/records/partition_records.h"
#include "package/package_file_io.h"
#include "package/shared_file_pieces.h"
#include "package/zv_encode.h"
#include "qualcomm/digest_checked_source.h"
#include "qualcomm/firehose_client.h"
#include "qualcomm/firehose_node_values.h"
#include "qualcomm/program_source.h"

namespace {
using FilePtr = PackageFilePtr;

// A node without an image: the whole range is zeros.
class ZeroSource : public ProgramSource {
 public:
  FirehoseResult Fill(uint8_t*, uint32_t, uint32_t* piece, const char*) override {
    *piece = 0;
    return FH_SUCCESS;
  }
};

class LooseFileSource : public ProgramSource {
 public:
  LooseFileSource(std::string path, FilePtr file, uint64_t size)
      : path_(std::move(path)), file_(std::move(file)), left_(size) {}
  FirehoseResult Fill(uint8_t* buffer, uint32_t capacity, uint32_t* piece, const char* op) override {
    *piece = static_cast<uint32_t>(std::min<uint64_t>(left_, capacity));
    if (*piece == 0) return FH_SUCCESS;
    if (std::fread(buffer, 1, *piece, file_.get()) != *piece) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to Read File: %s, Error: %d\n", op,
                       path_.c_str(), errno);
      return FH_READ_SOURCE;
    }
    left_ -= *piece;
    return FH_SUCCESS;
  }

 private:
  std::string path_;
  FilePtr file_;
  uint64_t left_;
};

// A packaged file, in pieces of the send buffer's size taken from the station's shared
// decoding: made once for every phone flashed from the package, ahead of the port.
class PackagedFileSource : public ProgramSource {
 public:
  PackagedFileSource(PackageFileReader* reader, uint64_t size, uint32_t pieceSize)
      : reader_(reader), pieces_(&StationDecodedPieces(), reader, size, pieceSize) {}
  ~PackagedFileSource() override { reader_->PsrClose(); }

  FirehoseResult Next(uint8_t* buffer, uint32_t capacity, const uint8_t** data, uint32_t* piece,
                      const char* op) override {
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    *data = buffer;
    *piece = 0;
    {
      const TimeSplitScope timed(&GlobalTimeSplit().decodeWaitUs);
      // Whole chunks only; a file shorter than its recorded length is a failure too.
      if (!pieces_.Next(&bytes, &size) || pieces_.CutShort()) {
        GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Read File from Package Image\n", op);
        return FH_READ_SOURCE;
      }
    }
    *piece = static_cast<uint32_t>(std::min<uint64_t>(size, capacity));
    // The piece is followed by zeros up to the send buffer's size, which the capacity never exceeds.
    if (*piece > 0) *data = bytes;
    return FH_SUCCESS;
  }
  FirehoseResult Fill(uint8_t* buffer, uint32_t capacity, uint32_t* piece, const char* op) override {
    const uint8_t* data = buffer;
    const FirehoseResult result = Next(buffer, capacity, &data, piece, op);
    if (data != buffer) std::memcpy(buffer, data, *piece);
    return result;
  }
  PieceTag LastPieceTag() const override { return pieces_.LastTag(); }

 private:
  PackageFileReader* reader_;
  SharedFilePieces pieces_;
};

class BufferSource : public ProgramSource {
 public:
  BufferSource(const uint8_t* buffer, uint64_t size) : buffer_(buffer), size_(size) {}
  FirehoseResult Fill(uint8_t* buffer, uint32_t capacity, uint32_t* piece, const char*) override {
    *piece = static_cast<uint32_t>(std::min<uint64_t>(size_ - offset_, capacity));
    std::memcpy(buffer, buffer_ + offset_, *piece);
    offset_ += *piece;
    return FH_SUCCESS;
  }
  uint64_t Taken() const { return offset_; }

 private:
  const uint8_t* buffer_;
  uint64_t size_;
  uint64_t offset_ = 0;
};

// The blocks of a backup file, deciphered one at a time and laid back to back: a block
// may be larger or smaller than a piece (the backup may come from a board that
// negotiated another payload size).
class BackupFileSource : public ProgramSource {
 public:
  // Blocks beyond this are not from a backup of ours.
  static constexpr uint64_t kMaxEncodedBlock = 2ull * FirehoseConfigureParams::kMaxPayloadSize + 32;

  BackupFileSource(std::string path, FilePtr file, const uint8_t* key, uint32_t keySize,
                   const uint8_t* iv, uint32_t ivSize)
      : path_(std::move(path)), file_(std::move(file)), key_(key), keySize_(keySize), iv_(iv),
        ivSize_(ivSize) {}

  FirehoseResult Fill(uint8_t* buffer, uint32_t capacity, uint32_t* piece, const char* op) override {
    *piece = 0;
    while (*piece < capacity) {
      if (cursor_ == decoded_.size()) {
        if (const FirehoseResult result = NextBlock(op)) return result;
        continue;
      }
      const size_t take = std::min<size_t>(capacity - *piece, decoded_.size() - cursor_);
      std::memcpy(buffer + *piece, decoded_.data() + cursor_, take);
      cursor_ += take;
      *piece += static_cast<uint32_t>(take);
    }
    return FH_SUCCESS;
  }

 private:
  FirehoseResult Fail(FirehoseResult code, const char* format, const char* op) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, format, op, path_.c_str());
    return code;
  }
  FirehoseResult ReadFailure(const char* op) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to Read File: %s, Error: %d\n", op,
                     path_.c_str(), errno);
    return FH_READ_SOURCE;
  }

  FirehoseResult NextBlock(const char* op) {
    ZVEncodeHeader header{};
    if (std::fread(&header, 1, sizeof header, file_.get()) != sizeof header) return ReadFailure(op);
    // Only enciphered blocks are backups of ours: a plain block would be restored from
    // data anyone could have put there.
    if (std::memcmp(header.Magic, kZVEncodeMagic, sizeof header.Magic) != 0 ||
        header.EncodeType != kEncodeEncrypt ||
        header.EncryptionType != kEncryptionAes256Cbc) {
      return Fail(FH_BAD_BACKUP_BLOCK, "[%s] Fail to Get correct Header from File: %s\n", op);
    }
    if (header.EncodedSize > kMaxEncodedBlock) {
      return Fail(FH_BAD_BACKUP_BLOCK,
                  "[%s] Fail to Get encrypted (buffer not enough) from File: %s\n", op);
    }
    encoded_.resize(static_cast<size_t>(header.EncodedSize));
    if (std::fread(encoded_.data(), 1, encoded_.size(), file_.get()) != encoded_.size())
      return ReadFailure(op);
    std::memcpy(header.Params, key_, keySize_);
    header.ParamSize1 = keySize_;
    std::memcpy(header.Params + kZVIvOffsetInParams, iv_, ivSize_);
    header.ParamSize2 = ivSize_;
    decoded_.resize(encoded_.size() + 16);
    uint64_t decodedSize = decoded_.size();
    const uint64_t encodedSize = encoded_.size();
    if (!ZVDecodeBuffer(decoded_.data(), &decodedSize, encoded_.data(), &encodedSize, &header))
      return Fail(FH_BAD_BACKUP_BLOCK, "[%s] Fail to deecrypt data read from File: %s\n", op);
    if (decodedSize != header.OriginalSize) {
      return Fail(FH_BAD_BACKUP_BLOCK,
                  "[%s] Fail to decrypted data (size not match) read from File: %s\n", op);
    }
    decoded_.resize(static_cast<size_t>(decodedSize));
    cursor_ = 0;
    return FH_SUCCESS;
  }

  std::string path_;
  FilePtr file_;
  const uint8_t* key_;
  uint32_t keySize_;
  const uint8_t* iv_;
  uint32_t ivSize_;
  std::vector<uint8_t> encoded_;
  std::vector<uint8_t> decoded_;
  size_t cursor_ = 0;
};

FilePtr OpenForReading(const std::string& path, const char* op) {
  errno = 0;
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to Open File: %s, Error: %d\n", op, path.c_str(),
                     errno);
  }
  return file;
}

bool Exists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(path, error);
}
}  // namespace

// One program call: the command, its acknowledgement, the data and the closing answers.
class FirehoseProgramSession {
 public:
  FirehoseProgramSession(FirehoseClient* client, const char* op) : client_(*client), op_(op) {}

  // Checks the node and sizes the send buffer; nothing is sent before this succeeds.
  FirehoseResult Prepare(const ProgramNodeStruct* node) {
    node_ = node;
    position_ = 0;
    buffer_ = AllocatePieceBuffer(client_.configureParams.payloadSize, &bufferSize_);
    if (!buffer_) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to allocate Send Data Buffer\n", op_);
      return FH_ALLOC;
    }
    // Pieces are whole sectors: a sector size of 0 or one that does not divide the buffer
    // gives no usable piece.
    sectorSize_ = NodeNumber(node->SECTOR_SIZE_IN_BYTES).value_or(0);
    if (sectorSize_ <= 0 || sectorSize_ > bufferSize_ || bufferSize_ % static_cast<uint32_t>(sectorSize_) != 0) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Invalid Sector Size: %s\n", op_,
                       node->SECTOR_SIZE_IN_BYTES.c_str());
      return FH_BAD_ARGUMENT;
    }
    // A count that is no number, or a range beyond 63 bits, would ask the device for
    // something else than the node says.
    const std::optional<int64_t> range = ::RangeBytes(*node);
    if (!range) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Invalid Sector Count: %s\n", op_,
                       node->num_partition_sectors.c_str());
      return FH_BAD_ARGUMENT;
    }
    rangeBytes_ = static_cast<uint64_t>(*range);
    return FH_SUCCESS;
  }

  uint64_t RangeBytes() const { return rangeBytes_; }
  uint32_t BufferSize() const { return bufferSize_; }

  void ExpectDigest(const std::string& digest) {
    expectedDigest_ = digest;
    verifyPending_ = true;
    verify_ = true;
  }

  // `dataSent` runs once the data are on the wire, before the closing answer is awaited.
  FirehoseResult Run(ProgramSource* source, const std::function<void()>& dataSent = {}) {
    if (const FirehoseResult result = SendCommand()) return result;
    const bool empty = rangeBytes_ == 0;
    const FirehoseResult acknowledged = client_.ReadResponseACK(empty ? 2 : 1);
    if (acknowledged != FH_SUCCESS) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Cannot get ACK before Program Data, %d\n",
                       op_, acknowledged);
      return acknowledged;
    }
    if (empty) return FH_SUCCESS;
    if (const FirehoseResult result = Stream(source)) return result;
    client_.BeginAnswer();
    if (dataSent) dataSent();
    return ReadClosing();
  }

 private:
  FirehoseResult SendCommand() {
    tinyxml2::XMLDocument xml;
    tinyxml2::XMLElement* element =
        FirehoseClient::NewCommandElement(&xml, FirehoseClient::kCommandWords[FH_CMD_PROGRAM]);
    FirehoseClient::SetAttributeIfPresent(element, "SECTOR_SIZE_IN_BYTES", node_->SECTOR_SIZE_IN_BYTES);
    FirehoseClient::SetAttributeIfPresent(element, "num_partition_sectors", node_->num_partition_sectors);
    FirehoseClient::SetAttributeIfPresent(element, "physical_partition_number",
                                          node_->physical_partition_number);
    FirehoseClient::SetAttributeIfPresent(element, "start_sector", node_->start_sector);
    if (client_.zvFeatures.supported[1])
      element->SetAttribute(FirehoseZvFeatures::kNames[1], verify_ ? 1 : 0);
    return client_.WriteCommand(xml, op_);
  }

  FirehoseResult Stream(ProgramSource* source) {
    uint64_t rangeLeft = rangeBytes_;
    while (rangeLeft > 0) {
      const uint32_t capacity = static_cast<uint32_t>(std::min<uint64_t>(bufferSize_, rangeLeft));
      uint32_t piece = 0;
      const uint8_t* data = nullptr;
      if (const FirehoseResult result = source->Next(buffer_.get(), capacity, &data, &piece, op_)) return result;
      const uint32_t sector = static_cast<uint32_t>(sectorSize_);
      const uint32_t padded = piece == 0 ? capacity : std::min(capacity, (piece + sector - 1) / sector * sector);
      // Only the padding is cleared: the link must not wait for a whole piece of zeros.
      if (data == buffer_.get()) std::memset(buffer_.get() + piece, 0, padded - piece);
      piece = padded;
      if (const FirehoseResult result = client_.WriteBytes(data, piece, op_)) return result;
      position_ += static_cast<int32_t>(piece / sector);
      client_.ReportProgress(position_);
      rangeLeft -= piece;
    }
    return FH_SUCCESS;
  }

  FirehoseResult ReadClosing() {
    std::vector<std::string> documents;
    if (const FirehoseResult result = client_.ReadAnswer(&documents, op_)) return result;
    bool ackSeen = false;
    std::string lastDigest;
    FirehoseClient::DocumentVisitor visitor;
    visitor.infoLogsOnly = true;
    visitor.onResponse = [&](const FirehoseDocument& doc, const std::string&) -> FirehoseResult {
      if (doc.value == FirehoseClient::kAck) ackSeen = true;
      if (doc.value != FirehoseClient::kNak) return FirehoseClient::kNextDocument;
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Error, Get NAK before Read Data\n", op_);
      return FH_NAK;
    };
    visitor.onLog = [&](const FirehoseDocument& doc, const std::string&) {
      CheckDigestLog(doc.value, &lastDigest);
      return FirehoseClient::kNextDocument;
    };
    const FirehoseResult visited = client_.VisitDocuments(documents, op_, visitor);
    if (visited != FirehoseClient::kNextDocument) return visited;
    // An answer cut short before its response (a phone that pauses to hash the range after
    // its first log lines) says nothing about the written bytes: it is no answer, never a
    // digest that differs.
    if (!ackSeen) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Failed to Get Response Command\n", op_);
      return FH_NO_ANSWER;
    }
    if (verifyPending_) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Sha256 Verify Failed\n", op_);
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Result:\t\t%s\n", op_, lastDigest.c_str());
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Expect:\t%s\n", op_, expectedDigest_.c_str());
      return FH_DIGEST_MISMATCH;
    }
    return FH_SUCCESS;
  }

  void CheckDigestLog(const std::string& value, std::string* last) {
    if (SplitField(value, FirehoseClient::kFieldSeparator, 1) != FirehoseZvFeatures::kSha256HashKey)
      return;
    *last = SplitField(value, FirehoseClient::kFieldSeparator, 2);
    // Only a digest the package vouches for can confirm the write.
    if (!verify_ || *last != expectedDigest_) return;
    GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] Get Sha256 Verify Value:\n", op_);
    GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] Result:\t\t%s\n", op_, last->c_str());
    GlobalLogger.Log(LOG_LEVEL_INFO, "[%s] Expect:\t%s\n", op_, expectedDigest_.c_str());
    verifyPending_ = false;
  }

  FirehoseClient& client_;
  const char* op_;
  const ProgramNodeStruct* node_ = nullptr;
  int64_t sectorSize_ = 0;
  uint64_t rangeBytes_ = 0;
  int32_t position_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t bufferSize_ = 0;
  bool verify_ = false;
  bool verifyPending_ = false;
  std::string expectedDigest_;
};

FirehoseResult FirehoseClient::SendProgramCommand(const ProgramNodeStruct* node) {
  static const char* kOp = "SendProgramCommand";
  if (const FirehoseResult result = CheckNodeCommand(FH_CMD_PROGRAM, node, kOp)) return result;
  FirehoseProgramSession session(this, kOp);
  if (const FirehoseResult result = session.Prepare(node)) return result;
  std::unique_ptr<ProgramSource> source;
  uint64_t imageSize = 0;
  if (node->filename.empty()) {
    source = std::make_unique<ZeroSource>();
  } else if (packaged) {
    if (!Exists(packagePath)) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Cannot found Image File: %s\n", kOp, node->FullFilePath.c_str());
      return FH_MISSING_FILE;
    }
    const FileInfoStruct* info = packageReader ? packageReader->GetFileInfo(node->filename) : nullptr;
    PackageFileReader* reader = info ? &packageReader->FileReader() : nullptr;
    // A file the package gives no digest for could be damaged without anyone noticing.
    const std::string fileDigest = reader ? reader->GetFileSha256Hash(node->filename) : std::string();
    if (fileDigest.empty() || !reader->PsrOpen(node->filename)) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to Open File: %s in Package Image\n", kOp,
                       node->FullFilePath.c_str());
      return FH_UNEXPECTED;
    }
    imageSize = static_cast<uint64_t>(info->OriginalLength);
    if (zvFeatures.supported[1]) {
      const std::string digest = reader->GetPartitionSha256Hash(node->filename);
      if (!digest.empty()) session.ExpectDigest(digest);
    }
    source = std::make_unique<PackagedFileSource>(reader, imageSize, session.BufferSize());
    source = std::make_unique<DigestCheckedSource>(std::move(source),
                                                   PackageFileDigest(node->filename, fileDigest, imageSize));
    nextProgramPieces_.reset();  // what was decoded early for this program is the source's now
  } else {
    if (!Exists(node->FullFilePath)) {
      GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Cannot found Image File: %s\n", kOp, node->FullFilePath.c_str());
      return FH_MISSING_FILE;
    }
    FilePtr file = OpenForReading(node->FullFilePath, kOp);
    if (!file) return FH_OPEN_INPUT;
    std::error_code error;
    imageSize = std::filesystem::file_size(node->FullFilePath, error);
    source = std::make_unique<LooseFileSource>(node->FullFilePath, std::move(file), imageSize);
  }
  // An image that does not fit its range is refused before a byte of it is written.
  if (imageSize > session.RangeBytes()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Fail to Read File: %s, Error: %d\n", kOp,
                     node->FullFilePath.c_str(), EFBIG);
    return FH_READ_SOURCE;
  }
  return session.Run(source.get(), [&] { DecodeNextProgramEarly(node, session.BufferSize()); });
}

FirehoseClient::ProgramOrderScope FirehoseClient::BeginPrograms(std::vector<const ProgramNodeStruct*> order) {
  programOrder_ = std::move(order);
  return ProgramOrderScope(this);
}

FirehoseClient::ProgramOrderScope::~ProgramOrderScope() {
  client_->programOrder_.clear();
  client_->nextProgramPieces_.reset();
}

// The phone takes the last blocks and answers; meanwhile the pool starts on the next
// program's first pieces, in the pieces that program will read.
void FirehoseClient::DecodeNextProgramEarly(const ProgramNodeStruct* node, uint32_t pieceSize) {
  nextProgramPieces_.reset();
  const auto at = std::find(programOrder_.begin(), programOrder_.end(), node);  // all have an image
  if (!packaged || !packageReader || at == programOrder_.end() || at + 1 == programOrder_.end()) return;
  const std::string& next = (*(at + 1))->filename;
  PackageFileReader& reader = packageReader->FileReader();
  const auto entry = std::find_if(reader.FileInfoList.begin(), reader.FileInfoList.end(),
                                  [&](const FileInfoStruct& info) { return info.Name == next; });
  if (entry == reader.FileInfoList.end()) return;
  nextProgramPieces_ =
      StationDecodedPieces().Warm(reader, *entry, static_cast<uint64_t>(entry->OriginalLength), pieceSize);
}

FirehoseResult FirehoseClient::SendProgramCommand(const ProgramNodeStruct* node, const uint8_t* buffer,
                                           uint64_t* size) {
  static const char* kOp = "SendProgramCommand";
  if (!CheckEnabled(FH_CMD_PROGRAM, kOp)) return FH_NOT_ENABLED;
  const char* failure = nullptr;
  if (!node) failure = "[%s] Input ProgramNode is NULL\n";
  else if (!buffer) failure = "[%s] Input Buffer is NULL\n";
  else if (!size) failure = "[%s] Input Buffer Size is NULL\n";
  else if (*size == 0) failure = "[%s] Input Buffer Size is 0\n";
  if (failure) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, failure, kOp);
    return FH_BAD_ARGUMENT;
  }
  FirehoseProgramSession session(this, kOp);
  if (const FirehoseResult result = session.Prepare(node)) return result;
  BufferSource source(buffer, *size);
  const FirehoseResult result = session.Run(&source);
  if (result == FH_SUCCESS && source.Taken() > 0) *size = source.Taken();
  return result;
}

FirehoseResult FirehoseClient::SendProgramCommandAndDecrypt(const ProgramNodeStruct* node,
                                                     const uint8_t* key, uint64_t keySize,
                                                     const uint8_t* iv, uint64_t ivSize,
                                                     const std::string& fileName) {
  static const char* kOp = "SendProgramCommandAndDecrypt";
  if (const FirehoseResult result = CheckNodeCommand(FH_CMD_PROGRAM, node, kOp)) return result;
  if (!CheckBackupArguments(key, keySize, iv, ivSize, fileName, kOp)) return FH_BAD_ARGUMENT;
  FirehoseProgramSession session(this, kOp);
  if (const FirehoseResult result = session.Prepare(node)) return result;
  std::error_code error;
  if (!std::filesystem::is_directory(readBackDir, error)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Cannot found Output Directory\n", kOp);
    return FH_MISSING_FILE;
  }
  const std::string path = readBackDir + "/" + SafeFileName(fileName);
  if (!Exists(path)) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "[%s] Cannot found Image File: %s\n", kOp, path.c_str());
    return FH_MISSING_FILE;
  }
  FilePtr file = OpenForReading(path, kOp);
  if (!file) return FH_OPEN_INPUT;
  BackupFileSource source(path, std::move(file), key, static_cast<uint32_t>(keySize), iv,
                          static_cast<uint32_t>(ivSize));
  return session.Run(&source);
}
