#pragma once
// Files that must be complete (read-backs, backups, device reports) are never written by
// name. The tool creates a temporary file of its own beside the final name, exclusively
// (a link or file someone planted there is never opened), writes it, flushes it to the
// disk, and only then gives it the final name and flushes the folder. Whatever fails, or a
// writer dropped without Commit, leaves nothing under the final name.
#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <string>

// What the tool appends to a final name for its temporary file: ".part-" and six random
// characters.
inline constexpr size_t kWholeFileSuffixBytes = 12;

class WholeFileWriter {
 public:
  explicit WholeFileWriter(std::string path);
  ~WholeFileWriter();
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;

  // Removes what an earlier, killed writer of the same final name left behind, then
  // creates the temporary file. False (errno set) when it cannot be created.
  bool Create();
  // The temporary file's name, for a writer that must be handed a path (the vendor
  // library): the file already exists, created by us.
  const std::string& TemporaryPath() const { return temporary_; }
  // Writes every byte (false, errno set, when one could not be written).
  bool Write(const void* data, size_t size);
  // Checks that the temporary name still holds the regular file we created, flushes it to
  // the disk, closes it, renames it to the final name and flushes the folder. False (errno
  // set) on any failure, and then nothing is left under either name.
  bool Commit();
  // Drops the temporary file.
  void Discard();

 private:
  bool StillOurs() const;

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

struct FilePart {
  const void* data;
  size_t size;
};

enum class WholeFileResult { kWritten, kOpenFailed, kWriteFailed };

// The parts, one after the other, as the whole file at `path`. errno tells why when the
// result is not kWritten.
WholeFileResult WriteWholeFile(const std::string& path, std::initializer_list<FilePart> parts);

// Removes the temporary files that writers of `path` left when they were killed (names
// of the pattern the writer uses, and nothing else).
void RemoveWholeFileLeftovers(const std::string& path);

// Six letters and digits, uniformly drawn from a cryptographic source, that make a
// temporary name nobody can guess. False (errno set) when no random bytes were given.
bool DrawRandomNameChars(std::string* chars);
