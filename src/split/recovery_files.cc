#include "split/recovery_files.h"

#include <cstring>
#include <new>

#include "job/errors.h"
#include "platform/par2_checksums.h"
#include "split/par2_set.h"
#include "split/piece_sums.h"
#include "split/recovery_beside.h"
#include "split/recovery_volumes.h"
#include "text/par2_layout.h"
#include "text/sums_list.h"

namespace fenwix {

namespace {

// The most pieces read from descriptors held for the whole set.
constexpr std::size_t piecesKeptOpen = 64;

// Opens every listed piece again and takes its bare name and length.
void openPieces(SplitJob& job, Platform& os, RecoveryFiles& folder) {
  const std::size_t count = folder.set.pieceCount;
  for (std::size_t p = 0; p < count; ++p) {
    char name[nameBufferSize];
    listedPieceName(job, static_cast<int>(p), name);
    const std::size_t length = std::strlen(name);
    folder.pieceNames[p] = static_cast<char*>(obtainOrEnd(job, os, length + 1));
    std::memcpy(folder.pieceNames[p], name, length + 1);
    // The list holds bare names of at most a folder entry's length.
    const char* bare = lastPartOf(name);
    std::memcpy(folder.set.pieces[p].name, bare, std::strlen(bare) + 1);
    const FileHandle file = os.openSeriesFile(name);
    if (file == noFile) {
      failCall(job, os, RunEndingError::ReadFailed, name);
    }
    const std::int64_t end = os.seekToEnd(file);
    if (end < 0) {
      failCall(job, os, RunEndingError::ReadFailed, name);
    }
    folder.set.pieces[p].length = static_cast<std::uint64_t>(end);
    folder.starts[p] = 0;
    // A few pieces stay open for every window; a long series is opened
    // again by name for each, so that it needs no descriptor a piece.
    if (count <= piecesKeptOpen) {
      folder.pieces[p] = file;
    } else {
      os.closeFile(file);
      folder.pieces[p] = noFile;
    }
  }
}

void closeSetFiles(SplitJob& job, Platform& os, RecoveryFiles& folder) {
  const int files = recoveryFileCount(job);
  for (int i = 0; i < files; ++i) {
    if (!os.closeFile(folder.files[i])) {
      failCall(job, os, RunEndingError::WriteFailed, folder.names[i]);
    }
  }
}

void letGo(Platform& os, RecoveryFiles& folder) {
  for (std::size_t p = 0; p < folder.set.pieceCount && folder.pieces != nullptr;
       ++p) {
    os.closeFile(folder.pieces[p]);
    os.giveBackMemory(folder.pieceNames[p]);
  }
  os.giveBackMemory(folder.pieces);
  os.giveBackMemory(folder.starts);
  os.giveBackMemory(folder.pieceNames);
  os.giveBackMemory(folder.sums);
  forgetPar2Set(os, folder.set);
}

}  // namespace

int createSetFiles(SplitJob& job, Platform& os, RecoveryFiles& files,
                   const char* firstPiece) {
  const int count = recoveryFileCount(job);
  for (int i = 0; i < count; ++i) {
    files.files[i] = noFile;
  }
  for (int i = 0; i < count; ++i) {
    recoveryFileName(firstPiece, i, job.recoveryCount, files.names[i]);
    if (files.names[i][0] == '\0') {
      return i;
    }
    files.files[i] = os.createWholeOutputFile(files.names[i]);
    if (files.files[i] == noFile) {
      return i;
    }
    if (i > 0) {
      files.volumeNames[i - 1] = files.names[i];
    }
  }
  return -1;
}

int recoveryFileCount(const SplitJob& job) {
  return job.recoveryCount > 0 ? 1 + job.recoveryCount : 0;
}

void recoveryFileName(const char* pieceName, int index, int recoveryCount,
                      char (&name)[nameBufferSize]) {
  name[0] = '\0';
  const std::size_t stemLength = stemLengthOfPiece(pieceName);
  if (stemLength == 0 || index < 0 || index > recoveryCount) {
    return;
  }
  char stem[nameBufferSize];
  std::memcpy(stem, pieceName, stemLength);
  stem[stemLength] = '\0';
  const bool fits =
      index == 0 ? par2IndexName(name, sizeof name, stem)
                 : par2VolumeName(name, sizeof name, stem,
                                  static_cast<std::uint32_t>(index - 1),
                                  static_cast<std::uint32_t>(recoveryCount));
  // A folder entry holds no longer name: a set whose files could not
  // take theirs must fail before the list is named, not after.
  if (!fits || std::strlen(lastPartOf(name)) > par2LongestName) {
    name[0] = '\0';
  }
}

void startRecovery(SplitJob& job, Platform& os) {
  const char* missing = loadPar2Checksums();
  if (missing != nullptr) {
    failWithReason(job, os, RunEndingError::WriteFailed, "MD5 and CRC32",
                   missing);
  }
}

void writeRecoveryFromFolder(SplitJob& job, Platform& os) {
  if (takeRecoveryFoldedBeside(job, os)) {
    return;
  }
  // A long series lets the hashers' descriptors go first, or it would
  // hold two a piece; a short one is read while they hash.
  const int listed = listedPieces(job);
  if (static_cast<std::size_t>(listed) > piecesKeptOpen) {
    waitForListedPieces(job);
  }
  if (listed == 0) {
    return;
  }
  const auto count = static_cast<std::size_t>(listed);
  // The set's own file table is too large for the stack of the run.
  auto* folder =
      static_cast<RecoveryFiles*>(obtainOrEnd(job, os, sizeof(RecoveryFiles)));
  new (folder) RecoveryFiles;
  if (!startPar2Set(os, count, folder->set)) {
    failWithReason(job, os, RunEndingError::WriteFailed, "recovery set",
                   "out of memory");
  }
  folder->pieces = static_cast<FileHandle*>(
      obtainOrEnd(job, os, count * sizeof(FileHandle)));
  folder->starts = static_cast<std::int64_t*>(
      obtainOrEnd(job, os, count * sizeof(std::int64_t)));
  folder->pieceNames =
      static_cast<char**>(obtainOrEnd(job, os, count * sizeof(char*)));
  folder->sums = static_cast<Par2PieceSums*>(
      obtainOrEnd(job, os, count * sizeof(Par2PieceSums)));
  openPieces(job, os, *folder);

  const RecoveryInput input{.files = folder->pieces,
                            .starts = folder->starts,
                            .names = folder->pieceNames};
  readPieceStarts(job, os, folder->set, input);
  planPar2Set(folder->set);
  const int failed = createSetFiles(job, os, *folder, folder->pieceNames[0]);
  if (failed >= 0 && folder->names[failed][0] == '\0') {
    failWithReason(job, os, RunEndingError::WriteFailed, folder->pieceNames[0],
                   "the recovery files' names would be too long");
  }
  if (failed >= 0) {
    failCall(job, os, RunEndingError::WriteFailed, folder->names[failed]);
  }
  writeRecoveryVolumes(job, os, folder->set, input, folder->sums, true,
                       folder->files + 1, folder->volumeNames, 0,
                       job.recoveryCount);
  writeRecoveryIndex(job, os, folder->set, folder->sums, folder->files[0],
                     folder->names[0]);
  for (std::size_t p = 0; p < count; ++p) {
    os.closeFile(folder->pieces[p]);
    folder->pieces[p] = noFile;
  }
  job.recovery = folder;
}

void closeRecoveryFiles(SplitJob& job, Platform& os) {
  RecoveryFiles* folder = job.recovery;
  if (folder == nullptr) {
    return;
  }
  closeSetFiles(job, os, *folder);
  letGo(os, *folder);
  os.giveBackMemory(folder);
  job.recovery = nullptr;
}

}  // namespace fenwix
