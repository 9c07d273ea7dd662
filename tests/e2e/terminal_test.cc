#include <gtest/gtest.h>
#include <signal.h>

#include "support/process_driver.h"

namespace fenwix::testing {
namespace {

// A raw escape byte on the screen would start a control sequence and eat
// the first character of whatever comes next: the line is ended instead.
TEST(Terminal, EscapeAtAQuestionEndsWithStatusOneAndTheSettingsUnchanged) {
  TempDir dir;
  dir.write("IN", "hello\n");
  PtySession s({"IN", "OUT"}, dir.path());
  ASSERT_TRUE(s.waitFor("(S/N) "));
  ASSERT_TRUE(s.waitUntilReadingKey());
  s.send("\x1b");
  const Ended e = s.wait();
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_TRUE(sameSettings(s.startSettings(), s.settings()));
  EXPECT_NE(s.screen().find("(S/N) \r\n"), std::string::npos) << s.screen();
  EXPECT_EQ(s.screen().find('\x1b'), std::string::npos) << s.screen();
}

}  // namespace
}  // namespace fenwix::testing
