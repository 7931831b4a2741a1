/*
 * Tests the device-programmer provider, the authentication-file table and the free cipher and hash
 * helpers against the bundled resources. The first test walks the product table and asks each
 * project for its full and lite programmer size. It then reads each programmer into a buffer of
 * that size and compares the bytes and the console's hash message. The authentication test checks
 * that each file is the deciphered resource padded with zeros. The failure tests use fake stores,
 * short buffers, unknown projects and null arguments, and check both standard error and the global
 * log in the order the cases run.
 */
#include "package/dp_resources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <span>

#include "core/base/console.h"
#include "package/dp_resource_table.h"
#include "package/sha256_hex.h"
#include "support/bundle_resources.h"
#include "support/global_log_capture.h"

namespace {

// The programmer table of the product list: {project, Full resource, Lite resource or -1}.
struct ProgrammerRow {
  // A lite value of -1 means the project has no lite programmer, and GetDpSize must then give 0.
  int32_t project, full, lite;
};
// Row order must match provider.Rows, since the first test compares the two index by index.
const ProgrammerRow kProgrammers[] = {
    {0x10001, 131, 132}, {0x10002, 141, -1}, {0x20001, 151, -1}, {0x20002, 153, -1},
    {0x20003, 156, -1},  {0x10003, 158, 159}, {0x20004, 162, -1}, {0x10004, 164, 165},
    {0x20005, 166, -1},  {0x10005, 168, 169}, {0x10006, 170, 171}, {0x10007, 172, 173},
};
// The resource ids in the order of their types 0 to 22.
const int32_t kResourceOfType[] = {131, 132, 141, 151, 152, 153, 154, 156, 157, 158, 159, 162,
                                   163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173};

// Gives the id's index in kResourceOfType, which the tests use as the cipher type; for example,
// 152 gives 4. An id that is not listed gives 23, one past the end.
int TypeOf(int32_t resourceId) {
  return static_cast<int>(std::find(std::begin(kResourceOfType), std::end(kResourceOfType), resourceId) -
                          std::begin(kResourceOfType));
}

// Stores blobs keyed by resource type and id, so a test can replace or empty a single resource; a
// missing key makes Find give nullopt.
class FakeResources : public ResourceStore {
 public:
  std::optional<std::span<const uint8_t>> Find(std::string_view type, int32_t id) const override {
    auto it = blobs.find({std::string(type), id});
    if (it == blobs.end()) return std::nullopt;
    // The span views the map's vector, so it stays valid only while blobs keeps that entry
    // unchanged.
    return std::span<const uint8_t>(it->second);
  }
  std::map<std::pair<std::string, int32_t>, std::vector<uint8_t>> blobs;
};

// Only 0x2xxxx projects have an authentication resource here, so 0x10001 counts as an unknown
// project for GetDpAuthBuf.
const std::vector<DpAuthResourceRow> kAuthRows = {
    {0x20001, 152}, {0x20002, 154}, {0x20003, 157}, {0x20004, 163}, {0x20005, 167}};

}  // namespace

TEST(DpResources, EveryProductGetsItsOwnFullAndLiteProgrammer) {
  DpResourceProvider provider;
  ASSERT_EQ(provider.Rows.size(), std::size(kProgrammers));
  for (size_t i = 0; i < provider.Rows.size(); ++i) {
    const ProgrammerRow& want = kProgrammers[i];
    EXPECT_EQ(provider.Rows[i].ProjectId, want.project);
    EXPECT_EQ(provider.Rows[i].FullId, want.full);
    EXPECT_EQ(provider.Rows[i].LiteId, want.lite);
    for (bool lite : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << want.project << (lite ? " lite" : " full"));
      const int32_t id = lite ? want.lite : want.full;
      // The console is captured for each read, so exactly one hash-match line is expected per
      // project and variant.
      ScopedConsoleCapture console;
      const uint32_t size = provider.GetDpSize(want.project, lite);
      if (id == -1) {
        EXPECT_EQ(size, 0u);
        continue;
      }
      ASSERT_GT(size, 0u);
      std::vector<uint8_t> buffer(size);
      uint64_t length = buffer.size();
      // GetDp2Buf returns the number of bytes written and also stores it in length; the test
      // requires the two to agree, then trims the buffer to that length.
      ASSERT_EQ(provider.GetDp2Buf(want.project, buffer.data(), &length, lite), length);
      buffer.resize(length);
      EXPECT_EQ(buffer, BundleProgrammer(id, TypeOf(id)));
      // Projects whose high half is 1 must hold an ELF image; for example, 0x10001 >> 16 is 1.
      // Programmers of 0x2xxxx projects are not checked for a header.
      if (want.project >> 16 == 1) {
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "\x7F" "ELF");
      }
      EXPECT_EQ(console.Out(), "Sha256 hash is match !\n");
    }
  }
}

TEST(DpResources, AuthenticationFileKeepsItsResourceLengthWithAZeroTail) {
  DpAuthResourceTable table("DP_AUTH", kAuthRows);
  for (const DpAuthResourceRow& row : kAuthRows) {
    SCOPED_TRACE(row.ResourceId);
    ScopedConsoleCapture console;
    const std::vector<uint8_t> file = table.GetDpAuthBuf(row.ProjectId);
    // Every authentication file has this fixed length, whatever its resource deciphers to.
    ASSERT_EQ(file.size(), 2288u);
    const auto plain = OpensslDpCipher(false, TypeOf(row.ResourceId), EmbeddedResourceBytes("DP_AUTH", row.ResourceId));
    ASSERT_LT(plain.size(), file.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), file.begin()));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + plain.size(), file.end()),
              std::vector<uint8_t>(file.size() - plain.size(), 0));
  }
}

TEST(DpResources, FailuresReturnNothingAndSayWhy) {
  GlobalLogCapture log;
  DpResourceProvider provider;
  std::vector<uint8_t> buffer(0x200000);
  const uint32_t fullSize = provider.GetDpSize(0x10001, false);
  ASSERT_GT(fullSize, 0u);

  // One changed byte of the deciphered content, enciphered again with the right key.
  FakeResources changed;
  // Type 0 is resource 131's index in kResourceOfType.
  auto plain = OpensslDpCipher(false, 0, EmbeddedResourceBytes("DEVICEPROGRAMMER", 131));
  // One bit is flipped after deciphering and the bytes are enciphered again with the same type.
  // Decryption therefore still succeeds, and only the Sha256 check can catch the change.
  plain[100] ^= 1;
  changed.blobs[{"DEVICEPROGRAMMER", 131}] = OpensslDpCipher(true, 0, plain);
  FakeResources empty;
  // Resource 167 belongs to project 0x20005 in kAuthRows; the "auth resource empty" case reads
  // this empty blob.
  changed.blobs[{"DP_AUTH", 167}] = {};

  struct Case {
    const char* name;
    std::function<bool()> fails;
    const char* err;  // standard error, exactly
  };
  // The cases run in this order, and the log lines checked at the end must appear in the same
  // order.
  const Case cases[] = {
      {"changed byte",
       [&] {
         uint64_t size = buffer.size();
         return DpResourceProvider(changed).GetDp2Buf(0x10001, buffer.data(), &size, false) == 0;
       },
       "Error, Sha256 has is mis-match\n"},
      {"buffer smaller than the resource",
       [&] {
         // A size one byte below the reported size must be refused, and the log records both
         // sizes.
         uint64_t size = fullSize - 1;
         return provider.GetDp2Buf(0x10001, buffer.data(), &size, false) == 0;
       },
       ""},
      {"no lite programmer",
       [&] {
         uint64_t size = buffer.size();
         return provider.GetDp2Buf(0x10002, buffer.data(), &size, true) == 0;
       },
       ""},
      {"unknown project", [&] { return provider.GetDpSize(0x20006, false) == 0; }, ""},
      {"null buffer",
       [&] {
         uint64_t size = buffer.size();
         return provider.GetDp2Buf(0x10001, nullptr, &size, false) == 0;
       },
       ""},
      {"null size", [&] { return provider.GetDp2Buf(0x10001, buffer.data(), nullptr, false) == 0; },
       "Error, OutputBufSize is NULL\n"},
      {"resource missing", [&] { return DpResourceProvider(empty).GetDpSize(0x10001, false) == 0; }, ""},
      {"auth unknown project", [&] { return DpAuthResourceTable("DP_AUTH", kAuthRows).GetDpAuthBuf(0x10001).empty(); },
       ""},
      {"auth resource missing",
       [&] { return DpAuthResourceTable("DP_AUTH", kAuthRows, empty).GetDpAuthBuf(0x20001).empty(); }, ""},
      {"auth resource empty",
       [&] { return DpAuthResourceTable("DP_AUTH", kAuthRows, changed).GetDpAuthBuf(0x20005).empty(); }, ""},
  };
  for (const Case& c : cases) {
    ScopedConsoleCapture console;
    EXPECT_TRUE(c.fails()) << c.name;
    EXPECT_EQ(console.Err(), c.err) << c.name;
  }

  // Project ids are logged in decimal: 65537 is 0x10001, 65538 is 0x10002 and 131078 is 0x20006.
  ExpectLinesInOrder(log.StopAndRead(), {
      "<0> [GetDp2Buf] Decrypt Dp Sha256 check fail\n",
      "<0> [GetDp2Buf] Error, Buf Size: " + std::to_string(fullSize - 1) + " is not enough, Dp FileSize: " +
          std::to_string(fullSize) + ", ProjectId: 65537, UseLite: 0\n",
      "<0> [GetDp2Buf] Failed to Get Resource ID, ProjectId: 65538, UseLite: 1\n",
      "<0> [GetDpSize] Failed to Get Resource ID, ProjectId: 131078, UseLite: 0\n",
      "<0> [GetDp2Buf] Error, input Buf is nullptr\n",
      "<0> [GetDp2Buf] Fail to Decrypt Dp\n",
      "<0> [GetDPSizeFromResource] Failed to find resource\n",
      "<0> [GetDpSize] Fail to Get Dp Size from Resource\n",
      "<0> [GetDpAuthBuf] Failed to Get Resource ID, ProjectId: 65537\n",
      "<3> LINE_383 GetDpAuthBuf(), error\n",
      "<3> LINE_388 GetDpAuthBuf(), error\n",
  });
}

TEST(DpTypeFunctions, RefuseBadArgumentsInOrder) {
  uint8_t bytes[16] = {};
  uint64_t size = sizeof bytes;
  uint64_t partialBlock = 5;  // no ciphertext is 5 bytes long
  struct Case {
    std::function<bool()> call;
    const char* err;
  };
  // Each case makes one more argument valid, from the left, so the message shows which check runs
  // first; type 23 is one past the last type.
  const Case cases[] = {
      {[&] { return DecryptDpByType(23, bytes, &size, bytes, &size); }, "Invalid Type: 23\n"},
      {[&] { return DecryptDpByType(0, nullptr, nullptr, nullptr, nullptr); }, "Error, InputBuffer is NULL\n"},
      {[&] { return DecryptDpByType(0, bytes, nullptr, nullptr, nullptr); }, "Error, InputBufSize is NULL\n"},
      {[&] { return DecryptDpByType(0, bytes, &size, nullptr, nullptr); }, "Error, OutputBuffer is NULL\n"},
      {[&] { return DecryptDpByType(0, bytes, &size, bytes, nullptr); }, "Error, OutputBufSize is NULL\n"},
      {[&] { return DecryptDpByType(0, bytes, &partialBlock, bytes, &size); }, "Failed to Decryped Input Buffer\n"},
      {[&] { return CheckDpSha256ByType(99, bytes, &size); }, "Invalid Type: 99\n"},
      {[&] { return CheckDpSha256ByType(0, nullptr, &size); }, "Error, InputBuffer is NULL\n"},
      {[&] { return CheckDpSha256ByType(0, bytes, nullptr); }, "Error, InputDataSize is NULL\n"},
  };
  for (const Case& c : cases) {
    ScopedConsoleCapture console;
    EXPECT_FALSE(c.call()) << c.err;
    // EndsWith is used because the cipher may print its own reason before the function's message.
    EXPECT_THAT(console.Err(), testing::EndsWith(c.err));  // after the cipher's own reason
    EXPECT_EQ(console.Out(), "");
  }
}

TEST(Sha256Hex, GivesLowercaseHexOrNothing) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  const uint64_t size = 3;
  // This is the standard SHA-256 test vector for "abc", in lowercase hex.
  EXPECT_EQ(CalcSha256Hex(abc, &size), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ScopedConsoleCapture console;
  EXPECT_EQ(CalcSha256Hex(nullptr, &size), "");
  EXPECT_EQ(CalcSha256Hex(abc, nullptr), "");
  // Both null cases return an empty string and print to standard error in call order.
  EXPECT_EQ(console.Err(), "Error, InputBuffer is NULL\nError, InputDataSize is NULL\n");
}
