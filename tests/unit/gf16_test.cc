/*
 * Tests the 16-bit field arithmetic in two layers. The constants, gfMultiply and gfPower are first
 * checked against known values and field laws, then each region kernel is held to a slow reference
 * built on gfMultiply alone, so a fault in gfMultiply should be looked for before one in a kernel.
 * The random data comes from fixed seeds, so a failure repeats.
 */
#include "split/gf16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace fenwix {
namespace {

TEST(Gf16, SliceConstantsAreThePowersOfTwoOfFullOrder) {
  // The first constants of a PAR2 2.0 recovery set.
  const std::uint16_t expected[] = {2,    4,     16,   128,   256,  2048,
                                    8192, 16384, 4107, 32856, 17132};
  // Rank counts only exponents sharing no factor with 65535: 1, 2, 4, 7, 8, 11 and so on, which is
  // why 8 (2^3) is absent and rank 3 gives 2^7 = 128.
  for (std::size_t rank = 0; rank < std::size(expected); ++rank) {
    EXPECT_EQ(gfSliceConstant(rank), expected[rank]) << "rank " << rank;
  }
  // Each has the full order 65535: no power of it below that, by any
  // factor of 65535 = 3 * 5 * 17 * 257, comes back to 1.
  for (std::size_t rank : {0u, 100u, 32767u}) {
    std::uint16_t constant = gfSliceConstant(rank);
    EXPECT_EQ(gfPower(constant, 65535), 1);
    // An order below 65535 would divide 65535 / p for one of these primes, so four powers settle
    // it; for p = 3 the power is 21845.
    for (std::uint32_t factor : {3u, 5u, 17u, 257u}) {
      EXPECT_NE(gfPower(constant, 65535 / factor), 1)
          << "rank " << rank << " factor " << factor;
    }
  }
}

TEST(Gf16, MultiplicationReducesByTheGeneratorPolynomial) {
  EXPECT_EQ(gfMultiply(0x8000, 2), 0x100B);  // x^16 = x^12 + x^3 + x + 1
  EXPECT_EQ(gfMultiply(0, 0x1234), 0);
  EXPECT_EQ(gfMultiply(1, 0x1234), 0x1234);
  EXPECT_EQ(gfPower(0x1234, 0), 1);
  EXPECT_EQ(gfPower(0, 5), 0);
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    // Kept in 1 to 65535, since zero has no inverse; b and c may be zero.
    auto a = static_cast<std::uint16_t>(random() % 65535 + 1);
    auto b = static_cast<std::uint16_t>(random());
    auto c = static_cast<std::uint16_t>(random());
    EXPECT_EQ(gfMultiply(a, gfPower(a, 65534)), 1) << a;  // a's inverse
    EXPECT_EQ(gfMultiply(a, b ^ c), gfMultiply(a, b) ^ gfMultiply(a, c));
    EXPECT_EQ(gfMultiply(gfMultiply(a, b), c), gfMultiply(a, gfMultiply(b, c)));
  }
}

// Word by word through gfMultiply, apart from every kernel's tables.
std::vector<std::uint8_t> referenceMultiplyAdd(std::vector<std::uint8_t> acc,
                                               const std::uint8_t* source,
                                               std::size_t count,
                                               std::uint16_t factor) {
  for (std::size_t i = 0; i < count; i += 2) {
    std::uint16_t word = source[i];
    if (i + 1 < count) {
      word = static_cast<std::uint16_t>(word | source[i + 1] << 8);
    }
    std::uint16_t product = gfMultiply(word, factor);
    acc[i] ^= static_cast<std::uint8_t>(product);
    // An odd count still writes a whole word, so acc needs count + 1 bytes: with count 1, byte
    // 0x80 times 0x100 is 0x8000, which lands entirely in acc[1].
    acc[i + 1] ^= static_cast<std::uint8_t>(product >> 8);
  }
  return acc;
}

TEST(Gf16, EveryKernelGivesTheSameBytesAsWordByWord) {
  std::mt19937 random(2024);
  const std::size_t lengths[] = {0,  1,  2,  30,  31,  32,  33,   62,
                                 63, 64, 65, 127, 128, 130, 1001, 4160};
  const std::uint16_t factors[] = {0, 1, 2, 3, 0x8000, 0xFFFF, 0x100B, 0x5A5A};
  for (std::size_t length : lengths) {
    // Regions at odd addresses too: the kernels load unaligned.
    for (std::size_t shift : {0u, 1u, 3u}) {
      std::vector<std::uint8_t> source(length + shift + 2);
      // The two spare bytes are compared too, so a kernel writing past the last word is caught.
      // Those of source are random, which shows up a kernel that takes one in place of the zero
      // high byte of an odd length.
      std::vector<std::uint8_t> start(length + 2 + shift);
      for (auto& b : source) b = static_cast<std::uint8_t>(random());
      for (auto& b : start) b = static_cast<std::uint8_t>(random());
      std::vector<std::uint16_t> tried(std::begin(factors), std::end(factors));
      tried.push_back(static_cast<std::uint16_t>(random()));
      for (std::uint16_t factor : tried) {
        std::vector<std::uint8_t> accShifted(start.begin() + shift,
                                             start.end());
        auto expected = referenceMultiplyAdd(accShifted, source.data() + shift,
                                             length, factor);
        GfMultiplier multiplier;
        gfPrepareMultiplier(multiplier, factor);
        for (GfKernel kernel :
             {GfKernel::plain, GfKernel::ssse3, GfKernel::avx2}) {
          // Kernels add into acc in place, so each starts from a fresh copy.
          auto acc = accShifted;
          gfMultiplyAddWith(kernel, acc.data(), source.data() + shift, length,
                            multiplier);
          EXPECT_EQ(acc, expected)
              << gfKernelName(kernel) << " length " << length << " shift "
              << shift << " factor " << factor;
        }
      }
    }
  }
}

TEST(Gf16, ThePlainKernelCanBeForcedAndReleased) {
  gfUsePlainKernel(true);
  EXPECT_EQ(gfActiveKernel(), GfKernel::plain);
  // The choice outlives the call, so it is released here for whatever runs next in the process.
  gfUsePlainKernel(false);
  EXPECT_EQ(gfActiveKernel(), gfFastestKernel());
}

}  // namespace
}  // namespace fenwix
