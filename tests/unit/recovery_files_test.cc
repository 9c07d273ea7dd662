#include "split/recovery_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "job/split_job.h"
#include "split/gf16.h"
#include "split/par2_set.h"
#include "split/recovery_volumes.h"
#include "support/fake_platform.h"

namespace fenwix::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RecoveryFiles, NamesBesideTheFirstPiece) {
  struct Case {
    const char* piece;
    int index;
    int count;
    const char* name;
  };
  for (Case c : {Case{"bk.001", 0, 2, "bk-RECOVERY.par2"},
                 Case{"bk.001", 1, 2, "bk-RECOVERY.vol0+1.par2"},
                 Case{"bk.001", 2, 2, "bk-RECOVERY.vol1+1.par2"},
                 Case{"parts/P.005", 1, 11, "parts/P-RECOVERY.vol00+1.par2"},
                 Case{"A:DATA.001", 0, 1, "A:DATA-RECOVERY.par2"},
                 // Past the set, or no piece name: no name.
                 Case{"bk.001", 3, 2, ""}, Case{"bk.001", -1, 2, ""},
                 Case{"bk", 0, 2, ""}}) {
    char name[nameBufferSize];
    recoveryFileName(c.piece, c.index, c.count, name);
    EXPECT_STREQ(name, c.name) << c.piece << " " << c.index;
  }
  // A stem that leaves no room for the ending gives no name, never a cut
  // one.
  const std::string longPiece(std::size_t(maxNameChars) - 10, 'x');
  char name[nameBufferSize];
  recoveryFileName((longPiece + ".001").c_str(), 0, 1, name);
  EXPECT_STREQ(name, "");
  // A folder entry holds 255 bytes: a name longer than that could never
  // be given, however long a path may be.
  const std::string stem = "dir/" + std::string(240, 'y');
  recoveryFileName((stem + ".001").c_str(), 0, 1, name);
  EXPECT_STREQ(name, (stem + "-RECOVERY.par2").c_str());
  recoveryFileName((stem + ".001").c_str(), 1, 1, name);
  EXPECT_STREQ(name, "");
}

// A recovery run over pieces held by the fake platform, either as files
// of their own or as ranges of one input, against the engine driven
// whole in memory.
class RecoveryVolumes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(loadPar2Checksums(), nullptr);
    std::mt19937 random(11);
    // An odd short last piece, and an empty one that stays out of the set.
    for (std::size_t size : {5000u, 5000u, 0u, 5000u, 1233u}) {
      Bytes bytes(size);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
      contents.push_back(bytes);
    }
  }

  void TearDown() override { forgetPar2Set(os, set); }

  // Opens the pieces (files p1, p2, ... or ranges of IN) and plans the set.
  void planFrom(bool oneInput) {
    std::string whole;
    for (std::size_t p = 0; p < contents.size(); ++p) {
      std::string bytes(contents[p].begin(), contents[p].end());
      names.push_back(oneInput ? "IN" : "p" + std::to_string(p + 1));
      starts.push_back(static_cast<std::int64_t>(whole.size()));
      if (oneInput) {
        whole += bytes;
      } else {
        os.files[names.back()] = bytes;
        starts.back() = 0;
      }
    }
    if (oneInput) {
      os.files["IN"] = whole;
    }
    ASSERT_TRUE(startPar2Set(os, contents.size(), set));
    for (std::size_t p = 0; p < contents.size(); ++p) {
      handles.push_back(os.openInputFile(names[p].c_str()));
      std::snprintf(set.pieces[p].name, sizeof set.pieces[p].name, "bk.%03zu",
                    p + 1);
      set.pieces[p].length = contents[p].size();
      namePointers.push_back(names[p].c_str());
    }
    input = RecoveryInput{.files = handles.data(),
                          .starts = starts.data(),
                          .names = namePointers.data()};
    const int status = run([&] { readPieceStarts(job, os, set, input); });
    ASSERT_EQ(status, -1) << os.err;
    planPar2Set(set);
  }

  // Writes volumes of exponents first .. first + count - 1; gives the
  // run's status (-1 when it went on).
  int writeVolumes(std::uint32_t first, std::uint32_t count, std::size_t memory,
                   bool takeSums) {
    std::vector<FileHandle> volumes;
    volumeNames.clear();
    for (std::uint32_t j = 0; j < count; ++j) {
      volumeNames.push_back("v" + std::to_string(first + j));
      os.files.erase(volumeNames.back());
    }
    std::vector<const char*> pointers;
    for (const std::string& name : volumeNames) {
      volumes.push_back(os.createOutputFile(name.c_str()));
      pointers.push_back(name.c_str());
    }
    sums.resize(contents.size());
    const int status = run([&] {
      writeRecoveryVolumes(job, os, set, input, sums.data(), takeSums,
                           volumes.data(), pointers.data(), first, count,
                           memory);
    });
    for (FileHandle volume : volumes) {
      os.closeFile(volume);
    }
    return status;
  }

  // What each volume must hold: its packet start, the slice folded
  // whole, then the description, with the checksums taken here.
  std::string expectedVolume(std::uint32_t exponent) {
    Bytes slice(set.sliceSize);
    std::uint8_t* start = slice.data();
    std::vector<Par2PieceSums> expectedSums;
    for (std::size_t p = 0; p < contents.size(); ++p) {
      par2FoldWindow(set, p, contents[p].data(), contents[p].size(), &start,
                     exponent, 1);
      Par2PieceChecksums checksums;
      checksums.add(contents[p].data(), contents[p].size());
      expectedSums.push_back(checksums.finish(set.sliceSize));
    }
    Md5Stream hash = par2RecoveryHash(set, exponent);
    hash.add(slice.data(), slice.size());
    Bytes packet(par2RecoveryStartSize);
    par2RecoveryPacketStart(set, exponent, hash.finish(), packet.data());
    Bytes description(par2DescriptionSize(set));
    par2DescriptionPackets(set, expectedSums.data(), description.data());
    std::string volume(packet.begin(), packet.end());
    volume.append(slice.begin(), slice.end());
    volume.append(description.begin(), description.end());
    return volume;
  }

  FakePlatform os;
  SplitJob job;
  Par2Set set;
  std::vector<Bytes> contents;
  std::vector<std::string> names;
  std::vector<const char*> namePointers;
  std::vector<FileHandle> handles;
  std::vector<std::int64_t> starts;
  RecoveryInput input;
  std::vector<std::string> volumeNames;
  std::vector<Par2PieceSums> sums;
};

TEST_F(RecoveryVolumes, AreTheSameWhateverTheWindowsAndThreads) {
  planFrom(false);
  ASSERT_EQ(set.sliceSize, 5000u);
  struct Case {
    std::size_t memory;  // 64 bytes a window and less: window after window
    int threads;
  };
  for (Case c : {Case{recoveryMemory, 4}, Case{64, 4}, Case{8 * 1000, 3},
                 Case{8 * 1000, 1}, Case{recoveryMemory, 0}}) {
    os.threadsToHave = c.threads;
    os.cpuCount = c.threads < 1 ? 1 : c.threads;
    ASSERT_EQ(writeVolumes(0, 3, c.memory, true), -1) << os.err;
    for (std::uint32_t e = 0; e < 3; ++e) {
      EXPECT_EQ(os.files["v" + std::to_string(e)], expectedVolume(e))
          << "memory " << c.memory << ", threads " << c.threads << ", e " << e;
    }
  }
  // Pieces without a file of their own are opened by name for each window.
  for (FileHandle& handle : handles) {
    os.closeFile(handle);
    handle = noFile;
  }
  ASSERT_EQ(writeVolumes(0, 3, 2000, true), -1) << os.err;
  for (std::uint32_t e = 0; e < 3; ++e) {
    EXPECT_EQ(os.files["v" + std::to_string(e)], expectedVolume(e)) << e;
  }
  EXPECT_TRUE(os.openFileNames().empty());
  // Exponent 0 is the XOR of the pieces.
  std::string sum(set.sliceSize, '\0');
  for (const Bytes& piece : contents) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      sum[i] = static_cast<char>(sum[i] ^ static_cast<char>(piece[i]));
    }
  }
  EXPECT_EQ(os.files["v0"].substr(par2RecoveryStartSize, set.sliceSize), sum);
}

TEST_F(RecoveryVolumes, OneVolumeAtATimeFromRangesOfOneInput) {
  // As onto media: the pieces are ranges of the input, each volume on its
  // own, the checksums taken with the first and known after it.
  planFrom(true);
  ASSERT_EQ(writeVolumes(0, 1, 4096, true), -1) << os.err;
  EXPECT_EQ(os.files["v0"], expectedVolume(0));
  ASSERT_EQ(writeVolumes(1, 1, 4096, false), -1) << os.err;
  EXPECT_EQ(os.files["v1"], expectedVolume(1));
}

TEST_F(RecoveryVolumes, APieceShorterThanPlannedOrUnreadableEndsTheRun) {
  planFrom(false);
  os.files["p4"].resize(4000);
  EXPECT_EQ(writeVolumes(0, 1, recoveryMemory, true), 1);
  EXPECT_NE(os.err.find("p4: shorter than when it was written"),
            std::string::npos)
      << os.err;
  os.err.clear();
  os.files["p4"].resize(5000);
  os.readFailsAt["p2"] = 3000;
  EXPECT_EQ(writeVolumes(0, 1, 2000, true), 1);
  EXPECT_NE(os.err.find("p2"), std::string::npos) << os.err;
}

// --- The whole program ---

TEST(RecoveryRun, WritesTheSetBesideTheList) {
  ASSERT_STREQ(loadPar2Checksums(), nullptr);
  FakePlatform os;
  os.files["IN"] = std::string(2500, 'a') + std::string(500, 'b');
  ASSERT_EQ(os.runProgram({"IN", "OUT", "/S1/X/R2"}), 0) << os.err;
  for (const char* name :
       {"OUT-SUMS.sha256", "OUT-RECOVERY.par2", "OUT-RECOVERY.vol0+1.par2",
        "OUT-RECOVERY.vol1+1.par2"}) {
    EXPECT_EQ(os.files.count(name), 1u) << name;
  }
  // The XOR of "a" * 1000 twice and "a" * 500 + "b" * 500.
  const std::string& volume = os.files["OUT-RECOVERY.vol0+1.par2"];
  ASSERT_GT(volume.size(), par2RecoveryStartSize + 1000);
  EXPECT_EQ(volume.substr(par2RecoveryStartSize, 1000),
            std::string(500, 'a') + std::string(500, 'b'));
  // Every file of the set describes it whole: the index is a volume's
  // description.
  EXPECT_EQ(volume.substr(par2RecoveryStartSize + 1000),
            os.files["OUT-RECOVERY.par2"]);
  EXPECT_TRUE(os.openFileNames().empty());

  // No room for the second volume: the run fails, naming it. (What the
  // failed run leaves is the real platform's, tested with a full
  // filesystem by the scripts.)
  FakePlatform full;
  full.files["IN"] = os.files["IN"];
  full.spaceLeft = 3000 + 1000 + 500;
  // One thread, so that the volumes' slices are written in order.
  full.threadsToHave = 0;
  EXPECT_EQ(full.runProgram({"IN", "OUT", "/S1/X/R2"}), 1);
  EXPECT_NE(full.err.find("OUT-RECOVERY.vol1+1.par2"), std::string::npos)
      << full.err;
}

}  // namespace
}  // namespace fenwix::testing
