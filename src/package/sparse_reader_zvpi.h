#pragma once
// Reads an Android sparse image stored inside a package image. The packaged file is read
// in loads of LoadSize plain bytes into a small window; every loaded byte also goes into
// a SHA-256, so that after the last chunk CheckSha256Final proves the file arrived as
// packaged.
//
// The loads are whole chunks taken out of decoded pieces of the file, which rows flashing
// the same packaged file share through a DecodedPieceCache: each piece is decoded once for
// all of them. A piece that cannot be made, or holds a chunk larger than a load, is read
// again chunk by chunk with PsrRead, so that a row gets the chunks before the bad one and
// then its failure, with PsrRead's texts, as if it had read alone.
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "package/shared_file_pieces.h"
#include "package/sparse_reader.h"

class PackageImageReader;

class SparseReaderZvpi : public SparseReader {
 public:
  SparseReaderZvpi();
  ~SparseReaderZvpi() override;

  int ReadHeader() override;

  // Opens `name` through the package's file reader and reads its header. Pieces are
  // shared through the cache given to SetSharedPieces before it, if any.
  int SetSourceFile(PackageImageReader* package, const std::string& name);
  void SetSharedPieces(DecodedPieceCache* pieces) { mCache = pieces; }
  // Compares the SHA-256 of everything loaded with the packaged file's digest.
  int CheckSha256Final();
  // Makes sure n bytes (at most LoadSize) are in the window.
  int CheakAndLoad(uint64_t n);

  uint64_t LoadSize = 4096;
  uint64_t WindowLimit = 0x400000;  // read position beyond which the window is compacted
  // Plain bytes per piece, at least a chunk's: the default is the size the Firehose engine
  // reads in, so that rows flashing the same file either way share their pieces.
  uint64_t PieceSize = kSharedPieceBytes;

 protected:
  bool TakeBytes(uint8_t* dst, uint64_t n) override;

 private:
  struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };

  void ClosePackageFile();
  bool LoadOnce();
  bool NextPiece();
  void Load(const uint8_t* data, uint64_t size);

  DecodedPieceCache* mCache = nullptr;
  std::unique_ptr<SharedFilePieces> mPieces;
  const uint8_t* mPiece = nullptr;  // the current piece's bytes not yet loaded
  uint64_t mPieceLeft = 0;
  size_t mPieceChunk = 0;  // its next chunk
  bool mChunkByChunk = false;  // reading with PsrRead from a piece that failed on
  PackageImageReader* mPackage = nullptr;
  std::vector<uint8_t> mWindow;
  uint64_t mWindowPos = 0;  // first unread byte of the window
  std::unique_ptr<EVP_MD_CTX, DigestFree> mSha;
};
