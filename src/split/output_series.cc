#include "split/output_series.h"

#include <cstring>

#include "console/ask_names.h"
#include "console/prompts.h"
#include "platform/decimal.h"
#include "run/errors.h"

namespace fenwix {

namespace {

// Cuts the name at its first '.', giving the number written after it, or 1
// when there is none.
std::int16_t takeBaseNumber(char* name) {
  char* dot = numberingDot(name);
  if (dot == nullptr) {
    return 1;
  }
  const std::int16_t number = readDecimalLow16(dot + 1, true);
  *dot = '\0';
  return number;
}

// The pause before each output file; returns once a key other than escape
// was pressed and the prompt has been rubbed out.
void pauseForDisk(SplitJob& job, Platform& os) {
  if (job.outputName[1] != ':') {
    reportError(job, os, ErrorCode::WriteFailed);
  }
  writeOutText(os, "Insert disk and press any key.\a");
  if (os.readKey() == keyEscape) {
    os.exitProcess(1);
  }
  os.clearPromptRow();
}

// Returns false when the file is not to be created here: it exists and
// either batch mode keeps it or the user declined (and, after a first
// file, named a new series that was opened in its place).
bool makeRoomForOutput(SplitJob& job, Platform& os) {
  if (!os.fileExists(job.outputName)) {
    return true;
  }
  reportError(job, os, ErrorCode::OutputExists);
  if (job.batch != 0) {
    return false;
  }
  if (askYesNo(os, "Do you want to write over this file?") == 0) {
    job.outputName[0] = '\0';
    if (job.outputsOpened != 0) {
      askNames(job, os);
    }
    return false;
  }
  // If the delete fails, the creation below finds the file and fails too;
  // the user is not told that it went.
  if (os.deleteFile(job.outputName)) {
    writeOutText(os, job.outputName);
    writeOutText(os, " has been deleted\n");
  }
  return true;
}

void sizeToDisk(SplitJob& job, Platform& os) {
  const DriveSpace space = os.queryDriveSpace(driveNumber(job.outputName));
  if (space.sectorsPerCluster == noSuchDrive) {
    reportError(job, os, ErrorCode::WriteFailed);
  }
  // No disk holds 2^63 bytes; a bigger product can only be a bad report.
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(space.availableClusters, space.sectorsPerCluster,
                             &bytes) ||
      __builtin_mul_overflow(bytes, space.bytesPerSector, &bytes) ||
      bytes > static_cast<std::uint64_t>(INT64_MAX)) {
    bytes = static_cast<std::uint64_t>(INT64_MAX);
  }
  job.maxSize = static_cast<std::int64_t>(bytes);
}

}  // namespace

void pieceSuffix(std::int16_t number, char suffix[3]) {
  char digits[16];
  int length = 0;
  // Written backwards: the last three characters are all that is kept.
  auto magnitude = static_cast<unsigned>(number < 0 ? -number : number);
  do {
    digits[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0) {
    digits[length++] = '-';
  }
  digits[length++] = '0';
  digits[length++] = '0';
  suffix[0] = digits[2];
  suffix[1] = digits[1];
  suffix[2] = digits[0];
}

char* numberingDot(char* name) {
  auto endsStep = [](char c) { return c == '\0' || c == '/' || c == '\\'; };
  char* at = name;
  if (at[0] != '\0' && at[1] == ':') {
    at += 2;
  }
  while (*at != '\0') {
    if (at[0] == '.' && endsStep(at[1])) {
      at += 1;
    } else if (at[0] == '.' && at[1] == '.' && endsStep(at[2])) {
      at += 2;
    } else {
      for (; !endsStep(*at); ++at) {
        if (*at == '.') {
          return at;
        }
      }
    }
    if (*at != '\0') {
      ++at;  // past the separator
    }
  }
  return nullptr;
}

void nextPieceName(const char* current, char* next) {
  std::strcpy(next, current);
  const auto number = static_cast<std::int16_t>(takeBaseNumber(next) + 1);
  char* end = next + std::strlen(next);
  end[0] = '.';
  pieceSuffix(number, end + 1);
  end[4] = '\0';
}

std::uint8_t driveNumber(const char* name) {
  auto first = static_cast<std::uint8_t>(name[0]);
  if (first >= 'a' && first <= 'z') {
    first = static_cast<std::uint8_t>(first - 'a' + 'A');
  }
  return static_cast<std::uint8_t>(first - 64);
}

void openInput(SplitJob& job, Platform& os) {
  job.input = os.openInputFile(job.inputName);
  if (job.input == noFile) {
    reportError(job, os, ErrorCode::InputNotFound);
    job.inputName[0] = '\0';
  }
}

void openNextOutput(SplitJob& job, Platform& os) {
  std::int16_t number = takeBaseNumber(job.outputName);
  if (job.outputsOpened != 0) {
    number = static_cast<std::int16_t>(number + 1);
  }

  // A name with no room for ".NNN" could never be created.
  const std::size_t seriesLength = std::strlen(job.outputName);
  if (seriesLength + 4 > static_cast<std::size_t>(maxNameChars)) {
    reportError(job, os, ErrorCode::WriteFailed);
  }
  char* end = job.outputName + seriesLength;
  end[0] = '.';
  pieceSuffix(number, end + 1);
  end[4] = '\0';

  if (job.floppyPause != 0) {
    pauseForDisk(job, os);
  }
  if (!makeRoomForOutput(job, os)) {
    return;
  }

  job.output = os.createOutputFile(job.outputName);
  if (job.output == noFile) {
    reportError(job, os, ErrorCode::WriteFailed);
  }
  if (job.outputsOpened < UINT32_MAX) {
    ++job.outputsOpened;
  }

  if (job.fitToDisk != 0) {
    sizeToDisk(job, os);
  }
}

}  // namespace fenwix
