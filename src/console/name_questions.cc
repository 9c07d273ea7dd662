#include "console/name_questions.h"

#include <cstring>

#include "console/prompts.h"
#include "text/piece_name.h"

namespace fenwix {

void askInputName(SplitJob& job, Platform& os) {
  static const char question[] = "Input File = ";
  writeOutText(os, question);
  readLine(os, job.inputName, maxNameChars, false, question);
  if (job.inputName[0] == '\0') {
    os.exitProcess(1);
  }
}

void askSeriesName(SplitJob& job, Platform& os) {
  static const char question[] = "Output Series ([CR] to use Input name) = ";
  writeOutText(os, question);
  readLine(os, job.outputName, maxNameChars, false, question);
  job.seriesIsStem = job.outputName[0] == '\0';
  if (!job.seriesIsStem) {
    return;
  }
  if (job.outputsOpened != 0) {
    os.exitProcess(1);
  }
  // The input's whole name, so that its pieces sit beside it and no
  // pattern that joins them takes the input in; a stream has no name, and
  // its pieces go into the working folder.
  std::strcpy(job.outputName, job.inputIsStream ? streamStem : job.inputName);
}

void askFloppyQuestions(SplitJob& job, Platform& os) {
  if (!askYesNo(os,
                "Do you want to pause before each output file to change "
                "floppies?")) {
    return;
  }
  job.floppyPause = true;
  job.fitToDisk =
      askYesNo(os,
               "Do you want to size each output file to just fit on "
               "each disk?")
          ? 1
          : 0;
}

}  // namespace fenwix
