/*
 * Fills in the names a job lacks, input first and then series, from typed lines. Each typed name
 * goes to its opening step inside the same loop, and a name found empty afterwards brings the
 * question back. A name already set skips its loop, opening included.
 */
#include "console/ask_names.h"

#include <cstring>

#include "console/prompts.h"
#include "split/output_series.h"

namespace fenwix {

namespace {

void askInputName(SplitJob& job, Platform& os) {
  while (job.inputName[0] == '\0') {
    writeOutText(os, "Input File = ");
    readLine(os, job.inputName, maxNameChars, false);
    if (job.inputName[0] == '\0') {
      os.exitProcess(1);
    }
    openInput(job, os);
  }
}

void seriesFromInputName(SplitJob& job) {
  std::strcpy(job.outputName, job.inputName);
  char* dot = numberingDot(job.outputName);
  if (dot != nullptr) {
    *dot = '\0';
  }
}

void askFloppyQuestions(SplitJob& job, Platform& os) {
  if (askYesNo(os,
               "Do you want to pause before each output file to change "
               "floppies?") == 0) {
    return;
  }
  countUp(job.floppyPause);
  job.fitToDisk = static_cast<std::uint8_t>(askYesNo(
      os, "Do you want to size each output file to just fit on each disk?"));
}

// Each entry has its own pass count: the floppy questions belong to the
// first name asked in it.
void askSeriesName(SplitJob& job, Platform& os) {
  int pass = 0;
  while (job.outputName[0] == '\0') {
    writeOutText(os, "Output Series ([CR] to use Input name) = ");
    readLine(os, job.outputName, maxNameChars, false);
    if (job.outputName[0] == '\0') {
      // Once an output has been opened, an empty entry ends the run with status 1 instead of
      // falling back on the input name.
      if (job.outputsOpened != 0) {
        os.exitProcess(1);
      }
      seriesFromInputName(job);
    }
    // A one-character name has its terminating zero at index 1, so it simply fails this test.
    if (pass == 0 && job.outputName[1] == ':') {
      askFloppyQuestions(job, os);
    }
    ++pass;
    openNextOutput(job, os);
  }
}

}  // namespace

void askNames(SplitJob& job, Platform& os) {
  askInputName(job, os);
  askSeriesName(job, os);
}

}  // namespace fenwix
