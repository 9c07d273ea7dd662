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
  if (job.outputName[0] != '\0') {
    return;
  }
  if (job.outputsOpened != 0) {
    os.exitProcess(1);
  }
  std::strcpy(job.outputName, job.inputName);
  char* dot = numberingDot(job.outputName);
  if (dot != nullptr) {
    *dot = '\0';
  }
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
