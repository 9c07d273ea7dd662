#include "split/par2_rebuild.h"

#include <cstring>

#include "platform/par2_checksums.h"
#include "split/gf16.h"

namespace fenwix {

namespace {

// Every non-zero element a has a^65535 = 1, so a^65534 is its inverse.
std::uint16_t gfInverse(std::uint16_t value) { return gfPower(value, 65534); }

// What one rebuild holds: the recovery slices it solves from, the
// inverse, the window buffers and the hashes of the pieces it writes.
struct Rebuild {
  int lostCount = 0;
  std::uint32_t lostRanks[par2MostReadSlices] = {};
  const Par2SliceAt* slices[par2MostReadSlices] = {};
  // inverse[c * lostCount + r]: what the equation of slice r adds to the
  // lost piece c.
  std::uint16_t* inverse = nullptr;
  std::uint8_t* accumulators = nullptr;  // lostCount windows
  std::uint8_t* window = nullptr;
  std::size_t windowSize = 0;
  Sha256State* shas = nullptr;
  Md5Stream* md5s = nullptr;
};

std::size_t smaller(std::uint64_t a, std::size_t b) {
  return a < b ? static_cast<std::size_t>(a) : b;
}

// Takes as many whole recovery slices as pieces are lost; false when
// there are not enough of them.
bool chooseSlices(Platform& os, const Par2Reading& set,
                  const FileHandle* volumes, int volumeCount, Rebuild& work) {
  int taken = 0;
  for (int i = 0; i < set.sliceCount && taken < work.lostCount; ++i) {
    const Par2SliceAt& slice = set.slices[i];
    if (slice.volume < 0 || slice.volume >= volumeCount ||
        volumes[slice.volume] == noFile) {
      continue;
    }
    if (par2SliceIsWhole(os, volumes[slice.volume], slice, set)) {
      work.slices[taken++] = &slice;
    }
  }
  return taken == work.lostCount;
}

// The equations: slice r is the sum over the pieces of piece * c^e, with
// c the piece's constant and e the slice's exponent. What the whole
// pieces add is folded in as they are read; the lost pieces' share is
// solved through the inverse of their part of the matrix.
bool solveForLost(Platform& os, Rebuild& work) {
  const int size = work.lostCount;
  const std::size_t cells =
      static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
  auto* matrix = static_cast<std::uint16_t*>(
      os.obtainMemory(cells * sizeof(std::uint16_t)));
  if (matrix == nullptr) {
    return false;
  }
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      matrix[r * size + c] =
          gfPower(gfSliceConstant(work.lostRanks[c]), work.slices[r]->exponent);
    }
  }
  const bool solved = gfInvertMatrix(matrix, work.inverse, size);
  os.giveBackMemory(matrix);
  return solved;
}

bool obtainBuffers(Platform& os, const Par2Reading& set, std::size_t memory,
                   Rebuild& work) {
  const auto count = static_cast<std::size_t>(work.lostCount);
  // Whole windows of 64 KiB, no larger than an even slice.
  std::size_t window = memory / (count + 1) / 65536 * 65536;
  if (window == 0) {
    window = 65536;
  }
  work.windowSize = smaller(set.sliceSize + set.sliceSize % 2, window);
  work.inverse = static_cast<std::uint16_t*>(
      os.obtainMemory(count * count * sizeof(std::uint16_t)));
  work.accumulators =
      static_cast<std::uint8_t*>(os.obtainMemory(count * work.windowSize));
  work.window = static_cast<std::uint8_t*>(os.obtainMemory(work.windowSize));
  work.shas =
      static_cast<Sha256State*>(os.obtainMemory(count * sizeof(Sha256State)));
  work.md5s =
      static_cast<Md5Stream*>(os.obtainMemory(count * sizeof(Md5Stream)));
  return work.inverse != nullptr && work.accumulators != nullptr &&
         work.window != nullptr && work.shas != nullptr && work.md5s != nullptr;
}

void giveBackBuffers(Platform& os, Rebuild& work) {
  os.giveBackMemory(work.inverse);
  os.giveBackMemory(work.accumulators);
  os.giveBackMemory(work.window);
  os.giveBackMemory(work.shas);
  os.giveBackMemory(work.md5s);
}

// Reads count bytes at offset, exactly.
bool readExactly(Platform& os, FileHandle file, std::uint8_t* into,
                 std::size_t count, std::int64_t offset) {
  return count == 0 || os.readAt(file, into, count, offset) ==
                           static_cast<std::int64_t>(count);
}

// One window of the slices at offset, count bytes (even): the recovery
// slices' bytes, the whole pieces folded in, then each lost piece solved
// and written.
RebuildResult rebuildWindow(Platform& os, const Par2Reading& set,
                            RebuildPiece* pieces, const FileHandle* volumes,
                            FileHandle output, Rebuild& work,
                            std::uint64_t offset, std::size_t count) {
  const auto at = static_cast<std::int64_t>(offset);
  for (int r = 0; r < work.lostCount; ++r) {
    const Par2SliceAt& slice = *work.slices[r];
    if (!readExactly(os, volumes[slice.volume],
                     work.accumulators + static_cast<std::size_t>(r) * count,
                     count, slice.packetStart + par2SliceDataOffset + at)) {
      return RebuildResult::unreadable;
    }
  }
  GfMultiplier multiplier;
  for (std::uint32_t rank = 0; rank < set.fileCount; ++rank) {
    const Par2FileEntry& entry = set.files[rank];
    if (pieces[rank].file == noFile || entry.length <= offset) {
      continue;
    }
    const std::size_t bytes = smaller(entry.length - offset, count);
    if (!readExactly(os, pieces[rank].file, work.window, bytes, at)) {
      return RebuildResult::unreadable;
    }
    const std::uint16_t constant = gfSliceConstant(rank);
    for (int r = 0; r < work.lostCount; ++r) {
      gfPrepareMultiplier(multiplier,
                          gfPower(constant, work.slices[r]->exponent));
      gfMultiplyAdd(work.accumulators + static_cast<std::size_t>(r) * count,
                    work.window, bytes, multiplier);
    }
  }
  for (int c = 0; c < work.lostCount; ++c) {
    const std::uint32_t rank = work.lostRanks[c];
    const Par2FileEntry& entry = set.files[rank];
    if (entry.length <= offset) {
      continue;
    }
    std::memset(work.window, 0, count);
    for (int r = 0; r < work.lostCount; ++r) {
      gfPrepareMultiplier(multiplier, work.inverse[c * work.lostCount + r]);
      gfMultiplyAdd(work.window,
                    work.accumulators + static_cast<std::size_t>(r) * count,
                    count, multiplier);
    }
    const std::size_t bytes = smaller(entry.length - offset, count);
    if (os.writeAt(output, work.window, bytes,
                   pieces[rank].outputOffset + at) !=
        static_cast<std::int64_t>(bytes)) {
      return RebuildResult::writeFailed;
    }
    os.sha256Add(work.shas[c], work.window, bytes);
    work.md5s[c].add(work.window, bytes);
  }
  return RebuildResult::rebuilt;
}

}  // namespace

bool gfInvertMatrix(std::uint16_t* matrix, std::uint16_t* inverse, int size) {
  const auto n = static_cast<std::size_t>(size);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      inverse[r * n + c] = r == c ? 1 : 0;
    }
  }
  // Gauss-Jordan: in a field of characteristic 2 adding and subtracting
  // are both XOR.
  for (std::size_t column = 0; column < n; ++column) {
    std::size_t pivot = column;
    while (pivot < n && matrix[pivot * n + column] == 0) {
      ++pivot;
    }
    if (pivot == n) {
      return false;
    }
    if (pivot != column) {
      for (std::size_t c = 0; c < n; ++c) {
        std::uint16_t held = matrix[pivot * n + c];
        matrix[pivot * n + c] = matrix[column * n + c];
        matrix[column * n + c] = held;
        held = inverse[pivot * n + c];
        inverse[pivot * n + c] = inverse[column * n + c];
        inverse[column * n + c] = held;
      }
    }
    const std::uint16_t scale = gfInverse(matrix[column * n + column]);
    for (std::size_t c = 0; c < n; ++c) {
      matrix[column * n + c] = gfMultiply(matrix[column * n + c], scale);
      inverse[column * n + c] = gfMultiply(inverse[column * n + c], scale);
    }
    for (std::size_t r = 0; r < n; ++r) {
      const std::uint16_t factor = matrix[r * n + column];
      if (r == column || factor == 0) {
        continue;
      }
      for (std::size_t c = 0; c < n; ++c) {
        matrix[r * n + c] ^= gfMultiply(factor, matrix[column * n + c]);
        inverse[r * n + c] ^= gfMultiply(factor, inverse[column * n + c]);
      }
    }
  }
  return true;
}

RebuildResult rebuildLostPieces(Platform& os, const Par2Reading& set,
                                RebuildPiece* pieces, const FileHandle* volumes,
                                int volumeCount, FileHandle output,
                                std::size_t memory) {
  Rebuild work;
  std::uint64_t end = 0;
  for (std::uint32_t rank = 0; rank < set.fileCount; ++rank) {
    if (pieces[rank].file != noFile) {
      continue;
    }
    if (work.lostCount == par2MostReadSlices) {
      return RebuildResult::tooFewSlices;
    }
    work.lostRanks[work.lostCount++] = rank;
    const std::uint64_t length = set.files[rank].length;
    end = length > end ? length : end;
  }
  if (work.lostCount == 0) {
    return RebuildResult::rebuilt;
  }
  if (!chooseSlices(os, set, volumes, volumeCount, work)) {
    return RebuildResult::tooFewSlices;
  }
  RebuildResult result = RebuildResult::outOfMemory;
  if (obtainBuffers(os, set, memory, work)) {
    result = solveForLost(os, work) ? RebuildResult::rebuilt
                                    : RebuildResult::tooFewSlices;
  }
  if (result == RebuildResult::rebuilt) {
    for (int c = 0; c < work.lostCount; ++c) {
      os.sha256Start(work.shas[c]);
      work.md5s[c] = Md5Stream();
    }
    // Words of two bytes: a lost piece of odd length ends inside one.
    end += end % 2;
    for (std::uint64_t offset = 0;
         result == RebuildResult::rebuilt && offset < end;
         offset += work.windowSize) {
      result = rebuildWindow(os, set, pieces, volumes, output, work, offset,
                             smaller(end - offset, work.windowSize));
    }
  }
  if (result == RebuildResult::rebuilt) {
    for (int c = 0; c < work.lostCount; ++c) {
      RebuildPiece& piece = pieces[work.lostRanks[c]];
      os.sha256Finish(work.shas[c], piece.sha256);
      const Md5Sum sum = work.md5s[c].finish();
      piece.md5Matches =
          std::memcmp(sum.data(), set.files[work.lostRanks[c]].fileMd5, 16) ==
          0;
    }
  }
  giveBackBuffers(os, work);
  return result;
}

}  // namespace fenwix
