#include "split/par2_reading.h"

#include <cstring>

#include "platform/par2_checksums.h"

namespace fenwix {

namespace {

constexpr std::uint8_t magic[8] = {'P', 'A', 'R', '2', '\0', 'P', 'K', 'T'};
constexpr char mainType[] = "PAR 2.0\0Main\0\0\0\0";
constexpr char descriptionType[] = "PAR 2.0\0FileDesc";
constexpr char recoveryType[] = "PAR 2.0\0RecvSlic";

constexpr std::size_t headerSize = 64;
// Where the part a packet's MD5 covers begins: the set ID.
constexpr std::size_t hashedFrom = 32;
constexpr std::size_t setIdAt = 32;
constexpr std::size_t typeAt = 48;
// A file description holds its ID, two MD5s and the length before the
// name.
constexpr std::size_t nameAt = 56;
// The packets that describe a set are small (a main packet of 999 files
// is 16 KB); anything larger is a recovery slice, whose MD5 costs a read
// of the whole slice and waits until the slice is needed.
constexpr std::size_t largestCheckedPacket = 1u << 20;
// Reads through a large packet, and the search for the next magic.
constexpr std::size_t readBlock = 1u << 20;

std::uint64_t littleEndian(const std::uint8_t* bytes, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | bytes[i];
  }
  return value;
}

bool isType(const std::uint8_t* packet, const char (&type)[17]) {
  return std::memcmp(packet + typeAt, type, 16) == 0;
}

bool ofSet(const std::uint8_t* packet, const Par2Reading& reading) {
  return std::memcmp(packet + setIdAt, reading.setId, 16) == 0;
}

// One walk through a file's packets.
struct PacketWalk {
  Platform* os = nullptr;
  FileHandle file = noFile;
  std::int64_t fileLength = 0;
  // largestCheckedPacket bytes, and readBlock for the search.
  std::uint8_t* buffer = nullptr;
};

// The first offset from `from` on where the magic starts; -1 for none.
std::int64_t findMagic(const PacketWalk& walk, std::int64_t from) {
  while (from + static_cast<std::int64_t>(sizeof magic) <= walk.fileLength) {
    const std::int64_t got =
        walk.os->readAt(walk.file, walk.buffer, readBlock, from);
    if (got < static_cast<std::int64_t>(sizeof magic)) {
      return -1;
    }
    const std::size_t count = static_cast<std::size_t>(got);
    for (std::size_t i = 0; i + sizeof magic <= count; ++i) {
      if (walk.buffer[i] == magic[0] &&
          std::memcmp(walk.buffer + i, magic, sizeof magic) == 0) {
        return from + static_cast<std::int64_t>(i);
      }
    }
    // The magic may straddle the end of this block.
    from += got - static_cast<std::int64_t>(sizeof magic - 1);
  }
  return -1;
}

// What a visit is given: the packet's header, its whole bytes when it is
// small enough to have been checked (nullptr for a large one), and where
// it starts.
using PacketVisit = void (*)(const std::uint8_t* header,
                             const std::uint8_t* packet, std::uint64_t length,
                             std::int64_t start, void* context);

// Gives every packet of the file to visit: the small ones only when their
// MD5 holds; after one that does not, the next magic is looked for.
void walkPackets(PacketWalk& walk, PacketVisit visit, void* context) {
  std::uint8_t header[headerSize];
  std::int64_t at = findMagic(walk, 0);
  while (at >= 0) {
    bool whole = false;
    std::uint64_t length = 0;
    if (walk.os->readAt(walk.file, header, headerSize, at) ==
            static_cast<std::int64_t>(headerSize) &&
        std::memcmp(header, magic, sizeof magic) == 0) {
      length = littleEndian(header + 8, 8);
      whole = length >= headerSize && length % 4 == 0 &&
              length <= static_cast<std::uint64_t>(walk.fileLength - at);
    }
    if (whole && length <= largestCheckedPacket) {
      const std::size_t size = static_cast<std::size_t>(length);
      whole = walk.os->readAt(walk.file, walk.buffer, size, at) ==
              static_cast<std::int64_t>(size);
      const Md5Sum sum =
          whole ? md5Of(walk.buffer + hashedFrom, size - hashedFrom) : Md5Sum{};
      whole = whole && std::memcmp(sum.data(), header + 16, 16) == 0;
      if (whole) {
        visit(header, walk.buffer, length, at, context);
      }
    } else if (whole) {
      visit(header, nullptr, length, at, context);
    }
    at = whole ? findMagic(walk, at + static_cast<std::int64_t>(length))
               : findMagic(walk, at + 1);
  }
}

struct Visit {
  Platform* os = nullptr;
  Par2Reading* reading = nullptr;
  int volume = 0;
  bool outOfMemory = false;
};

void takeMainPacket(const std::uint8_t* header, const std::uint8_t* packet,
                    std::uint64_t length, std::int64_t start, void* context) {
  (void)start;
  auto& visit = *static_cast<Visit*>(context);
  Par2Reading& reading = *visit.reading;
  if (reading.haveMain || packet == nullptr || !isType(header, mainType) ||
      length < headerSize + 12) {
    return;
  }
  const std::uint64_t sliceSize = littleEndian(packet + headerSize, 8);
  const std::uint64_t count = littleEndian(packet + headerSize + 8, 4);
  if (sliceSize == 0 || sliceSize % 4 != 0 || count == 0 ||
      count > par2MostReadFiles || length < headerSize + 12 + 16 * count) {
    return;
  }
  reading.files = static_cast<Par2FileEntry*>(
      visit.os->obtainMemory(sizeof(Par2FileEntry) * count));
  if (reading.files == nullptr) {
    visit.outOfMemory = true;
    return;
  }
  reading.fileCount = static_cast<std::uint32_t>(count);
  for (std::uint32_t rank = 0; rank < reading.fileCount; ++rank) {
    reading.files[rank] = Par2FileEntry{};
    std::memcpy(reading.files[rank].fileId,
                packet + headerSize + 12 + 16 * rank, 16);
  }
  reading.sliceSize = sliceSize;
  std::memcpy(reading.setId, header + setIdAt, 16);
  reading.haveMain = true;
}

void takeDescription(const std::uint8_t* packet, std::uint64_t length,
                     Par2Reading& reading) {
  const std::uint8_t* body = packet + headerSize;
  const std::size_t bodyLength = static_cast<std::size_t>(length) - headerSize;
  if (bodyLength < nameAt) {
    return;
  }
  for (std::uint32_t rank = 0; rank < reading.fileCount; ++rank) {
    Par2FileEntry& entry = reading.files[rank];
    if (entry.described || std::memcmp(entry.fileId, body, 16) != 0) {
      continue;
    }
    // The name is padded with zeros to a multiple of 4, and not
    // terminated when it fills its room.
    std::size_t nameLength = bodyLength - nameAt;
    while (nameLength > 0 && body[nameAt + nameLength - 1] == 0) {
      --nameLength;
    }
    if (nameLength == 0 || nameLength > par2LongestName ||
        std::memchr(body + nameAt, 0, nameLength) != nullptr) {
      return;
    }
    std::memcpy(entry.fileMd5, body + 16, 16);
    entry.length = littleEndian(body + 48, 8);
    std::memcpy(entry.name, body + nameAt, nameLength);
    entry.name[nameLength] = '\0';
    entry.described = true;
    return;
  }
}

struct SetVisit {
  Visit visit;
  FileHandle file = noFile;
};

void takeSetPacket(const std::uint8_t* header, const std::uint8_t* packet,
                   std::uint64_t length, std::int64_t start, void* context) {
  auto& setVisit = *static_cast<SetVisit*>(context);
  Par2Reading& reading = *setVisit.visit.reading;
  if (!ofSet(header, reading)) {
    return;
  }
  if (packet != nullptr && isType(header, descriptionType)) {
    takeDescription(packet, length, reading);
    return;
  }
  if (!isType(header, recoveryType) ||
      length != headerSize + 4 + reading.sliceSize ||
      reading.sliceCount >= par2MostReadSlices) {
    return;
  }
  std::uint8_t exponentBytes[4];
  if (setVisit.visit.os->readAt(
          setVisit.file, exponentBytes, 4,
          start + static_cast<std::int64_t>(headerSize)) != 4) {
    return;
  }
  const auto exponent =
      static_cast<std::uint32_t>(littleEndian(exponentBytes, 4));
  for (int i = 0; i < reading.sliceCount; ++i) {
    if (reading.slices[i].exponent == exponent) {
      return;
    }
  }
  Par2SliceAt& slice = reading.slices[reading.sliceCount++];
  slice.exponent = exponent;
  slice.volume = setVisit.visit.volume;
  slice.packetStart = start;
}

}  // namespace

bool readPar2File(Platform& os, FileHandle file, int volume,
                  Par2Reading& reading) {
  PacketWalk walk;
  walk.os = &os;
  walk.file = file;
  walk.fileLength = os.seekToEnd(file);
  if (walk.fileLength < 0) {
    return false;
  }
  walk.buffer = static_cast<std::uint8_t*>(os.obtainMemory(
      largestCheckedPacket > readBlock ? largestCheckedPacket : readBlock));
  if (walk.buffer == nullptr) {
    return false;
  }
  // The main packet first, wherever it lies in the file: it says which
  // set the other packets must be of.
  SetVisit setVisit;
  setVisit.visit.os = &os;
  setVisit.visit.reading = &reading;
  setVisit.visit.volume = volume;
  setVisit.file = file;
  walkPackets(walk, takeMainPacket, &setVisit.visit);
  if (reading.haveMain && !setVisit.visit.outOfMemory) {
    walkPackets(walk, takeSetPacket, &setVisit);
  }
  os.giveBackMemory(walk.buffer);
  return !setVisit.visit.outOfMemory;
}

bool par2SetDescribed(const Par2Reading& reading) {
  if (!reading.haveMain) {
    return false;
  }
  for (std::uint32_t rank = 0; rank < reading.fileCount; ++rank) {
    if (!reading.files[rank].described) {
      return false;
    }
  }
  return true;
}

int par2RankOf(const Par2Reading& reading, const char* name) {
  for (std::uint32_t rank = 0; rank < reading.fileCount; ++rank) {
    if (reading.files[rank].described &&
        std::strcmp(reading.files[rank].name, name) == 0) {
      return static_cast<int>(rank);
    }
  }
  return -1;
}

bool par2SliceIsWhole(Platform& os, FileHandle file, const Par2SliceAt& slice,
                      const Par2Reading& reading) {
  std::uint8_t header[headerSize];
  if (os.readAt(file, header, headerSize, slice.packetStart) !=
      static_cast<std::int64_t>(headerSize)) {
    return false;
  }
  auto* block = static_cast<std::uint8_t*>(os.obtainMemory(readBlock));
  if (block == nullptr) {
    return false;
  }
  Md5Stream hash;
  hash.add(header + hashedFrom, headerSize - hashedFrom);
  const std::uint64_t length = headerSize + 4 + reading.sliceSize;
  std::uint64_t done = headerSize;
  bool read = true;
  while (read && done < length) {
    const std::uint64_t left = length - done;
    const std::size_t count =
        left < readBlock ? static_cast<std::size_t>(left) : readBlock;
    read = os.readAt(file, block, count,
                     slice.packetStart + static_cast<std::int64_t>(done)) ==
           static_cast<std::int64_t>(count);
    if (read) {
      hash.add(block, count);
      done += count;
    }
  }
  os.giveBackMemory(block);
  const Md5Sum sum = hash.finish();
  return read && std::memcmp(sum.data(), header + 16, 16) == 0;
}

void forgetPar2Reading(Platform& os, Par2Reading& reading) {
  os.giveBackMemory(reading.files);
  reading.files = nullptr;
  reading.fileCount = 0;
  reading.haveMain = false;
  reading.sliceCount = 0;
}

}  // namespace fenwix
