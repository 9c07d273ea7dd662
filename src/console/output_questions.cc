/*
 * Holds the run at the keyboard before a disk or an existing file is used. Escape at a pause ends
 * the run, and mountedDrives carries from one pause to the next which drives have been seen as
 * mount points.
 */
#include "console/output_questions.h"

#include "console/prompts.h"
#include "job/errors.h"
#include "platform/name_output.h"
#include "text/piece_name.h"

namespace fenwix {

void pauseForDisk(SplitJob& job, Platform& os) {
  if (job.outputName[1] != ':') {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  static const char prompt[] = "Insert disk and press any key.\a";
  // The count stops at UINT32_MAX rather than wrapping to 0.
  if (job.diskPauses < UINT32_MAX) {
    ++job.diskPauses;
  }
  writeOutLiteral(os, "Next: ");
  writeNameOut(os, job.outputName);
  writeOutLiteral(os, "\n");
  writeOutText(os, prompt);
  if (os.readKey() == keyEscape) {
    endAtEscape(os, prompt);
  }
  os.clearPromptRow();
}

void pauseForPiece(SplitJob& job, Platform& os, const char* pieceName) {
  pauseForMedium(job, os, pieceName, nullptr, nullptr, false);
}

bool pauseForMedium(SplitJob& job, Platform& os, const char* driveName,
                    const char* next, const char* note, bool lostKey) {
  const std::uint8_t drive = driveNumber(driveName);
  if (driveName[1] != ':' || drive < 1 || drive > 26) {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  if (next != nullptr) {
    writeOutLiteral(os, "Next: ");
    writeNameOut(os, next);
    if (note != nullptr) {
      writeOutText(os, note);
    }
    writeOutLiteral(os, "\n");
  }
  // The range check keeps drive within 1 to 26, so the shift fits 32 bits: drive 3 gives 8.
  const std::uint32_t bit = std::uint32_t{1} << drive;
  static const char prompt[] = "Insert disk and press any key.\a";
  do {
    writeOutText(os, prompt);
    const std::uint8_t key = os.readKey();
    if (key == keyEscape) {
      endAtEscape(os, prompt);
    }
    os.clearPromptRow();
    // Tested before the mount check, so L is accepted even with no medium mounted.
    if (lostKey && (key == 'L' || key == 'l')) {
      return true;
    }
  } while ((job.mountedDrives & bit) != 0 && !os.driveIsMountPoint(drive));
  // Once this bit is set, later pauses repeat until the drive is a mount point again; a drive
  // never seen mounted passes after one key.
  if (os.driveIsMountPoint(drive)) {
    job.mountedDrives |= bit;
  }
  return false;
}

bool askToOverwrite(Platform& os) {
  return askYesNo(os, "Do you want to write over this file?");
}

}  // namespace fenwix
