// The one record of a run: names, open files, options, limits and counts.
// Every step of the run reads and writes it; it is created zeroed.
#ifndef FENWIX_JOB_SPLIT_JOB_H_
#define FENWIX_JOB_SPLIT_JOB_H_

#include <cstdint>

#include "platform/platform.h"

namespace fenwix {

// The checksum list of a /C run, kept by the split floor.
struct PieceSums;
// The recovery set of a /R run while its files are open, kept by the split
// floor.
struct RecoveryFiles;
// The recovery files of a /F run, kept by the split floor.
struct MediaRecovery;
// The recovery set of a /R run folded from the input beside the copy,
// kept by the split floor.
struct RecoveryBeside;

// Names hold at most longestName bytes and a terminating zero byte.
inline constexpr int nameBufferSize = static_cast<int>(longestName) + 1;
inline constexpr int maxNameChars = nameBufferSize - 1;

struct SplitJob {
  // Option arguments: those beginning with "/" that are not a path into an
  // existing folder, before any "--" and not refused as too long; counted
  // by the command line, read by the closing questions. Stops at 255.
  std::uint8_t optionArgs = 0;
  // The input file; opened by openInput, closed at the end of the run.
  FileHandle input = noFile;
  // The input has no length (a pipe, a FIFO, standard input, a terminal):
  // it is read as a stream and split by size only. Set by openInput; read
  // by the limit question, planning and the copy engine.
  bool inputIsStream = false;
  // Input name; from the command line or the input question, emptied when
  // the file cannot be opened.
  char inputName[nameBufferSize] = {};
  // The current output file; created by createOutput, closed by the copy
  // engine before the next one and by the run at the end.
  FileHandle output = noFile;
  // The series name from the command line or the series question, then,
  // from numberNextOutput on, the complete name of the current output
  // file; emptied when the user declines to overwrite.
  char outputName[nameBufferSize] = {};
  // The series name in outputName is a stem to number whole, with no
  // number read from its end and no folder looked for: the input's name
  // taken at an empty answer, or a folder's series. Set by the series
  // question and the folder rule, cleared by numberNextOutput.
  bool seriesIsStem = false;
  // /X, from the command line: no question about names, overwriting or
  // closing options, and the settings must be complete.
  bool batch = false;
  // Pause for a disk change before each output file; /F or the floppy
  // question.
  bool floppyPause = false;
  // Output files created so far, counted by createOutput; only tested for
  // 0, never back to 0.
  std::uint32_t outputsOpened = 0;
  // Largest size of one output file in bytes, 0 when not set; from /S, the
  // free disk space, or planning. 64-bit so that large pieces fit.
  std::int64_t maxSize = 0;
  // Errors reported so far, counted by reportError and failRun and read by
  // the batch checks. Stops at 255.
  std::uint8_t errorCount = 0;
  // End each piece on a line or page boundary: /L and /P, or the closing
  // questions. pageEnd decides the bytes sought when both are on.
  bool lineEnd = false;
  bool pageEnd = false;
  // Stop after the first end-of-file character (0x1A): /E, or the closing
  // question.
  bool stopAtEof = false;
  // Drop a run of repeated bytes at the end of the input: /D, or the
  // closing question.
  bool trimDuplicates = false;
  // Size each output file to the free space of its disk: each /F adds 1,
  // /N and /S clear it, the disk-size question sets it to 0 or 1. Stops at
  // 255; only tested for 0.
  std::uint8_t fitToDisk = 0;
  // Number of output files, 0 when not set; from /N or planning.
  std::int16_t fileCount = 0;
  // Drives (bit N for drive N, A being 1) that a piece was created on, and
  // those of them whose directory was a mount point then; set by
  // createOutput.
  std::uint32_t drivesWritten = 0;
  std::uint32_t mountedDrives = 0;
  // Disk prompts shown so far, counted by the disk pause; for the run's
  // last line on a terminal.
  std::uint32_t diskPauses = 0;
  // For the progress shown while copying, counted by the copy engine: the
  // bytes written into the current output file (back to 0 at each new
  // one) and into all of them, and the input's length measured when the
  // copy starts (-1 when it has none).
  std::int64_t pieceBytes = 0;
  std::int64_t bytesCopied = 0;
  std::int64_t inputLength = -1;
  // /J (--join): the run joins the series named first into the file named
  // second instead of splitting; /V (--check): it checks the series
  // against its checksum list and writes nothing. Set by the command line.
  bool joinSeries = false;
  bool checkSeries = false;
  // /C (--sums): the split writes the checksum list of its pieces beside
  // them. Set by the command line; sums holds the list while the copy runs,
  // from startSums on.
  bool writeSums = false;
  PieceSums* sums = nullptr;
  // /R (--recovery): the split also writes a PAR2 recovery set of this
  // many recovery files (1 to 99, 0 without /R) beside its pieces; /R
  // turns /C on. Set by the command line.
  std::uint8_t recoveryCount = 0;
  RecoveryFiles* recovery = nullptr;
  // While the side-by-side copy folds the set from the input beside it.
  RecoveryBeside* recoveryBeside = nullptr;
  // With /F, the pieces as they were written, for their recovery files;
  // from startMediaRecovery on.
  MediaRecovery* mediaRecovery = nullptr;
};

// Adds 1 to an 8-bit counter that must never wrap back to "none".
inline void countUp(std::uint8_t& counter) {
  if (counter < 255) {
    ++counter;
  }
}

}  // namespace fenwix

#endif  // FENWIX_JOB_SPLIT_JOB_H_
