// The pieces this run creates. Each is written under an unfinished name, a
// hidden one beside its own in the same folder, locked by this process, and
// takes its own name only once it is whole and closed, pieces in number
// order. So whatever ends the process without the program seeing it (a
// kill, the out-of-memory killer, a fault), the files that bear piece names
// are whole pieces with no gap; what is left under unfinished names is
// found and removed by the next run of the same series.
//
// The table is fixed, so that the handler of an ending signal can read it:
// every entry is complete before it is marked in use, and settling the
// pieces at the end takes only calls that are safe in a handler.
#ifndef FENWIX_PLATFORM_PIECE_FILES_H_
#define FENWIX_PLATFORM_PIECE_FILES_H_

#include <sys/types.h>

#include <cstddef>

namespace fenwix {

// Creates the piece of this path under its unfinished name, locked, with
// mode (less the umask), and notes it. Never replaces a file: fails with
// EEXIST when the path itself is taken. The file descriptor, or -1 with
// errno set. With the table full the piece is created under its own name
// at once, as a plain file. A piece wholeOnly is never named by the end of
// a run (settlePieces removes it): only its closePiece names it.
int createPiece(const char* path, mode_t mode, bool wholeOnly = false);

// How closing a piece went.
enum class PieceClosing {
  named,        // closed, and it bears its own name now
  closeFailed,  // the close reported a failed write: it keeps its
                // unfinished name
  nameRefused,  // closed whole, but its own name could not be given (the
                // name taken meanwhile, the folder gone): it was removed
  notOnMedium,  // named, but its folder could not be flushed to the medium
};

// Closes fd; for a piece, gives it its own name when the close succeeded,
// and, after a flushPieceFolderAfterNaming, puts that name on the medium.
// error is the system's reason when it is not named.
PieceClosing closePiece(int fd, int& error);

// After the piece on fd is named, its folder is flushed too: the medium
// may be taken out right after.
void flushPieceFolderAfterNaming(int fd);

// Puts the entry of the file at path, its folder, on the medium: 0, or
// the system's reason. A filesystem that cannot flush counts as flushed.
int flushFolderOf(const char* path);

// Closes a piece and removes it: it is not to be part of the series.
void abandonPiece(int fd);

// Removes the piece on fd without closing it (the process is ending).
// Safe in a signal handler.
void removePieceFromHandler(int fd);

// The unfinished name (a path) that the piece of this path keeps after its
// close failed; nullptr when there is none.
const char* unfinishedPathOf(const char* path);

// True when fd is a piece this run created and has not yet named.
bool isUnnamedPiece(int fd);

// The end of a run that the program sees (a failed run, a signal sent from
// outside): every piece still unnamed up to the last piece that holds
// bytes takes its name, in number order (a piece whose close failed too),
// and every empty piece after that one is removed, so that no gap opens in
// the series. Pieces already named and files the run did not create stay
// as they are. Safe in a signal handler; once only.
void settlePieces();

// The unfinished name that the piece of path gets: in the same folder, a
// hidden name that holds the series, the piece's number, a mark of the
// series' full name (should the name have to be shortened to fit the
// folder's name limit) and a mark of this run. False when path has no
// room for one.
bool unfinishedPathFor(const char* path, char* into, std::size_t size);

// Removes what runs that ended without settling (killed) left of the
// series of the piece at path, in its folder: unfinished pieces of that
// series that are regular files of this user and held by no run's lock.
// Gives how many went.
int removeLeftoverPieces(const char* path);

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_PIECE_FILES_H_
