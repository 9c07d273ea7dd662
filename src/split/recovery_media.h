// Recovery files for a series written onto removable media, where the
// pieces are gone from the drive as soon as the next medium goes in and
// can never be read back together:
// - from a stream, the one recovery slice that needs no order of the
//   pieces (the XOR of them all) is summed as each piece is closed, while
//   its medium is still in the drive, in memory up to a bound and in a
//   temporary file in the working folder beyond it;
// - from a regular input, every piece can be read again from the input
//   itself, so each recovery file is computed straight onto its own
//   medium once the pieces are out, the input read once for each.
// Every piece is read back once it is closed, so that the set describes
// the bytes its medium holds. Nothing here asks: the run puts up the disk
// prompt for each recovery medium.
#ifndef FENWIX_SPLIT_RECOVERY_MEDIA_H_
#define FENWIX_SPLIT_RECOVERY_MEDIA_H_

#include <cstdint>

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// The summed slice of a stream lives in memory up to this size.
inline constexpr std::int64_t recoveryMemoryBound = 64 * 1024 * 1024;

// Bytes of a recovery file beyond its slice: the packets that describe
// the set (main, file descriptions, slice checksums, creator) and the
// recovery packet's own header, for pieces pieces whose bare names have
// nameBytes bytes each.
std::int64_t recoveryPacketBytes(std::int64_t pieces, std::int64_t nameBytes);

// The largest piece a drive whose filesystem holds files of at most
// largestFile bytes may take when a recovery file of that piece must fit
// there as well: largestFile less the packets, for the pieces the series
// may hold (the planned count, or what the numbering allows), and
// rounded down to a multiple of 4. largestFile where it sets no limit.
std::uint64_t pieceCapForRecovery(const SplitJob& job,
                                  std::uint64_t largestFile);

// The bytes a medium keeps free beside its piece, sized to its free
// space, so that the recovery file of a piece that large, with the index
// beside it, fits a medium like it: the packets twice, for the pieces the
// series may hold, and an allocation unit for each file's last.
std::int64_t recoveryReserve(const SplitJob& job, std::uint64_t allocationUnit);

// Once the input is open, before any piece is asked for: a stream onto
// media (/F) takes one recovery file only, and more ends the run with
// error 9 and a line that says why.
void refuseStreamRecoveryFiles(SplitJob& job, Platform& os);

// Before anything is read, for a /F run with recovery files: a stream
// takes one recovery file only, and a budget beyond the memory bound
// needs a working folder that holds one piece of it; either refusal ends
// the run with error 9 and a line that says why. Sets up job.mediaRecovery.
void startMediaRecovery(SplitJob& job, Platform& os);

// The piece of this complete name was closed whole on its medium, which
// is still in the drive: it is read back and noted (its length, the MD5 of
// its start and of all of it, its CRC32) and, from a stream, added into
// the summed slice. A piece that cannot be read ends the run (error 11).
void noteMediaPiece(SplitJob& job, Platform& os, const char* name);

// After the last piece was noted: the input of a /R run is read to the
// length it had when the copy began, and bytes beyond it would be left out
// of a set fixed from the pieces; more ends the run with error 11. Then
// the set is planned from the pieces as they were written. False when
// every piece is empty: nothing could be lost, and no recovery file is
// made.
bool planMediaRecovery(SplitJob& job, Platform& os);

// The bytes recovery file index takes on its medium, with the index file
// beside the first one.
std::int64_t recoveryMediumBytes(const SplitJob& job, std::uint32_t index);

// Recovery files are numbered from 0, for the exponent of their slice;
// the run names them with recoveryFileName, beside the last piece.
//
// After the disk prompt for recovery file index, with job.outputName its
// name: true when the medium in the drive has room for it; false, with a
// line on standard error that says how much room it needs, when the
// prompt is to come again.
bool recoveryMediumFits(SplitJob& job, Platform& os, std::uint32_t index);

// Writes recovery file index onto the medium of job.outputName (and beside
// the first one the index STEM-RECOVERY.par2), each put on the medium
// before it is named. Any failure ends the run.
void writeRecoveryFile(SplitJob& job, Platform& os, std::uint32_t index);

// Gives back the summed slice and its temporary file, which a run that
// ends any other way removes too.
void finishMediaRecovery(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_RECOVERY_MEDIA_H_
