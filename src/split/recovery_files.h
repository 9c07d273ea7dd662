// The PAR2 recovery set of a split (/R): its file names beside the
// series, and the set of a split into a folder, made from the pieces read
// back from there once they are all written. Its files are written under
// unfinished names and take their own only when the run ends with status
// 0, as the checksum list does.
#ifndef FENWIX_SPLIT_RECOVERY_FILES_H_
#define FENWIX_SPLIT_RECOVERY_FILES_H_

#include "job/split_job.h"
#include "platform/platform.h"
#include "split/par2_set.h"
#include "split/recovery_volumes.h"

namespace fenwix {

// What the set of a folder holds while it is written: the pieces opened
// again, where each one's bytes start (0) and its complete name (none of
// them when the set was folded from the input beside the copy), and the
// set's own files.
struct RecoveryFiles {
  Par2Set set;
  FileHandle* pieces = nullptr;
  std::int64_t* starts = nullptr;
  char** pieceNames = nullptr;
  Par2PieceSums* sums = nullptr;
  FileHandle files[1 + mostRecoveryVolumes];
  char names[1 + mostRecoveryVolumes][nameBufferSize];
  const char* volumeNames[mostRecoveryVolumes];
};

// How many files the set of a run has: the index and one volume for each
// recovery file asked for.
int recoveryFileCount(const SplitJob& job);

// File index of the set of the series whose complete piece name is given:
// 0 the index STEM-RECOVERY.par2, 1 to recoveryCount the volumes
// STEM-RECOVERY.volE+1.par2 of exponents 0 up, in the piece's folder.
// Empty when it would not fit.
void recoveryFileName(const char* pieceName, int index, int recoveryCount,
                      char (&name)[nameBufferSize]);

// Loads MD5 and CRC32, and a run without them ends with error 9 and the
// reason: into a folder before anything is read or written, onto media
// (/F) once the first medium is in, as startMediaRecovery sets up.
void startRecovery(SplitJob& job, Platform& os);

// After the last piece was closed whole and listed: the set of every
// listed piece (empty ones stay out of it), read back from their folder,
// written beside them. Its files stay open, unnamed, in job.recovery, so
// that a list that fails to be written leaves none of them; any failure
// ends the run.
void writeRecoveryFromFolder(SplitJob& job, Platform& os);

// Creates the set's files, named from the series' first piece (complete
// name): the index, then the volumes, open and unnamed until they are
// closed in a run that ends with status 0. Gives -1, or the index of the
// first file that could not be made (its name left empty where it would
// not fit); those made before it stay open in files.files, the rest are
// noFile.
int createSetFiles(SplitJob& job, Platform& os, RecoveryFiles& files,
                   const char* firstPiece);

// Once the list is written: closes the set's files, which takes them
// their names. A close that fails ends the run.
void closeRecoveryFiles(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_RECOVERY_FILES_H_
