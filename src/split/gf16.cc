#include "split/gf16.h"

#include <immintrin.h>

#include <array>
#include <atomic>
#include <cstring>

namespace fenwix {

namespace {

constexpr std::uint32_t fieldPolynomial = 0x1100B;
constexpr std::uint32_t fieldOrder = 65535;  // nonzero elements
constexpr std::size_t sliceConstantCount = 32768;

struct FieldTables {
  // exp holds two periods so that a sum of two logarithms needs no modulo.
  std::array<std::uint16_t, 2 * fieldOrder> exp;
  std::array<std::uint16_t, fieldOrder + 1> log;
  std::array<std::uint16_t, sliceConstantCount> sliceConstants;
};

// Made in place on first use rather than at the start of every run: a
// run that makes no recovery set never touches these 458 KB.
void makeFieldTables(FieldTables& tables) {
  std::uint32_t value = 1;
  for (std::uint32_t power = 0; power < fieldOrder; ++power) {
    tables.exp[power] = static_cast<std::uint16_t>(value);
    tables.exp[power + fieldOrder] = static_cast<std::uint16_t>(value);
    tables.log[value] = static_cast<std::uint16_t>(power);
    value <<= 1;
    if (value & 0x10000) {
      value ^= fieldPolynomial;
    }
  }
  // A power of 2 whose logarithm shares a factor with 65535 = 3*5*17*257
  // has an order below 65535; such constants could make a recovery matrix
  // singular, so PAR2 skips them.
  std::size_t count = 0;
  for (std::uint32_t n = 1; count < sliceConstantCount; ++n) {
    if (n % 3 != 0 && n % 5 != 0 && n % 17 != 0 && n % 257 != 0) {
      tables.sliceConstants[count++] = tables.exp[n];
    }
  }
}

FieldTables madeTables;
// The tables are made by the first thread that needs them; one that
// comes while they are being made waits the fraction of a millisecond it
// takes. A guarded local static would do the same through the C++
// runtime, which the program does without.
enum TablesState : int { tablesNotMade, tablesBeingMade, tablesMade };
std::atomic<int> tablesState{tablesNotMade};

void makeTablesOnce() {
  int expected = tablesNotMade;
  if (tablesState.compare_exchange_strong(expected, tablesBeingMade,
                                          std::memory_order_acquire)) {
    makeFieldTables(madeTables);
    tablesState.store(tablesMade, std::memory_order_release);
    return;
  }
  while (tablesState.load(std::memory_order_acquire) != tablesMade) {
    _mm_pause();
  }
}

const FieldTables& fieldTables() {
  if (tablesState.load(std::memory_order_acquire) != tablesMade) {
    makeTablesOnce();
  }
  return madeTables;
}

// A word's product is the XOR of its two bytes' products (and of its four
// nibbles'), since multiplication distributes over the XOR that is
// addition here.
void fillByteTables(GfMultiplier& tables, std::uint16_t factor) {
  tables.low[0] = 0;
  tables.high[0] = 0;
  for (unsigned bit = 0; bit < 8; ++bit) {
    unsigned single = 1u << bit;
    tables.low[single] = gfMultiply(factor, static_cast<std::uint16_t>(single));
    tables.high[single] =
        gfMultiply(factor, static_cast<std::uint16_t>(single << 8));
    for (unsigned rest = 1; rest < single; ++rest) {
      tables.low[single | rest] =
          static_cast<std::uint16_t>(tables.low[single] ^ tables.low[rest]);
      tables.high[single | rest] =
          static_cast<std::uint16_t>(tables.high[single] ^ tables.high[rest]);
    }
  }
}

void fillNibbleTables(GfMultiplier& tables) {
  for (unsigned v = 0; v < 16; ++v) {
    const std::uint16_t products[4] = {tables.low[v], tables.low[v << 4],
                                       tables.high[v], tables.high[v << 4]};
    for (unsigned position = 0; position < 4; ++position) {
      tables.nibbleLow[position][v] =
          static_cast<std::uint8_t>(products[position]);
      tables.nibbleHigh[position][v] =
          static_cast<std::uint8_t>(products[position] >> 8);
    }
  }
}

void multiplyAddWords(std::uint8_t* accumulator, const std::uint8_t* source,
                      std::size_t byteCount, const GfMultiplier& tables) {
  std::size_t i = 0;
  for (; i + 2 <= byteCount; i += 2) {
    std::uint16_t product = static_cast<std::uint16_t>(
        tables.low[source[i]] ^ tables.high[source[i + 1]]);
    accumulator[i] ^= static_cast<std::uint8_t>(product);
    accumulator[i + 1] ^= static_cast<std::uint8_t>(product >> 8);
  }
  if (i < byteCount) {
    std::uint16_t product = tables.low[source[i]];
    accumulator[i] ^= static_cast<std::uint8_t>(product);
    accumulator[i + 1] ^= static_cast<std::uint8_t>(product >> 8);
  }
}

// 32 bytes at a time: the low bytes of the 16 words are gathered into one
// register and the high bytes into another (packus keeps each half of the
// pair in its own 8 bytes), multiplied by nibbles, and put back in word
// order by unpacking the same halves.
__attribute__((target("ssse3"))) std::size_t multiplyAddSsse3(
    std::uint8_t* accumulator, const std::uint8_t* source,
    std::size_t byteCount, const GfMultiplier& t) {
  __m128i low[4];
  __m128i high[4];
  for (int p = 0; p < 4; ++p) {
    low[p] = _mm_load_si128(reinterpret_cast<const __m128i*>(t.nibbleLow[p]));
    high[p] = _mm_load_si128(reinterpret_cast<const __m128i*>(t.nibbleHigh[p]));
  }
  const __m128i nibbleMask = _mm_set1_epi8(0x0f);
  const __m128i lowByteMask = _mm_set1_epi16(0x00ff);
  std::size_t i = 0;
  for (; i + 32 <= byteCount; i += 32) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    __m128i b =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 16));
    __m128i lo = _mm_packus_epi16(_mm_and_si128(a, lowByteMask),
                                  _mm_and_si128(b, lowByteMask));
    __m128i hi = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    __m128i n0 = _mm_and_si128(lo, nibbleMask);
    __m128i n1 = _mm_and_si128(_mm_srli_epi16(lo, 4), nibbleMask);
    __m128i n2 = _mm_and_si128(hi, nibbleMask);
    __m128i n3 = _mm_and_si128(_mm_srli_epi16(hi, 4), nibbleMask);
    __m128i productLow =
        _mm_xor_si128(_mm_xor_si128(_mm_shuffle_epi8(low[0], n0),
                                    _mm_shuffle_epi8(low[1], n1)),
                      _mm_xor_si128(_mm_shuffle_epi8(low[2], n2),
                                    _mm_shuffle_epi8(low[3], n3)));
    __m128i productHigh =
        _mm_xor_si128(_mm_xor_si128(_mm_shuffle_epi8(high[0], n0),
                                    _mm_shuffle_epi8(high[1], n1)),
                      _mm_xor_si128(_mm_shuffle_epi8(high[2], n2),
                                    _mm_shuffle_epi8(high[3], n3)));
    auto* outA = reinterpret_cast<__m128i*>(accumulator + i);
    auto* outB = reinterpret_cast<__m128i*>(accumulator + i + 16);
    _mm_storeu_si128(outA,
                     _mm_xor_si128(_mm_loadu_si128(outA),
                                   _mm_unpacklo_epi8(productLow, productHigh)));
    _mm_storeu_si128(outB,
                     _mm_xor_si128(_mm_loadu_si128(outB),
                                   _mm_unpackhi_epi8(productLow, productHigh)));
  }
  return i;
}

// As the SSSE3 kernel, 64 bytes at a time; packus and unpack work within
// each 128-bit lane, so the lanes stay in place through both.
__attribute__((target("avx2"))) std::size_t multiplyAddAvx2(
    std::uint8_t* accumulator, const std::uint8_t* source,
    std::size_t byteCount, const GfMultiplier& t) {
  __m256i low[4];
  __m256i high[4];
  for (int p = 0; p < 4; ++p) {
    low[p] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(t.nibbleLow[p])));
    high[p] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(t.nibbleHigh[p])));
  }
  const __m256i nibbleMask = _mm256_set1_epi8(0x0f);
  const __m256i lowByteMask = _mm256_set1_epi16(0x00ff);
  std::size_t i = 0;
  for (; i + 64 <= byteCount; i += 64) {
    __m256i a =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
    __m256i b =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i + 32));
    __m256i lo = _mm256_packus_epi16(_mm256_and_si256(a, lowByteMask),
                                     _mm256_and_si256(b, lowByteMask));
    __m256i hi =
        _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
    __m256i n0 = _mm256_and_si256(lo, nibbleMask);
    __m256i n1 = _mm256_and_si256(_mm256_srli_epi16(lo, 4), nibbleMask);
    __m256i n2 = _mm256_and_si256(hi, nibbleMask);
    __m256i n3 = _mm256_and_si256(_mm256_srli_epi16(hi, 4), nibbleMask);
    __m256i productLow =
        _mm256_xor_si256(_mm256_xor_si256(_mm256_shuffle_epi8(low[0], n0),
                                          _mm256_shuffle_epi8(low[1], n1)),
                         _mm256_xor_si256(_mm256_shuffle_epi8(low[2], n2),
                                          _mm256_shuffle_epi8(low[3], n3)));
    __m256i productHigh =
        _mm256_xor_si256(_mm256_xor_si256(_mm256_shuffle_epi8(high[0], n0),
                                          _mm256_shuffle_epi8(high[1], n1)),
                         _mm256_xor_si256(_mm256_shuffle_epi8(high[2], n2),
                                          _mm256_shuffle_epi8(high[3], n3)));
    auto* outA = reinterpret_cast<__m256i*>(accumulator + i);
    auto* outB = reinterpret_cast<__m256i*>(accumulator + i + 32);
    _mm256_storeu_si256(
        outA, _mm256_xor_si256(_mm256_loadu_si256(outA),
                               _mm256_unpacklo_epi8(productLow, productHigh)));
    _mm256_storeu_si256(
        outB, _mm256_xor_si256(_mm256_loadu_si256(outB),
                               _mm256_unpackhi_epi8(productLow, productHigh)));
  }
  return i;
}

// The sum alone, 64 bytes at a time: eight bytes at a time, it cost a
// piece's reader as much as the multiply-add above.
__attribute__((target("avx2"))) std::size_t addAvx2(std::uint8_t* accumulator,
                                                    const std::uint8_t* source,
                                                    std::size_t byteCount) {
  std::size_t i = 0;
  for (; i + 64 <= byteCount; i += 64) {
    auto* outA = reinterpret_cast<__m256i*>(accumulator + i);
    auto* outB = reinterpret_cast<__m256i*>(accumulator + i + 32);
    const __m256i a =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
    const __m256i b =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i + 32));
    _mm256_storeu_si256(outA, _mm256_xor_si256(_mm256_loadu_si256(outA), a));
    _mm256_storeu_si256(outB, _mm256_xor_si256(_mm256_loadu_si256(outB), b));
  }
  return i;
}

GfKernel detectFastestKernel() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    return GfKernel::avx2;
  }
  if (__builtin_cpu_supports("ssse3")) {
    return GfKernel::ssse3;
  }
  return GfKernel::plain;
}

std::atomic<bool> plainChosen{false};
// The processor's kernel, found on first use; -1 until then. Finding it
// twice on two threads at once gives the same answer, so a plain store
// does.
std::atomic<int> fastestFound{-1};

// XOR is its own multiply by 1 and needs no table; exponent 0 of every
// recovery set is such a sum.
// Eight bytes at a time: a byte loop the compiler cannot widen (the two
// regions might overlap, for all it knows) ran at a fraction of the
// speed of memory.
void addRegion(std::uint8_t* accumulator, const std::uint8_t* source,
               std::size_t byteCount) {
  std::size_t i = 0;
  for (; i + 8 <= byteCount; i += 8) {
    std::uint64_t sum;
    std::uint64_t word;
    std::memcpy(&sum, accumulator + i, 8);
    std::memcpy(&word, source + i, 8);
    sum ^= word;
    std::memcpy(accumulator + i, &sum, 8);
  }
  for (; i < byteCount; ++i) {
    accumulator[i] ^= source[i];
  }
}

// The sum with the kernel given, which the processor has.
void addWith(GfKernel kernel, std::uint8_t* accumulator,
             const std::uint8_t* source, std::size_t byteCount) {
  const std::size_t done =
      kernel == GfKernel::avx2 ? addAvx2(accumulator, source, byteCount) : 0;
  addRegion(accumulator + done, source + done, byteCount - done);
}

}  // namespace

void gfAdd(std::uint8_t* accumulator, const std::uint8_t* source,
           std::size_t byteCount) {
  addWith(gfActiveKernel(), accumulator, source, byteCount);
}

std::uint16_t gfMultiply(std::uint16_t a, std::uint16_t b) {
  if (a == 0 || b == 0) {
    return 0;
  }
  const FieldTables& tables = fieldTables();
  return tables.exp[std::size_t{tables.log[a]} + tables.log[b]];
}

std::uint16_t gfPower(std::uint16_t base, std::uint32_t exponent) {
  if (exponent == 0) {
    return 1;
  }
  if (base == 0) {
    return 0;
  }
  const FieldTables& tables = fieldTables();
  std::uint64_t logarithm =
      std::uint64_t{tables.log[base]} * exponent % fieldOrder;
  return tables.exp[static_cast<std::size_t>(logarithm)];
}

std::uint16_t gfSliceConstant(std::size_t rank) {
  return fieldTables().sliceConstants[rank];
}

GfKernel gfFastestKernel() {
  int found = fastestFound.load(std::memory_order_relaxed);
  if (found < 0) {
    found = static_cast<int>(detectFastestKernel());
    fastestFound.store(found, std::memory_order_relaxed);
  }
  return static_cast<GfKernel>(found);
}

GfKernel gfActiveKernel() {
  return plainChosen.load(std::memory_order_relaxed) ? GfKernel::plain
                                                     : gfFastestKernel();
}

const char* gfKernelName(GfKernel kernel) {
  switch (kernel) {
    case GfKernel::plain:
      return "plain";
    case GfKernel::ssse3:
      return "ssse3";
    case GfKernel::avx2:
      return "avx2";
  }
  return "plain";
}

void gfUsePlainKernel(bool plain) {
  plainChosen.store(plain, std::memory_order_relaxed);
}

void gfPrepareMultiplier(GfMultiplier& multiplier, std::uint16_t factor) {
  multiplier.factor = factor;
  // Nothing multiplies by 0 or 1: no tables for them.
  if (factor <= 1) {
    return;
  }
  fillByteTables(multiplier, factor);
  fillNibbleTables(multiplier);
}

void gfMultiplyAddWith(GfKernel kernel, std::uint8_t* accumulator,
                       const std::uint8_t* source, std::size_t byteCount,
                       const GfMultiplier& multiplier) {
  if (multiplier.factor == 0) {
    return;
  }
  // A kernel asked for that the processor lacks would fault; the plain one
  // gives the same bytes.
  if (kernel != GfKernel::plain &&
      (gfFastestKernel() == GfKernel::plain ||
       (kernel == GfKernel::avx2 && gfFastestKernel() != GfKernel::avx2))) {
    kernel = GfKernel::plain;
  }
  if (multiplier.factor == 1) {
    addWith(kernel, accumulator, source, byteCount);
    return;
  }
  std::size_t done = 0;
  if (kernel == GfKernel::avx2) {
    done = multiplyAddAvx2(accumulator, source, byteCount, multiplier);
  } else if (kernel == GfKernel::ssse3) {
    done = multiplyAddSsse3(accumulator, source, byteCount, multiplier);
  }
  multiplyAddWords(accumulator + done, source + done, byteCount - done,
                   multiplier);
}

void gfMultiplyAdd(std::uint8_t* accumulator, const std::uint8_t* source,
                   std::size_t byteCount, const GfMultiplier& multiplier) {
  gfMultiplyAddWith(gfActiveKernel(), accumulator, source, byteCount,
                    multiplier);
}

void gfMultiplyAdd(std::uint8_t* accumulator, const std::uint8_t* source,
                   std::size_t byteCount, std::uint16_t factor) {
  GfMultiplier multiplier;
  gfPrepareMultiplier(multiplier, factor);
  gfMultiplyAdd(accumulator, source, byteCount, multiplier);
}

}  // namespace fenwix
