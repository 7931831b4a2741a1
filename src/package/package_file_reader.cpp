/*
 * Reads single files out of a package's images area, chunk by chunk, using a file table parsed
 * from XML and a key map held by the caller. ParseFileInfoXml fills FileInfoList and
 * SetExtractImageInfo points at the keys. PsrOpen then checks the package and places a stream at
 * the file's first chunk. After that, PsrRead, or PsrReadPiece followed by ExpandPiece, hands back
 * whole chunks until Remaining reaches zero. Each chunk is deciphered with the current key, whose
 * index then steps on modulo KeyCount. PsrTell, PsrSeek and the Detach calls save, restore or copy
 * that position.
 */
#include "package/package_file_reader.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/base/console.h"
#include "core/base/logger.h"

namespace {

// Element and attribute names of the file table document.
constexpr const char* kRootElement = "fileinfo";
constexpr const char* kFileElement = "file";
constexpr const char* kAttrName = "Name";
constexpr const char* kAttrFileSha256Hash = "FileSha256Hash";
constexpr const char* kAttrPartitionSha256Hash = "PartitionSha256Hash";
constexpr const char* kAttrKeyIndex = "KeyIndex";
constexpr const char* kAttrIsSparse = "IsSparse";
constexpr const char* kAttrIsEncrypted = "IsEncrypted";
constexpr const char* kAttrIsCompressed = "IsCompressed";
constexpr const char* kAttrPartitionLength = "PartitionLength";
constexpr const char* kAttrOriginalLength = "OriginalLength";
constexpr const char* kAttrOffset = "Offset";
constexpr const char* kAttrLength = "Length";

// The stored outer header and the inner header inside the plaintext have the same layout, so this
// one size serves both.
constexpr uint64_t kHeaderSize = sizeof(ZVEncodeHeader);

void ReadText(const tinyxml2::XMLElement* e, const char* name, std::string* out) {
  if (const char* v = e->Attribute(name)) *out = v;
}

// Only the exact text "true" sets the flag, and any other value clears it. A missing attribute
// keeps the default false.
void ReadFlag(const tinyxml2::XMLElement* e, const char* name, bool* out) {
  if (const char* v = e->Attribute(name)) *out = std::strcmp(v, "true") == 0;
}

// Text that is not a number reads as 0, and a number out of range saturates, as strtoll does. A
// missing attribute keeps the field's default.
void ReadInt64(const tinyxml2::XMLElement* e, const char* name, int64_t* out) {
  if (const char* v = e->Attribute(name)) *out = std::strtoll(v, nullptr, 10);
}

// Decimal like atoi; a number that does not fit an int32 is no valid index either.
void ReadKeyIndex(const tinyxml2::XMLElement* e, int32_t* out) {
  // A missing attribute keeps the default -1. The -1 given for an out-of-range number makes
  // PsrOpen refuse the entry, since it requires 0 <= KeyIndex < KeyCount.
  const char* v = e->Attribute(kAttrKeyIndex);
  if (!v) return;
  const long long n = std::strtoll(v, nullptr, 10);
  *out = (n < INT32_MIN || n > INT32_MAX) ? -1 : static_cast<int32_t>(n);
}

// Every attribute is optional, so an absent one leaves FileInfoStruct's default: empty text,
// false, 0, or -1 for KeyIndex.
FileInfoStruct ParseFileElement(const tinyxml2::XMLElement* e) {
  FileInfoStruct info;
  ReadText(e, kAttrName, &info.Name);
  ReadText(e, kAttrFileSha256Hash, &info.FileSha256Hash);
  ReadText(e, kAttrPartitionSha256Hash, &info.PartitionSha256Hash);
  ReadKeyIndex(e, &info.KeyIndex);
  ReadFlag(e, kAttrIsSparse, &info.IsSparse);
  ReadFlag(e, kAttrIsEncrypted, &info.IsEncrypted);
  ReadFlag(e, kAttrIsCompressed, &info.IsCompressed);
  ReadInt64(e, kAttrPartitionLength, &info.PartitionLength);
  ReadInt64(e, kAttrOriginalLength, &info.OriginalLength);
  ReadInt64(e, kAttrOffset, &info.Offset);
  ReadInt64(e, kAttrLength, &info.Length);
  return info;
}

enum class DigestKind { kFile, kPartition };

// Only the first entry with this name is ever seen. An empty result stands for an empty name, an
// unknown file or an unset digest, and each of these is logged.
std::string DigestOf(const std::vector<FileInfoStruct>& list, const std::string& name, DigestKind kind) {
  if (name.empty()) {
    GlobalLogger.Log(LOG_LEVEL_ERROR, "Input File Name is empty\n");
    return {};
  }
  for (const FileInfoStruct& info : list) {
    if (info.Name != name) continue;
    const std::string& digest = kind == DigestKind::kFile ? info.FileSha256Hash : info.PartitionSha256Hash;
    if (digest.empty()) {
      if (kind == DigestKind::kFile) {
        GlobalLogger.Log(LOG_LEVEL_ERROR, "File Sha256 Hash of File %s not been Set in File Info List\n", name.c_str());
      } else {
        GlobalLogger.Log(LOG_LEVEL_ERROR, "Partition Sha256 Hash of File %s not been Set in File Info List\n",
                         name.c_str());
      }
    }
    // An unset digest is still returned, empty, after its log line, so callers get the same empty
    // answer for every failure.
    return digest;
  }
  GlobalLogger.Log(LOG_LEVEL_ERROR, "File Name %s is not exist in File Info List\n", name.c_str());
  return {};
}

}  // namespace

namespace {
void LogFormatted(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void LogFormatted(const char* format, va_list args) {
  va_list measure;
  // vsnprintf consumes a va_list, so the measuring pass runs on a copy and `args` stays usable for
  // the real write.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // A negative length means the format could not be rendered, and nothing is logged.
  if (length < 0) return;
  std::string text(static_cast<size_t>(length), '\0');
  // The size() + 1 counts the terminator, which lands in the string's own trailing slot, so all
  // `length` characters are written.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  // The finished text goes through "%s" so that a percent sign produced by the arguments is not
  // read as a format a second time.
  GlobalLogger.Log(LOG_LEVEL_ERROR, "%s", text.c_str());
}
}  // namespace

// Logs one formatted error line, but not when the reader is quiet.
void PackageFileReader::Report(const char* format, ...) const {
  if (Quiet) return;
  va_list args;
  va_start(args, format);
  LogFormatted(format, args);
  va_end(args);
}

// Works like Report but returns false, so one statement can both log and return a failure. A quiet
// reader still returns false.
bool PackageFileReader::Fail(const char* format, ...) const {
  if (Quiet) return false;
  va_list args;
  va_start(args, format);
  LogFormatted(format, args);
  va_end(args);
  return false;
}

bool PackageFileReader::ParseFileInfoXml(const tinyxml2::XMLDocument* doc) {
  if (!doc) {
    ConsoleErr() << "Input XmlDoc is NULL\n";
    return false;
  }
  // CurrentFile points into FileInfoList, so the stream is closed and the pointer dropped before
  // the list is cleared and rebuilt.
  PsrClose();
  CurrentFile = nullptr;
  FileInfoList.clear();
  const tinyxml2::XMLElement* root = doc->FirstChildElement(kRootElement);
  // A document without the root element is accepted and leaves the list empty. PsrCheck refuses
  // the empty list later.
  if (!root) return true;
  for (const tinyxml2::XMLElement* e = root->FirstChildElement(kFileElement); e;
       e = e->NextSiblingElement(kFileElement)) {
    // Entries keep the document's order. Duplicate names are all kept, but every lookup stops at
    // the first one.
    FileInfoList.push_back(ParseFileElement(e));
  }
  return true;
}

bool PackageFileReader::SetExtractImageInfo(const uint8_t* keyMap, int32_t keyLength, int32_t keyCount) {
  // Any open file is closed first, even when the call then fails.
  PsrClose();
  if (!keyMap) {
    Report("[%s] Error, Input KeyMapBuf is NULL\n", "SetExtractImageInfo");
    return false;
  }
  // Only the pointer is kept, so the caller's key map must stay alive and unchanged while files
  // are read.
  KeyMapBuf = keyMap;
  KeyLength = keyLength;
  KeyCount = keyCount;
  CurrentFile = nullptr;
  // No file is current after this call, and PsrOpen must run before the next read.
  Remaining = 0;
  return true;
}

bool PackageFileReader::PsrCheck() {
  constexpr const char* kOp = "PsrCheck";
  // Each check below is a precondition of PsrOpen, which runs this function first.
  if (FileInfoList.empty()) return Fail("[%s] Error, FileInfoList is empty\n", kOp);
  if (SourceFileName.empty()) {
    return Fail("[%s] Error, Source Image File not set\n", kOp);
  }
  std::error_code ec;
  if (!std::filesystem::exists(SourceFileName, ec)) {
    return Fail("[%s] Error, Cannot access Source Image File\n", kOp);
  }
  if (EncodedImagOffset == 0) {
    return Fail("[%s] Error, EncodedImagOffset not set\n", kOp);
  }
  if (TotalEncodedImageSize == 0) {
    return Fail("[%s] Error, TotalEncodedImageSize not set\n", kOp);
  }
  // The package must end exactly where the images area ends. For example, EncodedImagOffset 1000
  // and TotalEncodedImageSize 5000 require a file of exactly 6000 bytes.
  const uint64_t actual = std::filesystem::file_size(SourceFileName, ec);
  // Tested before the addition, so a sum that would wrap past UINT64_MAX counts as a mismatch
  // instead of comparing a wrapped value.
  const bool overflow = EncodedImagOffset > UINT64_MAX - TotalEncodedImageSize;
  if (ec || overflow || actual != EncodedImagOffset + TotalEncodedImageSize) {
    Report("[%s] Source Image File is Corrupt, Total Size mismatch\n", kOp);
    Report("[%s] Expect Total Image Size: %ld, Actual Total Image Size: %ld\n", kOp,
                     static_cast<long>(EncodedImagOffset + TotalEncodedImageSize), static_cast<long>(actual));
    return false;
  }
  // Keys are copied into a block header's 32-byte key area.
  if (!KeyMapBuf || KeyLength != static_cast<int32_t>(kZVKeyLength) || KeyCount <= 0) {
    return Fail("[%s] Error, Key Info is not set\n", kOp);
  }
  return true;
}

// Returns the first entry with this name, as a pointer into FileInfoList that stays valid until
// the list is rebuilt.
const FileInfoStruct* PackageFileReader::FindFile(const std::string& name) const {
  for (const FileInfoStruct& info : FileInfoList) {
    if (info.Name == name) return &info;
  }
  return nullptr;
}

bool PackageFileReader::EntryInsideImages(const FileInfoStruct& entry) const {
  // Negative table values cannot describe a place inside the images area.
  if (entry.Offset < 0 || entry.Length < 0) return false;
  const uint64_t offset = static_cast<uint64_t>(entry.Offset);
  const uint64_t length = static_cast<uint64_t>(entry.Length);
  // Written as a subtraction so nothing can overflow. With 100 image bytes, offset 90 leaves room
  // for 10, so a length of 20 is refused.
  return offset <= TotalEncodedImageSize && length <= TotalEncodedImageSize - offset;
}

bool PackageFileReader::PsrOpen(const std::string& name) {
  constexpr const char* kOp = "PsrOpen";
  if (name.empty()) return Fail("[%s] Error, Input FileName is empty\n", kOp);
  // The whole package is checked again on every open, its size on disk included.
  if (!PsrCheck()) return false;
  const FileInfoStruct* entry = FindFile(name);
  if (!entry) {
    Report("[%s] Error, FileName: %s not found in FileInfo List\n", kOp, name.c_str());
    return false;
  }
  // The entry's first key must exist in the key map. Later chunks wrap modulo KeyCount, so their
  // indexes stay in range.
  if (entry->KeyIndex < 0 || entry->KeyIndex >= KeyCount) {
    return Fail("[%s] Error, Key Info is not set\n", kOp);
  }
  if (!EntryInsideImages(*entry)) {
    Report("[%s] Source Image File is Corrupt, Total Size mismatch\n", kOp);
    return false;
  }
  // The previous file's stream is closed only once the new entry has passed every check.
  PsrClose();
  // errno is cleared so that the reason logged below comes from fopen or fseeko and not from an
  // earlier call.
  errno = 0;
  Stream.reset(std::fopen(SourceFileName.c_str(), "rb"));
  // The file's first chunk lies at EncodedImagOffset plus the entry's Offset, because entry
  // offsets are measured from the start of the images area.
  if (!Stream || fseeko(Stream.get(), static_cast<off_t>(EncodedImagOffset + entry->Offset), SEEK_SET) != 0) {
    // Passing nullptr skips the end-of-file branch, so the reason comes from errno alone.
    const std::string reason = FileErrorReason(nullptr, errno);
    Stream.reset();
    Report("[%s] Fail to Open File: %s\n", kOp, SourceFileName.c_str());
    Report("[%s] Reason: %s\n", kOp, reason.c_str());
    return false;
  }
  // The key index, the remaining stored bytes and the current entry are set only once the stream
  // stands at the first chunk.
  CurrentKeyIndex = entry->KeyIndex;
  Remaining = static_cast<uint64_t>(entry->Length);
  CurrentFile = entry;
  return true;
}

// CurrentFile and Remaining are left as they are. Without a stream, PsrRead, PsrTell and PsrSeek
// all behave as if no file were open.
void PackageFileReader::PsrClose() {
  Stream.reset();
  CurrentKeyIndex = -1;
}

void PackageFileReader::LogReadFailure(const char* format) {
  // The reason is taken first, before the calls inside Report can change errno.
  const std::string reason = FileErrorReason(Stream.get(), errno);
  Report(format, "PsrRead", SourceFileName.c_str());
  Report("[%s] Reason: %s\n", "PsrRead", reason.c_str());
}

bool PackageFileReader::ReadOuterBlock(ZVEncodeHeader* outer, uint8_t* cipherBuf) {
  // Fewer stored bytes than one header means the file's stored bytes end partway through a chunk.
  if (Remaining < kHeaderSize) return Fail("[%s] Error ZVEncode Header\n", "PsrRead");
  errno = 0;
  if (std::fread(outer, 1, kHeaderSize, Stream.get()) != kHeaderSize) {
    LogReadFailure("[%s] Failed to Read from File : %s\n");
    return false;
  }
  // Every packaged chunk is enciphered, whatever its header would allow; its payload must
  // fit the work buffer and stay inside the file's stored bytes.
  if (!outer->HasMagic() || outer->EncodeType != kEncodeEncrypt || outer->EncryptionType != kEncryptionAes256Cbc ||
      outer->EncodedSize > kWorkBufferSize || outer->EncodedSize > Remaining - kHeaderSize) {
    return Fail("[%s] Error ZVEncode Header\n", "PsrRead");
  }
  errno = 0;
  if (std::fread(cipherBuf, 1, outer->EncodedSize, Stream.get()) != outer->EncodedSize) {
    LogReadFailure("[%s] Failed to Read from File: %s\n");
    return false;
  }
  return true;
}

bool PackageFileReader::DecryptOuterBlock(ZVEncodeHeader* outer, const uint8_t* cipherBuf, uint8_t* plainBuf,
                                          uint64_t* plainLength) {
  // The current key is copied into the header read from the file. Key k starts at byte k ×
  // KeyLength of the key map; for example, index 3 with 32-byte keys starts at byte 96.
  std::memcpy(outer->Key(), KeyMapBuf + static_cast<size_t>(CurrentKeyIndex) * KeyLength, KeyLength);
  outer->ParamSize1 = KeyLength;
  const uint64_t cipherLength = outer->EncodedSize;
  *plainLength = kWorkBufferSize;
  const bool ok = ZVDecodeBuffer(plainBuf, plainLength, cipherBuf, &cipherLength, outer);
  // The key copy in the stack header is wiped whether or not deciphering worked.
  OPENSSL_cleanse(outer->Key(), kZVKeyLength);
  if (!ok) return Fail("[%s] Decrypt Image Data Failed\n", "PsrRead");
  // The outer header's OriginalSize must equal the deciphered length, so a plaintext of any other
  // length is refused.
  if (*plainLength != outer->OriginalSize) {
    return Fail("[%s] Decrypt Images Size not match\n", "PsrRead");
  }
  return true;
}

bool PackageFileReader::CheckInnerBlock(const uint8_t* plainBuf, uint64_t plainLength, ZVEncodeHeader* inner) {
  if (plainLength < kHeaderSize) return Fail("[%s] Error ZVEncode Header\n", "PsrRead");
  // The header is copied out instead of cast, since the byte buffer gives no alignment guarantee
  // for a header.
  std::memcpy(inner, plainBuf, kHeaderSize);
  // The inner block must fit inside what was deciphered and must expand to no more than one work
  // buffer, which ExpandPiece relies on.
  if (!inner->HasMagic() || inner->EncodedSize > plainLength - kHeaderSize ||
      inner->OriginalSize > kWorkBufferSize) {
    return Fail("[%s] Error ZVEncode Header\n", "PsrRead");
  }
  return true;
}

void PackageFileReader::ConsumeChunk(uint64_t storedLength) {
  // This runs only after a chunk was read in full, and ReadOuterBlock has already bounded
  // EncodedSize by Remaining, so the subtraction cannot wrap.
  Remaining -= storedLength;
  // Each chunk uses the next key: with KeyCount 128, index 127 is followed by 0.
  CurrentKeyIndex = (CurrentKeyIndex + 1) % KeyCount;
}

bool PackageFileReader::ReadChunk(PackagePiece* piece, uint64_t room, uint64_t* produced, uint8_t* cipherBuf,
                                  uint8_t* plainBuf) {
  ZVEncodeHeader outer;
  ZVEncodeHeader inner;
  uint64_t plainLength = 0;
  *produced = 0;
  if (!ReadOuterBlock(&outer, cipherBuf) || !DecryptOuterBlock(&outer, cipherBuf, plainBuf, &plainLength)) {
    return false;
  }
  if (!CheckInnerBlock(plainBuf, plainLength, &inner)) return false;
  *produced = inner.OriginalSize;
  // The chunk counts as consumed even when it then does not fit, because the stream already stands
  // past it. A caller who wants it again must PsrSeek back to a position told earlier.
  ConsumeChunk(kHeaderSize + outer.EncodedSize);
  if (inner.OriginalSize > room) return false;
  // Only the inner block, its header plus its encoded bytes, is kept. Any deciphered bytes past
  // EncodedSize are not kept.
  piece->blocks.insert(piece->blocks.end(), plainBuf, plainBuf + kHeaderSize + inner.EncodedSize);
  piece->plainSize += inner.OriginalSize;
  return true;
}

bool PackageFileReader::PsrReadPiece(PackagePiece* piece, uint64_t capacity) {
  constexpr const char* kOp = "PsrRead";
  // The piece is emptied first, so a return at the file's end hands back an empty piece.
  piece->blocks.clear();
  piece->plainSize = 0;
  if (!Stream) return Fail("[%s] Source File not open yet\n", kOp);
  if (Remaining == 0) return true;
  // Two stack buffers of kWorkBufferSize bytes each keep memory use constant, whatever the file's
  // size.
  uint8_t cipherBuf[kWorkBufferSize];
  uint8_t plainBuf[kWorkBufferSize];
  // At least one chunk is read, whatever the capacity, and reading goes on while room for another
  // full chunk is left. For example, capacity 10000 with 4096-byte chunks reads two chunks and
  // leaves 1808 bytes of room.
  do {
    uint64_t produced = 0;
    if (!ReadChunk(piece, capacity - piece->plainSize, &produced, cipherBuf, plainBuf)) {
      // The size lines appear only when a chunk was read but did not fit. Every other failure has
      // already logged its own line.
      if (produced > capacity - piece->plainSize) {
        Report("[%s] Error, Input Buffer Size not enough\n", kOp);
        Report("[%s] Input Buffer Size: %ld, Get Data Size: %ld\n", kOp,
                         static_cast<long>(capacity), static_cast<long>(produced));
      }
      return false;
    }
  } while (capacity - piece->plainSize >= kChunkPlainSize && Remaining > 0);
  return true;
}

bool PackageFileReader::ExpandPiece(const PackagePiece& piece, uint8_t* buffer, uint64_t* size,
                                    const char** failure, std::vector<uint32_t>* chunkSizes) {
  *size = 0;
  *failure = nullptr;
  if (chunkSizes) chunkSizes->clear();
  // Each block goes through a work buffer, so that a failure never leaves partial bytes
  // of a block in the caller's buffer.
  uint8_t plain[kWorkBufferSize];
  // `at` advances by one inner header plus that block's encoded bytes at a time.
  for (size_t at = 0; at < piece.blocks.size();) {
    ZVEncodeHeader inner;
    const uint64_t left = piece.blocks.size() - at;
    // A header is copied only when a whole one is left. The short case is refused just below
    // without reading it.
    if (left >= kHeaderSize) std::memcpy(&inner, piece.blocks.data() + at, kHeaderSize);
    // Blocks come checked from PsrReadPiece; anything else is refused, not trusted.
    if (left < kHeaderSize || inner.EncodedSize > left - kHeaderSize || inner.OriginalSize > kWorkBufferSize ||
        inner.OriginalSize > piece.plainSize - *size) {
      *failure = "[%s] Error ZVEncode Header\n";
      return false;
    }
    // LZMA chunks carry no end marker: the expected length is the exact capacity.
    uint64_t produced = inner.OriginalSize;
    // The decoder's capacity is the exact expected length in `produced`, which the check above
    // keeps within the plain work buffer.
    if (!ZVDecodeBuffer(plain, &produced, piece.blocks.data() + at + kHeaderSize, &inner.EncodedSize, &inner)) {
      *failure = "[%s] Decompressed Image Data Failed\n";
      return false;
    }
    if (produced != inner.OriginalSize) {
      *failure = "[%s] DeCompressed Images Size not match\n";
      return false;
    }
    // Checking OriginalSize against plainSize minus *size keeps every write within piece.plainSize
    // bytes, which the caller's buffer must be able to hold.
    std::memcpy(buffer + *size, plain, produced);
    *size += produced;
    if (chunkSizes) chunkSizes->push_back(static_cast<uint32_t>(produced));
    at += kHeaderSize + inner.EncodedSize;
  }
  return true;
}

// ReadPiece is reused so that its vector keeps its capacity from one call to the next. At the
// file's end *size becomes 0.
bool PackageFileReader::PsrRead(uint8_t* buffer, uint64_t* size) {
  constexpr const char* kOp = "PsrRead";
  if (!buffer) return Fail("[%s] Error, Input Buffer is NULL\n", kOp);
  if (!size) return Fail("[%s] Error, Input BufSize is NULL\n", kOp);
  const char* failure = nullptr;
  if (!PsrReadPiece(&ReadPiece, *size)) return false;
  // ExpandPiece does not log, so its failure format is filled in here with the operation name.
  if (!ExpandPiece(ReadPiece, buffer, size, &failure)) return Fail(failure, kOp);
  return true;
}

PackagePosition PackageFileReader::PsrTell() const {
  if (!Stream || !CurrentFile) return {};
  // stored counts from the file's first chunk as Length minus what remains; for example, Length
  // 9000 with 3000 remaining gives 6000.
  return {static_cast<uint64_t>(CurrentFile->Length) - Remaining, CurrentKeyIndex};
}

bool PackageFileReader::PsrSeek(const PackagePosition& position) {
  if (!Stream || !CurrentFile) return false;
  const uint64_t length = static_cast<uint64_t>(CurrentFile->Length);
  // A position is accepted only if it lies inside the file and names an existing key. It is up to
  // the caller, who took it from PsrTell, that it marks a chunk start with that chunk's key.
  if (position.stored > length || position.keyIndex < 0 || position.keyIndex >= KeyCount) return false;
  if (position == PsrTell()) return true;  // no seek: it would drop what the stream has buffered
  // The target is the start of the images area, plus the file's offset, plus the stored bytes
  // within the file.
  const uint64_t at = EncodedImagOffset + static_cast<uint64_t>(CurrentFile->Offset) + position.stored;
  if (fseeko(Stream.get(), static_cast<off_t>(at), SEEK_SET) != 0) return false;
  Remaining = length - position.stored;
  CurrentKeyIndex = position.keyIndex;
  return true;
}

// The key copy is wiped before the vector frees its memory.
PackageFileReader::Detached::~Detached() { OPENSSL_cleanse(keys.data(), keys.size()); }

std::unique_ptr<PackageFileReader::Detached> PackageFileReader::DetachCurrent() const {
  if (!Stream || !CurrentFile) return nullptr;
  // The copy opens at the file's first chunk and then seeks to this reader's told position. A copy
  // that cannot reach that position is discarded.
  std::unique_ptr<Detached> copy = DetachFile(*CurrentFile);
  if (!copy || !copy->reader.PsrSeek(PsrTell())) return nullptr;
  return copy;
}

std::unique_ptr<PackageFileReader::Detached> PackageFileReader::DetachFile(const FileInfoStruct& entry) const {
  if (!KeyMapBuf) return nullptr;
  auto copy = std::make_unique<Detached>();
  // The reader member was built on `path`, so filling `path` here sets its source name. `keys` is
  // declared before `reader`, so the keys are destroyed after it.
  copy->path = SourceFileName;
  copy->keys.assign(KeyMapBuf, KeyMapBuf + static_cast<size_t>(KeyLength) * static_cast<size_t>(KeyCount));
  PackageFileReader& reader = copy->reader;
  // The copy's table holds only this entry, so its CurrentFile points into its own list and not
  // into this reader's list.
  reader.FileInfoList = {entry};
  reader.EncodedImagOffset = EncodedImagOffset;
  reader.TotalEncodedImageSize = TotalEncodedImageSize;
  // Set before SetExtractImageInfo and PsrOpen, so those calls log nothing either.
  reader.Quiet = true;
  // The keys come from the copy's own vector, which holds exactly KeyLength × KeyCount bytes taken
  // from this reader.
  if (!reader.SetExtractImageInfo(copy->keys.data(), KeyLength, KeyCount) || !reader.PsrOpen(entry.Name)) {
    return nullptr;
  }
  return copy;
}

// Returns an empty string for an empty name, an unknown file or an unset digest. The first entry
// with that name decides the result.
std::string PackageFileReader::GetFileSha256Hash(const std::string& name) {
  return DigestOf(FileInfoList, name, DigestKind::kFile);
}

std::string PackageFileReader::GetPartitionSha256Hash(const std::string& name) {
  return DigestOf(FileInfoList, name, DigestKind::kPartition);
}
