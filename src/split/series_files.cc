#include "split/series_files.h"

#include <cstring>

#include "job/errors.h"
#include "text/piece_name.h"

namespace fenwix {

namespace {

void sizeToDisk(SplitJob& job, Platform& os) {
  const DriveSpace space = os.queryDriveSpace(driveNumber(job.outputName));
  if (space.sectorsPerCluster == noSuchDrive) {
    failRun(job, os, RunEndingError::WriteFailed);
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

void openInput(SplitJob& job, Platform& os) {
  job.input = os.openInputFile(job.inputName);
  job.inputIsStream = job.input != noFile && os.isStream(job.input);
  if (job.input == noFile) {
    reportError(job, os, ErrorCode::InputNotFound);
    job.inputName[0] = '\0';
  }
}

void numberNextOutput(SplitJob& job, Platform& os) {
  std::int16_t number = takeBaseNumber(job.outputName);
  if (job.outputsOpened != 0) {
    number = static_cast<std::int16_t>(number + 1);
  }
  // A name with no room for ".NNN" could never be created.
  const std::size_t seriesLength = std::strlen(job.outputName);
  if (seriesLength + pieceNumberChars >
      static_cast<std::size_t>(maxNameChars)) {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  char* end = job.outputName + seriesLength;
  end[0] = '.';
  pieceSuffix(number, end + 1);
  end[pieceNumberChars] = '\0';
}

void removeForOverwrite(SplitJob& job, Platform& os) {
  if (os.deleteFile(job.outputName)) {
    writeOutText(os, job.outputName);
    writeOutText(os, " has been deleted\n");
  }
}

void createOutput(SplitJob& job, Platform& os) {
  job.output = os.createOutputFile(job.outputName);
  if (job.output == noFile) {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  if (job.outputsOpened < UINT32_MAX) {
    ++job.outputsOpened;
  }
  if (job.fitToDisk != 0) {
    sizeToDisk(job, os);
  }
}

}  // namespace fenwix
