#include "run/open_files.h"

#include <cstring>

#include "console/name_questions.h"
#include "console/output_questions.h"
#include "job/errors.h"
#include "split/piece_sums.h"
#include "split/recovery_files.h"
#include "split/series_files.h"
#include "text/sums_list.h"

namespace fenwix {

namespace {

enum class Attempt { created, keptInBatch, declined };

// Runs step on name as if it were the current output name. Never in line:
// the name it keeps would deepen the stack under every try at a piece.
[[gnu::noinline]] void asOutputName(SplitJob& job, Platform& os,
                                    const char* name,
                                    void (*step)(SplitJob&, Platform&)) {
  char kept[nameBufferSize];
  std::strcpy(kept, job.outputName);
  std::strcpy(job.outputName, name);
  step(job, os);
  std::strcpy(job.outputName, kept);
}

void reportExists(SplitJob& job, Platform& os) {
  reportError(job, os, ErrorCode::OutputExists);
}

// The files a /C series writes beside its first piece, which exist under
// that piece's rules: the whole list, with /F the list so far on the
// first medium, and with /R the files of the recovery set. How many there
// may be, and the name of each (empty for one that would not fit).
int filesBesideSeries(const SplitJob& job) {
  return 2 + recoveryFileCount(job);
}

void fileBesideSeries(const SplitJob& job, int index,
                      char (&name)[nameBufferSize]) {
  name[0] = '\0';
  if (index == 0) {
    sumsListName(job.outputName, false, name);
  } else if (index == 1) {
    if (job.floppyPause) {
      sumsListName(job.outputName, true, name);
    }
  } else {
    recoveryFileName(job.outputName, index - 2, job.recoveryCount, name);
  }
}

// A folder entry holds at most this many bytes of name.
constexpr std::size_t longestEntryName = 255;

// The first piece's name with /C: its list goes beside it under the stem,
// and a line end in the name would break the list's line. The list and
// the recovery set are named only once every piece is written, so a name
// of theirs that cannot be had stops the run before the first piece.
void refuseUnlistableName(SplitJob& job, Platform& os) {
  if (nameBreaksListLine(job.outputName)) {
    reportError(job, os, ErrorCode::FileNameTooLong);
    writeReason(os, "/C", "a name with a line end cannot be listed");
    failRun(job, os, RunEndingError::WriteFailed);
  }
  char beside[nameBufferSize];
  for (int i = 0; i < filesBesideSeries(job); ++i) {
    fileBesideSeries(job, i, beside);
    const bool wanted = i != 1 || job.floppyPause;
    if (wanted && (beside[0] == '\0' ||
                   std::strlen(lastPartOf(beside)) > longestEntryName)) {
      reportError(job, os, ErrorCode::FileNameTooLong);
      writeReason(os, i < 2 ? "/C" : "/R",
                  i < 2 ? "the checksum list's name would be too long"
                        : "the recovery files' names would be too long");
      failRun(job, os, RunEndingError::WriteFailed);
    }
  }
}

// The first of them that exists, or -1.
int firstBesideTaken(const SplitJob& job, Platform& os,
                     char (&name)[nameBufferSize]) {
  for (int i = 0; i < filesBesideSeries(job); ++i) {
    fileBesideSeries(job, i, name);
    if (name[0] != '\0' && os.fileExists(name)) {
      return i;
    }
  }
  return -1;
}

// One try at the next output file under outputName, the first of its
// series in its folder when firstOfSeries.
Attempt tryNextOutput(SplitJob& job, Platform& os, bool firstOfSeries) {
  numberNextOutput(job, os);
  if (job.floppyPause) {
    pauseForDisk(job, os);
    // Between two media: a piece must never go into the bare folder on the
    // system disk, hidden once the next medium is mounted over it, nor be
    // made empty on a medium that is still the full one.
    while (!mediumReady(job, os)) {
      pauseForDisk(job, os);
    }
  }
  // Before the existence test, so that the input is never offered as an
  // old piece to write over, nor named as one to remove.
  refuseInputAsPiece(job, os);
  // Before the existence test, so that a rerun it refuses has tidied up
  // what a killed run left; on removable media, on every medium.
  if (firstOfSeries || job.floppyPause) {
    removeLeftovers(job, os);
  }
  const bool listed = job.writeSums && firstOfSeries;
  if (listed) {
    refuseUnlistableName(job, os);
  }
  char beside[nameBufferSize];
  const bool besideTaken = listed && firstBesideTaken(job, os, beside) >= 0;
  const bool pieceTaken = os.fileExists(job.outputName);
  if (pieceTaken || besideTaken) {
    if (pieceTaken) {
      reportExists(job, os);
    } else {
      asOutputName(job, os, beside, reportExists);
    }
    // A piece this run wrote itself (the numbering come round after 999,
    // or a new series naming this run's files) is never offered: written
    // over, the series could no longer be joined. It is refused as in a
    // batch run, and the write that follows fails. So is a later piece of
    // a listed series: a new series asked for here would split the list
    // over two stems.
    if (job.batch || os.createdByThisRun(job.outputName) ||
        (job.writeSums && !firstOfSeries)) {
      return Attempt::keptInBatch;
    }
    if (!askToOverwrite(os)) {
      job.outputName[0] = '\0';
      return Attempt::declined;
    }
    if (pieceTaken) {
      removeForOverwrite(job, os);
    }
    for (int i = 0; listed && i < filesBesideSeries(job); ++i) {
      fileBesideSeries(job, i, beside);
      if (beside[0] != '\0' && os.fileExists(beside)) {
        asOutputName(job, os, beside, removeForOverwrite);
      }
    }
  }
  createOutput(job, os);
  return Attempt::created;
}

// A series name just given that names a folder becomes the series of the
// input's name in it. False when that name is not known yet: the input
// named on the command line could not be opened, and the first piece
// waits until one is.
bool takeSeriesName(SplitJob& job, Platform& os) {
  if (job.seriesIsStem || !seriesNamesFolder(job, os)) {
    return true;
  }
  if (job.input == noFile) {
    return false;
  }
  putSeriesInFolder(job, os);
  return true;
}

}  // namespace

void openNextOutput(SplitJob& job, Platform& os) {
  if (job.outputsOpened == 0 && !takeSeriesName(job, os)) {
    return;
  }
  // Each new series is a fresh entry, with the floppy questions for a name
  // on a drive.
  bool firstOfSeries = job.outputsOpened == 0;
  while (tryNextOutput(job, os, firstOfSeries) == Attempt::declined &&
         job.outputsOpened != 0) {
    firstOfSeries = true;
    askSeriesName(job, os);
    if (job.outputName[1] == ':') {
      askFloppyQuestions(job, os);
    }
    takeSeriesName(job, os);
  }
}

void askMissingNames(SplitJob& job, Platform& os) {
  while (job.inputName[0] == '\0') {
    askInputName(job, os);
    openInput(job, os);
  }
  // A folder named on the command line, left for an input to name its
  // pieces after.
  if (job.output == noFile && job.outputName[0] != '\0' &&
      job.outputsOpened == 0) {
    openNextOutput(job, os);
  }
  // Only the first name asked gets the floppy questions.
  bool firstName = true;
  while (job.outputName[0] == '\0') {
    askSeriesName(job, os);
    if (firstName && job.outputName[1] == ':') {
      askFloppyQuestions(job, os);
    }
    firstName = false;
    openNextOutput(job, os);
  }
}

}  // namespace fenwix
