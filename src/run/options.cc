#include "run/options.h"

#include <cstring>
#include <limits>

#include "job/errors.h"
#include "run/run_job.h"
#include "text/decimal.h"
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

void takeMaxSize(SplitJob& job, Platform& os, const char* text) {
  job.maxSize = parseSizeK(text);
  job.fitToDisk = 0;
  if (job.maxSize == 0) {
    reportError(job, os, ErrorCode::BadMaxSize);
  }
}

void applyOptions(SplitJob& job, Platform& os, const char* arg) {
  countUp(job.optionArgs);
  // The walk goes on right after N or S, so the characters of their number
  // are looked at once more: digits are passed over, anything else counts.
  for (const char* at = arg + 1; *at != '\0'; ++at) {
    const char c = *at;
    if (c >= '0' && c <= '9') {
      continue;
    }
    switch (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) {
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
      case 'L':
        job.lineEnd = true;
        break;
      case 'N':
        takeFileCount(job, os, at + 1);
        break;
      case 'P':
        job.pageEnd = true;
        break;
      case 'S':
        takeMaxSize(job, os, at + 1);
        break;
      case 'X':
        job.batch = true;
        break;
      case '/':
        break;
      default:
        reportError(job, os, ErrorCode::UnknownOption, c);
        break;
    }
  }
}

// A Linux user's absolute path, such as /tmp/app.log or the /dev/fd/63 that
// <(...) passes, would otherwise be taken letter by letter as options and
// could switch some on. Only an existing folder before the second '/' makes
// such an argument a name, so that /S360/L, /x and /backup.tar stay options.
bool beginsWithAFolder(Platform& os, const char* arg) {
  const char* second = std::strchr(arg + 1, '/');
  if (second == nullptr || second == arg + 1) {
    return false;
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
    // Measured only as far as the limit, so any length is safe.
    if (strnlen(arg, nameBufferSize) >= nameBufferSize) {
      reportError(job, os, ErrorCode::FileNameTooLong);
      continue;
    }
    if (!optionsEnded && std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (!optionsEnded && arg[0] == '/' && !beginsWithAFolder(os, arg)) {
      applyOptions(job, os, arg);
    } else {
      takeFileName(job, os, arg);
    }
  }
}

bool answerInfoRequest(Platform& os, int argc, const char* const* argv) {
  if (argc != 2) {
    return false;
  }
  const char* arg = argv[1];
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
    writeOutText(os, syntaxText);
    writeOutLiteral(os, "\n");
    return true;
  }
  if (std::strcmp(arg, "--version") == 0) {
    writeOutLiteral(os, titleLine);
    return true;
  }
  return false;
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
