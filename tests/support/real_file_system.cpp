/*
 * Builds an ext4 image from copies of real files on this machine. A sorted, cached list of regular
 * files under /usr is walked from a start picked by variant, and files are copied into a temporary
 * tree until about filesMiB in 4 KiB blocks is taken. mke2fs then packs the tree into the image.
 * The tree is removed in every case, and a failed image is deleted.
 */
#include "support/real_file_system.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "support/external_tool.h"

namespace fs = std::filesystem;

namespace {
constexpr uint64_t kMiB = 1024 * 1024;

// The machine's regular files under a few folders of /usr, in a fixed order.
const std::vector<fs::path>& MachineFiles() {
  // The list is built once per process; roots that cannot be opened or walked just add nothing.
  static const std::vector<fs::path> files = [] {
    std::vector<fs::path> found;
    for (const char* root : {"/usr/bin", "/usr/lib", "/usr/share"}) {
      std::error_code error;
      fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
      for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored) && it->file_size(ignored) > 0) {
          found.push_back(it->path());
        }
      }
    }
    // Sorting makes the order independent of how directories list their entries, so a variant
    // picks the same files each time on the same machine.
    std::sort(found.begin(), found.end());
    return found;
  }();
  return files;
}
}  // namespace

bool MakeExt4OfRealFiles(const fs::path& out, uint64_t imageMiB, uint64_t filesMiB, uint32_t variant) {
  const std::vector<fs::path>& files = MachineFiles();
  if (files.empty()) return false;
  const fs::path tree = out.string() + ".tree";
  fs::remove_all(tree);
  uint64_t copied = 0;
  // E.g. variant 2 on 10000 files starts at 2 × 7919 mod 10000 = 5838, and the walk wraps to the
  // list's start.
  size_t at = (static_cast<size_t>(variant) * 7919) % files.size();
  for (size_t taken = 0; copied < filesMiB * kMiB && taken < files.size(); ++taken, at = (at + 1) % files.size()) {
    std::error_code error;
    const uint64_t size = fs::file_size(files[at], error);
    // Rounds up to whole 4096-byte blocks: a 5000-byte file counts as 8192.
    const uint64_t blocks = (size + 4095) / 4096 * 4096;  // what the file takes in the file system
    // A file that would overshoot is skipped, but later smaller files can still fit; at most one
    // pass over the list is made.
    if (error || blocks > filesMiB * kMiB - copied) continue;
    // Copies are spread over 64 folders, and the taken prefix keeps files with the same name from
    // colliding.
    const fs::path into = tree / ("d" + std::to_string(taken % 64));
    fs::create_directories(into);
    if (fs::copy_file(files[at], into / (std::to_string(taken) + "-" + files[at].filename().string()), error)) {
      copied += blocks;
    }
  }
  // No journal and no reserved blocks, as a phone's read-only partition image is made.
  const bool made = copied * 2 >= filesMiB * kMiB &&
                    RunExternalTool({"mke2fs", "-q", "-F", "-t", "ext4", "-b", "4096", "-m", "0", "-O", "^has_journal",
                                     "-d", tree.string(), out.string(), std::to_string(imageMiB) + "M"}) == 0;
  // The image counts as made only if at least half of filesMiB was copied and mke2fs succeeded: 64
  // MiB asked for needs 32 MiB.
  fs::remove_all(tree);
  if (!made) fs::remove(out);
  return made;
}
