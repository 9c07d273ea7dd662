// par2_make: writes a PAR2 recovery set for a series of pieces with the
// program's recovery engine, for the tests and the benchmarks to check
// against other PAR2 tools.
//
//   par2_make [--plain] [--threads N] [--out DIR] [--stem STEM]
//             --recovery K PIECE...
//     writes DIR/STEM-RECOVERY.par2 and DIR/STEM-RECOVERY.volE+1.par2 for
//     E = 0 .. K-1. DIR is the first piece's folder, STEM its name less
//     its last extension, unless given; the pieces are named in the set
//     by their names alone, so they belong in DIR. --plain forces the
//     plain GF(2^16) kernel; --threads N reads, checks and folds on N
//     threads (1 unless given). Prints the kernel used.
//   par2_make [--plain] --kernel-speed KIB
//     times the multiply-add over regions of KIB KiB and prints its GB/s
//     on one core.
//   par2_make --crc-library
//     prints the library the CRC-32 comes from: ISA-L or zlib.
//
// The pieces are read in windows, all pieces' window at one offset before
// the next, with the data and the K accumulators within 64 MiB together,
// as the engine is meant to be driven.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "split/gf16.h"
#include "split/par2_set.h"

namespace {

constexpr std::size_t memoryBudget = 64u << 20;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "par2_make: %s: %s\n", what.c_str(),
               std::strerror(errno));
  std::exit(1);
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: par2_make [--plain] [--threads N] [--out DIR] "
               "[--stem STEM] --recovery K PIECE...\n"
               "       par2_make [--plain] --kernel-speed KIB\n"
               "       par2_make --crc-library\n");
  std::exit(2);
}

std::size_t readAt(int fd, std::uint8_t* buffer, std::size_t count,
                   std::uint64_t offset, const std::string& name) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = pread(fd, buffer + done, count - done,
                        static_cast<off_t>(offset + done));
    if (got < 0) {
      fail("reading " + name);
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void writeAt(int fd, const std::uint8_t* bytes, std::size_t count,
             std::uint64_t offset, const std::string& name) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t put = pwrite(fd, bytes + done, count - done,
                         static_cast<off_t>(offset + done));
    if (put <= 0) {
      fail("writing " + name);
    }
    done += static_cast<std::size_t>(put);
  }
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string withoutExtension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

int kernelSpeed(std::size_t kibibytes) {
  std::size_t bytes = kibibytes << 10;
  std::vector<std::uint8_t> source(bytes);
  std::vector<std::uint8_t> accumulator(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    source[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  }
  fenwix::GfMultiplier multiplier;
  fenwix::gfPrepareMultiplier(multiplier, 0x1234);
  fenwix::gfMultiplyAdd(accumulator.data(), source.data(), bytes, multiplier);
  int rounds = 0;
  auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  while (seconds < 1.0) {
    fenwix::gfMultiplyAdd(accumulator.data(), source.data(), bytes, multiplier);
    ++rounds;
    seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
  }
  std::printf("%s %.2f GB/s\n", fenwix::gfKernelName(fenwix::gfActiveKernel()),
              static_cast<double>(bytes) * rounds / seconds / 1e9);
  return 0;
}

struct OpenPiece {
  std::string path;
  int fd = -1;
};

// Runs work(0) .. work(count - 1) at once, the last on this thread.
template <typename Work>
void onThreads(unsigned count, const Work& work) {
  std::vector<std::thread> others;
  for (unsigned t = 0; t + 1 < count; ++t) {
    others.emplace_back(work, t);
  }
  work(count - 1);
  for (std::thread& other : others) {
    other.join();
  }
}

int makeSet(const std::vector<std::string>& paths, std::uint32_t k,
            std::string out, std::string stem, unsigned threads) {
  if (out.empty()) {
    out = folderOf(paths.front());
  }
  if (stem.empty()) {
    stem = withoutExtension(baseName(paths.front()));
  }
  std::vector<OpenPiece> open;
  fenwix::Par2Set set;
  // In 16-byte units, so that the block is aligned as the set needs.
  std::vector<std::array<std::uint64_t, 2>> setMemory(
      (fenwix::par2SetMemorySize(paths.size()) + 15) / 16);
  fenwix::placePar2Set(setMemory.data(), paths.size(), set);
  fenwix::Par2Piece* pieces = set.pieces;
  std::vector<std::uint8_t> start(fenwix::par2First16k);
  for (const std::string& path : paths) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
      fail("opening " + path);
    }
    fenwix::Par2Piece& piece = pieces[open.size()];
    std::string name = baseName(path);
    if (name.size() > fenwix::par2LongestName) {
      errno = ENAMETOOLONG;
      fail("naming " + path);
    }
    std::memcpy(piece.name, name.c_str(), name.size() + 1);
    piece.length = static_cast<std::uint64_t>(status.st_size);
    std::size_t got = readAt(fd, start.data(), start.size(), 0, path);
    piece.first16kMd5 = fenwix::md5Of(start.data(), got);
    open.push_back({path, fd});
  }
  fenwix::planPar2Set(set);
  const std::size_t pieceCount = set.pieceCount;

  // Recovery packet first in each volume, its slice written in place as
  // its windows are done; the packets that describe the set follow it,
  // once every piece has been read whole.
  std::vector<int> volumes;
  std::vector<std::string> volumeNames;
  for (std::uint32_t e = 0; e < k; ++e) {
    char volume[fenwix::par2LongestName + 1];
    if (!fenwix::par2VolumeName(volume, sizeof volume, stem.c_str(), e, k)) {
      errno = ENAMETOOLONG;
      fail("naming the volumes of " + stem);
    }
    std::string name = out + "/" + volume;
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      fail("creating " + name);
    }
    volumes.push_back(fd);
    volumeNames.push_back(name);
  }
  std::uint64_t dataOffset = fenwix::par2HeaderSize + 4;

  // Every piece's window at one offset is in memory at once, beside the
  // K accumulators' windows, so that the pieces can be read and checked
  // by several threads and then folded by several, each owning a range of
  // the accumulators.
  std::size_t window = memoryBudget / (pieceCount + k) / 64 * 64;
  window = std::max<std::size_t>(window, 64);
  window =
      static_cast<std::size_t>(std::min<std::uint64_t>(window, set.sliceSize));
  std::vector<std::vector<std::uint8_t>> data(
      pieceCount, std::vector<std::uint8_t>(window));
  std::vector<std::size_t> got(pieceCount);
  std::vector<std::vector<std::uint8_t>> accumulators(
      k, std::vector<std::uint8_t>(window));
  std::vector<fenwix::Par2PieceChecksums> checksums(pieceCount);
  std::vector<fenwix::Md5Stream> hashes;
  for (std::uint32_t e = 0; e < k; ++e) {
    hashes.push_back(fenwix::par2RecoveryHash(set, e));
  }
  std::atomic<bool> shrank{false};

  for (std::uint64_t offset = 0; offset < set.sliceSize; offset += window) {
    std::size_t length = static_cast<std::size_t>(
        std::min<std::uint64_t>(window, set.sliceSize - offset));
    onThreads(threads, [&](unsigned thread) {
      for (std::size_t p = thread; p < pieceCount; p += threads) {
        std::size_t want =
            offset >= pieces[p].length
                ? 0
                : static_cast<std::size_t>(std::min<std::uint64_t>(
                      length, pieces[p].length - offset));
        got[p] = readAt(open[p].fd, data[p].data(), want, offset, open[p].path);
        if (got[p] != want) {
          shrank = true;
        }
        checksums[p].add(data[p].data(), got[p]);
      }
    });
    if (shrank) {
      std::fprintf(stderr, "par2_make: a piece shrank while read\n");
      return 1;
    }
    // Ranges of whole 64-byte blocks, so that a range starts on a word.
    std::size_t range = (length / threads + 63) / 64 * 64;
    onThreads(threads, [&](unsigned thread) {
      std::size_t from = std::min(length, thread * range);
      std::size_t to = std::min(length, from + range);
      std::vector<std::uint8_t*> starts;
      for (auto& accumulator : accumulators) {
        std::memset(accumulator.data() + from, 0, to - from);
        starts.push_back(accumulator.data() + from);
      }
      for (std::size_t p = 0; p < pieceCount; ++p) {
        if (got[p] > from) {
          fenwix::par2FoldWindow(set, p, data[p].data() + from,
                                 std::min(got[p], to) - from, starts.data(), 0,
                                 k);
        }
      }
    });
    // Each recovery slice's hash and file are its own: one thread each.
    unsigned writers = std::min(threads, k);
    onThreads(writers, [&](unsigned thread) {
      for (std::uint32_t e = thread; e < k; e += writers) {
        hashes[e].add(accumulators[e].data(), length);
        writeAt(volumes[e], accumulators[e].data(), length, dataOffset + offset,
                volumeNames[e]);
      }
    });
  }

  std::vector<fenwix::Par2PieceSums> sums;
  for (auto& pieceChecksums : checksums) {
    sums.push_back(pieceChecksums.finish(set.sliceSize));
  }
  std::vector<std::uint8_t> description(fenwix::par2DescriptionSize(set));
  fenwix::par2DescriptionPackets(set, sums.data(), description.data());
  for (std::uint32_t e = 0; e < k; ++e) {
    std::vector<std::uint8_t> packetStart(fenwix::par2RecoveryStartSize);
    fenwix::par2RecoveryPacketStart(set, e, hashes[e].finish(),
                                    packetStart.data());
    writeAt(volumes[e], packetStart.data(), packetStart.size(), 0,
            volumeNames[e]);
    writeAt(volumes[e], description.data(), description.size(),
            dataOffset + set.sliceSize, volumeNames[e]);
    if (close(volumes[e]) != 0) {
      fail("closing " + volumeNames[e]);
    }
  }
  char index[fenwix::par2LongestName + 1];
  if (!fenwix::par2IndexName(index, sizeof index, stem.c_str())) {
    errno = ENAMETOOLONG;
    fail("naming the index of " + stem);
  }
  std::string indexName = out + "/" + index;
  int indexFile =
      ::open(indexName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (indexFile < 0) {
    fail("creating " + indexName);
  }
  writeAt(indexFile, description.data(), description.size(), 0, indexName);
  if (close(indexFile) != 0) {
    fail("closing " + indexName);
  }
  for (const OpenPiece& piece : open) {
    close(piece.fd);
  }
  std::printf("kernel: %s\n", fenwix::gfKernelName(fenwix::gfActiveKernel()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pieces;
  std::string out;
  std::string stem;
  long recovery = 0;
  long threads = 1;
  long speedKibibytes = 0;
  bool crcLibrary = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    bool hasValue = i + 1 < argc;
    if (argument == "--plain") {
      fenwix::gfUsePlainKernel(true);
    } else if (argument == "--recovery" && hasValue) {
      recovery = std::strtol(argv[++i], nullptr, 10);
    } else if (argument == "--threads" && hasValue) {
      threads = std::strtol(argv[++i], nullptr, 10);
    } else if (argument == "--out" && hasValue) {
      out = argv[++i];
    } else if (argument == "--stem" && hasValue) {
      stem = argv[++i];
    } else if (argument == "--kernel-speed" && hasValue) {
      speedKibibytes = std::strtol(argv[++i], nullptr, 10);
    } else if (argument == "--crc-library") {
      crcLibrary = true;
    } else if (!argument.empty() && argument[0] == '-') {
      usage();
    } else {
      pieces.push_back(argument);
    }
  }
  if (const char* reason = fenwix::loadPar2Checksums()) {
    std::fprintf(stderr, "par2_make: no checksum libraries: %s\n", reason);
    return 1;
  }
  if (crcLibrary) {
    std::printf("%s\n", fenwix::crc32LibraryName());
    return 0;
  }
  if (speedKibibytes > 0) {
    return kernelSpeed(static_cast<std::size_t>(speedKibibytes));
  }
  if (recovery < 1 || recovery > 99 || pieces.empty() ||
      pieces.size() > fenwix::par2MostPieces || threads < 1 || threads > 256) {
    usage();
  }
  return makeSet(pieces, static_cast<std::uint32_t>(recovery), out, stem,
                 static_cast<unsigned>(threads));
}
