#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "run/open_files.h"
#include "split/series_files.h"
#include "support/fake_platform.h"
#include "support/program_texts.h"
#include "text/piece_name.h"

namespace fenwix::testing {
namespace {

SplitJob jobFor(const std::string& series) {
  SplitJob job;
  std::strcpy(job.outputName, series.c_str());
  return job;
}

bool hasEvent(const FakePlatform& os, const std::string& event) {
  return std::find(os.events.begin(), os.events.end(), event) !=
         os.events.end();
}

bool createdAnything(const FakePlatform& os) {
  return std::any_of(
      os.events.begin(), os.events.end(),
      [](const std::string& e) { return e.rfind("create:", 0) == 0; });
}

TEST(OutputSeries, NumberedNames) {
  struct Naming {
    const char* entry;
    std::uint32_t opened;
    const char* created;
  };
  const Naming cases[] = {
      {"SERIES", 0, "SERIES.001"},
      {"SERIES.001", 1, "SERIES.002"},
      {"SERIES.5", 0, "SERIES.005"},
      {"SERIES.005", 7, "SERIES.006"},
      {"OUT.TXT", 0, "OUT.TXT.001"},
      {"OUT.000", 1, "OUT.001"},
      {"A.998", 1, "A.999"},
      {"A.1234", 0, "A.234"},
      {"A.40000", 0, "A.000"},
      {"A.-5", 0, "A.-5.001"},
      {"C:\\D.X\\F", 0, "C:\\D.X\\F.001"},
      {"NEW", 1, "NEW.002"},
      {"NEW.7", 1, "NEW.008"},
      {"A. +12", 0, "A. +12.001"},
      {"A.32767", 1, "A.768"},
      {"backup.tar.gz", 0, "backup.tar.gz.001"},
      {"backup.tar.7", 0, "backup.tar.007"},
      {"P.", 0, "P.001"},
      {"-", 0, "-.001"},
      // The number is read from the end of the last part only.
      {"dir.d/PART", 0, "dir.d/PART.001"},
      {"backup.d/P", 0, "backup.d/P.001"},
      {"my.parts/P.5", 0, "my.parts/P.005"},
      {"dir/.cfg", 0, "dir/.cfg.001"},
      {"dir/.cfg.5", 0, "dir/.cfg.005"},
      {"dir/.5", 0, "dir/.5.001"},
      {"../backup.d/P", 0, "../backup.d/P.001"},
      {"a.b\\c.d/e.7", 0, "a.b\\c.d/e.007"},
      {"e.f.7", 0, "e.f.007"},
      {"A:.cfg", 0, "A:.cfg.001"},
      {"A:.5", 0, "A:.5.001"},
      {"A:x.y\\P", 0, "A:x.y\\P.001"},
      // Of a longer number only its low three digits count.
      {"A.65537", 0, "A.537"},
      {"A.100000000000000000000", 0, "A.000"},
      {"A.1000000000000000000001", 0, "A.001"},
      {"A.-100000000000000000001", 0, "A.-100000000000000000001.001"},
  };
  for (const Naming& c : cases) {
    FakePlatform os;
    SplitJob job = jobFor(c.entry);
    job.outputsOpened = c.opened;
    EXPECT_EQ(run([&] { openNextOutput(job, os); }), -1) << c.entry;
    EXPECT_STREQ(job.outputName, c.created) << c.entry;
    EXPECT_EQ(os.files.count(c.created), 1u) << c.entry;
    EXPECT_NE(job.output, noFile) << c.entry;
    EXPECT_EQ(job.outputsOpened, c.opened + 1) << c.entry;
    EXPECT_EQ(os.out + os.err, "") << c.entry;
  }
}

// Creates pieces one after the other as the copy engine does.
void openPieces(FakePlatform& os, SplitJob& job, int count) {
  for (int i = 0; i < count; ++i) {
    os.closeFile(job.output);
    job.output = noFile;
    openNextOutput(job, os);
  }
}

// A series never comes round to 000, which a pattern join would put
// first: the piece after 999 ends the run and leaves every piece as it is.
TEST(OutputSeries, LongSeriesEndsAt999) {
  FakePlatform os;
  SplitJob job = jobFor("S");
  job.batch = true;
  openPieces(os, job, 256);
  EXPECT_STREQ(job.outputName, "S.256");
  openPieces(os, job, 1);
  EXPECT_STREQ(job.outputName, "S.257");
  openPieces(os, job, 999 - 257);
  EXPECT_STREQ(job.outputName, "S.999");
  EXPECT_EQ(os.files.size(), 999u);

  // Written pieces, which the failed run keeps.
  for (auto& [name, bytes] : os.files) {
    bytes = name;
  }
  const int status = run([&] { openPieces(os, job, 1); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(os.err, writeFailed + because("S.999", seriesFull));
  EXPECT_EQ(os.files.size(), 999u);
  EXPECT_EQ(os.files["S.999"], "S.999");
  EXPECT_EQ(os.files.count("S.000"), 0u);
}

TEST(OutputSeries, DiskPause) {
  FakePlatform os;
  os.keys = "k";
  SplitJob job = jobFor("B:PART");
  job.floppyPause = true;
  EXPECT_EQ(run([&] { openNextOutput(job, os); }), -1);
  // The first piece on the drive notes whether a medium is mounted there.
  const std::vector<std::string> expected = {
      "out:Next: ",        "out:B:PART.001", "out:\n",
      "out:" + diskPause,  "key:k",          "clear",
      "create:B:PART.001", "mounted:2"};
  EXPECT_EQ(os.events, expected);
}

// A drive that had a medium mounted when the run first wrote to it: while
// the medium is out at the pause, the prompt comes again, and no piece goes
// into the bare folder.
TEST(OutputSeries, TheDiskPromptComesAgainWhileTheMediumIsOut) {
  FakePlatform os;
  os.files["IN"] = std::string(2500, 'm');
  os.mountPoints = {1};
  os.drives[1] = DriveSpace{1000, 0, 1, 1};
  // Out at the second pause; still out at the third; in at the fourth.
  os.beforeKey[1] = [&] { os.mountPoints.clear(); };
  os.beforeKey[3] = [&] { os.mountPoints = {1}; };
  os.keys = "abcdef";
  EXPECT_EQ(os.runProgram({"IN", "A:P", "/F", "/X"}), 0) << os.err;
  std::vector<std::string> order;
  for (const std::string& e : os.events) {
    if (e.rfind("create:", 0) == 0 || e.rfind("key:", 0) == 0) {
      order.push_back(e);
    }
  }
  const std::vector<std::string> expected = {
      "key:a", "create:A:P.001", "key:b", "key:c",
      "key:d", "create:A:P.002", "key:e", "create:A:P.003"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(os.files["A:P.002"].size(), 1000u);
  const std::string out =
      "fenwix: drive A: nothing is mounted on /mnt/stick, where its entry "
      "leads\n";
  EXPECT_EQ(os.err, out + out);

  // A drive that was no mount point at the first piece is not asked for
  // one: a folder of the system disk stays usable with /F.
  FakePlatform plain;
  plain.files["IN"] = std::string(1500, 'f');
  plain.drives[1] = DriveSpace{1000, 0, 1, 1};
  plain.keys = "ab";
  EXPECT_EQ(plain.runProgram({"IN", "A:P", "/F", "/X"}), 0) << plain.err;
  EXPECT_EQ(plain.keysRead, 2);
}

// On a terminal the line is ended, so that the shell's prompt does not
// follow the disk prompt on its row; elsewhere nothing more is written.
TEST(OutputSeries, EscapeAtTheDiskPauseEndsBeforeCreating) {
  for (const bool terminal : {false, true}) {
    FakePlatform os;
    os.terminalOutput = terminal;
    os.keys = "\x1b";
    SplitJob job = jobFor("B:PART.001");
    job.floppyPause = true;
    job.outputsOpened = 1;
    EXPECT_EQ(run([&] { openNextOutput(job, os); }), 1);
    EXPECT_EQ(os.out,
              "Next: B:PART.002\n" + diskPause + (terminal ? "\n" : ""));
    EXPECT_EQ(os.err, "");
    EXPECT_FALSE(createdAnything(os));
    EXPECT_FALSE(hasEvent(os, "clear"));
  }
}

TEST(OutputSeries, NamesThatCannotBeCreatedEndTheRunFirst) {
  struct Refusal {
    const char* what;
    std::string series;
    bool floppyPause;
  };
  const Refusal cases[] = {
      {"disk pause without a drive", "PART", true},
      {"disk pause, colon not second", "PART:", true},
      {"series of 4092 bytes", std::string(4092, 'n'), false},
      {"series of 4092 bytes, disk pause", "A:" + std::string(4090, 'n'), true},
  };
  for (const Refusal& c : cases) {
    FakePlatform os;
    os.keys = "kk";
    SplitJob job = jobFor(c.series);
    job.floppyPause = c.floppyPause;
    EXPECT_EQ(run([&] { openNextOutput(job, os); }), 1) << c.what;
    EXPECT_EQ(os.err, writeFailed) << c.what;
    EXPECT_EQ(os.out, "") << c.what;
    EXPECT_EQ(os.keysRead, 0) << c.what;
    EXPECT_FALSE(createdAnything(os)) << c.what;
  }
}

// A complete name of 4095 bytes, the longest a Linux path may be, is made.
TEST(OutputSeries, SeriesOf4091BytesFits) {
  for (const std::string& series :
       {std::string(4091, 'n'), "A:" + std::string(4089, 'n'),
        std::string(4087, 'n') + ".TXT"}) {
    FakePlatform os;
    SplitJob job = jobFor(series);
    EXPECT_EQ(run([&] { openNextOutput(job, os); }), -1);
    const std::string piece = series + ".001";
    EXPECT_EQ(std::string(job.outputName), piece);
    EXPECT_EQ(os.files.count(job.outputName), 1u);
  }
}

TEST(OutputSeries, CreationFailureIsErrorNine) {
  FakePlatform os;
  os.createFails.insert("OUT.001");
  SplitJob job = jobFor("OUT");
  EXPECT_EQ(run([&] { openNextOutput(job, os); }), 1);
  EXPECT_EQ(os.err, writeFailed + because("OUT.001", "Permission denied"));

  // A file that could not be deleted after Y is not created over; the
  // reason is the delete's.
  FakePlatform locked;
  locked.files["OUT.001"] = "old";
  locked.deleteFails.insert("OUT.001");
  locked.keys = "y";
  SplitJob second = jobFor("OUT");
  EXPECT_EQ(run([&] { openNextOutput(second, locked); }), 1);
  EXPECT_EQ(locked.err, alreadyExists("OUT.001") + writeFailed +
                            because("OUT.001", "Permission denied"));
  EXPECT_EQ(locked.files["OUT.001"], "old");
  // Nor is the user told that it went.
  EXPECT_EQ(locked.out.find("has been deleted"), std::string::npos)
      << locked.out;
}

TEST(OutputSeries, ExistingFileInBatchModeIsKept) {
  FakePlatform os;
  os.files["OUT.001"] = "old";
  SplitJob job = jobFor("OUT");
  job.batch = true;
  EXPECT_EQ(run([&] { openNextOutput(job, os); }), -1);
  EXPECT_EQ(os.err, alreadyExists("OUT.001"));
  EXPECT_EQ(os.out, "");
  EXPECT_EQ(os.keysRead, 0);
  EXPECT_STREQ(job.outputName, "OUT.001");
  EXPECT_EQ(job.output, noFile);
  EXPECT_EQ(job.outputsOpened, 0u);
  EXPECT_EQ(os.files["OUT.001"], "old");
  EXPECT_FALSE(createdAnything(os));
}

TEST(OutputSeries, ExistingFirstFileDeclinedEmptiesTheName) {
  FakePlatform os;
  os.files["OUT.001"] = "old";
  os.keys = "n";
  SplitJob job = jobFor("OUT");
  EXPECT_EQ(run([&] { openNextOutput(job, os); }), -1);
  // The error comes before the question.
  ASSERT_GE(os.events.size(), 2u);
  EXPECT_EQ(os.events[0], "err:OUT.001");
  EXPECT_EQ(os.err, alreadyExists("OUT.001"));
  EXPECT_EQ(os.out, overwriteQuestion + "N\n");
  EXPECT_STREQ(job.outputName, "");
  EXPECT_EQ(job.output, noFile);
  EXPECT_EQ(os.files["OUT.001"], "old");
  EXPECT_FALSE(hasEvent(os, "delete:OUT.001"));
  EXPECT_FALSE(createdAnything(os));
}

TEST(OutputSeries, ExistingFileOverwrittenOnYes) {
  FakePlatform os;
  os.files["OUT.003"] = "old";
  os.keys = "y";
  SplitJob job = jobFor("OUT.002");
  job.outputsOpened = 2;
  EXPECT_EQ(run([&] { openNextOutput(job, os); }), -1);
  EXPECT_EQ(os.err, alreadyExists("OUT.003"));
  EXPECT_EQ(os.out, overwriteQuestion + "Y\n" + "OUT.003 has been deleted\n");
  EXPECT_EQ(os.files["OUT.003"], "");
  EXPECT_NE(job.output, noFile);
  const auto deleted =
      std::find(os.events.begin(), os.events.end(), "delete:OUT.003");
  const auto created =
      std::find(os.events.begin(), os.events.end(), "create:OUT.003");
  EXPECT_TRUE(deleted < created);
}

TEST(OutputSeries, ExistingLaterFileDeclinedAsksForANewSeries) {
  FakePlatform os;
  os.files["IN"] = "x";
  os.files["OUT.002"] = "old";
  os.keys = "nNEW\r";
  SplitJob job = jobFor("OUT.001");
  std::strcpy(job.inputName, "IN");
  job.outputsOpened = 1;
  EXPECT_EQ(run([&] { openNextOutput(job, os); }), -1);
  EXPECT_STREQ(job.outputName, "NEW.002");
  EXPECT_EQ(os.files["OUT.002"], "old");
  EXPECT_EQ(os.files.count("NEW.002"), 1u);
  EXPECT_NE(os.out.find(seriesPrompt + "NEW\n"), std::string::npos);

  // An empty answer there ends the run.
  FakePlatform again;
  again.files["IN"] = "x";
  again.files["OUT.002"] = "old";
  again.keys = "n\r";
  SplitJob second = jobFor("OUT.001");
  std::strcpy(second.inputName, "IN");
  second.outputsOpened = 1;
  EXPECT_EQ(run([&] { openNextOutput(second, again); }), 1);
  EXPECT_EQ(again.files["OUT.002"], "old");
}

// Declines N to every overwrite question and names the same series P
// again, declinesLeft times, then runs out of keys. Of the screen only the
// count of each line is kept, so that a million rounds take little memory.
class DecliningUser : public FakePlatform {
 public:
  long declinesLeft = 0;
  std::map<std::string, long> lines;

  std::uint8_t readKey() override {
    static const char answer[] = "nP\r";
    if (at_ == 0 && declinesLeft == 0) {
      return keyEscape;
    }
    const auto key = static_cast<std::uint8_t>(answer[at_]);
    at_ = (at_ + 1) % 3;
    if (at_ == 0) {
      --declinesLeft;
    }
    return key;
  }
  void writeOut(const char* text, std::size_t count) override {
    line_.append(text, count);
    if (!line_.empty() && line_.back() == '\n') {
      ++lines[line_];
      line_.clear();
    }
  }
  void writeErr(const char*, std::size_t) override {}

 private:
  int at_ = 0;
  std::string line_;
};

TEST(OutputSeries, AMillionDeclinedOverwritesEndWhenTheKeysDo) {
  DecliningUser os;
  os.files["IN"] = std::string(3000, 'i');
  os.files["P.002"] = "kept";
  os.declinesLeft = 1000000;
  EXPECT_EQ(os.runProgram({"IN", "P", "/S1"}), 1);
  EXPECT_EQ(os.lines[overwriteQuestion + "N\n"], 1000000);
  EXPECT_EQ(os.lines[seriesPrompt + "P\n"], 1000000);
  EXPECT_EQ(os.lines[overwriteQuestion + "\x1b\n"], 1);
  EXPECT_EQ(os.files["P.001"], std::string(1000, 'i'));
  EXPECT_EQ(os.files["P.002"], "kept");
  EXPECT_EQ(os.files.size(), 3u);
}

TEST(OutputSeries, SizingToTheDisk) {
  struct Sizing {
    const char* series;
    std::int64_t maxSize;
  };
  const Sizing cases[] = {{"A:PART", 102400}, {"a:PART", 102400}};
  for (const Sizing& c : cases) {
    FakePlatform os;
    os.keys = "k";
    DriveSpace floppy;
    floppy.availableClusters = 100;
    floppy.totalClusters = 354;
    floppy.bytesPerSector = 512;
    floppy.sectorsPerCluster = 2;
    os.drives[1] = floppy;
    SplitJob job = jobFor(c.series);
    job.floppyPause = true;
    job.fitToDisk = 1;
    EXPECT_EQ(run([&] { openNextOutput(job, os); }), -1) << c.series;
    EXPECT_EQ(job.maxSize, c.maxSize) << c.series;
    // Measured with the new file already on the disk, then held to the
    // largest file of its filesystem.
    ASSERT_GE(os.events.size(), 2u);
    EXPECT_EQ(os.events[os.events.size() - 2], "query:1") << c.series;
    EXPECT_EQ(os.events.back(), "limit:1") << c.series;
    EXPECT_TRUE(hasEvent(os, "create:A:PART.001")) << c.series;
  }
}

TEST(OutputSeries, SizingToAMissingDriveIsErrorNine) {
  FakePlatform os;
  os.keys = "k";
  SplitJob job = jobFor("B:PART");
  job.floppyPause = true;
  job.fitToDisk = 1;
  EXPECT_EQ(run([&] { openNextOutput(job, os); }), 1);
  EXPECT_TRUE(hasEvent(os, "query:2"));
  EXPECT_EQ(os.err, writeFailed);
}

TEST(OpenInput, MissingInputIsErrorFourAndTheRunGoesOn) {
  FakePlatform os;
  SplitJob job;
  std::strcpy(job.inputName, "NOPE");
  EXPECT_EQ(run([&] { openInput(job, os); }), -1);
  EXPECT_EQ(os.err, inputNotFound + because("NOPE", noSuchFile));
  EXPECT_STREQ(job.inputName, "");
  EXPECT_EQ(job.input, noFile);
}

}  // namespace
}  // namespace fenwix::testing

namespace fenwix::testing {
namespace {

std::size_t questionsAsked(const FakePlatform& os) {
  std::size_t n = 0;
  for (std::size_t at = os.out.find(overwriteQuestion); at != std::string::npos;
       at = os.out.find(overwriteQuestion, at + 1)) {
    ++n;
  }
  return n;
}

TEST(OwnPieces, ANewSeriesNamingThisRunsPiecesIsRefused) {
  FakePlatform os;
  os.files["IN"] = std::string(3000, 'i');
  os.files["P.003"] = "someone else's";
  // N for P.003, then the series P again: its next name is P.002.
  os.keys = "nP\ryyyy";
  EXPECT_EQ(os.runProgram({"IN", "P", "/S1"}), 1);
  EXPECT_EQ(os.err,
            alreadyExists("P.003") + alreadyExists("P.002") + writeFailed);
  EXPECT_EQ(questionsAsked(os), 1u) << "only for the file of someone else";
  EXPECT_EQ(os.files["P.001"], std::string(1000, 'i'));
  EXPECT_EQ(os.files["P.002"], std::string(1000, 'i'));
  EXPECT_EQ(os.files["P.003"], "someone else's");
}

}  // namespace
}  // namespace fenwix::testing
