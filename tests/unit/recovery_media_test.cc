#include "split/recovery_media.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "split/recovery_files.h"
#include "split/series_files.h"
#include "support/fake_platform.h"

namespace fenwix::testing {
namespace {

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random() & 0xFF);
  }
  return bytes;
}

// The XOR of the pieces, zero padded to the largest rounded up to 4: the
// slice of exponent 0, which the recovery file ends with.
std::string xorOf(const std::vector<std::string>& pieces) {
  std::size_t largest = 0;
  for (const std::string& piece : pieces) {
    largest = piece.size() > largest ? piece.size() : largest;
  }
  std::string slice((largest + 3) / 4 * 4, '\0');
  for (const std::string& piece : pieces) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      slice[i] = static_cast<char>(slice[i] ^ piece[i]);
    }
  }
  return slice;
}

struct MediaRun {
  FakePlatform os;
  SplitJob job;
  std::vector<std::string> pieces;

  // Pieces on drive A:, as a /F run onto media leaves them, from a
  // stream or from the regular input "in" they were cut from.
  MediaRun(std::vector<std::string> contents, bool fromStream,
           std::uint8_t files = 1)
      : pieces(std::move(contents)) {
    job.floppyPause = true;
    job.fitToDisk = 1;
    job.recoveryCount = files;
    job.inputIsStream = fromStream;
    job.maxSize = 1000000;
    std::strcpy(job.outputName, "A:bk.001");
    os.drives[1] = DriveSpace{100000000, 100000000, 1, 1};
    std::string whole;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      os.files["A:bk.00" + std::to_string(i + 1)] = pieces[i];
      whole += pieces[i];
    }
    if (!fromStream) {
      os.files["in"] = whole;
      std::strcpy(job.inputName, "in");
      job.input = os.openInputFile("in");
      job.inputLength = static_cast<std::int64_t>(whole.size());
      job.bytesCopied = job.inputLength;
    }
  }

  // Every piece noted, the set planned, and each recovery file written
  // under its own name; the status the run ended with, -1 for none.
  int writeAll() {
    return run([&] {
      startMediaRecovery(job, os);
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        noteMediaPiece(job, os, ("A:bk.00" + std::to_string(i + 1)).c_str());
      }
      ASSERT_TRUE(planMediaRecovery(job, os));
      for (std::uint32_t index = 0; index < job.recoveryCount; ++index) {
        recoveryFileName("A:bk.001", static_cast<int>(index) + 1,
                         job.recoveryCount, job.outputName);
        writeRecoveryFile(job, os, index);
      }
      finishMediaRecovery(job, os);
    });
  }
};

TEST(MediaRecovery, TheFirstRecoveryFileEndsWithTheXorOfThePieces) {
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;
    bool fromStream;
    // Blocks the platform will not give, so that the summed slice of a
    // stream goes to its file in the working folder.
    bool memoryShort;
    // The budget the pieces were cut to.
    std::int64_t budget = 1000000;
  };
  const Case cases[] = {
      {"stream, in memory", {200000, 200000, 70001}, true, false},
      {"stream, the sum moved to its file",
       {200000, 200000, 70001},
       true,
       true},
      {"stream, a later piece larger", {1000, 300003, 5}, true, false},
      {"stream, pieces beyond a budget", {1000, 300003, 5}, true, false, 10},
      {"regular input, windows over every piece",
       {600002, 600002, 9},
       false,
       false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      contents.push_back(randomBytes(c.sizes[i], static_cast<unsigned>(i)));
    }
    MediaRun media(contents, c.fromStream);
    media.job.maxSize = c.budget;
    if (c.memoryShort) {
      // Room for a piece of the budget, 1000000 bytes, and no other block.
      media.os.memoryRefused = [](std::size_t size) {
        return size >= 1000000 && size < 1010000;
      };
    }
    ASSERT_EQ(media.writeAll(), -1) << c.what << media.os.err;
    const std::string& file = media.os.files["A:bk-RECOVERY.vol0+1.par2"];
    const std::string slice = xorOf(contents);
    ASSERT_GT(file.size(), slice.size()) << c.what;
    EXPECT_TRUE(file.substr(file.size() - slice.size()) == slice) << c.what;
    EXPECT_EQ(file.substr(0, 8), std::string("PAR2\0PKT", 8)) << c.what;
    // What the pieces' cap on FAT keeps free for the packets is enough.
    EXPECT_LE(
        static_cast<std::int64_t>(file.size() - slice.size()),
        recoveryPacketBytes(static_cast<std::int64_t>(contents.size()), 6))
        << c.what;
    // The index holds what the recovery file holds before its slice.
    const std::string& index = media.os.files["A:bk-RECOVERY.par2"];
    EXPECT_TRUE(file.substr(0, index.size()) == index) << c.what;
    bool summedInAFile = false;
    for (const std::string& event : media.os.events) {
      summedInAFile = summedInAFile || event.rfind("scratch:", 0) == 0;
    }
    EXPECT_EQ(summedInAFile, c.memoryShort) << c.what;
    EXPECT_TRUE(media.os.openFileNames().size() <= 1) << c.what;
    for (const auto& [name, bytes] : media.os.files) {
      EXPECT_NE(name.rfind("scratch:", 0), 0u) << c.what << name;
    }
  }
}

TEST(MediaRecovery, AStreamOntoMediaTakesOneRecoveryFile) {
  MediaRun media({"abc"}, true, 2);
  EXPECT_EQ(run([&] { refuseStreamRecoveryFiles(media.job, media.os); }), 1);
  EXPECT_NE(media.os.err.find(
                "fenwix: /R: a stream onto media takes one recovery file"),
            std::string::npos)
      << media.os.err;
  // From a regular input any count goes, and so does one from a stream.
  MediaRun regular({"abc"}, false, 2);
  EXPECT_EQ(run([&] { refuseStreamRecoveryFiles(regular.job, regular.os); }),
            -1);
  MediaRun one({"abc"}, true, 1);
  EXPECT_EQ(run([&] { refuseStreamRecoveryFiles(one.job, one.os); }), -1);
}

TEST(MediaRecovery, ABudgetBeyondMemoryNeedsAWorkingFolderThatHoldsOnePiece) {
  struct Case {
    std::int64_t budget;
    std::int64_t free;
    int status;
  };
  const Case cases[] = {
      {recoveryMemoryBound + 1, 1000000, 1},
      {recoveryMemoryBound + 1, recoveryMemoryBound + 4, -1},
      // Within the bound the sum stays in memory, whatever the folder.
      {recoveryMemoryBound, 1000, -1},
      // A folder whose free space cannot be told is not refused.
      {recoveryMemoryBound * 2, -1, -1},
  };
  for (const Case& c : cases) {
    MediaRun media({"abc"}, true);
    media.job.maxSize = c.budget;
    media.os.freeBeside = c.free;
    const int status = run([&] {
      startMediaRecovery(media.job, media.os);
      finishMediaRecovery(media.job, media.os);
    });
    EXPECT_EQ(status, c.status) << c.budget << " " << c.free;
    EXPECT_EQ(media.os.err.find("the working folder has room for 1000000 "
                                "bytes") != std::string::npos,
              c.status == 1)
        << media.os.err;
  }
}

TEST(MediaRecovery, ARecoveryMediumTooSmallIsAskedForAgainWithTheRoomItNeeds) {
  MediaRun media({std::string(5000, 'x'), std::string(3000, 'y')}, true);
  ASSERT_EQ(run([&] {
              startMediaRecovery(media.job, media.os);
              noteMediaPiece(media.job, media.os, "A:bk.001");
              noteMediaPiece(media.job, media.os, "A:bk.002");
              ASSERT_TRUE(planMediaRecovery(media.job, media.os));
              recoveryFileName("A:bk.001", 1, 1, media.job.outputName);
            }),
            -1);
  const std::int64_t needed = recoveryMediumBytes(media.job, 0);
  // The slice, the packets before it, and the index beside it.
  EXPECT_GT(needed, 5000 + 2 * 500);
  media.os.drives[1] = DriveSpace{static_cast<std::uint64_t>(needed), 0, 1, 1};
  EXPECT_FALSE(recoveryMediumFits(media.job, media.os, 0));
  EXPECT_NE(media.os.err.find("fenwix: A:bk-RECOVERY.vol0+1.par2: needs "),
            std::string::npos)
      << media.os.err;
  media.os.err.clear();
  media.os.drives[1] =
      DriveSpace{static_cast<std::uint64_t>(needed + 2), 0, 1, 1};
  EXPECT_TRUE(recoveryMediumFits(media.job, media.os, 0));
  EXPECT_EQ(media.os.err, "");
  // A recovery file or index of an earlier run is never written over.
  for (const char* old : {"A:bk-RECOVERY.vol0+1.par2", "A:bk-RECOVERY.par2"}) {
    media.os.files[old] = "old";
    media.os.err.clear();
    EXPECT_FALSE(recoveryMediumFits(media.job, media.os, 0)) << old;
    EXPECT_EQ(media.os.err, std::string("fenwix: ") + old +
                                ": is on the medium in the drive already; put "
                                "in another one, or remove it\n");
    media.os.files.erase(old);
  }
  // A filesystem that holds no file that large is no use at any size.
  media.os.largestFile[1] = static_cast<std::uint64_t>(needed) / 2;
  EXPECT_FALSE(recoveryMediumFits(media.job, media.os, 0));
  EXPECT_NE(media.os.err.find("holds no file of"), std::string::npos);
  finishMediaRecovery(media.job, media.os);
}

TEST(MediaRecovery, AnInputThatGrewOrChangedEndsTheRunWithError11) {
  struct Case {
    const char* what;
    void (*change)(MediaRun&);
  };
  const Case cases[] = {
      {"grew after the copy", [](MediaRun& m) { m.os.files["in"] += "more"; }},
      {"grew during the copy", [](MediaRun& m) { m.job.bytesCopied += 4; }},
      {"changed after the copy",
       [](MediaRun& m) { m.os.files["in"][70000] ^= 1; }},
  };
  for (const Case& c : cases) {
    MediaRun media({randomBytes(100000, 1), randomBytes(100000, 2)}, false);
    const int status = run([&] {
      startMediaRecovery(media.job, media.os);
      noteMediaPiece(media.job, media.os, "A:bk.001");
      noteMediaPiece(media.job, media.os, "A:bk.002");
      c.change(media);
      ASSERT_TRUE(planMediaRecovery(media.job, media.os));
      recoveryFileName("A:bk.001", 1, 1, media.job.outputName);
      writeRecoveryFile(media.job, media.os, 0);
    });
    EXPECT_EQ(status, 1) << c.what;
    EXPECT_NE(media.os.err.find("Error reading input file"), std::string::npos)
        << media.os.err;
    EXPECT_EQ(media.os.files.count("A:bk-RECOVERY.vol0+1.par2"), 0u) << c.what;
  }
}

TEST(MediaRecovery, OnFatThePiecesLeaveRoomForARecoveryFileOfTheLargest) {
  SplitJob job;
  std::strcpy(job.outputName, "A:backup.001");
  job.fileCount = 3;
  const std::uint64_t fat = 4294967295u;
  const std::uint64_t cap = pieceCapForRecovery(job, fat);
  EXPECT_EQ(cap % 4, 0u);
  // The recovery file of a piece of the cap, with its packets, still fits.
  EXPECT_LE(cap + static_cast<std::uint64_t>(recoveryPacketBytes(3, 10)), fat);
  EXPECT_GT(cap, fat - 4096);
  // Unplanned, the packets are sized for every piece the series may hold.
  job.fileCount = 0;
  EXPECT_LE(pieceCapForRecovery(job, fat) +
                static_cast<std::uint64_t>(recoveryPacketBytes(999, 10)),
            fat);
  EXPECT_EQ(pieceCapForRecovery(job, noFileSizeLimit), noFileSizeLimit);

  // A piece sized to a FAT stick with more free than one file can hold.
  for (const std::uint8_t files : {0, 1}) {
    FakePlatform os;
    os.drives[1] = DriveSpace{8000000000, 8000000000, 1, 1};
    os.largestFile[1] = fat;
    SplitJob sized;
    std::strcpy(sized.outputName, "A:backup.001");
    sized.fitToDisk = 1;
    sized.fileCount = 3;
    sized.recoveryCount = files;
    ASSERT_EQ(run([&] { createOutput(sized, os); }), -1) << os.err;
    EXPECT_EQ(static_cast<std::uint64_t>(sized.maxSize),
              files == 0
                  ? fat
                  : pieceCapForRecovery(sized, fat) -
                        static_cast<std::uint64_t>(recoveryReserve(sized, 1)));
    os.closeFile(sized.output);
  }
}

TEST(MediaRecovery, ARunOntoMediaAsksForTheRecoveryMediumAfterTheLastPiece) {
  struct Case {
    const char* what;
    const char* options;
    std::size_t inputBytes;
    bool fromStream;
  };
  // Media of 1000000 bytes each, the recovery medium as large as the
  // others: pieces sized to their media leave it room for the packets.
  const Case cases[] = {
      {"pieces of a size", "/F/X/R1/S1", 2500, false},
      {"pieces of a size, from a stream", "/F/X/R1/S1", 2500, true},
      {"pieces sized to their media", "/F/X/R1", 2000000, false},
      {"pieces sized to their media, from a stream", "/F/X/R1", 2000000, true},
  };
  for (const Case& c : cases) {
    FakePlatform os;
    const std::string input = randomBytes(c.inputBytes, 7);
    os.files["IN"] = input;
    if (c.fromStream) {
      os.streams.insert("IN");
    }
    os.drives[1] = DriveSpace{1000000, 1000000, 1, 1};
    os.keys = std::string(20, 'x');
    EXPECT_EQ(os.runProgram({"IN", "A:OUT", c.options}), 0) << c.what << os.err;
    std::vector<std::string> pieces;
    for (std::string name = "A:OUT.001"; os.files.count(name) != 0;
         name = "A:OUT.00" + std::to_string(pieces.size() + 1)) {
      pieces.push_back(os.files[name]);
    }
    ASSERT_GE(pieces.size(), 2u) << c.what;
    EXPECT_EQ(os.keysRead, static_cast<int>(pieces.size()) + 1)
        << c.what << ": one prompt a piece and one for the recovery file"
        << os.err;
    const std::string last =
        "Writing A:OUT.00" + std::to_string(pieces.size()) + "\n";
    const std::size_t lastAt = os.out.find(last);
    const std::size_t askedAt =
        os.out.find("Next: A:OUT-RECOVERY.vol0+1.par2\nInsert disk");
    EXPECT_NE(lastAt, std::string::npos) << c.what << os.out;
    EXPECT_NE(askedAt, std::string::npos) << c.what << os.out;
    EXPECT_LT(lastAt, askedAt) << c.what;
    const std::string& file = os.files["A:OUT-RECOVERY.vol0+1.par2"];
    const std::string slice = xorOf(pieces);
    ASSERT_GT(file.size(), slice.size()) << c.what;
    EXPECT_TRUE(file.substr(file.size() - slice.size()) == slice) << c.what;
    EXPECT_EQ(os.files.count("A:OUT-RECOVERY.par2"), 1u) << c.what;
    EXPECT_EQ(os.files.count("A:OUT-SUMS.sha256"), 1u) << "/R turns /C on";
    EXPECT_TRUE(os.openFileNames().empty()) << c.what;
  }
}

}  // namespace
}  // namespace fenwix::testing
