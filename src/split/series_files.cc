#include "split/series_files.h"

#include <cstring>

#include "job/errors.h"
#include "split/piece_sums.h"
#include "text/piece_name.h"

namespace fenwix {

namespace {

// The budget is the free space, and never more than the largest file the
// disk's filesystem holds (a FAT stick larger than 4 GiB).
void sizeToDisk(SplitJob& job, Platform& os) {
  const std::uint8_t drive = driveNumber(job.outputName);
  const DriveSpace space = os.queryDriveSpace(drive);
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
  const std::uint64_t largest = os.largestFileOnDrive(drive);
  if (bytes > largest) {
    bytes = largest;
  }
  // The medium that takes the last piece takes the whole list too, and
  // any medium may turn out to be the last.
  if (job.writeSums) {
    const auto reserve = static_cast<std::uint64_t>(sumsReserve(
        job, std::uint64_t{space.bytesPerSector} * space.sectorsPerCluster));
    bytes = bytes > reserve ? bytes - reserve : 0;
  }
  job.maxSize = static_cast<std::int64_t>(bytes);
}

// The drive's bit in drivesWritten and mountedDrives; 0 for a name
// without a drive.
std::uint32_t driveBit(const char* name) {
  const std::uint8_t drive = driveNumber(name);
  return name[0] != '\0' && name[1] == ':' && drive >= 1 && drive <= 26
             ? std::uint32_t{1} << drive
             : 0;
}

void noteDrive(SplitJob& job, Platform& os) {
  const std::uint32_t bit = driveBit(job.outputName);
  if (bit == 0 || (job.drivesWritten & bit) != 0) {
    return;
  }
  job.drivesWritten |= bit;
  if (os.driveIsMountPoint(driveNumber(job.outputName))) {
    job.mountedDrives |= bit;
  }
}

}  // namespace

bool mediumIsOut(const SplitJob& job, Platform& os) {
  const std::uint32_t bit = driveBit(job.outputName);
  return (job.mountedDrives & bit) != 0 &&
         !os.driveIsMountPoint(driveNumber(job.outputName));
}

void openInput(SplitJob& job, Platform& os) {
  job.input = os.openInputFile(job.inputName);
  job.inputIsStream = job.input != noFile && os.isStream(job.input);
  if (job.input == noFile) {
    const char* reason = os.failureReason();
    reportError(job, os, ErrorCode::InputNotFound);
    writeReason(os, job.inputName, reason);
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

void removeLeftovers(SplitJob& job, Platform& os) {
  const int removed = os.removeLeftoverPieces(job.outputName);
  if (removed == 0) {
    return;
  }
  // The named pieces from this one on that stand complete.
  char first[nameBufferSize];
  char last[nameBufferSize];
  char next[nameBufferSize];
  std::strcpy(first, job.outputName);
  std::strcpy(next, job.outputName);
  bool any = false;
  for (int piece = 0; piece < 999 && os.fileExists(next); ++piece) {
    std::strcpy(last, next);
    any = true;
    nextPieceName(last, next);
  }
  char series[nameBufferSize];
  std::strcpy(series, job.outputName);
  series[std::strlen(series) - pieceNumberChars] = '\0';
  writeLeftoversRemoved(os, series, removed, any ? first : nullptr, last);
}

void removeForOverwrite(SplitJob& job, Platform& os) {
  if (os.deleteFile(job.outputName)) {
    writeOutText(os, job.outputName);
    writeOutText(os, " has been deleted\n");
  } else if (os.fileExists(job.outputName)) {
    // It would be refused by the create next, which could only say that
    // the file exists: the delete is the call that failed.
    failCall(job, os, RunEndingError::WriteFailed, job.outputName);
  }
}

void createOutput(SplitJob& job, Platform& os) {
  job.output = os.createOutputFile(job.outputName);
  if (job.output == noFile) {
    failCall(job, os, RunEndingError::WriteFailed, job.outputName);
  }
  if (job.outputsOpened < UINT32_MAX) {
    ++job.outputsOpened;
  }
  noteDrive(job, os);
  if (job.fitToDisk != 0) {
    sizeToDisk(job, os);
  }
}

}  // namespace fenwix
