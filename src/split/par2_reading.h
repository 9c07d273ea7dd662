// Reading the files of a PAR2 recovery set back: the packets that describe
// the set (its slice size, every file's ID, length, name and MD5 in the
// order of the main packet) and where each recovery slice lies. A packet
// whose MD5 does not hold is skipped and the next one looked for by its
// magic, so that a damaged file still gives what is whole in it.
#ifndef FENWIX_SPLIT_PAR2_READING_H_
#define FENWIX_SPLIT_PAR2_READING_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "text/par2_layout.h"

namespace fenwix {

// The most files a set read here may describe: a series has at most 999
// pieces.
inline constexpr std::uint32_t par2MostReadFiles = 999;
// The most recovery slices kept from the files of one set.
inline constexpr int par2MostReadSlices = 128;

// One file of the set, at its place in the main packet (its rank).
struct Par2FileEntry {
  std::uint8_t fileId[16] = {};
  std::uint8_t fileMd5[16] = {};
  std::uint64_t length = 0;
  char name[par2LongestName + 1] = {};
  // Its file description packet was found.
  bool described = false;
};

// A recovery slice packet found in one of the set's files.
struct Par2SliceAt {
  std::uint32_t exponent = 0;
  // The caller's number for the file it is in.
  int volume = 0;
  // Where the packet starts in that file; its slice starts 68 bytes on.
  std::int64_t packetStart = 0;
};

// What the files read so far give of one set.
struct Par2Reading {
  bool haveMain = false;
  std::uint8_t setId[16] = {};
  std::uint64_t sliceSize = 0;
  std::uint32_t fileCount = 0;
  // fileCount entries in the main packet's order, from obtainMemory.
  Par2FileEntry* files = nullptr;
  Par2SliceAt slices[par2MostReadSlices];
  int sliceCount = 0;
};

// Where a recovery slice's bytes begin within its packet.
inline constexpr std::int64_t par2SliceDataOffset = 68;

// Reads the packets of one file of the set into reading, numbering its
// recovery slices with volume. The first main packet found in any file
// fixes the set; packets of another set are left out, and a recovery
// slice of an exponent already found is kept once. The slices' own MD5s
// are not checked here (that reads the whole slice): par2SliceIsWhole
// does. False when the file could not be read or memory was short.
bool readPar2File(Platform& os, FileHandle file, int volume,
                  Par2Reading& reading);

// True when a main packet was found and every file it names is described.
bool par2SetDescribed(const Par2Reading& reading);

// The rank of the file of this name (a bare name), -1 when the set has
// none.
int par2RankOf(const Par2Reading& reading, const char* name);

// Reads the recovery slice packet through and checks its MD5.
bool par2SliceIsWhole(Platform& os, FileHandle file, const Par2SliceAt& slice,
                      const Par2Reading& reading);

// Gives the reading's memory back.
void forgetPar2Reading(Platform& os, Par2Reading& reading);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_PAR2_READING_H_
