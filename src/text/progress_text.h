// The text of the status line shown while a long piece is written.
#ifndef FENWIX_TEXT_PROGRESS_TEXT_H_
#define FENWIX_TEXT_PROGRESS_TEXT_H_

#include <cstddef>
#include <cstdint>

namespace fenwix {

struct ProgressFigures {
  // Bytes written into the current piece.
  std::int64_t pieceBytes = 0;
  // Bytes of the input copied so far, and its length: -1 when it has none,
  // and then no share is shown.
  std::int64_t inputDone = 0;
  std::int64_t inputLength = -1;
  // Bytes a second; below 0 when not known yet, and then not shown.
  std::int64_t rate = -1;
  // Seconds the copy has taken so far; below 0 when not to be shown, and
  // then neither is the time left.
  std::int64_t elapsedSeconds = -1;
};

// "  1.93 GB into this piece, 48% of the input, 412 MB/s, 0:12 so far,
// 0:05 left" (the time left where the length and a rate above 0 are
// known; a time of an hour or more as 1:02:03), cut to
// at most columns - 1 characters so that it never reaches the last column
// (where a terminal may wrap). Writes a terminating zero into text, which
// holds room bytes, and gives the length.
std::size_t formatProgress(const ProgressFigures& figures, std::size_t columns,
                           char* text, std::size_t room);

// A byte count in decimal units with three significant digits: "999 bytes",
// "31.7 kB", "4.00 GB".
std::size_t formatBytes(std::int64_t bytes, char* text, std::size_t room);

// Seconds as "0:05", "12:34" or "1:02:03".
std::size_t formatDuration(std::int64_t seconds, char* text, std::size_t room);

}  // namespace fenwix

#endif  // FENWIX_TEXT_PROGRESS_TEXT_H_
