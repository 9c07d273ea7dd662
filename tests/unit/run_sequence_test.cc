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
  EXPECT_EQ(os.err, inputNotFound);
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

// What a Linux user types first: answered on standard output, status 0,
// nothing asked, read or made. Anywhere else these words are names.
TEST(RunSequence, HelpAndVersionAloneAnswerAndEnd) {
  // The syntax text without its bell.
  const std::string help = syntax.substr(0, syntax.size() - 2) + "\n";
  const std::pair<std::string, std::string> cases[] = {
      {"--help", help}, {"-h", help}, {"--version", title}};
  for (const auto& [arg, answer] : cases) {
    FakePlatform os;
    os.files["IN"] = "hello\n";
    os.keys = "IN\r";
    EXPECT_EQ(os.runProgram({arg}), 0) << arg;
    EXPECT_EQ(os.out, answer) << arg;
    EXPECT_EQ(os.err, "") << arg;
    EXPECT_EQ(os.keysRead, 0) << arg;
    EXPECT_EQ(os.files.size(), 1u) << arg;
  }

  // As the second word, or twice: names.
  FakePlatform os;
  os.files["IN"] = "hello\n";
  EXPECT_EQ(os.runProgram({"IN", "--help", "/X", "/S1"}), 0);
  EXPECT_EQ(os.files["--help.001"], "hello\n");
  FakePlatform twice;
  EXPECT_EQ(twice.runProgram({"--version", "--version"}), 1);
  EXPECT_EQ(twice.err, "Input file not found\a\n");
  EXPECT_EQ(twice.out, title + inputPrompt);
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
