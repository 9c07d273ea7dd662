// The checksum list that a split writes beside its pieces (/C): each piece
// is hashed once it is closed whole, by threads beside the copy that read
// it back, so that the digest is of the bytes the piece holds however they
// got there (the system copy included) and the copying thread never waits
// on the hash. The list is written in the format sha256sum checks, under
// the stem of the series, last of all in a run that ends well.
#ifndef FENWIX_SPLIT_PIECE_SUMS_H_
#define FENWIX_SPLIT_PIECE_SUMS_H_

#include <cstdint>

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// The name of the series' whole list (soFar false) or of the list so far
// on one medium, for a complete piece name: its stem and the list's
// ending, in the piece's folder. Empty when it would not fit.
void sumsListName(const char* pieceName, bool soFar,
                  char (&name)[nameBufferSize]);

// True when the name holds a line end, which a list line cannot carry:
// the check tools would read such a line as another.
bool nameBreaksListLine(const char* name);

// Loads SHA-256 and sets the list up in job.sums, with the threads that
// hash; a run without it ends with error 9 and the reason.
void startSums(SplitJob& job, Platform& os);

// The piece of this complete name has been closed whole: it is opened
// again here and hashed, on a thread beside the copy where one could be
// started, else here and now. A piece that cannot be opened ends the run.
void sumPiece(SplitJob& job, Platform& os, const char* name);

// Before a disk prompt, with the piece just closed on the medium: waits
// for the hashes and puts the list so far beside that piece, on the
// medium itself, in place of the one this run left there before.
void writeSumsSoFar(SplitJob& job, Platform& os);

// After the last piece was closed whole: waits for the hashes and writes
// the whole list beside it, named only once it is complete; a list so far
// that this run left in that folder goes. Any failure ends the run.
void finishSums(SplitJob& job, Platform& os);

// The bytes a medium must keep free for the whole list, beside the piece
// of job.outputName: a line for each piece the series may hold (the
// planned count, or what the numbering still allows) and one allocation
// unit for the file's last, partly filled one.
std::int64_t sumsReserve(const SplitJob& job, std::uint64_t allocationUnit);

// The pieces the list holds so far, in number order, and the complete
// name of each (its folder and its bare name), for what is made from the
// pieces after them; waitForListedPieces first waits until each is
// hashed and its file closed, and ends the run as finishSums would when
// one could not be.
void waitForListedPieces(SplitJob& job);
int listedPieces(const SplitJob& job);
void listedPieceName(const SplitJob& job, int index,
                     char (&name)[nameBufferSize]);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_PIECE_SUMS_H_
