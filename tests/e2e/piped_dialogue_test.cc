// The dialogue driven from a pipe, as a script drives it: every line feed
// arrives as Enter, so after a Y/N answer written as "y\n" the line feed is
// one more Enter for whatever reads next. A question ignores it, a line
// entry takes it as an empty answer, a disk pause takes it as its key.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/dialogue.h"
#include "support/process_driver.h"

namespace fenwix::testing {
namespace {

// Off a terminal the rubbed-out pause prompt is a line end instead.
const std::string pipedPause = diskPause + "\n";

const std::string lineInput = "aaa\nbbbb\ncc\ndddddd\nee\n";

TEST(PipedDialogue, AScriptAnswersEveryQuestionAndSplitsOnLineEnds) {
  TempDir dir;
  dir.write("IN", lineInput);
  // The "\n" after "n" is skipped by the line question.
  const PipedRun r = runPiped({}, dir.path(), "IN\nPART\ns0.01\nn\ny\n");
  EXPECT_EQ(r.ended.exitCode, 0);
  EXPECT_EQ(r.out,
            title + inputPrompt + "IN\n" + seriesPrompt + "PART\n" +
                limitQuestion + "S\n" + sizePrompt + "0.01\n" + pageQuestion +
                "N\n" + lineQuestion + "Y\n" +
                "Writing PART.001\nWriting PART.002\nWriting PART.003\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("PART.001"), "aaa\nbbbb\n");
  EXPECT_EQ(dir.read("PART.002"), "cc\ndddddd\n");
  EXPECT_EQ(dir.read("PART.003"), "ee\n");
}

// A script saved with CR LF line ends sends both bytes for every Enter;
// each pair is one Enter, so the answers stay with their questions.
TEST(PipedDialogue, CarriageReturnLineFeedIsOneEnter) {
  TempDir dir;
  dir.write("IN", lineInput);
  const PipedRun r =
      runPiped({}, dir.path(), "IN\r\nPART\r\ns0.01\r\nn\r\ny\r\n");
  EXPECT_EQ(r.ended.exitCode, 0);
  EXPECT_EQ(r.out,
            title + inputPrompt + "IN\n" + seriesPrompt + "PART\n" +
                limitQuestion + "S\n" + sizePrompt + "0.01\n" + pageQuestion +
                "N\n" + lineQuestion + "Y\n" +
                "Writing PART.001\nWriting PART.002\nWriting PART.003\n");
  EXPECT_EQ(dir.read("PART.001"), "aaa\nbbbb\n");
}

// "./" and "../" are path steps, not the dot of a piece number: the pieces
// go into the named folder, not into hidden files here.
TEST(PipedDialogue, HereAndUpStepsInASeriesNameKeepThePiecesWhereNamed) {
  TempDir dir;
  dir.write("IN", lineInput);
  ASSERT_EQ(mkdir(dir.file("parts").c_str(), 0755), 0);
  const PipedRun ok = runPiped({"IN", "./parts/P", "/N2", "/X"}, dir.path());
  EXPECT_EQ(ok.ended.exitCode, 0) << ok.err;
  EXPECT_EQ(dir.read("parts/P.001") + dir.read("parts/P.002"), lineInput);
  EXPECT_FALSE(dir.exists(".001"));
  EXPECT_FALSE(dir.exists(".000"));
}

// Names of the longest length, 4095 bytes, are too long to reach through
// the temporary directory's own path: these go from the directory itself.
class FromDir {
 public:
  explicit FromDir(const TempDir& dir)
      : top_(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY)) {}
  ~FromDir() { close(top_); }
  FromDir(const FromDir&) = delete;
  FromDir& operator=(const FromDir&) = delete;

  // Folders of 200 bytes, then the file's own part of fill bytes and the
  // ending: 4095 bytes in all.
  std::string longestName(char fill, const std::string& ending) const {
    std::string name;
    while (name.size() + 201 + ending.size() < 4095) {
      name += std::string(200, 'd');
      EXPECT_EQ(mkdirat(top_, name.c_str(), 0700), 0);
      name += '/';
    }
    return name + std::string(4095 - name.size() - ending.size(), fill) +
           ending;
  }
  void write(const std::string& name, const std::string& bytes) const {
    const int fd =
        openat(top_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << strerror(errno);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  std::string read(const std::string& name) const {
    std::string bytes;
    const int fd = openat(top_, name.c_str(), O_RDONLY);
    char block[4096];
    for (ssize_t got = 0;
         fd >= 0 && (got = ::read(fd, block, sizeof block)) > 0;) {
      bytes.append(block, static_cast<std::size_t>(got));
    }
    if (fd >= 0) {
      close(fd);
    }
    return bytes;
  }
  // Names in the folder that holds this name, sorted.
  std::vector<std::string> besides(const std::string& name) const {
    std::vector<std::string> names;
    const int fd = openat(top_, name.substr(0, name.rfind('/')).c_str(),
                          O_RDONLY | O_DIRECTORY);
    if (DIR* d = fd >= 0 ? fdopendir(fd) : nullptr) {
      while (dirent* entry = readdir(d)) {
        const std::string found = entry->d_name;
        if (found != "." && found != "..") {
          names.push_back(found);
        }
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  int top_;
};

// A name typed to the longest length ends its entry by itself, so the
// line feed after it is the empty answer to the series question.
// The input's whole name is the stem, its ".TXT" too: a name of the
// longest length leaves no room for the number, and the run ends before
// anything is created.
TEST(PipedDialogue, ALongestInputNameEndsItsEntryAndEnterAnswersTheSeries) {
  TempDir dir;
  const FromDir from(dir);
  const std::string name = from.longestName('D', ".TXT");
  from.write(name, "hello\n");
  const PipedRun r = runPiped({}, dir.path(), name + "\ns1\nnn");
  EXPECT_EQ(r.ended.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, title + inputPrompt + name + "\n" + seriesPrompt + "\n");
  EXPECT_EQ(r.err, "Error writing output file\a\n");
  EXPECT_EQ(from.besides(name),
            std::vector<std::string>{name.substr(name.rfind('/') + 1)});
}

// Without a '.', the whole input name becomes the series, which leaves no
// room for the number: the run ends before anything is created.
TEST(PipedDialogue, ASeriesWithNoRoomForTheNumberEndsTheRun) {
  TempDir dir;
  const FromDir from(dir);
  const std::string name = from.longestName('D', "");
  from.write(name, "hello\n");
  const PipedRun r = runPiped({}, dir.path(), name + "\n");
  EXPECT_EQ(r.ended.exitCode, 1);
  EXPECT_EQ(r.out, title + inputPrompt + name + "\n" + seriesPrompt + "\n");
  EXPECT_EQ(r.err, "Error writing output file\a\n");
  EXPECT_EQ(from.besides(name),
            std::vector<std::string>{name.substr(name.rfind('/') + 1)});
}

// After N to the overwrite question the series is asked again: the new
// name must follow the "n" on the same line, or the line feed is taken as
// the empty answer and the series comes from the input name.
TEST(PipedDialogue, ALineFeedAfterAnAnswerIsAnEmptyEntryForTheNextLine) {
  struct Case {
    std::string afterOverwrite;
    std::string echoedSeries;
    std::string created;
  };
  const std::vector<Case> cases = {
      {"nNEW\n", "NEW", "NEW.001"},
      {"n\n", "", "IN.001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.created);
    TempDir dir;
    dir.write("IN", "hello\n");
    dir.write("PART.001", "old");
    const PipedRun r = runPiped({}, dir.path(),
                                "IN\nPART\n" + c.afterOverwrite + "s1\nn\nn\n");
    EXPECT_EQ(r.ended.exitCode, 0);
    EXPECT_EQ(r.out, title + inputPrompt + "IN\n" + seriesPrompt + "PART\n" +
                         overwriteQuestion + "N\n" + seriesPrompt +
                         c.echoedSeries + "\n" + limitQuestion + "S\n" +
                         sizePrompt + "1\n" + eofQuestion + "N\n" +
                         duplicatesQuestion + "N\n" + "Writing " + c.created +
                         "\n");
    EXPECT_EQ(r.err, alreadyExists("PART.001"));
    EXPECT_EQ(dir.read("PART.001"), "old");
    EXPECT_EQ(dir.read(c.created), "hello\n");
  }
}

// The line feed after each answer to the floppy questions is skipped by
// the next question, or is the key of the next disk pause; the last two
// pauses take one line feed each.
TEST(PipedDialogue, LineFeedsAreTheKeysOfTheDiskPauses) {
  TempDir dir;
  makeDrive(dir, 'B');
  dir.write("IN", lineInput);
  const PipedRun r =
      runPiped({}, dir.path(), "IN\nB:PART\ny\nn\ns0.01\nn\ny\n\n");
  EXPECT_EQ(r.ended.exitCode, 0);
  EXPECT_EQ(r.out, title + inputPrompt + "IN\n" + seriesPrompt + "B:PART\n" +
                       pauseQuestion + "Y\n" + fitQuestion + "N\n" +
                       "Next: B:PART.001\n" + pipedPause + limitQuestion +
                       "S\n" + sizePrompt + "0.01\n" + pageQuestion + "N\n" +
                       lineQuestion + "Y\n" + "Writing B:PART.001\n" +
                       "Next: B:PART.002\n" + pipedPause +
                       "Writing B:PART.002\n" + "Next: B:PART.003\n" +
                       pipedPause + "Writing B:PART.003\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(joined(dir, {"B:/PART.001", "B:/PART.002", "B:/PART.003"}),
            lineInput);
}

// Ctrl-D ends the input only on a terminal; from a pipe the byte 4 is a
// key like any other, ignored by a question and taken into a name (echoed
// as typed, shown escaped where the name is written).
TEST(PipedDialogue, CodeFourFromAPipeIsAnOrdinaryKey) {
  TempDir dir;
  dir.write("IN", "hello\n");
  const PipedRun r = runPiped({"IN"}, dir.path(),
                              "P\x04Q\n\x04s\x04"
                              "1\nnn");
  EXPECT_EQ(r.ended.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, title + seriesPrompt + "P\x04Q\n" + limitQuestion + "S\n" +
                       sizePrompt + "1\n" + eofQuestion + "N\n" +
                       duplicatesQuestion + "N\n" + "Writing P\\004Q.001\n");
  EXPECT_EQ(dir.read("P\x04Q.001"), "hello\n");
}

// A script that runs out of answers ends the run as escape does, wherever
// the program waits, and what was written stays; one line on standard
// error says which question had no answer.
TEST(PipedDialogue, TheEndOfTheInputEndsTheRunWithStatusOne) {
  struct Case {
    std::string input;
    std::string outEnd;
    std::vector<std::string> files;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"", inputPrompt, {"B:", "IN"}, noAnswer("Input File =")},
      // Not an end of the input, but an empty input name ends it the same.
      {"\n", inputPrompt + "\n", {"B:", "IN"}, ""},
      {"IN\n",
       seriesPrompt,
       {"B:", "IN"},
       noAnswer("Output Series ([CR] to use Input name) =")},
      // The first piece, made before the question, was left empty: removed.
      {"IN\nPART\n",
       limitQuestion + "\x1b\n",
       {"B:", "IN"},
       noAnswer("Do you want to limit the (S)ize or (N)umber of files?")},
      {"IN\nB:PART\ny\ny",
       diskPause,
       {"B:", "IN"},
       noAnswer("Insert disk and press any key.")},
      {"IN\nPART\ns12",
       sizePrompt + "12",
       {"B:", "IN"},
       noAnswer("What is the maximum size in K bytes?")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input: " + c.input);
    TempDir dir;
    makeDrive(dir, 'B');
    dir.write("IN", lineInput);
    const PipedRun r = runPiped({}, dir.path(), c.input);
    EXPECT_EQ(r.ended.exitCode, 1);
    ASSERT_GE(r.out.size(), c.outEnd.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.outEnd.size()), c.outEnd) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.list(), c.files);
    EXPECT_EQ(listOf(dir, "B:"), std::vector<std::string>{});
  }
}

// A drive entry that leads nowhere brings the prompt again after each key,
// with the line that says where it leads, until the keys run out; with no
// entry at all the key ends the run with error 9 and how to make one. No
// piece is made.
TEST(PipedDialogue, TheDiskPauseSaysWhatIsWrongWithTheDrive) {
  const std::string nowhere =
      "fenwix: drive B: its entry leads to /nonexistent/usb, which is not "
      "there\n";
  struct Case {
    const char* what;
    bool dangling;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"an entry that leads nowhere", true,
       title + "Next: B:P.001\n" + pipedPause + "Next: B:P.001\n" + pipedPause +
           "Next: B:P.001\n" + diskPause,
       nowhere + nowhere + noAnswer("Insert disk and press any key.")},
      {"no entry at all", false, title + "Next: B:P.001\n" + pipedPause,
       writeFailed +
           "fenwix: drive B: no entry B: here; make one with ln -s MOUNTPOINT "
           "B:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("IN", lineInput);
    if (c.dangling) {
      ASSERT_EQ(symlink("/nonexistent/usb", dir.file("B:").c_str()), 0);
    }
    const PipedRun r =
        runPiped({"IN", "B:P", "/F", "/S1", "/X"}, dir.path(), "\n\n");
    EXPECT_EQ(r.ended.exitCode, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.list().size(), c.dangling ? 2u : 1u);
  }
}

}  // namespace
}  // namespace fenwix::testing
