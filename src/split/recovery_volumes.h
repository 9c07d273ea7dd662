// The files of a PAR2 recovery set written from the bytes of its pieces:
// the pieces are read window by window (every piece's window at one
// offset, then the next), folded into the recovery slices on threads
// where they can be had, and each window of a slice goes straight into
// its file. Data and accumulators stay within recoveryMemory whatever the
// piece size. Where the pieces' bytes come from is the caller's: the
// pieces themselves in their folder, or ranges of a regular input.
#ifndef FENWIX_SPLIT_RECOVERY_VOLUMES_H_
#define FENWIX_SPLIT_RECOVERY_VOLUMES_H_

#include <cstddef>
#include <cstdint>

#include "job/split_job.h"
#include "platform/platform.h"
#include "split/par2_set.h"

namespace fenwix {

// The most recovery files one set may have: two digits of the volumes'
// numbers.
inline constexpr std::uint32_t mostRecoveryVolumes = 99;

// The most the windows of the pieces and of the slices take together:
// with the rest of the run, the process stays within 64 MiB.
inline constexpr std::size_t recoveryMemory = 56u << 20;

// Where each piece's bytes are: set.pieces[p].length bytes of files[p]
// from starts[p], read with readAt. names[p] is what a failed read names;
// a piece whose file is noFile is opened by that name for each window and
// closed after it, so that a long series needs no descriptor per piece.
struct RecoveryInput {
  const FileHandle* files = nullptr;
  const std::int64_t* starts = nullptr;
  const char* const* names = nullptr;
};

// A block of memory for the recovery set's work; without one the run ends
// with "out of memory".
void* obtainOrEnd(SplitJob& job, Platform& os, std::size_t size);

// Takes each piece's first 16 KiB (or all of it) and its MD5 into
// set.pieces[p].first16kMd5; names and lengths are the caller's. A failed
// or short read ends the run.
void readPieceStarts(SplitJob& job, Platform& os, Par2Set& set,
                     const RecoveryInput& input);

// The recovery volumes of exponents firstExponent to firstExponent +
// count - 1, into volumes[j] (new, empty files open for writing, named
// volumeNames[j]): each its recovery slice packet, then the packets that
// describe the set. With takeSums the checksums of every piece are taken
// from the bytes read on the way into sums (set.pieceCount entries);
// otherwise sums holds them already. A failed read or write, or a piece
// that no longer has its length, ends the run. The files stay open. The
// windows of the pieces and of the slices take at most memory bytes
// together (recoveryMemory, or less for a test of many windows), but at
// least 64 bytes each. count is 1 to mostRecoveryVolumes.
void writeRecoveryVolumes(SplitJob& job, Platform& os, const Par2Set& set,
                          const RecoveryInput& input, Par2PieceSums* sums,
                          bool takeSums, const FileHandle* volumes,
                          const char* const* volumeNames,
                          std::uint32_t firstExponent, std::uint32_t count,
                          std::size_t memory = recoveryMemory);

// Where a volume's recovery slice begins: after its packet's header and
// exponent.
inline constexpr std::int64_t par2SliceStartInVolume =
    static_cast<std::int64_t>(par2RecoveryStartSize);

// Once every window of the volumes' slices is written and hashed in order
// into sliceHashes[j] (each begun with par2RecoveryHash): each volume's
// recovery packet header, then the packets that describe the set after
// its slice. A failed write ends the run.
void writeVolumePackets(SplitJob& job, Platform& os, const Par2Set& set,
                        const Par2PieceSums* sums, const FileHandle* volumes,
                        const char* const* volumeNames,
                        std::uint32_t firstExponent, std::uint32_t count,
                        Md5Stream* sliceHashes);

// The index of the set: the packets that describe it, and nothing else,
// written into the new file index (named name) at its start.
void writeRecoveryIndex(SplitJob& job, Platform& os, const Par2Set& set,
                        const Par2PieceSums* sums, FileHandle index,
                        const char* name);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_RECOVERY_VOLUMES_H_
