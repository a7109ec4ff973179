// The row scan's own SHA-256 against the library digest every other part of the program uses:
// both engines, every length around the block and padding boundaries, input fed in pieces.
#include "sqlite/internal/sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/file_hasher.h"

namespace drevalon {
namespace {

using sqlite_internal::Sha256;

SHA256Digest reference(const std::vector<std::uint8_t>& bytes) {
  return FileHasher::sha256(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

class Sha256EngineTest : public ::testing::TestWithParam<Sha256::Engine> {};

TEST_P(Sha256EngineTest, KnownDigests) {
  Sha256 sha(GetParam());
  EXPECT_EQ(FileHasher::hex(sha.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  sha.update(std::string_view("abc"));
  EXPECT_EQ(FileHasher::hex(sha.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  sha.update(std::string_view("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"));
  EXPECT_EQ(FileHasher::hex(sha.finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST_P(Sha256EngineTest, EveryLengthAndSplitAgreesWithTheLibrary) {
  std::mt19937 random(20261214);
  Sha256 sha(GetParam());
  for (std::size_t length = 0; length <= 300; ++length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    const SHA256Digest expected = reference(bytes);
    sha.update(bytes.data(), bytes.size());
    ASSERT_EQ(sha.finish(), expected) << "length " << length << " whole";
    // The same bytes in uneven pieces, some smaller and some larger than a block.
    std::size_t fed = 0;
    while (fed < length) {
      const std::size_t piece = std::min<std::size_t>(length - fed, 1 + random() % 97);
      sha.update(bytes.data() + fed, piece);
      fed += piece;
    }
    ASSERT_EQ(sha.finish(), expected) << "length " << length << " in pieces";
  }
  const std::vector<std::uint8_t> large(1 << 20, 0x5A);
  sha.update(large.data(), large.size());
  EXPECT_EQ(sha.finish(), reference(large));
}

INSTANTIATE_TEST_SUITE_P(Engines, Sha256EngineTest, ::testing::Values(Sha256::Engine::fastest, Sha256::Engine::portable),
                         [](const ::testing::TestParamInfo<Sha256::Engine>& info) {
                           return info.param == Sha256::Engine::fastest ? std::string("Fastest") : std::string("Portable");
                         });

TEST(Sha256Test, OneShotMatchesTheLibrary) {
  const std::vector<std::uint8_t> bytes{'r', 'o', 'w', 0x1F};
  EXPECT_EQ(Sha256::of(bytes.data(), bytes.size()), reference(bytes));
  EXPECT_EQ(Sha256::of(nullptr, 0), reference({}));
}

TEST(Sha256Test, ManyMessagesAtOnceMatchTheLibraryWhateverTheirLengthsAndNumber) {
  // Lanes start and finish at different blocks when lengths differ, and the last messages of a
  // batch run in fewer lanes; every batch size up to past two full rounds of lanes, lengths
  // across the padding boundaries (55, 56, 64) and a few of many blocks.
  std::mt19937 random(14122026);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 400; ++i) {
    const std::size_t length = i % 7 == 0 ? 1000 + random() % 3000 : random() % 200;
    std::string text(length, '\0');
    for (char& c : text) c = static_cast<char>(random());
    texts.push_back(std::move(text));
  }
  texts[3].clear();
  texts[5].resize(55);
  texts[6].resize(56);
  texts[8].resize(64);
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4},
                            std::size_t{5}, std::size_t{8}, std::size_t{9}, std::size_t{13}, texts.size()}) {
    std::vector<std::string_view> messages(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(count));
    std::vector<SHA256Digest> digests(count);
    Sha256::each(messages.data(), digests.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::vector<std::uint8_t> bytes(texts[i].begin(), texts[i].end());
      EXPECT_EQ(digests[i], reference(bytes)) << "message " << i << " of " << count << ", " << bytes.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace drevalon
