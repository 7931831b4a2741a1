/*
 * Reads embedded resources by type and id, and deciphers or enciphers bytes by running the openssl
 * command line in a temporary folder with the bundle's per-type key and IV. BundleProgrammer
 * caches deciphered programmers per resource and type for the whole process.
 */
#include "support/bundle_resources.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <span>
#include <string>

#include "core/base/bundle.h"
#include "core/base/resources.h"
#include "support/external_tool.h"
#include "support/temp_dir.h"

namespace {
// Copies the span into a vector the caller owns.
std::vector<uint8_t> Secret(const std::string& name) {
  std::span<const uint8_t> s = BundleSecret(name);
  return {s.begin(), s.end()};
}
}  // namespace

std::vector<uint8_t> EmbeddedResourceBytes(const char* resourceType, int32_t id) {
  auto bytes = EmbeddedResources().Find(resourceType, id);
  return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>{};
}

std::vector<uint8_t> OpensslDpCipher(bool encrypt, int type, const std::vector<uint8_t>& in) {
  TempDir dir;
  WriteFileBytes(dir.Path() / "in", in);
  const std::string n = std::to_string(type);
  // A nonzero openssl exit fails the current test, and the function still returns whatever the
  // output file holds.
  EXPECT_EQ(RunExternalTool({"openssl", "enc", encrypt ? "-e" : "-d", "-aes-256-cbc", "-K",
                             HexOf(Secret("DP_KEY_" + n)), "-iv", HexOf(Secret("DP_IV_" + n)), "-in",
                             (dir.Path() / "in").string(), "-out", (dir.Path() / "out").string()}),
            0);
  return ReadFileBytes(dir.Path() / "out");
}

std::vector<uint8_t> BundleProgrammer(int32_t resourceId, int type) {
  // Deciphered once per process: simulated phones ask for it in every session test.
  static std::mutex lock;
  static std::map<std::pair<int32_t, int>, std::vector<uint8_t>> plain;
  // The lock is held while deciphering, so two threads asking for the same pair run openssl once.
  std::lock_guard guard(lock);
  auto [it, added] = plain.try_emplace({resourceId, type});
  if (added) it->second = OpensslDpCipher(false, type, EmbeddedResourceBytes("DEVICEPROGRAMMER", resourceId));
  // Each caller gets its own copy, so the cache is never handed out for changes.
  return it->second;
}
