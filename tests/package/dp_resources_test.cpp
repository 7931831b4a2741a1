#include "package/dp_resources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <span>

#include "core/base/bundle.h"
#include "core/base/console.h"
#include "package/dp_resource_table.h"
#include "package/sha256_hex.h"
#include "support/external_tool.h"
#include "support/global_log_capture.h"
#include "support/temp_dir.h"

namespace {

std::vector<uint8_t> Secret(const std::string& name) {
  std::span<const uint8_t> s = BundleSecret(name);
  return {s.begin(), s.end()};
}

// AES-256-CBC by the openssl command line with the type's bundle key and IV.
std::vector<uint8_t> Openssl(bool encrypt, int type, const std::vector<uint8_t>& in) {
  TempDir dir;
  WriteFileBytes(dir.Path() / "in", in);
  const std::string n = std::to_string(type);
  EXPECT_EQ(RunExternalTool({"openssl", "enc", encrypt ? "-e" : "-d", "-aes-256-cbc", "-K",
                             HexOf(Secret("DP_KEY_" + n)), "-iv", HexOf(Secret("DP_IV_" + n)), "-in",
                             (dir.Path() / "in").string(), "-out", (dir.Path() / "out").string()}),
            0);
  return ReadFileBytes(dir.Path() / "out");
}

std::vector<uint8_t> Embedded(const char* type, int32_t id) {
  auto bytes = EmbeddedResources().Find(type, id);
  return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>{};
}

class FakeResources : public ResourceStore {
 public:
  std::optional<std::span<const uint8_t>> Find(std::string_view type, int32_t id) const override {
    auto it = blobs.find({std::string(type), id});
    if (it == blobs.end()) return std::nullopt;
    return std::span<const uint8_t>(it->second);
  }
  std::map<std::pair<std::string, int32_t>, std::vector<uint8_t>> blobs;
};

const std::vector<DpAuthResourceRow> kAuthRows = {
    {0x20001, 152}, {0x20002, 154}, {0x20003, 157}, {0x20004, 163}, {0x20005, 167}};

}  // namespace

TEST(DpResources, EveryProgrammerAndDownloadAgentDeciphersAndVerifies) {
  DpResourceProvider provider;
  ASSERT_EQ(provider.Rows.size(), 12u);
  for (const DpResourceRow& row : provider.Rows) {
    for (bool lite : {false, true}) {
      if (lite && row.LiteId == -1) continue;
      SCOPED_TRACE(testing::Message() << std::hex << row.ProjectId << (lite ? " lite" : " full"));
      const uint32_t size = provider.GetDpSize(row.ProjectId, lite);
      ASSERT_GT(size, 0u);
      std::vector<uint8_t> buffer(size);
      uint64_t length = buffer.size();
      ScopedConsoleCapture console;
      ASSERT_EQ(provider.GetDp2Buf(row.ProjectId, buffer.data(), &length, lite), length);
      const int32_t id = lite ? row.LiteId : row.FullId;
      buffer.resize(length);
      EXPECT_EQ(buffer, Openssl(false, DpTypeOfResource(id), Embedded("DEVICEPROGRAMMER", id)));
      if (row.ProjectId >> 16 == 1) {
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
    ASSERT_EQ(file.size(), 2288u);
    const auto plain = Openssl(false, DpTypeOfResource(row.ResourceId), Embedded("DP_AUTH", row.ResourceId));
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
  auto plain = Openssl(false, 0, Embedded("DEVICEPROGRAMMER", 131));
  plain[100] ^= 1;
  changed.blobs[{"DEVICEPROGRAMMER", 131}] = Openssl(true, 0, plain);
  FakeResources empty;
  changed.blobs[{"DP_AUTH", 167}] = {};

  struct Case {
    const char* name;
    std::function<bool()> fails;
    const char* err;  // standard error, exactly
  };
  const Case cases[] = {
      {"changed byte",
       [&] {
         uint64_t size = buffer.size();
         return DpResourceProvider(changed).GetDp2Buf(0x10001, buffer.data(), &size, false) == 0;
       },
       "Error, Sha256 has is mis-match\n"},
      {"buffer smaller than the resource",
       [&] {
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
    EXPECT_THAT(console.Err(), testing::EndsWith(c.err));  // after the cipher's own reason
    EXPECT_EQ(console.Out(), "");
  }
}

TEST(Sha256Hex, GivesLowercaseHexOrNothing) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  const uint64_t size = 3;
  EXPECT_EQ(CalcSha256Hex(abc, &size), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ScopedConsoleCapture console;
  EXPECT_EQ(CalcSha256Hex(nullptr, &size), "");
  EXPECT_EQ(CalcSha256Hex(abc, nullptr), "");
  EXPECT_EQ(console.Err(), "Error, InputBuffer is NULL\nError, InputDataSize is NULL\n");
}
