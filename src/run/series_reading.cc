#include "run/series_reading.h"

#include <cstdlib>
#include <cstring>

#include "console/output_questions.h"
#include "job/errors.h"
#include "run/options.h"
#include "split/join_series.h"
#include "text/sums_list.h"

namespace fenwix {

namespace {

// The stem of the series, its lists' names and the state of the reading.
struct SeriesRun {
  char stem[nameBufferSize] = {};
  char folder[nameBufferSize] = {};
  char wholeList[nameBufferSize] = {};
  char soFarList[nameBufferSize] = {};
  SeriesReading reading;
  // The output's name as messages give it.
  const char* outputShown = nullptr;
  bool toStandardOutput = false;
  // For a check: pieces good, and not good (absent ones apart).
  int good = 0;
  int bad = 0;
  int absent = 0;
};

[[noreturn]] void refuse(Platform& os, const char* name, const char* reason) {
  writeReason(os, name, reason);
  os.exitProcess(1);
  // The compiler cannot see through the virtual call that it never returns.
  std::abort();
}

// Ends a join that failed: the output goes (a file; what went to standard
// output is gone), and the run ends with status 1.
[[noreturn]] void failJoin(SplitJob& job, Platform& os, SeriesRun& run,
                           const char* name, const char* reason) {
  if (!run.toStandardOutput && job.output != noFile) {
    os.abandonPiece(job.output, job.outputName);
    job.output = noFile;
  }
  refuse(os, name, reason);
}

bool endsWith(const char* text, const char* ending) {
  const std::size_t length = std::strlen(text);
  const std::size_t endingLength = std::strlen(ending);
  return length >= endingLength &&
         std::strcmp(text + length - endingLength, ending) == 0;
}

// name + ending into into, false when it does not fit.
bool joinText(char (&into)[nameBufferSize], const char* name,
              const char* ending) {
  const std::size_t length = std::strlen(name);
  const std::size_t endingLength = std::strlen(ending);
  if (length + endingLength >= sizeof into) {
    return false;
  }
  std::memcpy(into, name, length);
  std::memcpy(into + length, ending, endingLength + 1);
  return true;
}

// The first name is the stem when a list of it is there, and otherwise a
// piece whose stem is the name before its ".NNN".
void findStem(SplitJob& job, Platform& os, SeriesRun& run) {
  std::strcpy(run.stem, job.inputName);
  char list[nameBufferSize];
  const bool listed =
      (joinText(list, run.stem, wholeListEnding) && os.fileExists(list)) ||
      (joinText(list, run.stem, soFarListEnding) && os.fileExists(list));
  const std::size_t stemLength = stemLengthOfPiece(run.stem);
  if (!listed && stemLength > 0) {
    run.stem[stemLength] = '\0';
  }
  if (!joinText(run.wholeList, run.stem, wholeListEnding) ||
      !joinText(run.soFarList, run.stem, soFarListEnding)) {
    refuse(os, job.inputName, "the name is too long for its checksum list");
  }
  const std::size_t folderLength =
      static_cast<std::size_t>(lastPartOf(run.stem) - run.stem);
  std::memcpy(run.folder, run.stem, folderLength);
  run.folder[folderLength] = '\0';
  run.reading.folder = run.folder;
}

// Where a join writes: standard output, a new file, or a new file with
// the stem's last part inside a folder; never over a file that is there.
void openJoinOutput(SplitJob& job, Platform& os, SeriesRun& run) {
  if (std::strcmp(job.outputName, "-") == 0) {
    run.toStandardOutput = true;
    run.outputShown = "standard output";
    if (os.outputIsTerminal()) {
      refuse(os, "-",
             "standard output is a terminal; send the join to a file or a "
             "pipe");
    }
    if (job.output == noFile) {
      job.output = os.standardOutputForData();
    }
    if (job.output == noFile) {
      refuse(os, "-", os.failureReason());
    }
    return;
  }
  if (os.directoryExists(job.outputName)) {
    char inside[nameBufferSize];
    const char* slash = endsWith(job.outputName, "/") ? "" : "/";
    if (!joinText(inside, job.outputName, slash) ||
        !joinText(job.outputName, inside, lastPartOf(run.stem))) {
      refuse(os, inside, "the name is too long");
    }
  }
  run.outputShown = job.outputName;
  if (os.fileExists(job.outputName)) {
    refuse(os, job.outputName, "already exists; the join writes over no file");
  }
  os.removeLeftoverPieces(job.outputName);
  job.output = os.createWholeOutputFile(job.outputName);
  if (job.output == noFile) {
    refuse(os, job.outputName, os.failureReason());
  }
}

[[noreturn]] void refuseWithoutList(Platform& os, SeriesRun& run) {
  static char reason[nameBufferSize + 128];
  std::strcpy(reason, "no checksum list here; cat ");
  std::strcat(reason, run.stem);
  std::strcat(reason,
              ".[0-9][0-9][0-9] > FILE joins the pieces without a check");
  refuse(os, run.wholeList, reason);
}

const char* listProblem(ListReading reading) {
  switch (reading) {
    case ListReading::read:
      return nullptr;
    case ListReading::missing:
      return "no checksum list";
    case ListReading::unreadable:
      return "the checksum list could not be read";
    case ListReading::malformed:
      return "not a checksum list of the pieces of this series";
    case ListReading::disagrees:
      return "this checksum list does not agree with the one read before";
  }
  return nullptr;
}

// The list of a series in a folder: the whole one; a check takes the list
// so far of one medium too.
void readFolderList(SplitJob& job, Platform& os, SeriesRun& run) {
  const char* stemLastPart = lastPartOf(run.stem);
  const char* listName = run.wholeList;
  ListReading read =
      readSeriesList(os, listName, stemLastPart, true, run.reading.list);
  if (read == ListReading::missing && job.checkSeries) {
    listName = run.soFarList;
    read = readSeriesList(os, listName, stemLastPart, false, run.reading.list);
  }
  if (read == ListReading::missing) {
    refuseWithoutList(os, run);
  }
  if (read != ListReading::read) {
    refuse(os, listName, listProblem(read));
  }
}

// On the medium in the drive: its whole list, else its list so far; none
// at all is no fault while the lists read before name the next piece.
void readMediumList(Platform& os, SeriesRun& run, int next) {
  SeriesList& list = run.reading.list;
  if (list.whole) {
    return;
  }
  const char* stemLastPart = lastPartOf(run.stem);
  const char* listName = run.wholeList;
  ListReading read = readSeriesList(os, listName, stemLastPart, true, list);
  if (read == ListReading::missing) {
    listName = run.soFarList;
    read = readSeriesList(os, listName, stemLastPart, false, list);
  }
  if (read == ListReading::missing && next < list.count) {
    return;
  }
  if (read == ListReading::missing) {
    refuseWithoutList(os, run);
  }
  if (read != ListReading::read) {
    refuse(os, listName, listProblem(read));
  }
}

// What the join says of the piece it stopped at.
const char* stopReason(PieceVerdict verdict, bool fromMedia) {
  switch (verdict) {
    case PieceVerdict::good:
      return nullptr;
    case PieceVerdict::differs:
      return fromMedia ? "does not match the checksum list (the piece on the "
                         "medium in the drive); the join stops"
                       : "does not match the checksum list; the join stops";
    case PieceVerdict::unreadable:
      return fromMedia ? "could not be read whole from the medium in the "
                         "drive; the join stops"
                       : "could not be read whole; the join stops";
    case PieceVerdict::missing:
      return fromMedia ? "is not on the medium in the drive; the join stops"
                       : "is missing; the join stops";
  }
  return nullptr;
}

// Reads pieces first to end-1; a join that meets one that is not good
// ends the run.
void readAndJudge(SplitJob& job, Platform& os, SeriesRun& run, int first,
                  int end) {
  PieceVerdict verdicts[maxWorkerPieces];
  const PiecesRead read = readPieces(os, run.reading, first, end, verdicts);
  if (job.joinSeries && read.writeFailed) {
    failJoin(job, os, run, run.outputShown,
             read.reason != nullptr ? read.reason : "the write failed");
  }
  if (job.joinSeries && read.stoppedAt < end) {
    char name[nameBufferSize];
    pieceNameOf(run.reading, read.stoppedAt, name);
    failJoin(job, os, run, name, stopReason(read.verdict, job.floppyPause));
  }
  for (int i = 0; i < end - first; ++i) {
    if (verdicts[i] == PieceVerdict::good) {
      ++run.good;
    } else if (verdicts[i] == PieceVerdict::missing) {
      ++run.absent;
    } else {
      ++run.bad;
    }
  }
}

void readFromFolder(SplitJob& job, Platform& os, SeriesRun& run) {
  const int count = run.reading.list.count;
  for (int first = 0; first < count; first += maxWorkerPieces) {
    const int end =
        count - first < maxWorkerPieces ? count : first + maxWorkerPieces;
    readAndJudge(job, os, run, first, end);
  }
}

// One piece at a time, each after a pause for its medium.
void readFromMedia(SplitJob& job, Platform& os, SeriesRun& run) {
  if (run.stem[1] != ':') {
    refuse(os, run.stem, "/F reads the pieces from a drive; name one");
  }
  for (int next = 0; !run.reading.list.whole || next < run.reading.list.count;
       ++next) {
    char name[nameBufferSize];
    if (next < run.reading.list.count) {
      pieceNameOf(run.reading, next, name);
    } else {
      std::strcpy(name, run.stem);
    }
    pauseForPiece(job, os, name);
    readMediumList(os, run, next);
    readAndJudge(job, os, run, next, next + 1);
  }
}

}  // namespace

bool joinsToStandardOutput(Platform& os, int argc, const char* const* argv) {
  // Most runs have no "-" at all and need no walk.
  bool dash = false;
  for (int i = 1; i < argc; ++i) {
    dash = dash || std::strcmp(argv[i], "-") == 0;
  }
  if (!dash) {
    return false;
  }
  const char* output = nameArgument(os, argc, argv, 1);
  return output != nullptr && std::strcmp(output, "-") == 0 &&
         hasOptionLetter(os, argc, argv, 'J') &&
         !hasOptionLetter(os, argc, argv, 'V');
}

int readSeriesBack(SplitJob& job, Platform& os) {
  SeriesRun run;
  if (job.joinSeries && job.checkSeries) {
    refuse(os, "/J /V", "a run joins or checks, not both");
  }
  if (job.errorCount != 0 || job.inputName[0] == '\0' ||
      (job.joinSeries && job.outputName[0] == '\0') ||
      (job.checkSeries && job.outputName[0] != '\0')) {
    refuse(os, job.joinSeries ? "/J" : "/V",
           job.joinSeries ? "takes the series and the output: fenwix /J "
                            "SERIES OUTPUT (OUTPUT - for standard output)"
                          : "takes the series alone: fenwix /V SERIES");
  }
  const char* missing = os.loadSha256();
  if (missing != nullptr) {
    refuse(os, "SHA-256", missing);
  }
  findStem(job, os, run);
  if (!job.floppyPause) {
    readFolderList(job, os, run);
  }
  if (job.joinSeries) {
    openJoinOutput(job, os, run);
    run.reading.join = true;
    run.reading.judgeEachPiece = run.toStandardOutput;
    run.reading.output = job.output;
  }
  if (job.floppyPause) {
    readFromMedia(job, os, run);
  } else {
    readFromFolder(job, os, run);
  }
  forgetSeriesList(os, run.reading.list);
  if (job.checkSeries) {
    const bool passed =
        run.bad == 0 && run.good > 0 && (!job.floppyPause || run.absent == 0);
    return passed ? 0 : 1;
  }
  const FileHandle output = job.output;
  job.output = noFile;
  if (!os.closeFile(output)) {
    failJoin(job, os, run, run.outputShown, os.failureReason());
  }
  return 0;
}

}  // namespace fenwix
