#include "package/sparse_reader_zvpi.h"

#include <cstring>

#include "package/package_image_reader.h"
#include "package/sha256_hex.h"

namespace {

constexpr SparseReader::FailureLines kPackageLines = {254, 327, 345, 368, 372, 380, 391, 396, 400, 418, 427};

// Whether each chunk fits the room its load leaves it, as PsrRead with a room of loadSize
// would find: a load takes whole chunks while another one could still fit.
bool ChunksFitLoads(const std::vector<uint32_t>& chunkSizes, uint64_t loadSize) {
  uint64_t room = loadSize;
  for (const uint32_t size : chunkSizes) {
    if (size > room) return false;
    room -= size;
    if (room < PackageFileReader::kChunkPlainSize) room = loadSize;
  }
  return true;
}

}  // namespace

SparseReaderZvpi::SparseReaderZvpi() : SparseReader(kPackageLines) {}

SparseReaderZvpi::~SparseReaderZvpi() { ClosePackageFile(); }

void SparseReaderZvpi::ClosePackageFile() {
  mPieces.reset();
  mPiece = nullptr;
  mPieceLeft = 0;
  mPieceChunk = 0;
  mChunkByChunk = false;
  if (mPackage != nullptr) mPackage->FileReader().PsrClose();
  mPackage = nullptr;
}

int SparseReaderZvpi::SetSourceFile(PackageImageReader* package, const std::string& name) {
  const char* op = "SetSourceFile";
  if (package == nullptr || name.empty()) {
    LogFailure(254, op, "()");
    return kSparseFail;
  }
  ClosePackageFile();
  ResetMembers();
  mWindow.clear();
  mWindowPos = 0;
  mSha.reset();
  if (!package->FileReader().PsrOpen(name)) {
    LogFailure(260, op, "()");
    return kSparseFail;
  }
  const FileInfoStruct* info = package->GetFileInfo(name);
  // A file the package gives no digest for could be damaged without anyone noticing: it is
  // refused before a chunk of it is handed out.
  if (info == nullptr || info->OriginalLength <= 0 || package->FileReader().GetFileSha256Hash(name).empty()) {
    package->FileReader().PsrClose();
    LogFailure(265, op, "()");
    return kSparseFail;
  }
  mPackage = package;
  mFileName = name;
  mFileLength = static_cast<uint64_t>(info->OriginalLength);
  // Room for one more chunk than the file's length, as the plain images' pieces have, so
  // that a row flashing the file either way shares them.
  mPieces = std::make_unique<SharedFilePieces>(mCache, &package->FileReader(), mFileLength, PieceSize,
                                               PackageFileReader::kChunkPlainSize);
  mPieces->SetQuiet(true);
  mSha.reset(EVP_MD_CTX_new());
  if (!mSha || EVP_DigestInit_ex(mSha.get(), EVP_sha256(), nullptr) != 1) return kSparseFail;
  return ReadHeader();
}

int SparseReaderZvpi::ReadHeader() {
  mBytesConsumed = 0;
  return ReadHeaderFields();
}

void SparseReaderZvpi::Load(const uint8_t* data, uint64_t size) {
  EVP_DigestUpdate(mSha.get(), data, size);
  mWindow.insert(mWindow.end(), data, data + size);
}

// The next shared piece; on a piece that cannot be made, or does not split into loads, the
// row goes back to its start and reads on chunk by chunk. False when it cannot go back.
bool SparseReaderZvpi::NextPiece() {
  const PackagePosition start = mPieces->Position();
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  if (mPieces->Next(&data, &size) && (size == 0 || ChunksFitLoads(mPieces->ChunkSizes(), LoadSize))) {
    mPiece = data;
    mPieceLeft = size;
    mPieceChunk = 0;
    return true;
  }
  mChunkByChunk = true;
  return mPackage->FileReader().PsrSeek(start);
}

bool SparseReaderZvpi::LoadOnce() {
  if (!mChunkByChunk && mPieceLeft == 0 && !NextPiece()) {
    LogFailure(313, "CheakAndLoad");
    return false;
  }
  if (!mChunkByChunk) {
    if (mPieceLeft == 0) return false;  // the package holds less than the file's length
    const std::vector<uint32_t>& chunks = mPieces->ChunkSizes();
    uint64_t size = 0;
    do {
      size += chunks[mPieceChunk++];
    } while (mPieceChunk < chunks.size() && LoadSize - size >= PackageFileReader::kChunkPlainSize);
    Load(mPiece, size);
    mPiece += size;
    mPieceLeft -= size;
    return true;
  }
  std::vector<uint8_t> load(LoadSize);
  uint64_t size = load.size();
  if (!mPackage->FileReader().PsrRead(load.data(), &size)) {
    LogFailure(313, "CheakAndLoad");
    return false;
  }
  if (size == 0) return false;  // the package holds less than the file's length
  Load(load.data(), size);
  return true;
}

int SparseReaderZvpi::CheakAndLoad(uint64_t n) {
  if (mPackage == nullptr || !mSha || n > LoadSize || mBytesConsumed + n > mFileLength) return kSparseFail;
  if (mWindowPos >= WindowLimit) {
    mWindow.erase(mWindow.begin(), mWindow.begin() + static_cast<std::ptrdiff_t>(mWindowPos));
    mWindowPos = 0;
  }
  // A load may bring fewer bytes than asked for (a short chunk), so load until n are there.
  while (mWindow.size() - mWindowPos < n) {
    if (!LoadOnce()) return kSparseFail;
  }
  return kSparseOk;
}

bool SparseReaderZvpi::TakeBytes(uint8_t* dst, uint64_t n) {
  for (uint64_t done = 0; done < n;) {
    const uint64_t piece = n - done < LoadSize ? n - done : LoadSize;
    if (CheakAndLoad(piece) != kSparseOk) return false;
    if (dst != nullptr) std::memcpy(dst + done, mWindow.data() + mWindowPos, piece);
    mWindowPos += piece;
    mBytesConsumed += piece;
    done += piece;
  }
  return true;
}

int SparseReaderZvpi::CheckSha256Final() {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool finished = mPackage != nullptr && mSha && EVP_DigestFinal_ex(mSha.get(), digest, &length) == 1;
  mSha.reset();
  const std::string loaded = finished ? ToLowerHex(digest, length) : std::string();
  if (loaded.empty() || loaded != mPackage->FileReader().GetFileSha256Hash(mFileName)) {
    LogFailure(445, "CheckSha256Final", "(sha256) ");
    return kSparseFail;
  }
  return kSparseOk;
}
