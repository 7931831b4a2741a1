/*
 * Starts command-line tools without a shell and waits for them, moves bytes between files, vectors
 * and hex text, and combines these to run openssl's AES-128-ECB on a buffer through files in a
 * temporary folder.
 */
#include "support/external_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "package/sha256_hex.h"
#include "support/temp_dir.h"

extern char** environ;

int RunExternalTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers point into the strings of `args`, so they stay valid only while `args` lives,
  // which covers the whole call.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's descriptors 1 and 2 are reopened on /dev/null, so the tool's output never reaches
  // the test log.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A tool killed by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  // Opening at the end lets tellg give the size; a file that cannot be opened gives an empty
  // vector.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // If fewer bytes could be read than the size promised, the vector is cut to what was read.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string HexOf(const std::vector<uint8_t>& bytes) { return ToLowerHex(bytes.data(), bytes.size()); }

std::vector<uint8_t> BytesOfHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // Two digits are read at a time, and an odd trailing digit is dropped: "abc" gives the single
  // byte 0xab.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::vector<uint8_t> OpensslAes128Ecb(bool encrypt, const std::vector<uint8_t>& key, const std::vector<uint8_t>& in) {
  TempDir dir;
  WriteFileBytes(dir.Path() / "in", in);
  // With -nopad, openssl fails on input that is not a whole number of 16-byte blocks, and the
  // result is then empty.
  const int status = RunExternalTool({"openssl", "enc", encrypt ? "-e" : "-d", "-aes-128-ecb", "-nopad", "-K",
                                      HexOf(key), "-in", (dir.Path() / "in").string(), "-out",
                                      (dir.Path() / "out").string()});
  return status == 0 ? ReadFileBytes(dir.Path() / "out") : std::vector<uint8_t>{};
}
