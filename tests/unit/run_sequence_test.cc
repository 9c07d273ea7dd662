// The run from start to exit with the fake platform: the order of its steps
// and the status it ends with.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_platform.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

// Position of the first event that starts with prefix, or -1.
long eventAt(const FakePlatform& os, const std::string& prefix) {
  const auto it = std::find_if(
      os.events.begin(), os.events.end(),
      [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  return it == os.events.end() ? -1 : it - os.events.begin();
}

TEST(RunSequence, NoArgumentsAsksForTheInputAndNeverShowsTheSyntax) {
  FakePlatform os;
  EXPECT_EQ(os.runProgram({}), 1) << "no keys: escape";
  EXPECT_EQ(os.out, title + inputPrompt);
  EXPECT_EQ(os.err, "");
  EXPECT_EQ(os.events.front(), "out:" + title) << "the title comes first";
}

TEST(RunSequence, AMissingInputIsAskedForAfterTheFirstOutputIsMade) {
  FakePlatform os;
  os.files["IN"] = "hello\n";
  os.keys =
      "IN\r"
      "s"
      "1\r"
      "n"
      "n";
  EXPECT_EQ(os.runProgram({"MISSING", "OUT"}), 0) << os.out;
  EXPECT_EQ(os.err, inputNotFound + because("MISSING", noSuchFile));
  const long created = eventAt(os, "create:OUT.001");
  const long reported = eventAt(os, "err:Input file not found");
  const long asked = eventAt(os, "out:" + inputPrompt);
  ASSERT_GE(created, 0);
  EXPECT_LT(reported, asked);
  EXPECT_LT(created, asked);
  EXPECT_EQ(os.files["OUT.001"], "hello\n");
  EXPECT_TRUE(os.openFileNames().empty()) << "both files closed";
}

TEST(RunSequence, AnEmptyInputPlansNoFilesAndGetsThePageQuestion) {
  FakePlatform os;
  os.files["IN"] = "";
  os.keys =
      "s"
      "5\r"
      "y";
  EXPECT_EQ(os.runProgram({"IN", "OUT"}), 0) << os.out;
  EXPECT_NE(os.out.find(pageQuestion + "Y\n"), std::string::npos) << os.out;
  EXPECT_EQ(os.out.find("line boundary"), std::string::npos);
  ASSERT_EQ(os.files.count("OUT.001"), 1u);
  EXPECT_EQ(os.files["OUT.001"], "");
}

// The help text is checked for what it must hold and its size, not word
// for word: one screen of 40 lines of 80 columns.
void expectHelpText(const std::string& text) {
  ASSERT_EQ(text.rfind("Usage: fenwix ", 0), 0u) << text;
  ASSERT_EQ(text.back(), '\n');
  int lines = 0;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    ++lines;
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
  }
  EXPECT_LE(lines, 40);
  for (const char* must : {"/S",
                           "--size=SIZE",
                           "/N",
                           "--count=N",
                           "/L, --lines",
                           "/P, --pages",
                           "/E, --eof",
                           "/D, --trim",
                           "/F, --media",
                           "/X, --batch",
                           "/J, --join",
                           "/V, --check",
                           "/Rk, --recovery=K",
                           "-h, --help",
                           "--version",
                           "KiB",
                           "GNU split's M is 2^20",
                           " - ",
                           " -- ",
                           "SERIES.001",
                           "cat SERIES.[0-9][0-9][0-9] > FILE",
                           "Exit status: 0",
                           "255",
                           "Examples:",
                           "man fenwix"}) {
    EXPECT_NE(text.find(must), std::string::npos) << must;
  }
}

// What a Linux user types first: answered on standard output, status 0,
// nothing asked, read or made, wherever it stands before "--" and whatever
// else the line holds.
TEST(RunSequence, HelpAndVersionAnywhereAnswerAndEnd) {
  const char* const helpLines[][5] = {
      {"--help"},
      {"-h"},
      {"IN", "OUT", "/S1/X", "--help"},
      {"IN", "-h", "/S1/X"},
      {"-x", "--help", "--bogus"},
      {"--size=1", "--help", "--version"},
      {"IN", "OUT", "--size", "1", "-h"},
  };
  for (const auto& line : helpLines) {
    std::vector<std::string> args;
    for (const char* a : line) {
      if (a != nullptr) {
        args.emplace_back(a);
      }
    }
    SCOPED_TRACE(args.size() > 0 ? args[0] + "..." : "");
    FakePlatform os;
    os.files["IN"] = "hello\n";
    os.keys = "IN\r";
    EXPECT_EQ(os.runProgram(args), 0);
    expectHelpText(os.out);
    EXPECT_EQ(os.err, "");
    EXPECT_EQ(os.keysRead, 0);
    EXPECT_EQ(os.files.size(), 1u);
  }

  const std::vector<std::string> versionLines[] = {
      {"--version"},
      {"IN", "OUT", "--version", "/S1/X"},
      {"--version", "--help"},
      {"--version", "--version"},
  };
  for (const auto& args : versionLines) {
    FakePlatform os;
    os.files["IN"] = "hello\n";
    EXPECT_EQ(os.runProgram(args), 0) << args[0];
    EXPECT_EQ(os.out, title);
    EXPECT_EQ(os.err, "");
    EXPECT_EQ(os.files.size(), 1u);
  }

  // After "--", or as the value of a two-argument --size, they are no
  // requests.
  FakePlatform named;
  named.files["--help"] = "hello\n";
  EXPECT_EQ(named.runProgram({"/X", "/S1", "--", "--help", "-h"}), 0);
  EXPECT_EQ(named.files["-h.001"], "hello\n");
  FakePlatform value;
  value.files["IN"] = "hello\n";
  EXPECT_EQ(value.runProgram({"IN", "OUT", "/X", "--size", "--help"}), 1);
  EXPECT_EQ(value.err, badSize + needsLimit + syntax);
}

// An argument that begins with '-' and is no option would otherwise become
// a name, and a piece such as "-b.001" the user never meant; the run ends
// before anything is read or made, with one line after the title.
TEST(RunSequence, AnUnknownDashWordEndsTheRunBeforeAnything) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-b"}, "-b"},
      {{"IN", "OUT", "/S1/X", "-b"}, "-b"},
      {{"-C", "10M", "IN", "OUT"}, "-C"},
      {{"IN", "--sise=10", "--lines"}, "--sise=10"},
      {{"IN", "OUT", "--lines=1", "/X/S1"}, "--lines=1"},
      {{"IN", "OUT", "--siz", "1", "/X"}, "--siz"},
      {{"IN", "OUT", "---", "-q"}, "---"},
      {{"/Q", "IN", "-5", "--", "-x"}, "-5"},
      // The value of a two-argument --count is passed over.
      {{"--count", "-3", "IN", "-z"}, "-z"},
  };
  for (const auto& [args, refused] : cases) {
    SCOPED_TRACE(refused);
    FakePlatform os;
    os.files["IN"] = "hello\n";
    os.keys = "IN\r";
    EXPECT_EQ(os.runProgram(args), 1);
    EXPECT_EQ(os.out, title);
    EXPECT_EQ(os.err,
              "fenwix: " + refused + ": unknown option; see fenwix --help\n");
    EXPECT_EQ(os.keysRead, 0);
    EXPECT_EQ(os.files.size(), 1u);
    EXPECT_TRUE(os.openFileNames().empty());
  }

  // "-" is standard input, and after "--" a dash is a name.
  FakePlatform os;
  os.files["-x"] = "hello\n";
  EXPECT_EQ(os.runProgram({"/S1/X", "--", "-x", "-y"}), 0) << os.err;
  EXPECT_EQ(os.files["-y.001"], "hello\n");
}

// The long options do what their letters do, to the byte.
TEST(RunSequence, LongOptionsSplitAsTheLettersDo) {
  std::string input;
  for (int i = 0; i < 400; ++i) {
    input += "line " + std::to_string(i * 37 % 101) + "\n";
  }
  FakePlatform letters;
  letters.files["IN"] = input;
  EXPECT_EQ(letters.runProgram({"IN", "LOG", "/S0.5/L/X"}), 0);
  FakePlatform words;
  words.files["IN"] = input;
  EXPECT_EQ(
      words.runProgram({"IN", "LOG", "--size", "0.5K", "--lines", "--batch"}),
      0);
  EXPECT_TRUE(words.files == letters.files);
  EXPECT_EQ(words.out, letters.out);
  EXPECT_GT(words.files.size(), 5u);
}

TEST(RunSequence, StatusIs255WhenTheLastOutputFailsToClose) {
  FakePlatform os;
  os.files["IN"] = "hello\n";
  os.closeFails.insert("OUT.001");
  EXPECT_EQ(os.runProgram({"IN", "OUT", "/X", "/S10"}), 255);
  EXPECT_EQ(os.err, "") << "nothing is reported for it";
}

}  // namespace
}  // namespace fenwix::testing
