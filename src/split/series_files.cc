#include "split/series_files.h"

#include <cstring>

#include "job/errors.h"
#include "platform/name_output.h"
#include "split/piece_sums.h"
#include "split/recovery_media.h"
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
  std::uint64_t largest = os.largestFileOnDrive(drive);
  // A recovery file holds a slice of the largest piece and the packets
  // beside it, and must fit a file of the same filesystem.
  if (job.recoveryCount > 0) {
    largest = pieceCapForRecovery(job, largest);
  }
  if (bytes > largest) {
    bytes = largest;
  }
  const std::uint64_t unit =
      std::uint64_t{space.bytesPerSector} * space.sectorsPerCluster;
  // The medium that takes the last piece takes the whole list too, and
  // any medium may turn out to be the last.
  if (job.writeSums) {
    const auto reserve = static_cast<std::uint64_t>(sumsReserve(job, unit));
    bytes = bytes > reserve ? bytes - reserve : 0;
  }
  // Any piece may be the largest, whose recovery file must fit a medium
  // like its own: the recovery media need be no larger than the others.
  if (job.recoveryCount > 0) {
    const auto reserve = static_cast<std::uint64_t>(recoveryReserve(job, unit));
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

namespace {

// "fenwix: drive X: BEFORE TARGET AFTER", the target shown as a name.
void tellMedium(Platform& os, char letter, const char* before,
                const char* target, const char* after) {
  const char start[] = {'f', 'e', 'n', 'w', 'i', 'x',    ':', ' ', 'd',
                        'r', 'i', 'v', 'e', ' ', letter, ':', ' '};
  os.writeErr(start, sizeof start);
  os.writeErr(before, std::strlen(before));
  writeNameErr(os, target);
  os.writeErr(after, std::strlen(after));
  writeErrLiteral(os, "\n");
}

bool mediumIsFull(Platform& os, std::uint8_t drive) {
  const DriveSpace space = os.queryDriveSpace(drive);
  return space.sectorsPerCluster != noSuchDrive &&
         (space.availableClusters == 0 || space.sectorsPerCluster == 0 ||
          space.bytesPerSector == 0);
}

}  // namespace

bool mediumReady(SplitJob& job, Platform& os) {
  const std::uint8_t drive = driveNumber(job.outputName);
  const bool aLetter = drive >= 1 && drive <= 26;
  const char letter = aLetter ? static_cast<char>('A' + drive - 1) : '?';
  char leadsTo[nameBufferSize];
  const DriveEntryKind entry =
      os.inspectDriveEntry(drive, leadsTo, sizeof leadsTo);
  if (entry == DriveEntryKind::missing) {
    char name[] = "drive ?";
    name[6] = letter;
    char reason[] = "no entry ?: here; make one with ln -s MOUNTPOINT ?:";
    if (aLetter) {
      reason[9] = letter;
      reason[sizeof reason - 3] = letter;
    }
    failWithReason(job, os, RunEndingError::WriteFailed, name,
                   aLetter ? reason : "no such drive");
  }
  if (entry == DriveEntryKind::leadsNowhere) {
    tellMedium(os, letter, "its entry leads to ", leadsTo,
               ", which is not there");
    return false;
  }
  if (mediumIsOut(job, os)) {
    tellMedium(os, letter, "nothing is mounted on ", leadsTo,
               ", where its entry leads");
    return false;
  }
  // The piece would be made empty, and the prompt come again for the next.
  if (job.outputsOpened != 0 && mediumIsFull(os, drive)) {
    tellMedium(os, letter, "the medium on ", leadsTo, " is full");
    return false;
  }
  return true;
}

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

bool seriesNamesFolder(const SplitJob& job, Platform& os) {
  return endsAsFolder(job.outputName) || os.directoryExists(job.outputName);
}

void putSeriesInFolder(SplitJob& job, Platform& os) {
  // As cp FILE DIR: the piece keeps the input's own name, folders left out.
  const char* part = job.inputIsStream ? streamStem : lastPart(job.inputName);
  if (!putInFolder(job.outputName, part, sizeof job.outputName)) {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  job.seriesIsStem = true;
}

void numberNextOutput(SplitJob& job, Platform& os) {
  SeriesStart start = readSeriesStart(job.outputName);
  if (job.seriesIsStem) {
    start = SeriesStart{std::strlen(job.outputName), 1};
    job.seriesIsStem = false;
  }
  const int number = start.number + (job.outputsOpened != 0 ? 1 : 0);
  if (number > lastPieceNumber) {
    failWithReason(job, os, RunEndingError::WriteFailed, job.outputName,
                   "the series is full: no piece comes after 999");
  }
  // A name with no room for ".NNN" could never be created.
  if (start.stemLength + pieceNumberChars >
      static_cast<std::size_t>(maxNameChars)) {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  writePieceNumber(job.outputName, start.stemLength, number);
}

void refuseInputAsPiece(SplitJob& job, Platform& os) {
  if (job.input != noFile && os.isSameFile(job.outputName, job.input)) {
    failWithReason(job, os, RunEndingError::WriteFailed, job.outputName,
                   "this name is the input file");
  }
}

namespace {

// Apart from removeLeftovers, whose call into the platform would otherwise
// go down past these four names on the stack at every piece: pages of the
// stack, once touched, stay with the run.
[[gnu::noinline]] void reportLeftoversRemoved(SplitJob& job, Platform& os,
                                              int removed) {
  // The named pieces from this one on that stand complete.
  char first[nameBufferSize];
  char last[nameBufferSize];
  char next[nameBufferSize];
  std::strcpy(first, job.outputName);
  std::strcpy(next, job.outputName);
  bool any = false;
  while (os.fileExists(next)) {
    std::strcpy(last, next);
    any = true;
    if (!nextPieceName(last, next, sizeof next)) {
      break;  // the series ends at 999
    }
  }
  char series[nameBufferSize];
  std::strcpy(series, job.outputName);
  series[std::strlen(series) - pieceNumberChars] = '\0';
  writeLeftoversRemoved(os, series, removed, any ? first : nullptr, last);
}

}  // namespace

void removeLeftovers(SplitJob& job, Platform& os) {
  const int removed = os.removeLeftoverPieces(job.outputName);
  if (removed != 0) {
    reportLeftoversRemoved(job, os, removed);
  }
}

void removeForOverwrite(SplitJob& job, Platform& os) {
  if (os.deleteFile(job.outputName)) {
    writeNameOut(os, job.outputName);
    writeOutLiteral(os, " has been deleted\n");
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
