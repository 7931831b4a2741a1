/*
 * Reads, writes and erases one scatter entry's partition through the owner's library session.
 * Every library call goes through RunCommand, which names the step, passes the progress callback
 * and logs failures. An image comes from a plain file, or from the package: there its pieces are
 * decoded and checked against the package's SHA-256, and for whole-partition writes they are
 * spooled to a temporary file. A whole write loads the image, erases, writes by file name, then
 * reads the flash back and compares it with the file or the padded digest. A sparse image is
 * written chunk by chunk, with each chunk read back at once. BaseBytes and compare_ carry state
 * between calls.
 */
#include "mediatek/partition_operation.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "core/base/logger.h"
#include "core/base/partition_buffer_limit.h"
#include "core/base/opened_folder.h"
#include "core/base/safe_path.h"
#include "core/base/time_split.h"
#include "core/base/whole_file.h"
#include "mediatek/flashtool_library.h"
#include "mediatek/class_spfl.h"
#include "mediatek/da_xml_command.h"
#include "mediatek/temporary_image_file.h"
#include "package/image_digest.h"
#include "package/package_image_reader.h"
#include "package/scatter_config.h"
#include "package/shared_file_pieces.h"
#include "package/sparse_reader.h"
#include "package/sparse_reader_zvpi.h"

// Both macros need a variable named Owner in scope, and they log under the calling function's
// name.
#define OP_ERROR(format, ...) Owner->LogSpfl(LOG_LEVEL_ERROR, __LINE__, __func__, format, ##__VA_ARGS__)
#define OP_INFO(format, ...) Owner->LogSpfl(LOG_LEVEL_INFO, __LINE__, __func__, format, ##__VA_ARGS__)

namespace {

// A substring match: any partition name containing "preloader" counts.
bool IsPreloader(const ScatterPartitionEntry& entry) { return entry.partition_name.find("preloader") != std::string::npos; }

// For %lld arguments; values above the signed maximum would print as negative.
long long Signed(uint64_t value) { return static_cast<long long>(value); }

}  // namespace

// A null owner counts as not loaded from the package.
bool PartitionOperation::LoadedFromPackage() const { return Entry->owner && Entry->owner->LoadedFromMemory; }

// `user` is the operation that RunCommand passed as callback data. The row position in KiB is the
// owner's base plus BaseBytes plus the bytes done: a base of 1048576, BaseBytes 0 and 524288 bytes
// give 1536.
int PartitionOperation::OnFlashToolProgress(void* user, uint32_t, uint64_t bytes) {
  if (!user) return 0;
  auto* op = static_cast<PartitionOperation*>(user);
  op->Owner->RowPosition((op->Owner->ProgressBase() + op->BaseBytes + bytes) / 1024);
  return 0;
}

std::string PartitionOperation::MakeReadBackFilePath() const {
  // Boot with image boot.img gives "ReadBack_<part>_boot_boot.img", boot without an image gives
  // "ReadBack_<part>_boot.bin"; either is passed through SafeFileName.
  const std::string tail = Entry->HasImage() ? "_" + Entry->file_name : ".bin";
  return Owner->ReadBackFolder() + SafeFileName("ReadBack_" + Owner->FileNamePart() + "_" + Entry->partition_name + tail);
}

// The sink gets the file's pieces in order, with offsets rising from 0. The digest is compared
// only after every piece has reached the sink, so the sink's output is unconfirmed until this
// returns 0.
int32_t PartitionOperation::LoadBinaryByZvpi(uint64_t maxLength, const PieceSink& sink) {
  if (!LoadedFromPackage()) {
    OP_ERROR(", error\n");
    return kSpflFail;
  }
  PackageImageReader& package = Owner->PackageReader();
  PackageFileReader& reader = package.FileReader();
  // GetFileInfo is asked only once PsrOpen succeeds. Every exit after that point closes the
  // reader.
  const FileInfoStruct* info = reader.PsrOpen(Entry->file_name) ? package.GetFileInfo(Entry->file_name) : nullptr;
  // A file the package gives no digest for could be damaged without anyone noticing.
  if (!info || reader.GetFileSha256Hash(Entry->file_name).empty()) {
    OP_ERROR(", error\n");
    reader.PsrClose();
    return kSpflFail;
  }
  // The file table's size decides what is read and written: it must fit the partition.
  const int64_t length = info->OriginalLength;
  // Zero or negative lengths are refused, as is a file longer than the room the caller allows.
  if (length <= 0 || uint64_t(length) > maxLength) {
    OP_ERROR(", (%lld, %lld) error\n", static_cast<long long>(length), Signed(maxLength));
    reader.PsrClose();
    return kSpflFail;
  }
  const std::string expected = reader.GetPartitionSha256Hash(Entry->file_name);
  ImageDigest digest;
  // Pieces as PsrRead gives them with room for one more chunk than the file's length,
  // each decoded once for every row that flashes this file.
  SharedFilePieces pieces(&StationDecodedPieces(), &reader, uint64_t(length), kSharedPieceBytes,
                          PackageFileReader::kChunkPlainSize);
  uint64_t offset = 0;
  while (offset < uint64_t(length)) {
    const uint8_t* piece = nullptr;
    uint64_t produced = 0;
    bool read = false;
    {
      TimeSplitScope timer(&GlobalTimeSplit().decodeUs);
      read = pieces.Next(&piece, &produced);
      // Digest time is counted inside the decode timer.
      if (read && produced > 0) digest.Update(piece, produced);
    }
    // A zero-length piece would loop forever, and one longer than the remaining length would
    // overrun the file.
    if (!read || produced == 0 || produced > uint64_t(length) - offset) {
      OP_ERROR(", error(ReadFile)\n");
      reader.PsrClose();
      return kSpflFail;
    }
    // A non-zero code from the sink stops the copy and is returned unchanged.
    if (const int32_t result = sink(piece, produced, offset)) {
      reader.PsrClose();
      return result;
    }
    offset += produced;
  }
  reader.PsrClose();
  // The expected hash covers the image padded with zeros to the partition's size: a 0x80000-byte
  // file in a 0x100000-byte partition adds 0x80000 zero bytes.
  digest.UpdateZeros(Entry->partition_size - uint64_t(length));
  if (digest.FinalHex() != expected) {
    OP_ERROR(", error(sha256) \n");
    return kSpflFail;
  }
  return 0;
}

// A package image is decoded into a temporary file. A plain file is used in place after its size
// checks, and out->decoded stays empty; that later selects VerifyAgainstFile.
int32_t PartitionOperation::LoadBinaryFile(uint64_t maxLength, ImageFile* out) {
  if (LoadedFromPackage()) return DecodePackagedImage(maxLength, out);
  if (Entry->partition_size < 1 || maxLength > kMaxPlainImage) {
    OP_ERROR(", (%lld, %lld) error\n", 0LL, Signed(maxLength));
    return kSpflFail;
  }
  const std::string path = Entry->GetFilePath();
  std::error_code ec;
  // A directory or missing path reads as length 0 and is refused like an empty file.
  const uint64_t length = std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path, ec) : 0;
  if (ec || length == 0) {
    OP_ERROR(", error\n");
    return kSpflFail;
  }
  // A longer image would be cut and still reported flashed.
  if (length > maxLength) {
    OP_ERROR(", (%lld, %lld) error\n", Signed(length), Signed(maxLength));
    return kSpflFail;
  }
  out->path = path;
  out->length = length;
  return 0;
}

int32_t PartitionOperation::DecodePackagedImage(uint64_t maxLength, ImageFile* out) {
  const OpenedFolder* folder = Owner->TemporaryFolder();
  if (!folder) return kSpflFail;
  // The temporary file sits in the owner's temporary folder and is named after the sanitised
  // partition name.
  out->decoded = TemporaryImageFile::Create(*folder, SafePathComponent(Entry->partition_name));
  if (!out->decoded) {
    OP_ERROR(", error(%s): %s\n", std::strerror(errno), folder->Path().c_str());
    return kSpflFail;
  }
  TemporaryImageFile& file = *out->decoded;
  OP_INFO(", reading\n");
  int writeError = 0;
  // The offset is ignored because pieces arrive in order and are appended. A failed append keeps
  // its errno so the log can show the space needed and free.
  int32_t result = LoadBinaryByZvpi(maxLength, [&](const uint8_t* data, uint64_t size, uint64_t) {
    if (file.Append(data, size)) return 0;
    writeError = errno;
    return kSpflFail;
  });
  // Finish is checked only when decoding succeeded; its errno is logged the same way.
  if (result == 0 && !file.Finish()) writeError = errno, result = kSpflFail;
  if (writeError != 0) LogDecodeWriteError(writeError, *folder);
  if (result != 0) return result;
  OP_INFO(", read succeed\n");
  out->path = file.Path();
  out->length = file.Length();
  // The partition's padded hash, which VerifyAgainstDigest compares with what it reads back.
  out->paddedDigest = Owner->PackageReader().FileReader().GetPartitionSha256Hash(Entry->file_name);
  return 0;
}

void PartitionOperation::LogDecodeWriteError(int error, const OpenedFolder& folder) {
  const FileInfoStruct* info = Owner->PackageReader().GetFileInfo(Entry->file_name);
  const unsigned long long needed = info ? static_cast<unsigned long long>(info->OriginalLength) : 0;
  struct statvfs space {};
  // Free space is f_bavail blocks times f_frsize. If fstatvfs fails, it shows as 0.
  const unsigned long long free =
      ::fstatvfs(folder.Fd(), &space) == 0 ? static_cast<unsigned long long>(space.f_bavail) * space.f_frsize : 0;
  OP_ERROR(", error(%s): the decoded image needs %llu bytes in %s, %llu are free\n", std::strerror(error), needed,
           folder.Path().c_str(), free);
}

int32_t PartitionOperation::RunCommand(const char* op, int line, const std::string& command, bool withProgress,
                                       bool logCommand, CodeAndMessageFormat errorFormat) {
  // Callbacks are passed only with progress, and `this` is their user data for
  // OnFlashToolProgress.
  const FlashToolCallbacks callbacks{this, nullptr, withProgress ? &OnFlashToolProgress : nullptr};
  int32_t result = 0;
  {
    // The step scope ends right after the call, so the error is logged outside the step.
    const StepInProgress::Scope step = Owner->InStep(std::string(op) + " " + Entry->partition_name);
    result = Owner->FlashTool().flashtool_execute_command(Owner->Session(), command.c_str(), withProgress ? &callbacks : nullptr);
  }
  if (result != 0) {
    Owner->LogLibraryError(line, op, result, errorFormat);
    // The command text is logged only when logCommand is set; the read into a buffer leaves it
    // out.
    if (logCommand) GlobalLogger.Log(LOG_LEVEL_ERROR, "Command:\n%s\n", command.c_str());
  }
  return result;
}

int32_t PartitionOperation::ExecuteCmdReadPartitionToFile() {
  OP_INFO(", \n");
  // The library writes the file by name: into a file the tool created itself, which takes
  // the final name only once the read succeeded and the name still holds that file.
  WholeFileWriter file(MakeReadBackFilePath());
  if (!file.Create()) {
    OP_ERROR(", error\n");
    return kSpflFail;
  }
  int32_t result = RunCommand(__func__, __LINE__, MakeCmdReadPartition(*Entry, nullptr, 0, file.TemporaryPath()), true,
                              true, ", error(%d): %s\n");
  // A read that succeeded still fails if the file cannot take its final name.
  if (result == 0 && !file.Commit()) {
    OP_ERROR(", error\n");
    result = kSpflFail;
  }
  if (result != 0) return result;
  OP_INFO(", succeed\n");
  return 0;
}

// The firmware's size of a partition decides how much memory its read takes: it must fit
// the largest partition read into memory and, where the phone lists the partition, the
// phone's own partition of that name (the phone reads no more than that).
bool PartitionOperation::FitsInMemory() const {
  const char* name = Entry->partition_name.c_str();
  const uint64_t size = Entry->partition_size;
  if (size > kMaxPartitionBufferBytes) {
    OP_ERROR(", error: %s of %lld bytes is larger than the largest partition read into memory (%lld bytes)\n", name,
             Signed(size), Signed(kMaxPartitionBufferBytes));
    return false;
  }
  for (const DevicePartition& p : Owner->DevicePartitions()) {
    // Only a phone partition of the same name can refuse the read, and only when it is smaller; an
    // equal size passes.
    if (p.name != Entry->partition_name || size <= p.size) continue;
    OP_ERROR(", error: %s of %lld bytes is larger than the phone's partition (%lld bytes)\n", name, Signed(size),
             Signed(p.size));
    return false;
  }
  return true;
}

int32_t PartitionOperation::ExecuteCmdReadPartitionToBuffer(std::vector<uint8_t>& buffer) {
  OP_INFO(", \n");
  if (!FitsInMemory()) return kSpflFail;
  try {
    // The buffer is zero-filled to the partition's size, so the read covers the whole partition. A
    // failed allocation is caught here and logged instead of escaping.
    buffer.resize(Entry->partition_size, 0);
  } catch (const std::exception& e) {
    OP_ERROR(", error: no memory for %s (%lld bytes): %s\n", Entry->partition_name.c_str(),
             Signed(Entry->partition_size), e.what());
    return kSpflFail;
  }
  const int32_t result = RunCommand(__func__, __LINE__, MakeCmdReadPartition(*Entry, buffer.data(), buffer.size()),
                                    true, false, ",   error(%d): %s\n");
  if (result == 0) OP_INFO(", succeed \n");
  return result;
}

int32_t PartitionOperation::ExecuteCmddWritePartitionFromBuffer(const std::vector<uint8_t>& buffer) {
  OP_INFO(", \n");
  if (buffer.empty()) {
    OP_ERROR(", error: buffer.size() = 0\n");
    // Returns -1 here, not kSpflFail.
    return -1;
  }
  const int32_t result = RunCommand(__func__, __LINE__, MakeCmdWritePartition(*Entry, buffer.data(), buffer.size()),
                                    true, true, ", error(%d): %s\n");
  if (result == 0) OP_INFO(", succeed \n");
  return result;
}

int32_t PartitionOperation::ExecuteCmdWritePartitionFromFile(const std::string& path) {
  OP_INFO(", \n");
  const int32_t result = RunCommand(__func__, __LINE__, MakeCmdWritePartition(*Entry, nullptr, 0, path), true, true,
                                    ", error(%d): %s\n");
  if (result == 0) OP_INFO(", succeed \n");
  return result;
}

int32_t PartitionOperation::ExecuteCommandErasePartition() {
  OP_INFO(", \n");
  const int32_t result =
      RunCommand(__func__, __LINE__, MakeCmdErasePartition(*Entry), false, true, ", error(%d): %s\n");
  if (result == 0) OP_INFO(", succeed \n");
  return result;
}

int32_t PartitionOperation::ExecuteCommandReadFlash(uint8_t* buffer, uint64_t size, int64_t offset) {
  if (offset < 0 || size == 0) {
    OP_ERROR(",   error: %lld, %lld\n", static_cast<long long>(offset), Signed(size));
    // A negative offset or an empty read returns -3 without calling the library.
    return -3;
  }
  return RunCommand(__func__, __LINE__, MakeCmdReadFlash(*Entry, uint64_t(offset), buffer, size), false, true,
                    ", error(%d): %s\n");
}

int32_t PartitionOperation::ExecuteCommandWriteFlash(const uint8_t* buffer, uint64_t size, int64_t offset) {
  if (size == 0) {
    OP_ERROR(",   error: buffer.size() = 0\n");
    return -1;
  }
  BaseBytes = uint64_t(offset);
  return RunCommand(__func__, __LINE__, MakeCmdWriteFlash(*Entry, uint64_t(offset), buffer, size), false, true,
                    ", error(%d): %s\n");
}

int32_t PartitionOperation::ReadBackAndCompare(const uint8_t* buffer, uint64_t size, int64_t offset) {
  // One buffer, resized on each call, holds what is read back before the byte comparison.
  compare_.assign(size, 0);
  if (ExecuteCommandReadFlash(compare_.data(), size, offset) != 0) return kSpflFail;
  return std::memcmp(compare_.data(), buffer, size) == 0 ? 0 : kSpflFail;
}

// Writes the range, then reads the same range back. The row advances to progressBase plus size
// only after the bytes match; write and read-back are timed separately.
int32_t PartitionOperation::WriteAndVerify(const uint8_t* data, uint64_t size, uint64_t offset, uint64_t progressBase) {
  {
    TimeSplitScope timer(&GlobalTimeSplit().writeUs);
    if (const int32_t result = ExecuteCommandWriteFlash(data, size, int64_t(offset))) return result;
  }
  TimeSplitScope timer(&GlobalTimeSplit().verifyUs);
  if (ReadBackAndCompare(data, size, int64_t(offset)) != 0) {
    OP_ERROR(", error(write/read is different)\n");
    return kSpflFail;
  }
  Owner->RowPosition((progressBase + size) / 1024);
  return 0;
}

int32_t PartitionOperation::VerifyAgainstDigest(const ImageFile& image, uint64_t base) {
  ImageDigest digest;
  // Reads the image's span of flash from `base` in pieces of at most kPieceSize: a length of three
  // pieces plus 10 bytes takes four reads, the last of 10 bytes.
  compare_.assign(std::min<uint64_t>(kPieceSize, image.length), 0);
  for (uint64_t offset = 0; offset < image.length;) {
    const uint64_t n = std::min<uint64_t>(compare_.size(), image.length - offset);
    if (ExecuteCommandReadFlash(compare_.data(), n, int64_t(base + offset)) != 0) return kSpflFail;
    digest.Update(compare_.data(), n);
    offset += n;
  }
  // Padding with zeros to the partition's size matches how LoadBinaryByZvpi's expected hash is
  // formed. An empty paddedDigest always fails.
  digest.UpdateZeros(Entry->partition_size - image.length);
  return !image.paddedDigest.empty() && digest.FinalHex() == image.paddedDigest ? 0 : kSpflFail;
}

int32_t PartitionOperation::VerifyAgainstFile(const ImageFile& image, uint64_t base) {
  // The plain image is read again from disk piece by piece; a short read fails the check.
  std::ifstream file(image.path, std::ios::binary);
  std::vector<uint8_t> piece(std::min<uint64_t>(kPieceSize, image.length));
  for (uint64_t offset = 0; offset < image.length;) {
    const uint64_t n = std::min<uint64_t>(piece.size(), image.length - offset);
    if (!file.read(reinterpret_cast<char*>(piece.data()), std::streamsize(n))) return kSpflFail;
    if (ReadBackAndCompare(piece.data(), n, int64_t(base + offset)) != 0) return kSpflFail;
    offset += n;
  }
  return 0;
}

// Everything that can refuse the image (its size, its length, the package's digest) decides
// before the erase, so that a refused image leaves the phone's partition as it was. The
// image goes by name: the agent places it by the phone's own table and heads a preloader;
// the read-back at the firmware's address then shows whether both agree.
int32_t PartitionOperation::ReadBinToWritePartition() {
  if (Entry->partition_size < 1 || Entry->partition_size > kMaxPlainImage) return kSpflFail;
  // A preloader is read back from kPreloaderOffset, so it leaves partition_size minus that offset
  // for the image.
  const uint64_t base = IsPreloader(*Entry) ? kPreloaderOffset : 0;
  if (base >= Entry->partition_size) return kSpflFail;
  ImageFile image;
  if (const int32_t result = LoadBinaryFile(Entry->partition_size - base, &image)) return result;
  // An erase failure returns kSpflFail, not the library's code.
  if (ExecuteCommandErasePartition() != 0) return kSpflFail;
  // Write progress counts from the owner's base alone.
  BaseBytes = 0;
  {
    TimeSplitScope timer(&GlobalTimeSplit().writeUs);
    if (const int32_t result = ExecuteCmdWritePartitionFromFile(image.path)) return result;
  }
  TimeSplitScope timer(&GlobalTimeSplit().verifyUs);
  // A decoded package image is compared by digest, and a plain file byte by byte.
  const int32_t verified = image.decoded ? VerifyAgainstDigest(image, base) : VerifyAgainstFile(image, base);
  if (verified != 0) {
    OP_ERROR(", error(write/read is different)\n");
    return kSpflFail;
  }
  return 0;
}

int32_t PartitionOperation::ReadSimgToWriteFlash() {
  // An entry without an image counts as done.
  if (!Entry->HasImage()) {
    OP_INFO(", skip\n");
    return 0;
  }
  if (Entry->partition_size < 1) return kSpflFail;
  OP_INFO(", sparse_reader initial\n");
  std::unique_ptr<SparseReader> reader;
  int opened = kSparseFail;
  if (LoadedFromPackage()) {
    auto zvpi = std::make_unique<SparseReaderZvpi>();
    zvpi->LoadSize = 4096;
    zvpi->WindowLimit = 0x400000;
    zvpi->SetSharedPieces(&StationDecodedPieces());
    // Both sparse readers return kSparseOk only when the source opened.
    opened = zvpi->SetSourceFile(&Owner->PackageReader(), Entry->file_name);
    reader = std::move(zvpi);
  } else {
    reader = std::make_unique<SparseReader>();
    opened = reader->SetSourceFile(Entry->owner->WorkingPath, Entry->file_name);
  }
  if (opened != kSparseOk) {
    OP_ERROR(", error\n");
    return kSpflFail;
  }
  OP_INFO(", sparse_reader(0x%016" PRIXPTR ") initial done\n", reinterpret_cast<uintptr_t>(reader.get()));
  // The header's blocks must fit the partition, or the image would run into the next one.
  const uint64_t imageBytes = uint64_t{reader->Header().TotalBlocks} * reader->Header().BlockSize;
  if (imageBytes > Entry->partition_size) {
    OP_ERROR(", (%lld, %lld) error\n", Signed(imageBytes), Signed(Entry->partition_size));
    return kSpflFail;
  }
  reader->SetPieceSize(kPieceSize);
  const uint64_t before = Owner->ProgressBase();
  std::vector<uint8_t> data;
  uint64_t largest = 0;
  while (reader->HasMoreChunks()) {
    // Progress follows the bytes of the sparse image consumed so far, set before each chunk.
    Owner->RowPosition((before + reader->BytesConsumed()) / 1024);
    int read = kSparseFail;
    {
      TimeSplitScope timer(&GlobalTimeSplit().decodeUs);
      read = reader->ReadNextChunk(data);
    }
    if (read != kSparseOk) {
      OP_ERROR(", error\n");
      return kSpflFail;
    }
    const uint16_t type = reader->ChunkType();
    // Only raw and fill chunks are written; every other chunk type is skipped without a write.
    if (type != kChunkTypeRaw && type != kChunkTypeFill) {
      OP_INFO(", unsparse skip\n");
      continue;
    }
    const uint64_t offset = reader->OutputOffset(), length = reader->PieceLength();
    // Written so nothing overflows: the offset is checked against the size first, then the length
    // against the room left after it.
    if (offset > Entry->partition_size || length > Entry->partition_size - offset) {
      OP_ERROR(", (%lld, %lld) error\n", Signed(offset), Signed(length));
      return kSpflFail;
    }
    if (type == kChunkTypeFill) {
      // A fill chunk is expanded into `length` bytes of its repeated value before it is written.
      data.resize(length);
      RepeatFillValue(data.data(), length, reader->FillValue());
    }
    largest = std::max<uint64_t>(largest, data.size());
    if (const int32_t result = WriteAndVerify(data.data(), data.size(), offset, before + reader->BytesConsumed())) {
      return result;
    }
  }
  // A package image's digest is known only after every chunk has been written and verified, so a
  // mismatch is reported after the flash has already changed.
  if (LoadedFromPackage()) {
    // The cast holds because a package-loaded entry always gets a SparseReaderZvpi above.
    if (const int result = static_cast<SparseReaderZvpi*>(reader.get())->CheckSha256Final()) {
      OP_ERROR(", error(CheckSha256Final)\n");
      return result;
    }
  }
  OP_INFO(", done, max_chuck_size(%llu)\n", static_cast<unsigned long long>(largest));
  return 0;
}
