#pragma once
// A packaged file's program source whose pieces are checked against the file's recorded
// SHA-256 on their way to the port: the digest is taken from the pieces as they pass (no
// second read), and the piece that completes a file with another digest is never sent.
// Every piece before the last is taken in on a thread beside the port while the port
// writes it (the piece stays as it is until the next call), so hashing costs the
// transfer no time.
#include <memory>

#include "core/base/side_task.h"
#include "package/package_file_digest.h"
#include "qualcomm/program_source.h"

class DigestCheckedSource : public ProgramSource {
 public:
  DigestCheckedSource(std::unique_ptr<ProgramSource> source, PackageFileDigest digest)
      : source_(std::move(source)), digest_(std::move(digest)) {}

  FirehoseResult Fill(uint8_t* buffer, uint32_t capacity, uint32_t* piece, const char* op) override;
  FirehoseResult Next(uint8_t* buffer, uint32_t capacity, const uint8_t** data, uint32_t* piece,
                      const char* op) override;

 private:
  FirehoseResult Check(FirehoseResult result, const uint8_t* data, uint32_t piece, const char* op);

  std::unique_ptr<ProgramSource> source_;
  PackageFileDigest digest_;
  // Made at the first piece hashed beside the port; it goes first, before the digest
  // and the source whose piece it may still be hashing.
  std::unique_ptr<SideTask> hashing_;
};
