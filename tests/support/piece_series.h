// The pieces of a series as the whole-program tests read them, the inputs
// they split, and what a run that ended early may leave of a series.
#ifndef FENWIX_TESTS_SUPPORT_PIECE_SERIES_H_
#define FENWIX_TESTS_SUPPORT_PIECE_SERIES_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/process_driver.h"

namespace fenwix::testing {

inline std::string pieceName(const std::string& series, int n) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%03d", n);
  return series + suffix;
}

// The pieces SERIES.001 on, in order, as far as they go.
inline std::vector<std::string> pieces(const std::string& series) {
  std::vector<std::string> found;
  for (int n = 1; n < 1000 && exists(pieceName(series, n)); ++n) {
    found.push_back(readFile(pieceName(series, n)));
  }
  return found;
}

// Lines of digits: boundaries everywhere, and no two pieces alike.
inline std::string lines(std::size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  bytes.reserve(length);
  while (bytes.size() < length) {
    bytes += std::to_string(random() % 100000000) + '\n';
  }
  bytes.resize(length);
  return bytes;
}

// What a signal may leave of a series: complete pieces, then at most one
// that holds a beginning of its bytes, and nothing after it (the pieces
// are read up to the first gap, so nothing may stand past it either).
inline void expectWhatOneByOneCouldLeave(const std::vector<std::string>& got,
                                         const std::vector<std::string>& whole,
                                         const std::string& series) {
  ASSERT_LE(got.size(), whole.size());
  std::size_t k = 0;
  while (k < got.size() && got[k] == whole[k]) {
    ++k;
  }
  if (k < got.size()) {
    EXPECT_EQ(whole[k].compare(0, got[k].size(), got[k]), 0)
        << "piece " << k + 1 << " is not a beginning of its bytes";
    EXPECT_EQ(got.size(), k + 1) << "pieces left after a partial one";
  }
  for (std::size_t n = got.size() + 2; n <= whole.size(); ++n) {
    EXPECT_FALSE(exists(pieceName(series, static_cast<int>(n))))
        << "piece " << n << " left after a gap";
  }
}

}  // namespace fenwix::testing

#endif  // FENWIX_TESTS_SUPPORT_PIECE_SERIES_H_
