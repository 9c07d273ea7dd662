/*
 * Formats byte counts, durations and a one-line progress report into buffers the caller gives. The
 * report is put together from fragments, using the two other formatters for its figures, and
 * leaves out those whose inputs are not usable. Text that does not fit is cut, and each formatter
 * returns the length really stored, without the NUL; with no room at all it writes nothing and
 * returns 0.
 */
#include "text/progress_text.h"

#include <cstdio>

namespace fenwix {

namespace {

// Appends as snprintf would, never past the end of the room.
void append(char* text, std::size_t room, std::size_t& length,
            const char* part) {
  // Needs length below room on entry and keeps it so, which leaves a place for the NUL even when
  // part is cut.
  while (*part != '\0' && length + 1 < room) {
    text[length++] = *part++;
  }
  text[length] = '\0';
}

}  // namespace

std::size_t formatBytes(std::int64_t bytes, char* text, std::size_t room) {
  if (room == 0) {
    return 0;
  }
  static const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  const long long whole = bytes < 0 ? 0 : bytes;
  int n = 0;
  if (whole < 1000) {
    n = std::snprintf(text, room, whole == 1 ? "%lld byte" : "%lld bytes",
                      whole);
  } else {
    // thousandths holds the count in units[unit] times 1000, from 1000 to
    // 999999: the digits are cut, never rounded, so that no "1000 kB"
    // stands where "1.00 MB" is meant.
    long long thousandths = whole;
    int unit = 0;
    // 1234567 bytes become 1234 thousandths of an MB and print as "1.23 MB"; 999999 stays in the
    // first unit as "999 kB". The largest count ends as 9223 in the last unit, "9.22 EB".
    while (thousandths >= 1000000 && unit < 5) {
      thousandths /= 1000;
      ++unit;
    }
    const long long count = thousandths / 1000;
    // The three ranges keep three digits in view: 123456 gives "123 kB", 12345 gives "12.3 kB",
    // 1234 gives "1.23 kB".
    if (thousandths >= 100000) {
      n = std::snprintf(text, room, "%lld %s", count, units[unit]);
    } else if (thousandths >= 10000) {
      n = std::snprintf(text, room, "%lld.%lld %s", count,
                        thousandths / 100 % 10, units[unit]);
    } else {
      n = std::snprintf(text, room, "%lld.%02lld %s", count,
                        thousandths / 10 % 100, units[unit]);
    }
  }
  if (n < 0) {
    text[0] = '\0';
    return 0;
  }
  // snprintf returns the length the whole text would have had, so a cut text is reported as the
  // room less its NUL.
  return static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n)
                                            : room - 1;
}

std::size_t formatDuration(std::int64_t seconds, char* text, std::size_t room) {
  if (room == 0) {
    return 0;
  }
  const long long whole = seconds < 0 ? 0 : seconds;
  // Hours appear only from 3600 seconds on: 75 gives "1:15", 3725 gives "1:02:05".
  const int n =
      whole >= 3600
          ? std::snprintf(text, room, "%lld:%02lld:%02lld", whole / 3600,
                          whole / 60 % 60, whole % 60)
          : std::snprintf(text, room, "%lld:%02lld", whole / 60, whole % 60);
  if (n < 0) {
    text[0] = '\0';
    return 0;
  }
  return static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n)
                                            : room - 1;
}

std::size_t formatProgress(const ProgressFigures& figures, std::size_t columns,
                           char* text, std::size_t room) {
  if (room == 0) {
    return 0;
  }
  std::size_t length = 0;
  text[0] = '\0';
  // Holds one fragment at a time; the longest, the duration of the largest 64-bit count, takes 22
  // characters.
  char part[48];
  append(text, room, length, "  ");
  formatBytes(figures.pieceBytes, part, sizeof part);
  append(text, room, length, part);
  append(text, room, length, " into this piece");
  // A length of 0 or less drops the percentage, which also keeps the division from meeting a zero.
  // Near the top of the 64-bit range done * 100 would overflow, so the length is divided by 100
  // instead.
  if (figures.inputLength > 0) {
    const std::int64_t done = figures.inputDone < figures.inputLength
                                  ? figures.inputDone
                                  : figures.inputLength;
    // Whole percent, rounded down, so that 100% means all of it.
    const long long percent = static_cast<long long>(
        done > INT64_MAX / 100 ? done / (figures.inputLength / 100)
                               : done * 100 / figures.inputLength);
    std::snprintf(part, sizeof part, ", %lld%% of the input", percent);
    append(text, room, length, part);
  }
  // A negative rate is left out, while a rate of 0 is shown as "0 bytes/s".
  if (figures.rate >= 0) {
    append(text, room, length, ", ");
    formatBytes(figures.rate, part, sizeof part);
    append(text, room, length, part);
    append(text, room, length, "/s");
  }
  if (figures.elapsedSeconds >= 0) {
    append(text, room, length, ", ");
    formatDuration(figures.elapsedSeconds, part, sizeof part);
    append(text, room, length, part);
    append(text, room, length, " so far");
  }
  // The rate must be above 0 here because it divides. Input read past the measured length still
  // shows a percentage, capped above, but no time left.
  if (figures.elapsedSeconds >= 0 && figures.inputLength > 0 &&
      figures.rate > 0 && figures.inputDone <= figures.inputLength) {
    // With 1001 bytes to go at 500 a second the division gives 2 and the remainder adds 1: "0:03
    // left".
    const std::int64_t rest = figures.inputLength - figures.inputDone;
    // Rounded up, so that "0:00 left" is only ever shown at the very end.
    const std::int64_t seconds =
        rest / figures.rate + (rest % figures.rate != 0 ? 1 : 0);
    append(text, room, length, ", ");
    formatDuration(seconds, part, sizeof part);
    append(text, room, length, part);
    append(text, room, length, " left");
  }
  // One column stays free: 80 columns allow 79 characters, and 0 columns give an empty text.
  const std::size_t fits = columns > 0 ? columns - 1 : 0;
  if (length > fits) {
    length = fits;
    text[length] = '\0';
  }
  return length;
}

}  // namespace fenwix
