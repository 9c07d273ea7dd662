#include "run/series_reading.h"

#include <cstdlib>
#include <cstring>

#include "console/output_questions.h"
#include "job/errors.h"
#include "platform/par2_checksums.h"
#include "run/options.h"
#include "split/join_series.h"
#include "split/par2_reading.h"
#include "split/par2_rebuild.h"
#include "text/sums_list.h"

namespace fenwix {

namespace {

// A set has at most this many recovery files, their exponents 0 up.
constexpr int mostRecoveryFiles = 99;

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
  // The recovery set beside the list, for a join that can rebuild: its
  // files (the index first where it is there) and, for each listed piece,
  // its rank in the set, its length and where it goes in the output.
  Par2Reading set;
  bool rebuilding = false;
  FileHandle volumes[1 + mostRecoveryFiles] = {};
  int volumeCount = 0;
  // From media, volumes are the slices copied beside the output.
  bool slicesAside = false;
  char setName[nameBufferSize] = {};
  int pieceCount = 0;
  int* ranks = nullptr;
  std::int64_t* lengths = nullptr;
  std::int64_t* offsets = nullptr;
  PieceVerdict* verdicts = nullptr;
};

[[noreturn]] void refuse(Platform& os, const char* name, const char* reason) {
  writeReason(os, name, reason);
  os.exitProcess(1);
  // The compiler cannot see through the virtual call that it never returns.
  std::abort();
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

// The file beside the output that holds the slice copied index-th.
bool asideName(const SplitJob& job, int index, char (&name)[nameBufferSize]) {
  char ending[16] = ".slice";
  ending[6] = static_cast<char>('a' + index % 26);
  ending[7] = static_cast<char>('a' + index / 26 % 26);
  ending[8] = '\0';
  return joinText(name, job.outputName, ending);
}

// Ends a join that failed: the output goes (a file; what went to standard
// output is gone), and the run ends with status 1.
[[noreturn]] void failJoin(SplitJob& job, Platform& os, SeriesRun& run,
                           const char* name, const char* reason) {
  // The recovery files, or the slices copied beside the output, which go.
  for (int v = 0; v < run.volumeCount; ++v) {
    char aside[nameBufferSize];
    if (run.slicesAside && asideName(job, v, aside)) {
      os.abandonPiece(run.volumes[v], aside);
    } else {
      os.closeFile(run.volumes[v]);
    }
  }
  if (!run.toStandardOutput && job.output != noFile) {
    os.abandonPiece(job.output, job.outputName);
    job.output = noFile;
  }
  refuse(os, name, reason);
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

// STEM-RECOVERY.volE+1.par2, E written with width digits.
bool volumeName(char (&into)[nameBufferSize], const char* stem, int exponent,
                int width) {
  char ending[32] = "-RECOVERY.vol";
  std::size_t at = std::strlen(ending);
  for (int place = width - 1; place >= 0; --place) {
    int digit = exponent;
    for (int i = 0; i < place; ++i) {
      digit /= 10;
    }
    ending[at++] = static_cast<char>('0' + digit % 10);
  }
  std::strcpy(ending + at, "+1.par2");
  return joinText(into, stem, ending);
}

void openRecoveryFile(Platform& os, SeriesRun& run, const char* name) {
  if (run.volumeCount == 1 + mostRecoveryFiles || !os.fileExists(name)) {
    return;
  }
  const FileHandle file = os.openSeriesFile(name);
  if (file == noFile) {
    return;
  }
  if (run.volumeCount == 0) {
    std::strcpy(run.setName, name);
  }
  run.volumes[run.volumeCount++] = file;
}

// The index and every recovery file beside the list. A file's exponent
// is written as wide as the set's largest, so a set of up to 10 gives
// one digit and a larger one two.
void openRecoveryFiles(Platform& os, SeriesRun& run) {
  char name[nameBufferSize];
  if (joinText(name, run.stem, "-RECOVERY.par2")) {
    openRecoveryFile(os, run, name);
  }
  for (int exponent = 0; exponent < 10; ++exponent) {
    if (volumeName(name, run.stem, exponent, 1)) {
      openRecoveryFile(os, run, name);
    }
  }
  for (int exponent = 0; exponent < mostRecoveryFiles; ++exponent) {
    if (volumeName(name, run.stem, exponent, 2)) {
      openRecoveryFile(os, run, name);
    }
  }
}

// Reads the set from the recovery files beside the stem (in a folder, or
// on the medium in the drive). False when there are none, or MD5 cannot
// be had (a line says so).
bool readRecoveryFiles(Platform& os, SeriesRun& run) {
  openRecoveryFiles(os, run);
  if (run.volumeCount == 0) {
    return false;
  }
  const char* missing = loadPar2Checksums();
  if (missing != nullptr) {
    writeReason(os, run.setName, missing);
    writeReason(os, run.setName,
                "MD5 is not to be had; the join goes on without the recovery "
                "set");
    return false;
  }
  for (int v = 0; v < run.volumeCount; ++v) {
    readPar2File(os, run.volumes[v], v, run.set);
  }
  return true;
}

// True when the list gives the piece the digest of no bytes.
bool listsEmptyPiece(Platform& os, const ListedPiece& piece) {
  Sha256State state;
  std::uint8_t empty[digestBytes];
  os.sha256Start(state);
  os.sha256Finish(state, empty);
  return std::memcmp(piece.digest, empty, digestBytes) == 0;
}

// Each piece's rank in the set, length, place in the output: in the order
// of the list, or (with no list yet, from media) of the numbers the set's
// names give. False when the set is not one of exactly these pieces.
bool placePieces(Platform& os, SeriesRun& run, bool byList) {
  const SeriesList& list = run.reading.list;
  const std::uint32_t count =
      byList ? static_cast<std::uint32_t>(list.count) : run.set.fileCount;
  if (!par2SetDescribed(run.set) || run.set.fileCount > count ||
      count > static_cast<std::uint32_t>(mostListedPieces)) {
    return false;
  }
  run.pieceCount = static_cast<int>(count);
  run.ranks = static_cast<int*>(os.obtainMemory(count * sizeof(int)));
  run.lengths =
      static_cast<std::int64_t*>(os.obtainMemory(count * sizeof(std::int64_t)));
  run.offsets =
      static_cast<std::int64_t*>(os.obtainMemory(count * sizeof(std::int64_t)));
  run.verdicts =
      static_cast<PieceVerdict*>(os.obtainMemory(count * sizeof(PieceVerdict)));
  if (run.ranks == nullptr || run.lengths == nullptr ||
      run.offsets == nullptr || run.verdicts == nullptr) {
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    run.ranks[i] = -1;
  }
  const char* stemLastPart = lastPartOf(run.stem);
  for (std::uint32_t rank = 0; rank < run.set.fileCount; ++rank) {
    const char* name = run.set.files[rank].name;
    int index = -1;
    if (byList) {
      for (int i = 0; i < list.count && index < 0; ++i) {
        index = std::strcmp(list.pieces[i].name, name) == 0 ? i : -1;
      }
    } else {
      index = listedPieceNumber(name, stemLastPart) - 1;
    }
    if (index < 0 || index >= static_cast<int>(count) ||
        run.ranks[index] >= 0) {
      return false;
    }
    run.ranks[index] = static_cast<int>(rank);
  }
  std::int64_t offset = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // An empty piece has no slice, so a set leaves it out: a listed piece
    // the set does not name must be empty, and is whole when it is.
    if (run.ranks[i] < 0 && !listsEmptyPiece(os, list.pieces[i])) {
      return false;
    }
    run.lengths[i] =
        run.ranks[i] < 0
            ? 0
            : static_cast<std::int64_t>(
                  run.set.files[static_cast<std::size_t>(run.ranks[i])].length);
    run.offsets[i] = offset;
    offset += run.lengths[i];
    run.verdicts[i] = PieceVerdict::good;
  }
  return true;
}

// True when the file name holds the bytes the list gives the piece.
bool pieceMatchesList(Platform& os, const char* name,
                      const ListedPiece& listed) {
  const FileHandle file = os.openSeriesFile(name);
  constexpr std::size_t block = 1u << 20;
  void* bytes = file != noFile ? os.obtainMemory(block) : nullptr;
  bool read = bytes != nullptr;
  Sha256State state;
  os.sha256Start(state);
  for (std::int64_t offset = 0; read;) {
    const std::int64_t got = os.readAt(file, bytes, block, offset);
    read = got >= 0;
    if (got <= 0) {
      break;
    }
    os.sha256Add(state, bytes, static_cast<std::size_t>(got));
    offset += got;
  }
  std::uint8_t digest[digestBytes];
  os.sha256Finish(state, digest);
  os.giveBackMemory(bytes);
  os.closeFile(file);
  return read && std::memcmp(digest, listed.digest, digestBytes) == 0;
}

// A set of other pieces under the same names, which an earlier run with
// recovery files left beside a series split again without them: a piece
// of another length than the set gives it that still matches the list
// shows it. Only such pieces are read, and they are few.
bool setOfOtherPieces(Platform& os, SeriesRun& run) {
  for (int i = 0; i < run.pieceCount; ++i) {
    char name[nameBufferSize];
    pieceNameOf(run.reading, i, name);
    const FileHandle file = os.openSeriesFile(name);
    if (file == noFile) {
      continue;
    }
    const std::int64_t length = os.seekToEnd(file);
    os.closeFile(file);
    if (length >= 0 && length != run.lengths[i] &&
        pieceMatchesList(os, name, run.reading.list.pieces[i])) {
      return true;
    }
  }
  return false;
}

// Reads the recovery set beside the list, when there is one, so that the
// join knows every piece's length, place in the output and rank in the
// set before it reads any. False when there is none to use (and a line
// says why when one is there but of no use).
bool takeRecoverySet(Platform& os, SeriesRun& run) {
  // Empty pieces have nothing to rebuild, and the set of a series of
  // nothing else names no file.
  bool onlyEmpty = true;
  for (int i = 0; i < run.reading.list.count && onlyEmpty; ++i) {
    onlyEmpty = listsEmptyPiece(os, run.reading.list.pieces[i]);
  }
  if (onlyEmpty || !readRecoveryFiles(os, run)) {
    return false;
  }
  const bool usable = placePieces(os, run, true) && !setOfOtherPieces(os, run);
  if (!usable) {
    writeReason(os, run.setName,
                "not a whole recovery set of the pieces of this series; the "
                "join goes on without it");
  }
  return usable;
}

// To standard output the bytes leave in order: a lost piece cannot be
// put in its place afterwards, so the join refuses before it writes any.
void refuseLostPieceToStandardOutput(Platform& os, SeriesRun& run) {
  for (int i = 0; i < run.reading.list.count; ++i) {
    char name[nameBufferSize];
    pieceNameOf(run.reading, i, name);
    if (!os.fileExists(name)) {
      refuse(os, name,
             "is missing; a join to standard output cannot rebuild it in its "
             "place: join to a file, and send that on");
    }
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
  if (run.rebuilding) {
    std::memcpy(run.verdicts + first, verdicts,
                static_cast<std::size_t>(end - first) * sizeof(PieceVerdict));
  }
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

const char* lostReason(PieceVerdict verdict) {
  switch (verdict) {
    case PieceVerdict::good:
      return nullptr;
    case PieceVerdict::differs:
      return "it did not match the checksum list";
    case PieceVerdict::unreadable:
      return "it could not be read whole";
    case PieceVerdict::missing:
      return "it was missing";
  }
  return nullptr;
}

// The name of piece index as the set gives it, in the stem's folder.
void setPieceName(const SeriesRun& run, int index,
                  char (&name)[nameBufferSize]) {
  const char* bare = run.ranks[index] < 0
                         ? run.reading.list.pieces[index].name
                         : run.set.files[run.ranks[index]].name;
  if (!joinText(name, run.folder, bare)) {
    name[0] = '\0';
  }
}

// Names every piece that is not whole, with why, on standard error.
void nameLostPieces(Platform& os, SeriesRun& run) {
  for (int i = 0; i < run.pieceCount; ++i) {
    if (run.verdicts[i] != PieceVerdict::good) {
      char name[nameBufferSize];
      setPieceName(run, i, name);
      writeReason(os, name, lostReason(run.verdicts[i]));
    }
  }
}

// After the reading: the pieces that were not whole are solved from the
// recovery slices in run.volumes into their places, and each is checked
// against the list and the set before the output can be published. The
// whole pieces are read again from the folder, or, from media, from the
// output, which holds them already.
void rebuildLostPieces(SplitJob& job, Platform& os, SeriesRun& run,
                       bool fromOutput) {
  const SeriesList& list = run.reading.list;
  auto* pieces = static_cast<RebuildPiece*>(
      os.obtainMemory(run.set.fileCount * sizeof(RebuildPiece)));
  // From a folder the whole pieces are read again by name.
  using Name = char[nameBufferSize];
  auto* names = fromOutput ? nullptr
                           : static_cast<Name*>(os.obtainMemory(
                                 run.set.fileCount * sizeof(Name)));
  if (pieces == nullptr || (!fromOutput && names == nullptr)) {
    failJoin(job, os, run, run.setName, "not enough memory to rebuild");
  }
  for (int i = 0; i < run.pieceCount; ++i) {
    if (run.ranks[i] < 0) {
      continue;
    }
    RebuildPiece& piece = pieces[run.ranks[i]];
    piece = RebuildPiece{};
    piece.outputOffset = run.offsets[i];
    // From media whose last stick is lost the list may end before the
    // piece: the set's MD5 is then its check.
    if (i < list.count) {
      piece.expectedSha256 = list.pieces[i].digest;
    }
    if (run.verdicts[i] == PieceVerdict::good && fromOutput) {
      piece.file = job.output;
      piece.fileOffset = run.offsets[i];
    } else if (run.verdicts[i] == PieceVerdict::good) {
      setPieceName(run, i, names[i]);
      piece.name = names[i];
    }
  }
  const char* reason = nullptr;
  const RebuildResult result = fenwix::rebuildLostPieces(
      os, run.set, pieces, run.volumes, run.volumeCount, job.output, reason);
  os.giveBackMemory(names);
  switch (result) {
    case RebuildResult::rebuilt:
      break;
    case RebuildResult::tooFewSlices:
      nameLostPieces(os, run);
      failJoin(job, os, run, run.setName,
               "too few whole recovery slices to rebuild the pieces lost; "
               "the join stops");
    case RebuildResult::unreadable:
      failJoin(job, os, run, run.setName,
               "a piece or a recovery slice could not be read while "
               "rebuilding; the join stops");
    case RebuildResult::writeFailed:
      failJoin(job, os, run, run.outputShown,
               reason != nullptr ? reason : "the write failed");
    case RebuildResult::outOfMemory:
      failJoin(job, os, run, run.setName, "not enough memory to rebuild");
  }
  for (int i = 0; i < run.pieceCount; ++i) {
    if (run.verdicts[i] == PieceVerdict::good) {
      continue;
    }
    char name[nameBufferSize];
    setPieceName(run, i, name);
    // An empty piece takes no bytes of the output: it is whole as it is.
    if (run.ranks[i] >= 0 && !pieces[run.ranks[i]].matches) {
      failJoin(job, os, run, name,
               "rebuilt, but it does not match the checksum list; the join "
               "stops");
    }
    writeOutLiteral(os, "Rebuilt ");
    writeOutText(os, name);
    writeOutLiteral(os, " (");
    writeOutText(os, lostReason(run.verdicts[i]));
    writeOutLiteral(os, ")\n");
  }
  os.giveBackMemory(pieces);
}

bool anyPieceLost(const SeriesRun& run) {
  for (int i = 0; i < run.pieceCount; ++i) {
    if (run.verdicts[i] != PieceVerdict::good) {
      return true;
    }
  }
  return false;
}

void forgetRecoverySet(Platform& os, SeriesRun& run) {
  for (int v = 0; v < run.volumeCount; ++v) {
    os.closeFile(run.volumes[v]);
  }
  run.volumeCount = 0;
  forgetPar2Reading(os, run.set);
  os.giveBackMemory(run.ranks);
  os.giveBackMemory(run.lengths);
  os.giveBackMemory(run.offsets);
  os.giveBackMemory(run.verdicts);
  run.ranks = nullptr;
  run.lengths = nullptr;
  run.offsets = nullptr;
  run.verdicts = nullptr;
}

void closeRecoveryFiles(Platform& os, SeriesRun& run) {
  for (int v = 0; v < run.volumeCount; ++v) {
    os.closeFile(run.volumes[v]);
  }
  run.volumeCount = 0;
}

// Before the first piece: a recovery medium, whose set tells every
// piece's length, rank and place, or the medium of the first piece
// itself. True when a set was read (the recovery files closed again, so
// that the medium can go).
bool readSetFromMedium(SplitJob& job, Platform& os, SeriesRun& run) {
  char next[nameBufferSize];
  if (!joinText(next, run.stem, "-RECOVERY")) {
    return false;
  }
  pauseForMedium(job, os, run.stem, next, " (or the first piece's medium)",
                 false);
  if (!readRecoveryFiles(os, run)) {
    closeRecoveryFiles(os, run);
    return false;
  }
  closeRecoveryFiles(os, run);
  // The slices are read when they are needed, at the end.
  run.set.sliceCount = 0;
  if (!placePieces(os, run, false)) {
    refuse(os, run.setName,
           "not a whole recovery set of a series of this name");
  }
  return true;
}

// A recovery slice packet copied from the medium into a file beside the
// output, which the end of the run removes whatever it is.
FileHandle copySliceAside(SplitJob& job, Platform& os, SeriesRun& run,
                          FileHandle volume, Par2SliceAt& slice) {
  char name[nameBufferSize];
  if (!asideName(job, run.volumeCount, name) || os.fileExists(name)) {
    failJoin(job, os, run, name,
             "a file of this name is in the way of the recovery slice");
  }
  const FileHandle aside = os.createWholeOutputFile(name);
  void* block = os.obtainMemory(1u << 20);
  const std::int64_t length =
      par2SliceDataOffset + static_cast<std::int64_t>(run.set.sliceSize);
  bool copied = aside != noFile && block != nullptr;
  for (std::int64_t done = 0; copied && done < length;) {
    const std::int64_t left = length - done;
    const std::size_t count =
        left < (1 << 20) ? static_cast<std::size_t>(left) : (1u << 20);
    copied = os.readAt(volume, block, count, slice.packetStart + done) ==
                 static_cast<std::int64_t>(count) &&
             os.writeAt(aside, block, count, done) ==
                 static_cast<std::int64_t>(count);
    done += static_cast<std::int64_t>(count);
  }
  os.giveBackMemory(block);
  if (!copied) {
    if (aside != noFile) {
      os.abandonPiece(aside, name);
    }
    failJoin(job, os, run, name,
             "the recovery slice could not be copied beside the output");
  }
  slice.packetStart = 0;
  return aside;
}

// At the end, with pieces lost: the recovery media again, one after the
// other, until there are as many slices as lost pieces or the user says
// none is left; each slice goes into a file beside the output.
void readSlicesFromMedia(SplitJob& job, Platform& os, SeriesRun& run) {
  int lost = 0;
  for (int i = 0; i < run.pieceCount; ++i) {
    lost += run.verdicts[i] != PieceVerdict::good ? 1 : 0;
  }
  char next[nameBufferSize];
  if (!joinText(next, run.stem, "-RECOVERY")) {
    next[0] = '\0';
  }
  while (run.set.sliceCount < lost && run.set.sliceCount < par2MostReadSlices) {
    if (pauseForMedium(job, os, run.stem, next,
                       " (L: no recovery medium is left)", true)) {
      break;
    }
    // What the medium holds, apart from the slices taken before.
    FileHandle asides[1 + mostRecoveryFiles];
    const int asideCount = run.volumeCount;
    std::memcpy(asides, run.volumes,
                sizeof(FileHandle) * static_cast<std::size_t>(asideCount));
    run.volumeCount = 0;
    const int before = run.set.sliceCount;
    openRecoveryFiles(os, run);
    FileHandle onMedium[1 + mostRecoveryFiles];
    const int onMediumCount = run.volumeCount;
    std::memcpy(onMedium, run.volumes,
                sizeof(FileHandle) * static_cast<std::size_t>(onMediumCount));
    for (int v = 0; v < onMediumCount; ++v) {
      readPar2File(os, onMedium[v], asideCount + v, run.set);
    }
    run.volumeCount = asideCount;
    std::memcpy(run.volumes, asides,
                sizeof(FileHandle) * static_cast<std::size_t>(asideCount));
    for (int i = before; i < run.set.sliceCount; ++i) {
      Par2SliceAt& slice = run.set.slices[i];
      const FileHandle from = onMedium[slice.volume - asideCount];
      slice.volume = run.volumeCount;
      run.slicesAside = true;
      run.volumes[run.volumeCount] = copySliceAside(job, os, run, from, slice);
      ++run.volumeCount;
    }
    for (int v = 0; v < onMediumCount; ++v) {
      os.closeFile(onMedium[v]);
    }
  }
}

// From media with a recovery set: every piece after a pause whose line
// offers L for a lost one; the pieces go to their places in the output,
// and the lost ones are rebuilt at the end.
void readFromMediaRebuilding(SplitJob& job, Platform& os, SeriesRun& run) {
  if (!run.toStandardOutput) {
    run.reading.offsets = run.offsets;
    run.reading.lengths = run.lengths;
  }
  for (int next = 0; next < run.pieceCount; ++next) {
    char name[nameBufferSize];
    setPieceName(run, next, name);
    if (pauseForMedium(job, os, name, name, " (L: this one is lost)", true)) {
      if (run.toStandardOutput) {
        failJoin(job, os, run, name,
                 "is lost; a join to standard output cannot rebuild it in "
                 "its place: join to a file");
      }
      run.verdicts[next] = PieceVerdict::missing;
      continue;
    }
    readMediumList(os, run, next);
    const SeriesList& list = run.reading.list;
    if (next >= list.count ||
        std::strcmp(list.pieces[next].name,
                    run.set.files[run.ranks[next]].name) != 0) {
      failJoin(job, os, run, name,
               "the checksum list and the recovery set do not name the same "
               "pieces; the join stops");
    }
    readAndJudge(job, os, run, next, next + 1);
  }
  if (run.toStandardOutput || !anyPieceLost(run)) {
    return;
  }
  readSlicesFromMedia(job, os, run);
  rebuildLostPieces(job, os, run, true);
  for (int v = 0; v < run.volumeCount; ++v) {
    char name[nameBufferSize];
    asideName(job, v, name);
    os.abandonPiece(run.volumes[v], name);
  }
  run.volumeCount = 0;
}

// One piece at a time, each after a pause for its medium. A join asks
// first for a recovery medium, or else the first piece's.
void readFromMedia(SplitJob& job, Platform& os, SeriesRun& run) {
  if (run.stem[1] != ':') {
    refuse(os, run.stem, "/F reads the pieces from a drive; name one");
  }
  bool firstInDrive = false;
  if (job.joinSeries) {
    run.rebuilding = readSetFromMedium(job, os, run);
    if (run.rebuilding) {
      readFromMediaRebuilding(job, os, run);
      return;
    }
    firstInDrive = true;
  }
  for (int next = 0; !run.reading.list.whole || next < run.reading.list.count;
       ++next) {
    char name[nameBufferSize];
    if (next < run.reading.list.count) {
      pieceNameOf(run.reading, next, name);
    } else {
      std::strcpy(name, run.stem);
    }
    if (!firstInDrive) {
      pauseForPiece(job, os, name);
    }
    firstInDrive = false;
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
  if (job.joinSeries && !job.floppyPause) {
    run.rebuilding = takeRecoverySet(os, run);
  }
  if (job.joinSeries) {
    if (run.rebuilding && std::strcmp(job.outputName, "-") == 0) {
      refuseLostPieceToStandardOutput(os, run);
      // Every piece is here: the join checks as it reads, as without a
      // set, since bytes that left cannot be mended.
      run.rebuilding = false;
    }
    openJoinOutput(job, os, run);
    run.reading.join = true;
    run.reading.judgeEachPiece = run.toStandardOutput;
    run.reading.output = job.output;
    if (run.rebuilding) {
      run.reading.offsets = run.offsets;
      run.reading.lengths = run.lengths;
    }
  }
  if (job.floppyPause) {
    readFromMedia(job, os, run);
  } else {
    readFromFolder(job, os, run);
  }
  if (run.rebuilding && !job.floppyPause && anyPieceLost(run)) {
    rebuildLostPieces(job, os, run, false);
  }
  forgetRecoverySet(os, run);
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
