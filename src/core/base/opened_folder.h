#pragma once
// A folder of the tool's own that it writes temporary files into, held open rather than
// trusted by name: made fresh (mkdirat) inside its parent, opened with O_DIRECTORY and
// O_NOFOLLOW and checked to be a folder of this user, so that a link, a file or another
// user's folder planted at its name is refused instead of written through. Files inside
// it are created with openat and O_EXCL, never through a name someone else made.
#include <memory>
#include <string>
#include <vector>

class OpenedFolder {
 public:
  // Makes `name` (one path component) inside the folder `parent` and opens it. Null, with
  // errno set, when anything is at that name already or the new folder cannot be opened
  // as our own (EEXIST, ELOOP, ENOTDIR, EPERM, ...).
  static std::unique_ptr<OpenedFolder> MakeFresh(const std::string& parent, const std::string& name);
  // Closes the folder; it stays on the disk (see Remove).
  ~OpenedFolder();
  OpenedFolder(const OpenedFolder&) = delete;
  OpenedFolder& operator=(const OpenedFolder&) = delete;

  // The folder's path with a trailing '/', for a program that must be handed a path.
  const std::string& Path() const { return path_; }
  int Fd() const { return fd_; }
  // Creates a new file `stem` + "." + six random characters inside the folder, for reading
  // and writing by this user only: its descriptor and (in `name`) its name, or -1 with
  // errno set.
  int CreateExclusive(const std::string& stem, std::string* name) const;
  // Removes the folder from its parent when it is empty (and still the folder we made).
  void Remove();

 private:
  OpenedFolder(int parentFd, int fd, std::string name, std::string path);

  int parentFd_;
  int fd_;
  std::string name_;
  std::string path_;
};

// Removes the folders of `parent` whose names start with `prefix` and that are this user's
// own folders, with the files in them (what a killed run left): a link or a file of that
// name is never followed and stays, as does a folder holding folders. Returns the names of
// the folders removed.
std::vector<std::string> RemoveLeftoverFolders(const std::string& parent, const std::string& prefix);
