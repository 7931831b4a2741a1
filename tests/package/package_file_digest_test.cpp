#include "package/package_file_digest.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "package/file_digest_chain.h"
#include "package/sha256_hex.h"
#include "support/global_log_capture.h"

namespace {

// Rows sending one file of three pieces, each piece as a making of it (0: a row's own,
// which no other row sends).
class RowsSendingOneFile : public ::testing::Test {
 protected:
  const std::vector<std::string> pieces = {std::string(4096, 'a'), std::string(4096, 'b'), std::string(100, 'c')};
  std::shared_ptr<FileDigestChain> chain = std::make_shared<FileDigestChain>();

  std::string Expected() const {
    const std::string all = pieces[0] + pieces[1] + pieces[2];
    const uint64_t size = all.size();
    return CalcSha256Hex(reinterpret_cast<const uint8_t*>(all.data()), &size);
  }
  // True when the row's file passed; `damaged` is a piece the row sends with a byte flipped.
  bool Send(const char* row, const std::vector<uint64_t>& makings, int damaged = -1) {
    PackageFileDigest digest("system.img", Expected(), pieces[0].size() + pieces[1].size() + pieces[2].size());
    bool passed = true;
    for (size_t k = 0; k < pieces.size(); ++k) {
      std::string bytes = pieces[k];
      if (static_cast<int>(k) == damaged) bytes[7] ^= 0x01;
      passed = digest.Add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), row, {chain, makings[k]});
    }
    return passed;
  }
};

TEST_F(RowsSendingOneFile, RowsSendingTheSameMakingsHashThemOnceBetweenThem) {
  EXPECT_TRUE(Send("Row1", {1, 2, 3}));
  // The same makings are the same bytes: the second row's are taken from the first's
  // hashing, not read again (its flipped byte stands for bytes it never hashes).
  EXPECT_TRUE(Send("Row2", {1, 2, 3}, 1));
}

TEST_F(RowsSendingOneFile, ARowWithAMakingOfItsOwnChecksTheBytesItSent) {
  GlobalLogCapture log;
  EXPECT_TRUE(Send("Row1", {1, 2, 3}));
  EXPECT_FALSE(Send("Row2", {1, 9, 3}, 1));  // its own piece 1, damaged
  EXPECT_TRUE(Send("Row3", {1, 0, 3}));       // its own piece 1, sound
  EXPECT_TRUE(Send("Row4", {1, 2, 3}));       // the others' own pieces left the chain as it was
  // Its own piece 0 held the same bytes: it takes the chain's hashing again from piece 1
  // (whose flipped byte stands for bytes it then never hashes).
  EXPECT_TRUE(Send("Row5", {7, 2, 3}, 2));
  const std::string logged = log.StopAndRead();
  EXPECT_NE(logged.find("[Row2] File Sha256 of system.img not match, Result: "), std::string::npos);
  EXPECT_EQ(logged.find("[Row3]"), std::string::npos);
}

TEST_F(RowsSendingOneFile, ADamagedSharedPieceFailsEveryRowThatSentIt) {
  GlobalLogCapture log;
  EXPECT_FALSE(Send("Row1", {1, 2, 3}, 2));
  EXPECT_FALSE(Send("Row2", {1, 2, 3}, 2));
  const std::string logged = log.StopAndRead();
  EXPECT_NE(logged.find("[Row1] File Sha256 of system.img not match, Result: "), std::string::npos);
  EXPECT_NE(logged.find("[Row2] File Sha256 of system.img not match, Result: "), std::string::npos);
}

TEST_F(RowsSendingOneFile, ARowReadingAloneChecksItsOwnBytes) {
  chain.reset();
  EXPECT_TRUE(Send("Row1", {0, 0, 0}));
  EXPECT_FALSE(Send("Row2", {0, 0, 0}, 0));
}

TEST(FileDigestChain, TakesAPieceAsHashedOnlyForTheSameMakingOfTheSameLength) {
  FileDigestChain chain;
  const std::string piece(64, 'x');
  const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
  EXPECT_TRUE(chain.Add(0, 1, bytes, piece.size()));
  EXPECT_TRUE(chain.Add(0, 1, bytes, piece.size()));
  EXPECT_FALSE(chain.Add(0, 2, bytes, piece.size()));
  EXPECT_FALSE(chain.Add(0, 1, bytes, piece.size() / 2));
  EXPECT_FALSE(chain.Add(2, 3, bytes, piece.size()));  // piece 1 was never hashed
}

// A row on piece r may still need the digest of piece r - 1 (to go on by itself) and
// those of the pieces it may yet be handed, up to `reach` from r on; the chain keeps no
// others, however far apart its rows are.
TEST(FileDigestChain, KeepsOnlyTheDigestsItsRowsCanStillNeed) {
  constexpr uint64_t kReach = 3, kBehind = 1, kAhead = 2;
  FileDigestChain chain(kReach);
  const std::string piece(64, 'x');
  const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
  chain.Follow(kBehind, 1);  // it has sent piece 0, and the row ahead goes on
  for (uint64_t k = 0; k < 200; ++k) {
    chain.Follow(kAhead, k);
    ASSERT_TRUE(chain.Add(k, k + 1, bytes, piece.size()));
    ASSERT_LE(chain.HeldBytes(), 2 * chain.BytesPerRow()) << "after piece " << k;
  }
  ImageDigest sent;
  EXPECT_TRUE(chain.After(1, &sent)) << "what the row behind sent so far";
  EXPECT_TRUE(chain.Add(kReach, kReach + 1, bytes, piece.size())) << "the last piece it may yet be handed";
  EXPECT_FALSE(chain.Add(kReach + 1, kReach + 2, bytes, piece.size())) << "a piece beyond its reach";
  EXPECT_FALSE(chain.After(100, &sent)) << "a digest between the rows";
  EXPECT_TRUE(chain.After(200, &sent)) << "the digest the row ahead ends with";
  chain.Unfollow(kBehind);
  EXPECT_FALSE(chain.After(1, &sent)) << "what only a row that left could need";
}

// Rows sending one sound file at their own pace, in every order a seed gives: each row
// tells the chain where it is before it sends a piece, as a row does when the cache hands
// it one. Whatever the reach, no row fails on sound bytes and the chain keeps no more than
// it counts for its rows.
TEST(FileDigestChain, RowsInAnyInterleavingPassOnSoundBytesAtEveryReach) {
  constexpr size_t kRows = 3, kPieces = 24;
  std::vector<std::string> pieces;
  std::string all;
  for (size_t k = 0; k < kPieces; ++k) {
    pieces.emplace_back(64 + k, static_cast<char>('a' + k));
    all += pieces.back();
  }
  uint64_t allSize = all.size();
  const std::string expected = CalcSha256Hex(reinterpret_cast<const uint8_t*>(all.data()), &allSize);
  for (uint64_t reach : {0u, 1u, 16u}) {
    for (uint32_t seed = 0; seed < 250; ++seed) {
      std::mt19937 random(seed);
      auto chain = std::make_shared<FileDigestChain>(reach);
      std::vector<PackageFileDigest> rows;
      std::vector<size_t> sent(kRows, 0);
      for (size_t row = 0; row < kRows; ++row) rows.emplace_back("system.img", expected, all.size());
      size_t left = kRows * kPieces;
      while (left > 0) {
        const size_t row = random() % kRows;
        const size_t k = sent[row];
        if (k == kPieces) continue;
        chain->Follow(row, k);
        // Now and then a row makes a piece for itself (making 0) instead of taking the shared one.
        const uint64_t making = random() % 5 == 0 ? 0 : k + 1;
        const auto* bytes = reinterpret_cast<const uint8_t*>(pieces[k].data());
        ASSERT_TRUE(rows[row].Add(bytes, pieces[k].size(), "Row", {chain, making}))
            << "reach " << reach << ", seed " << seed << ", row " << row << ", piece " << k;
        if (++sent[row] == kPieces) chain->Unfollow(row);
        --left;
        ASSERT_LE(chain->HeldBytes(), kRows * chain->BytesPerRow()) << "reach " << reach << ", seed " << seed;
      }
    }
  }
}

}  // namespace
