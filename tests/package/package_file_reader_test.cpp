/*
 * Exercises PackageFileReader on packages that WriteTestPackage builds and that
 * PackageImageReader::PrepareExtractImages opens, which fills the reader's file table and key map.
 * A file is read with PsrOpen, then PsrRead until a call returns true with size 0, then PsrClose.
 * The bytes that come back and their SHA-256 are compared with what was written, across chunk
 * kinds and request sizes. Further tests cover whole-chunk returns, damaged chunks and the log
 * line each one produces, the package size check, file-table XML, digest look-ups, and going back
 * to a told position, including from a detached copy.
 */
#include "package/package_file_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "package/package_image_reader.h"
#include "package/rawprogram_config.h"
#include "package/sha256_hex.h"
#include "support/logged_run.h"
#include "support/package_writer.h"

using ::testing::HasSubstr;

namespace {

// A package opened the way the engines open it.
struct OpenedPackage {
  // Declared before reader, so the package is already written when the constructor points reader
  // at its path.
  std::unique_ptr<WrittenPackage> written;
  RawProgramConfig model;
  PackageImageReader reader;

  explicit OpenedPackage(const PackageManifest& manifest, const std::map<std::string, std::string>& contents)
      : written(WriteTestPackage(manifest, contents)) {
    reader.SourceFileName = written->path.string();
    // Without a platform model ExtractRegionData refuses to start, as
    // RefusesToStartWithoutFileOrModels shows, so the file reader would never be filled.
    reader.RawProgram = &model;
  }
  bool Open() { return reader.PrepareExtractImages(); }
  PackageFileReader& Files() { return reader.FileReader(); }
};

// Reads the open file to its end in requests of `request` bytes; a reader that never comes
// to an end fails the test instead of hanging it.
bool ReadToEnd(PackageFileReader& files, uint64_t request, std::string* out, std::vector<uint64_t>* sizes = nullptr) {
  // One buffer sized to the request is reused for every call, so each call offers exactly request
  // bytes of room.
  std::vector<uint8_t> buffer(request);
  for (int calls = 0;; ++calls) {
    // The comma expression records a test failure and still returns false. 100000 calls is far
    // more than the chunks in any file these tests write.
    if (calls == 100000) return ADD_FAILURE() << "PsrRead never reached the end of the file", false;
    uint64_t size = request;
    // PsrRead writes the number of bytes it filled back into size. False means an error, and true
    // with size 0 means the end of the file.
    if (!files.PsrRead(buffer.data(), &size)) return false;
    if (size == 0) return true;
    // Collected only when asked, so ReturnsWholeChunksOnly can check how many bytes each single
    // call returned.
    if (sizes) sizes->push_back(size);
    out->append(reinterpret_cast<const char*>(buffer.data()), size);
  }
}

std::string Sha256Of(const std::string& data) {
  const uint64_t size = data.size();
  return CalcSha256Hex(reinterpret_cast<const uint8_t*>(data.data()), &size);
}

PackageManifest ManifestOf(std::vector<PackagedFileSpec> files) {
  PackageManifest m;
  m.files = std::move(files);
  return m;
}

}  // namespace

TEST(PackageFileReader, EveryChunkKindStreamsBackByteExact) {
  // The sizes sit around the 4096-byte boundary: whole multiples, one byte past a multiple, a
  // single-byte file, and a last chunk of 100 bytes. This way short final chunks are read for each
  // kind.
  const std::map<std::string, std::string> contents = {
      {"copy.img", TestContent(3 * 4096 + 100, 1, false)},
      {"lzma.img", TestContent(5 * 4096, 2, true)},
      {"lzma2.img", TestContent(4 * 4096 + 1, 3, true)},
      {"crypt.img", TestContent(4096, 4, false)},
      {"wrap.img", TestContent(3 * 4096, 5, true)},
      {"tiny.img", "x"},
  };
  // The third field is the key index of the file's first chunk, and later chunks take the next
  // indexes. wrap.img starts at 127, so its three chunks use 127, 0 and 1, which checks that the
  // index wraps around the key map.
  OpenedPackage package(ManifestOf({{"copy.img", ChunkKind::kCopy, 3},
                                    {"lzma.img", ChunkKind::kLzma, 10},
                                    {"lzma2.img", ChunkKind::kLzma2, 0},
                                    {"crypt.img", ChunkKind::kEncrypted, 64},
                                    {"wrap.img", ChunkKind::kLzma, 127},  // keys 127, 0, 1
                                    {"tiny.img", ChunkKind::kLzma2, 5}}),
                        contents);
  ASSERT_TRUE(package.Open());
  // 4096 takes one chunk per call, 10000 takes two (8192) because a third (12288) would not fit,
  // and 1 MiB takes whole files. The bytes must come back the same for every request size.
  for (uint64_t request : {uint64_t{4096}, uint64_t{10000}, uint64_t{1} << 20}) {
    for (const auto& [name, content] : contents) {
      SCOPED_TRACE(name + " in requests of " + std::to_string(request));
      // Opening the file again starts from its first chunk, so each request size reads the file in
      // full.
      ASSERT_TRUE(package.Files().PsrOpen(name));
      std::string back;
      EXPECT_TRUE(ReadToEnd(package.Files(), request, &back));
      package.Files().PsrClose();
      EXPECT_EQ(back.size(), content.size());
      EXPECT_TRUE(back == content);
      // GetFileSha256Hash returns the digest held in the file table, so this ties the streamed
      // bytes to what the package claims for the file.
      EXPECT_EQ(Sha256Of(back), package.Files().GetFileSha256Hash(name));
    }
  }
}

// A piece read in order expands elsewhere to the same bytes; a piece that is not what the
// reader made (cut short) is refused, never read past its end.
TEST(PackageFileReader, APieceReadInOrderExpandsLaterAndACutPieceIsRefused) {
  // 3 * 4096 + 10 = 12298 bytes, so the piece holds three full chunks and a 10-byte one.
  const std::string content = TestContent(3 * 4096 + 10, 7, true);
  OpenedPackage package(ManifestOf({{"a.img", ChunkKind::kLzma2, 0}}), {{"a.img", content}});
  ASSERT_TRUE(package.Open());
  ASSERT_TRUE(package.Files().PsrOpen("a.img"));
  PackagePiece piece;
  // 1 << 20 bytes of plain size covers the whole file, so one piece holds every chunk still in its
  // stored form. The ASSERT below confirms this.
  ASSERT_TRUE(package.Files().PsrReadPiece(&piece, 1 << 20));
  ASSERT_EQ(piece.plainSize, content.size());
  std::vector<uint8_t> plain(piece.plainSize);
  uint64_t size = 0;
  const char* failure = nullptr;
  // ExpandPiece is static and works only from the piece. On refusal it sets failure to the printf
  // format of the log line rather than a finished message.
  ASSERT_TRUE(PackageFileReader::ExpandPiece(piece, plain.data(), &size, &failure));
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + static_cast<long>(size)), content);
  // Dropping one byte, and dropping everything except the first 40 bytes, both leave a header
  // whose payload runs past the end of blocks. Each must be refused at the header.
  for (const size_t cut : {size_t{1}, piece.blocks.size() - 40}) {
    PackagePiece shorter = piece;
    shorter.blocks.resize(shorter.blocks.size() - cut);
    EXPECT_FALSE(PackageFileReader::ExpandPiece(shorter, plain.data(), &size, &failure)) << cut;
    // STREQ compares the format string itself, so the %s placeholder stays unfilled.
    EXPECT_STREQ(failure, "[%s] Error ZVEncode Header\n") << cut;
  }
}

TEST(PackageFileReader, ReturnsWholeChunksOnly) {
  // 5 * 4096 + 10 = 20490 bytes, which makes five 4096-byte chunks and a 10-byte one.
  const std::string content = TestContent(5 * 4096 + 10, 6, true);
  OpenedPackage package(ManifestOf({{"a.img", ChunkKind::kLzma, 0}}), {{"a.img", content}});
  ASSERT_TRUE(package.Open());
  // Room for exactly one more chunk after the first still takes it.
  for (uint64_t request : {10000, 8192}) {
    SCOPED_TRACE(request);
    ASSERT_TRUE(package.Files().PsrOpen("a.img"));
    std::vector<uint64_t> sizes;
    std::string back;
    ASSERT_TRUE(ReadToEnd(package.Files(), request, &back, &sizes));
    EXPECT_THAT(sizes, testing::ElementsAre(8192, 8192, 4096 + 10));
  }
  // At the end the reader keeps answering with nothing.
  std::vector<uint8_t> buffer(4096);
  uint64_t size = buffer.size();
  // The reader is still open after ReadToEnd returned at the end, so this call repeats the
  // end-of-file answer.
  EXPECT_TRUE(package.Files().PsrRead(buffer.data(), &size));
  EXPECT_EQ(size, 0u);
}

// A first PsrRead with only 1000 bytes of room fails and logs both sizes. It still uses up the
// 4096-byte chunk, so the next call with enough room returns content bytes 4096 to 8191.
TEST(PackageFileReader, TooLittleRoomConsumesTheChunkAndSaysSo) {
  const std::string content = TestContent(3 * 4096, 7, true);
  OpenedPackage package(ManifestOf({{"a.img", ChunkKind::kLzma2, 0}}), {{"a.img", content}});
  ASSERT_TRUE(package.Open());
  const LoggedRun run = RunWithLog([&] {
    std::vector<uint8_t> buffer(4096);
    uint64_t size = 1000;
    // The lambda gives up unless the open succeeds and the undersized read fails.
    if (!package.Files().PsrOpen("a.img") || package.Files().PsrRead(buffer.data(), &size)) return false;
    size = 4096;
    // Matching the second 4096 bytes of content shows that the refused call had already moved past
    // the first chunk.
    return package.Files().PsrRead(buffer.data(), &size) && size == 4096 &&
           std::memcmp(buffer.data(), content.data() + 4096, 4096) == 0;
  });
  EXPECT_TRUE(run.result);
  EXPECT_THAT(run.log, HasSubstr("[PsrRead] Error, Input Buffer Size not enough\n"));
  EXPECT_THAT(run.log, HasSubstr("[PsrRead] Input Buffer Size: 1000, Get Data Size: 4096\n"));
}

// Each case damages one part of a freshly written package. The package still opens, and the damage
// must surface in PsrOpen or PsrRead with the expected log line.
TEST(PackageFileReader, DamagedPackagesAreRefusedWithTheirMessages) {
  const std::string content = TestContent(3 * 4096, 8, true);
  struct Case {
    const char* name;
    std::function<void(PackageManifest&)> damage;
    const char* message;
    bool longStoredFile = false;  // enough stored bytes that only the buffer limit can refuse
  };
  // outer edits the ZVEncodeHeader of the chunk at index 1 as written to the package, and leaves
  // the chunk at index 0 alone.
  auto outer = [](std::function<void(ZVEncodeHeader&)> f) {
    return [f](PackageManifest& m) { m.tamperOuter = [f](const std::string&, size_t i, ZVEncodeHeader& h) { if (i == 1) f(h); }; };
  };
  // inner edits the bytes of the chunk at index 1 that sit inside its outer layer. These bytes
  // begin with their own ZVEncodeHeader, which is why inner payload damaged flips the first byte
  // after it.
  auto inner = [](std::function<void(std::vector<uint8_t>&)> f) {
    return [f](PackageManifest& m) { m.tamperInner = [f](const std::string&, size_t i, std::vector<uint8_t>& b) { if (i == 1) f(b); }; };
  };
  // entry changes the file table entry before it is written, so the reader's table disagrees with
  // the stored chunks.
  auto entry = [](std::function<void(FileInfoStruct&)> f) {
    return [f](PackageManifest& m) { m.tamperEntry = f; };
  };
  // The header is copied out with memcpy because it starts at byte 0 of a byte vector with no
  // alignment promised. It is edited and then copied back over the same bytes.
  auto innerHeader = [inner](std::function<void(ZVEncodeHeader&)> f) {
    return inner([f](std::vector<uint8_t>& b) {
      ZVEncodeHeader h;
      std::memcpy(&h, b.data(), sizeof h);
      f(h);
      std::memcpy(b.data(), &h, sizeof h);
    });
  };
  const Case cases[] = {
      {"key index above the map", entry([](FileInfoStruct& e) { e.KeyIndex = 128; }), "[PsrOpen] Error, Key Info is not set\n"},
      {"key index missing", entry([](FileInfoStruct& e) { e.KeyIndex = -1; }), "[PsrOpen] Error, Key Info is not set\n"},
      // A wrong key almost always breaks the padding; rarely it only changes the length.
      {"wrong key index", entry([](FileInfoStruct& e) { e.KeyIndex = 1; }), "[PsrRead] Decrypt Image"},
      {"file beyond the images", entry([](FileInfoStruct& e) { e.Length += 1; }),
       "[PsrOpen] Source Image File is Corrupt, Total Size mismatch\n"},
      {"negative offset", entry([](FileInfoStruct& e) { e.Offset = -1; }),
       "[PsrOpen] Source Image File is Corrupt, Total Size mismatch\n"},
      {"truncated file", entry([](FileInfoStruct& e) { e.Length -= 10; }), "[PsrRead] Error ZVEncode Header\n"},
      {"outer magic", outer([](ZVEncodeHeader& h) { h.Magic[2] = 'X'; }), "[PsrRead] Error ZVEncode Header\n"},
      {"outer payload past the work buffer", outer([](ZVEncodeHeader& h) { h.EncodedSize = 9000; }),
       "[PsrRead] Error ZVEncode Header\n", true},
      {"outer payload past the file", outer([](ZVEncodeHeader& h) { h.EncodedSize = 8000; }),
       "[PsrRead] Error ZVEncode Header\n"},
      {"outer payload wraps the remainder", outer([](ZVEncodeHeader& h) { h.EncodedSize = UINT64_MAX - 50; }),
       "[PsrRead] Error ZVEncode Header\n"},
      {"outer chunk not enciphered",
       [](PackageManifest& m) {
         // This uses the separate tamperOuterEncoding hook and marks chunk 1 as kEncodeCopy. The
         // reader must still refuse the chunk as a bad outer header.
         m.tamperOuterEncoding = [](const std::string&, size_t i, ZVEncodeHeader& h) {
           if (i == 1) h.EncodeType = kEncodeCopy;
         };
       },
       "[PsrRead] Error ZVEncode Header\n"},
      {"outer plain size", outer([](ZVEncodeHeader& h) { h.OriginalSize += 1; }),
       "[PsrRead] Decrypt Images Size not match\n"},
      {"inner magic", innerHeader([](ZVEncodeHeader& h) { h.Magic[0] = 'A'; }), "[PsrRead] Error ZVEncode Header\n"},
      {"inner payload past the block", innerHeader([](ZVEncodeHeader& h) { h.EncodedSize += 1; }),
       "[PsrRead] Error ZVEncode Header\n"},
      {"inner plain size past the work buffer", innerHeader([](ZVEncodeHeader& h) { h.OriginalSize = 8193; }),
       "[PsrRead] Error ZVEncode Header\n"},
      {"inner plain size short", innerHeader([](ZVEncodeHeader& h) { h.OriginalSize -= 1; }),
       "[PsrRead] Decompressed Image Data Failed\n"},
      {"inner plain size long", innerHeader([](ZVEncodeHeader& h) { h.OriginalSize += 1; }),
       "[PsrRead] DeCompressed Images Size not match\n"},
      {"inner payload damaged", inner([](std::vector<uint8_t>& b) { b[sizeof(ZVEncodeHeader)] ^= 0xFF; }),
       "[PsrRead] Decompressed Image Data Failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the buffer-limit case stores a copy file of 6 * 4096 bytes. This is long enough that an
    // EncodedSize of 9000 still lies inside the file.
    PackageManifest manifest = ManifestOf({{"a.img", c.longStoredFile ? ChunkKind::kCopy : ChunkKind::kLzma2, 0}});
    c.damage(manifest);
    OpenedPackage package(manifest, {{"a.img", c.longStoredFile ? TestContent(6 * 4096, 8, false) : content}});
    // Every damage here lies in a file entry or in chunk data, which opening the package does not
    // check. Only the read below can fail.
    ASSERT_TRUE(package.Open());
    const LoggedRun run = RunWithLog([&] {
      std::string back;
      // A 1 MiB request asks for everything at once, so the failure comes from the damaged chunk
      // and not from a lack of room.
      return package.Files().PsrOpen("a.img") && ReadToEnd(package.Files(), 1 << 20, &back);
    });
    EXPECT_FALSE(run.result);
    EXPECT_THAT(run.log, HasSubstr(c.message));
  }
}

TEST(PackageFileReader, PackageOfTheWrongSizeIsRefusedBeforeAnyRead) {
  OpenedPackage package(ManifestOf({{"a.img", ChunkKind::kCopy, 0}}), {{"a.img", "abc"}});
  ASSERT_TRUE(package.Open());
  // The byte is appended after the package was opened. This shows that PsrOpen checks the file's
  // total size again instead of trusting the earlier open.
  std::ofstream(package.written->path, std::ios::binary | std::ios::app) << 'x';
  // The expected total is where the images end: their offset plus their size. The file is now
  // exactly one byte longer.
  const uint64_t expected = package.written->layout.imagesOffset + package.written->layout.imagesSize;
  const LoggedRun run = RunWithLog([&] { return package.Files().PsrOpen("a.img"); });
  EXPECT_FALSE(run.result);
  EXPECT_THAT(run.log, HasSubstr("[PsrCheck] Source Image File is Corrupt, Total Size mismatch\n"));
  EXPECT_THAT(run.log, HasSubstr("[PsrCheck] Expect Total Image Size: " + std::to_string(expected) +
                                 ", Actual Total Image Size: " + std::to_string(expected + 1) + "\n"));
}

// Shows how each attribute is read. IsSparse takes "true", but IsEncrypted given "True" stays
// false, so the match is case-sensitive. OriginalLength 5000000000 needs 64 bits. A file with no
// KeyIndex gets -1, and elements other than file are skipped.
TEST(PackageFileReader, FileTableAttributes) {
  const std::string xml =
      "<fileinfo>"
      "<file Name=\"a.img\" KeyIndex=\"7\" IsSparse=\"true\" IsEncrypted=\"True\" OriginalLength=\"5000000000\" "
      "Offset=\"12\" Length=\"34\" FileSha256Hash=\"ab\"/>"
      "<file Name=\"b.img\"/>"
      "<other Name=\"c.img\"/>"
      "</fileinfo>";
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
  const std::string source;
  PackageFileReader files(source);
  ASSERT_TRUE(files.ParseFileInfoXml(&doc));
  ASSERT_EQ(files.FileInfoList.size(), 2u);
  const FileInfoStruct& a = files.FileInfoList[0];
  EXPECT_EQ(a.KeyIndex, 7);
  EXPECT_TRUE(a.IsSparse);
  EXPECT_FALSE(a.IsEncrypted);
  EXPECT_EQ(a.OriginalLength, 5000000000);
  EXPECT_EQ(a.Offset, 12);
  EXPECT_EQ(a.Length, 34);
  EXPECT_EQ(files.FileInfoList[1].KeyIndex, -1);

  tinyxml2::XMLDocument other;
  // The root here is files instead of fileinfo. Parsing still succeeds, but it finds no entries
  // and empties the list left by the document before.
  other.Parse("<files><file Name=\"a.img\"/></files>");
  ASSERT_TRUE(files.ParseFileInfoXml(&other));
  EXPECT_TRUE(files.FileInfoList.empty());
}

TEST(PackageFileReader, DigestLookUps) {
  // a.img carries partition hash "feed". b.img has none, so asking for its partition hash logs and
  // returns an empty string.
  OpenedPackage package(ManifestOf({{"a.img", ChunkKind::kCopy, 0, false, "feed"}, {"b.img", ChunkKind::kCopy, 1}}),
                        {{"a.img", "abc"}, {"b.img", "def"}});
  ASSERT_TRUE(package.Open());
  EXPECT_EQ(package.Files().GetPartitionSha256Hash("a.img"), "feed");
  EXPECT_EQ(package.Files().GetFileSha256Hash("b.img"), Sha256Of("def"));
  const LoggedRun run = RunWithLog([&] {
    // Names are matched exactly, so A.img is not boot of a.img. An empty name is refused with its
    // own log line.
    return package.Files().GetPartitionSha256Hash("b.img").empty() && package.Files().GetFileSha256Hash("A.img").empty() &&
           package.Files().GetFileSha256Hash("").empty();
  });
  EXPECT_TRUE(run.result);
  EXPECT_THAT(run.log, HasSubstr("Partition Sha256 Hash of File b.img not been Set in File Info List\n"));
  EXPECT_THAT(run.log, HasSubstr("File Name A.img is not exist in File Info List\n"));
  EXPECT_THAT(run.log, HasSubstr("Input File Name is empty\n"));
}

// A told chunk can be read again, also by a detached copy of the reader that outlives it;
// positions outside the file or the key map are refused.
TEST(PackageFileReader, GoesBackToAToldChunkAndADetachedCopyReadsOnFromIt) {
  const std::string content = TestContent(6 * 4096 + 10, 8, true);
  // 6 * 4096 + 10 bytes make seven chunks. Starting at key 126 shows the told key index after the
  // wrap.
  OpenedPackage package(ManifestOf({{"a.img", ChunkKind::kLzma, 126}}), {{"a.img", content}});
  ASSERT_TRUE(package.Open());
  PackageFileReader& files = package.Files();
  ASSERT_TRUE(files.PsrOpen("a.img"));
  std::vector<uint8_t> first(8192);
  uint64_t size = first.size();
  ASSERT_TRUE(files.PsrRead(first.data(), &size));
  // After 8192 bytes, the first two chunks (keys 126 and 127) are used up. The told position is
  // the stored offset and key index of the third chunk.
  const PackagePosition told = files.PsrTell();
  EXPECT_EQ(told.keyIndex, 0);  // keys 126, 127, then 0
  const std::string rest = content.substr(8192);
  // The second pass seeks back after the first pass already reached the end, so a seek also works
  // from the end of the file.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(files.PsrSeek(told));
    std::string back;
    ASSERT_TRUE(ReadToEnd(files, 4096, &back));
    EXPECT_TRUE(back == rest) << pass;
  }
  ASSERT_TRUE(files.PsrSeek(told));
  // DetachCurrent returns a reader of its own at the current position. It must keep reading after
  // the original reader is closed.
  std::unique_ptr<PackageFileReader::Detached> copy = files.DetachCurrent();
  ASSERT_TRUE(copy);
  files.PsrClose();
  std::string back;
  ASSERT_TRUE(ReadToEnd(copy->reader, 1 << 20, &back));
  EXPECT_TRUE(back == rest);
  // Length is the file's stored size in the package, so one past it lies outside the file.
  const uint64_t length = static_cast<uint64_t>(package.reader.GetFileInfo("a.img")->Length);
  // A stored position one past the file, key index 128 beyond the map, and key index -1 must each
  // be refused.
  for (const PackagePosition& outside : {PackagePosition{length + 1, 0}, PackagePosition{0, 128},
                                         PackagePosition{0, -1}}) {
    EXPECT_FALSE(copy->reader.PsrSeek(outside)) << outside.stored << " " << outside.keyIndex;
  }
  // The original reader was closed, so with no open file even a valid position is refused.
  EXPECT_FALSE(files.PsrSeek(told)) << "no open file";
}
