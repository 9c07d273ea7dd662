// Arithmetic in GF(2^16) as PAR2 uses it (generator polynomial 0x1100B),
// and the one operation recovery data is made of: a region of 16-bit
// little-endian words multiplied by a constant and added (XOR) into an
// accumulator. The multiply-add has a plain table kernel and vector
// kernels (SSSE3, AVX2); the fastest the processor has is chosen on first
// use. Every kernel gives the same bytes.
#ifndef FENWIX_SPLIT_GF16_H_
#define FENWIX_SPLIT_GF16_H_

#include <cstddef>
#include <cstdint>

namespace fenwix {

std::uint16_t gfMultiply(std::uint16_t a, std::uint16_t b);
std::uint16_t gfPower(std::uint16_t base, std::uint32_t exponent);

// The constant of the input slice of the given rank (0 first): the
// powers of 2 whose logarithm is not divisible by 3, 5, 17 or 257, in
// order (2, 4, 16, 128, ...). rank < 32768.
std::uint16_t gfSliceConstant(std::size_t rank);

// accumulator ^= source: the sum, which is the multiply-add by 1 (the
// slice of exponent 0), byte by byte.
void gfAdd(std::uint8_t* accumulator, const std::uint8_t* source,
           std::size_t byteCount);

// accumulator ^= source * factor, word by word. byteCount may be odd
// only for the last part of a slice: its lone byte is the low byte of a
// word whose high byte is zero, and both bytes of the accumulator's word
// are written.
void gfMultiplyAdd(std::uint8_t* accumulator, const std::uint8_t* source,
                   std::size_t byteCount, std::uint16_t factor);

// A factor's tables, made once for the many regions it multiplies: the
// products with every low and every high byte of a word (the plain
// kernel), and with every nibble of each of a word's four (the vector
// kernels, which look them up 16 at a time by a byte shuffle, so the low
// and high bytes of the products are apart).
struct GfMultiplier {
  std::uint16_t factor = 0;
  std::uint16_t low[256];
  std::uint16_t high[256];
  alignas(16) std::uint8_t nibbleLow[4][16];
  alignas(16) std::uint8_t nibbleHigh[4][16];
};
void gfPrepareMultiplier(GfMultiplier& multiplier, std::uint16_t factor);
void gfMultiplyAdd(std::uint8_t* accumulator, const std::uint8_t* source,
                   std::size_t byteCount, const GfMultiplier& multiplier);

enum class GfKernel { plain, ssse3, avx2 };

// The kernel gfMultiplyAdd uses.
GfKernel gfActiveKernel();
const char* gfKernelName(GfKernel kernel);
// Makes gfMultiplyAdd use the plain kernel from now on (or again the
// fastest one), so that tests and measurements can compare the two. Not
// to be called while another thread multiplies.
void gfUsePlainKernel(bool plain);
// The kernel gfMultiplyAdd would choose on this processor.
GfKernel gfFastestKernel();
// Runs one kernel regardless of the choice; a kernel the processor lacks
// runs as the plain one.
void gfMultiplyAddWith(GfKernel kernel, std::uint8_t* accumulator,
                       const std::uint8_t* source, std::size_t byteCount,
                       const GfMultiplier& multiplier);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_GF16_H_
