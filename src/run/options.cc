#include "run/options.h"

#include <cstring>
#include <limits>

#include "job/errors.h"
#include "run/run_job.h"
#include "split/recovery_volumes.h"
#include "text/decimal.h"
#include "text/help_text.h"
#include "text/size_text.h"

namespace fenwix {

namespace {

// The most files a count can ask for, in the 16 bits of fileCount.
constexpr std::int64_t mostFiles = std::numeric_limits<std::int16_t>::max();

// A /N value outside 1 to mostFiles cannot be a number of files, so it is
// refused like a zero one and leaves the count unset.
void takeFileCount(SplitJob& job, Platform& os, const char* text) {
  const DecimalRead count = readDecimal(text);
  job.fitToDisk = 0;
  if (count.overflow || count.value < 1 || count.value > mostFiles) {
    job.fileCount = 0;
    reportError(job, os, ErrorCode::BadFileCount);
    return;
  }
  job.fileCount = static_cast<std::int16_t>(count.value);
}

// /R reads its count as /N does, and a bad one is the same error; the
// recovery set is built from the checksums the list is made of, so /R
// asks for the list too.
void takeRecoveryCount(SplitJob& job, Platform& os, const char* text) {
  const DecimalRead count = readDecimal(text);
  if (count.overflow || count.value < 1 || count.value > mostRecoveryVolumes) {
    job.recoveryCount = 0;
    reportError(job, os, ErrorCode::BadFileCount);
    return;
  }
  job.recoveryCount = static_cast<std::uint8_t>(count.value);
  job.writeSums = true;
}

void setMaxSize(SplitJob& job, Platform& os, std::int64_t bytes) {
  job.maxSize = bytes;
  job.fitToDisk = 0;
  if (job.maxSize == 0) {
    reportError(job, os, ErrorCode::BadMaxSize);
  }
}

// The size text after S is read whole, unit and all, so that a unit letter
// is never taken for an option; gives the characters it took.
std::size_t takeMaxSize(SplitJob& job, Platform& os, const char* text) {
  const SizeRead size = readSize(text);
  setMaxSize(job, os, size.bytes);
  return size.length;
}

// The letters that take no value, as the letter table gives them.
void applyFlag(SplitJob& job, char letter) {
  switch (letter) {
    case 'D':
      job.trimDuplicates = true;
      break;
    case 'E':
      job.stopAtEof = true;
      break;
    case 'F':
      job.floppyPause = true;
      countUp(job.fitToDisk);
      break;
    case 'C':
      job.writeSums = true;
      break;
    case 'J':
      job.joinSeries = true;
      break;
    case 'V':
      job.checkSeries = true;
      break;
    case 'L':
      job.lineEnd = true;
      break;
    case 'P':
      job.pageEnd = true;
      break;
    case 'X':
      job.batch = true;
      break;
    default:
      break;
  }
}

void applyOptions(SplitJob& job, Platform& os, const char* arg) {
  countUp(job.optionArgs);
  // The walk goes on right after N or R, so the characters of its number
  // are looked at once more: digits are passed over, anything else counts.
  for (const char* at = arg + 1; *at != '\0';) {
    const char c = *at++;
    if (c >= '0' && c <= '9') {
      continue;
    }
    const char letter =
        c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    switch (letter) {
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'J':
      case 'V':
      case 'L':
      case 'P':
      case 'X':
        applyFlag(job, letter);
        break;
      case 'N':
        takeFileCount(job, os, at);
        break;
      case 'R':
        takeRecoveryCount(job, os, at);
        break;
      case 'S':
        at += takeMaxSize(job, os, at);
        break;
      case '/':
        break;
      default:
        reportError(job, os, ErrorCode::UnknownOption, c);
        break;
    }
  }
}

// The long form of each option letter.
struct LongOption {
  const char* name;
  char letter;
};

constexpr LongOption longOptions[] = {
    {"size", 'S'}, {"count", 'N'}, {"lines", 'L'}, {"pages", 'P'},
    {"eof", 'E'},  {"trim", 'D'},  {"media", 'F'}, {"batch", 'X'},
    {"join", 'J'}, {"check", 'V'}, {"sums", 'C'},  {"recovery", 'R'},
};

bool takesValue(const LongOption& option) {
  return option.letter == 'S' || option.letter == 'N' || option.letter == 'R';
}

enum class DashKind { NotOne, Help, Version, Long, Unknown };

struct DashWord {
  DashKind kind = DashKind::NotOne;
  const LongOption* option = nullptr;
  // The text after '=', or nullptr when the value is the next argument
  // (only for an option that takes one).
  const char* value = nullptr;
};

// What an argument that begins with '-' is, before "--"; "-" alone is
// standard input, a name, and "--" is told apart by the caller.
DashWord readDashWord(const char* arg) {
  if (arg[0] != '-' || arg[1] == '\0') {
    return DashWord{};
  }
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
    return DashWord{.kind = DashKind::Help};
  }
  if (std::strcmp(arg, "--version") == 0) {
    return DashWord{.kind = DashKind::Version};
  }
  if (arg[1] == '-') {
    for (const LongOption& option : longOptions) {
      const std::size_t length = std::strlen(option.name);
      if (std::strncmp(arg + 2, option.name, length) != 0) {
        continue;
      }
      const char* rest = arg + 2 + length;
      if (*rest == '\0') {
        return DashWord{.kind = DashKind::Long, .option = &option};
      }
      if (*rest == '=' && takesValue(option)) {
        return DashWord{
            .kind = DashKind::Long, .option = &option, .value = rest + 1};
      }
    }
  }
  return DashWord{.kind = DashKind::Unknown};
}

bool isTooLong(const char* arg) {
  // Measured only as far as the limit, so any length is safe.
  return strnlen(arg, nameBufferSize) >= nameBufferSize;
}

bool valueIsNextArgument(const DashWord& word) {
  return word.kind == DashKind::Long && word.value == nullptr &&
         takesValue(*word.option);
}

// The first argument before "--" that is a '-' word of the kind wanted, as
// the walk of the command line meets it: an argument refused as too long
// is none, and the value after a two-argument --size, --count or
// --recovery is a value
// whatever it looks like. Its index, or 0 when there is none.
int findDashWord(int argc, const char* const* argv, DashKind wanted) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (isTooLong(arg)) {
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      return 0;
    }
    const DashWord word = readDashWord(arg);
    if (word.kind == wanted) {
      return i;
    }
    if (valueIsNextArgument(word)) {
      ++i;
    }
  }
  return 0;
}

// A long count takes only digits: "3.5" or "3x" would be a guess.
const char* digitsOrNothing(const char* value) {
  bool digitsOnly = value[0] != '\0';
  for (const char* at = value; *at != '\0'; ++at) {
    digitsOnly = digitsOnly && *at >= '0' && *at <= '9';
  }
  return digitsOnly ? value : "";
}

void applyLongOption(SplitJob& job, Platform& os, const DashWord& word,
                     const char* value) {
  countUp(job.optionArgs);
  switch (word.option->letter) {
    case 'S':
      setMaxSize(job, os, value == nullptr ? 0 : parseWholeSize(value));
      break;
    case 'N':
      takeFileCount(job, os, digitsOrNothing(value == nullptr ? "" : value));
      break;
    case 'R':
      takeRecoveryCount(job, os,
                        digitsOrNothing(value == nullptr ? "" : value));
      break;
    default:
      applyFlag(job, word.option->letter);
      break;
  }
}

// A Linux user's absolute path, such as /tmp/app.log or the /dev/fd/63 that
// <(...) passes, would otherwise be taken letter by letter as options and
// could switch some on. Only an existing folder before the second '/' makes
// such an argument a name, so that /S360/L, /x and /backup.tar stay options;
// "//backup.tar" begins with the folder "/" and is a name.
bool beginsWithAFolder(Platform& os, const char* arg) {
  const char* second = std::strchr(arg + 1, '/');
  if (second == nullptr) {
    return false;
  }
  if (second == arg + 1) {
    return true;
  }
  char folder[nameBufferSize];
  const auto length = static_cast<std::size_t>(second - arg);
  std::memcpy(folder, arg, length);
  folder[length] = '\0';
  return os.directoryExists(folder);
}

void takeFileName(SplitJob& job, Platform& os, const char* arg) {
  if (job.inputName[0] == '\0') {
    std::strcpy(job.inputName, arg);
  } else if (job.outputName[0] == '\0') {
    std::strcpy(job.outputName, arg);
  } else {
    reportError(job, os, ErrorCode::TooManyFileNames);
  }
}

}  // namespace

void parseCommandLine(SplitJob& job, Platform& os, int argc,
                      const char* const* argv) {
  // After "--" every argument is a name, as for any Linux command: the way
  // to a name that would pass for options.
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (isTooLong(arg)) {
      reportError(job, os, ErrorCode::FileNameTooLong);
      continue;
    }
    const DashWord word = optionsEnded ? DashWord{} : readDashWord(arg);
    if (!optionsEnded && std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (word.kind == DashKind::Long) {
      const char* value = word.value;
      if (valueIsNextArgument(word) && i + 1 < argc) {
        value = argv[++i];
        if (isTooLong(value)) {
          reportError(job, os, ErrorCode::FileNameTooLong);
          value = "";
        }
      }
      applyLongOption(job, os, word, value);
    } else if (word.kind != DashKind::NotOne) {
      // Help, the version and unknown words: answered or refused before
      // the command line is read, never names.
    } else if (!optionsEnded && arg[0] == '/' && !beginsWithAFolder(os, arg)) {
      applyOptions(job, os, arg);
    } else {
      takeFileName(job, os, arg);
    }
  }
}

bool answerInfoRequest(Platform& os, int argc, const char* const* argv) {
  const int help = findDashWord(argc, argv, DashKind::Help);
  const int version = findDashWord(argc, argv, DashKind::Version);
  if (help == 0 && version == 0) {
    return false;
  }
  // The first of them asked for is answered.
  if (help != 0 && (version == 0 || help < version)) {
    writeOutText(os, helpText);
  } else {
    writeOutLiteral(os, titleLine);
  }
  return true;
}

bool refuseUnknownOption(Platform& os, int argc, const char* const* argv) {
  const int unknown = findDashWord(argc, argv, DashKind::Unknown);
  if (unknown == 0) {
    return false;
  }
  writeReason(os, argv[unknown], "unknown option; see fenwix --help");
  return true;
}

namespace {

// Walks the command line as parseCommandLine does, calling seen with each
// option letter (upper case) and each name in turn, reporting nothing.
template <typename Seen>
void walkQuietly(Platform& os, int argc, const char* const* argv, Seen seen) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (isTooLong(arg)) {
      continue;
    }
    const DashWord word = optionsEnded ? DashWord{} : readDashWord(arg);
    if (!optionsEnded && std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (word.kind == DashKind::Long) {
      if (valueIsNextArgument(word)) {
        ++i;
      }
      seen(word.option->letter, nullptr);
    } else if (word.kind != DashKind::NotOne) {
    } else if (!optionsEnded && arg[0] == '/' && !beginsWithAFolder(os, arg)) {
      for (const char* at = arg + 1; *at != '\0';) {
        const char c = *at++;
        const char letter =
            c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (letter == 'S') {
          at += readSize(at).length;
        }
        seen(letter, nullptr);
      }
    } else {
      seen('\0', arg);
    }
  }
}

}  // namespace

bool hasOptionLetter(Platform& os, int argc, const char* const* argv,
                     char letter) {
  bool found = false;
  walkQuietly(os, argc, argv, [&](char seenLetter, const char*) {
    found = found || seenLetter == letter;
  });
  return found;
}

const char* nameArgument(Platform& os, int argc, const char* const* argv,
                         int index) {
  const char* found = nullptr;
  int names = 0;
  walkQuietly(os, argc, argv, [&](char, const char* name) {
    if (name != nullptr && names++ == index) {
      found = name;
    }
  });
  return found;
}

void checkBatchSettings(SplitJob& job, Platform& os) {
  if (job.fileCount == 0 && job.maxSize == 0 && job.fitToDisk == 0) {
    reportError(job, os, ErrorCode::BatchNeedsLimit);
  }
  if (job.input == noFile || job.output == noFile) {
    reportError(job, os, ErrorCode::BatchNeedsFiles);
  }
  if (job.errorCount == 0) {
    return;
  }
  // A second run over the pieces of a first one that failed or was cut
  // short: the old series is what stands in the way.
  if (job.input != noFile && job.output == noFile &&
      job.outputName[0] != '\0' && os.fileExists(job.outputName)) {
    failWithReason(job, os, RunEndingError::ShowSyntax, job.outputName,
                   "a piece of this series is there already; remove the old "
                   "pieces or give another series name");
  }
  failRun(job, os, RunEndingError::ShowSyntax);
}

}  // namespace fenwix
