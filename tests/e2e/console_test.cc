// The real binary at the console: keys in a pseudo terminal, signals at a
// question, and answers, end of input and batch errors over pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/dialogue.h"
#include "support/process_driver.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

TEST(Console, CursorAndFunctionKeysAtAQuestionChangeNothing) {
  TempDir dir;
  dir.write("IN", "hello\n");
  PtySession s({"IN", "OUT"}, dir.path());
  ASSERT_TRUE(s.waitFor(limitQuestion)) << s.screen();
  const std::size_t asked = s.screen().size();
  ASSERT_TRUE(s.waitUntilReadingKey());
  // Up, F1, F5 (ESC [ 15 ~), an arrow with a modifier (ESC [ 1 ; 5 C), and
  // Alt with Up as some terminals send it (an escape before the sequence).
  // Each is sent alone, once the one before has been read to its end.
  for (const char* key :
       {"\x1b[A", "\x1bOP", "\x1b[15~", "\x1b[1;5C", "\x1b\x1b[A"}) {
    s.send(key);
    ASSERT_TRUE(s.waitUntilKeysTaken())
        << "not waiting for a key after " << (key + 1) << ":\n"
        << s.screen();
  }

  // A real answer still works, right after the question: the sequences
  // neither ended the run nor showed anything. The run goes on to its end.
  s.send("s");
  ASSERT_TRUE(s.waitFor(sizePrompt)) << s.screen();
  EXPECT_EQ(s.screen().substr(asked), "S\r\n" + sizePrompt) << "nothing echoed";
  s.send("1\r");
  ASSERT_TRUE(s.waitFor("EOF character? (Y/N) ")) << s.screen();
  s.send("n");
  ASSERT_TRUE(s.waitFor("end of the file? (Y/N) ")) << s.screen();
  s.send("n");
  const Ended e = s.wait();
  EXPECT_EQ(e.exitCode, 0) << s.screen() << s.stderrText();
  EXPECT_EQ(dir.read("OUT.001"), "hello\n");
  EXPECT_TRUE(sameSettings(s.startSettings(), s.settings()));
}

// At the size question a unit is typed as on the command line and shown
// as typed; an entry that is not one size whole is asked for again.
TEST(Console, TheSizeQuestionTakesUnits) {
  TempDir dir;
  dir.write("IN", std::string(7000, 'u'));
  PtySession s({"IN", "OUT", "/"}, dir.path());
  ASSERT_TRUE(s.waitFor(limitQuestion)) << s.screen();
  s.send("s");
  ASSERT_TRUE(s.waitFor(sizePrompt)) << s.screen();
  const std::size_t asked = s.screen().size();
  s.send("1.5.7\r");
  ASSERT_TRUE(s.waitFor("1.5.7\r\n")) << s.screen();
  s.send("3kB\r");
  const Ended e = s.wait();
  EXPECT_EQ(e.exitCode, 0) << s.screen() << s.stderrText();
  EXPECT_EQ(s.screen().substr(asked, 12), "1.5.7\r\n3kB\r\n");
  EXPECT_EQ(dir.list(),
            (std::vector<std::string>{"IN", "OUT.001", "OUT.002", "OUT.003"}));
  EXPECT_EQ(dir.read("OUT.001").size(), 3000u);
  EXPECT_EQ(dir.read("OUT.003").size(), 1000u);
}

TEST(Console, EscapePressedTwiceOrHeldIsStillEscape) {
  for (const char* keys : {"\x1b\x1b", "\x1b\x1b\x1b\x1b\x1b"}) {
    TempDir dir;
    dir.write("IN", "hello\n");
    PtySession s({"IN", "OUT"}, dir.path());
    ASSERT_TRUE(s.waitFor(limitQuestion)) << s.screen();
    ASSERT_TRUE(s.waitUntilReadingKey());
    s.send(keys);
    const Ended e = s.wait();
    EXPECT_EQ(e.exitCode, 1) << (e.timedOut ? "still waiting" : "");
    EXPECT_NE(s.screen().find(limitQuestion + "\r\n"), std::string::npos);
    EXPECT_EQ(s.screen().find('\x1b'), std::string::npos) << "no raw escape";
    EXPECT_TRUE(sameSettings(s.startSettings(), s.settings()));
  }
}

// Escape and Ctrl-D typed are the user's own way out: no line says that a
// question went without an answer.
TEST(Console, TheKeysThatEndARunOnATerminalAddNoReasonLine) {
  for (const char* keys : {"\x1b", "\x04"}) {
    TempDir dir;
    dir.write("IN", "hello\n");
    PtySession s({"IN", "OUT"}, dir.path());
    ASSERT_TRUE(s.waitFor(limitQuestion)) << s.screen();
    ASSERT_TRUE(s.waitUntilReadingKey());
    s.send(keys);
    EXPECT_EQ(s.wait().exitCode, 1);
    EXPECT_EQ(s.stderrText(), "");
  }
}

TEST(Console, KeysTypedAheadReachTheReadsThatFollow) {
  TempDir dir;
  dir.write("IN", "hello\n");
  PtySession s({"IN", "OUT"}, dir.path());
  ASSERT_TRUE(s.waitFor(limitQuestion)) << s.screen();
  // Every answer at once: the limit, the size entry and both questions.
  s.send("s1\rnn");
  const Ended e = s.wait();
  EXPECT_EQ(e.exitCode, 0) << s.screen();
  EXPECT_EQ(dir.read("OUT.001"), "hello\n");
}

TEST(Console, TheBackspaceKeyRubsOutInALineEntry) {
  TempDir dir;
  dir.write("IN", "hello\n");
  PtySession s({}, dir.path());
  ASSERT_TRUE(s.waitFor(inputPrompt)) << s.screen();
  ASSERT_TRUE(s.waitUntilReadingKey());
  // The terminal's backspace key sends DEL (127), some send ^H.
  s.send("INXY\x7f\x08\r");
  ASSERT_TRUE(s.waitFor(inputPrompt + "INXY\b \b\b \b\r\n" + seriesPrompt))
      << s.screen();
  s.send("OUT\rs1\rnn");
  const Ended e = s.wait();
  EXPECT_EQ(e.exitCode, 0) << s.screen();
  EXPECT_EQ(dir.read("OUT.001"), "hello\n");
}

// On a UTF-8 terminal the file opened is the name on the screen: one
// backspace over "é" takes both of its bytes back.
TEST(Console, BackspaceOnAUtf8TerminalTakesBackTheWholeCharacter) {
  TempDir dir;
  dir.write("caf.txt", "hello\n");
  dir.write("caff.txt", "wrong\n");
  PtySession s({}, dir.path(), static_cast<tcflag_t>(IUTF8));
  ASSERT_TRUE(s.waitFor(inputPrompt)) << s.screen();
  ASSERT_TRUE(s.waitUntilReadingKey());
  s.send(
      "caf\xc3\xa9\x7f\x7f"
      "f.txt\r");
  ASSERT_TRUE(s.waitFor(seriesPrompt)) << s.screen();
  s.send("OUT\rs1\rnn");
  const Ended e = s.wait();
  EXPECT_EQ(e.exitCode, 0) << s.screen();
  EXPECT_EQ(dir.read("OUT.001"), "hello\n");
}

// The line is ended, so that the shell's prompt starts at column 1.
TEST(Console, EscapeInALineEntryEndsTheLineAndNothingMore) {
  TempDir dir;
  PtySession s({}, dir.path());
  ASSERT_TRUE(s.waitFor(inputPrompt)) << s.screen();
  ASSERT_TRUE(s.waitUntilReadingKey());
  s.send("AB");
  ASSERT_TRUE(s.waitFor(inputPrompt + "AB"));
  ASSERT_TRUE(s.waitUntilReadingKey());
  s.send("\x1b");
  const Ended e = s.wait();
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_EQ(s.screen(), onScreen(title + inputPrompt + "AB\n"));
  EXPECT_EQ(s.stderrText(), "");
  EXPECT_TRUE(sameSettings(s.startSettings(), s.settings()));
}

TEST(Console, SignalsAtAQuestionEndTheRunAndRestoreTheTerminal) {
  struct Case {
    const char* what;
    int sig;
    bool byKey;  // Ctrl-C typed on the terminal rather than sent
  };
  const Case cases[] = {
      {"Ctrl-C", SIGINT, true},
      {"SIGINT", SIGINT, false},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("IN", "hello\n");
    PtySession s({"IN", "OUT"}, dir.path());
    ASSERT_TRUE(s.waitFor(limitQuestion)) << s.screen();
    // The signal must come while the key read has the terminal changed, or
    // the test would show nothing.
    ASSERT_TRUE(s.waitUntilReadingKey());
    if (c.byKey) {
      s.send("\x03");
    } else {
      s.signal(c.sig);
    }
    const Ended e = s.wait();
    EXPECT_FALSE(e.timedOut);
    EXPECT_EQ(e.signal, c.sig) << "exit code " << e.exitCode;
    EXPECT_TRUE(sameSettings(s.startSettings(), s.settings()));
    // The first output file, made before the question and still empty,
    // would block the next run: it is gone.
    EXPECT_FALSE(dir.exists("OUT.001"));
  }
}

TEST(Console, AnswersOverAPipeEndWithLineFeeds) {
  TempDir dir;
  dir.write("IN", "one\ntwo\n");
  const PipedRun r = runPiped({}, dir.path(), "IN\nOUT\nS\n1\nn\nn\n");
  EXPECT_EQ(r.ended.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(title + inputPrompt + "IN\n", 0), 0u) << r.out;
  EXPECT_EQ(dir.read("OUT.001"), "one\ntwo\n");
}

TEST(Console, TheEndOfInputIsEscape) {
  TempDir dir;
  dir.write("IN", "hello\n");
  // At a question: its echo is the escape code, as for the key.
  PipedRun r = runPiped({"IN", "OUT"}, dir.path(), "");
  EXPECT_FALSE(r.ended.timedOut) << "it must not wait or spin";
  EXPECT_EQ(r.ended.exitCode, 1);
  EXPECT_EQ(r.out, title + limitQuestion + "\x1b\n");
  EXPECT_EQ(r.err, noAnswer("Do you want to limit the (S)ize or (N)umber of "
                            "files?"));

  // In a line entry, after some keys: nothing more is written.
  r = runPiped({}, dir.path(), "IN");
  EXPECT_FALSE(r.ended.timedOut);
  EXPECT_EQ(r.ended.exitCode, 1);
  EXPECT_EQ(r.out, title + inputPrompt + "IN");

  // An escape on a pipe is escape, whatever follows it.
  r = runPiped({"IN", "OUT2"}, dir.path(), "\x1b[A");
  EXPECT_EQ(r.ended.exitCode, 1);
  EXPECT_EQ(r.out, title + limitQuestion + "\x1b\n");
}

// Runs the binary with standard output and error on pipes whose reading
// ends are already closed, as after "| head" has gone; gives its status.
int runIntoClosedPipes(const std::vector<std::string>& args,
                       const std::string& cwd) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) {
    return -1;
  }
  close(out[0]);
  close(err[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    // The test's own handling of SIGPIPE must not be inherited.
    signal(SIGPIPE, SIG_DFL);
    execFenwix(args, cwd);
  }
  close(out[1]);
  close(err[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Console, AClosedPipeOnTheConsoleStreamsDoesNotStopTheSplit) {
  TempDir dir;
  dir.write("IN", std::string(25000, 'x'));
  EXPECT_EQ(runIntoClosedPipes({"IN", "OUT", "/S10", "/X"}, dir.path()), 0);
  const std::string joined =
      dir.read("OUT.001") + dir.read("OUT.002") + dir.read("OUT.003");
  EXPECT_TRUE(joined == std::string(25000, 'x'))
      << "the pieces hold " << joined.size() << " bytes";
  // Errors written to a closed pipe end the run as they would otherwise.
  EXPECT_EQ(runIntoClosedPipes({"IN", "TWO", "/X"}, dir.path()), 1);
}

// Starts the binary with the given descriptors as its standard streams.
pid_t spawnWith(const std::vector<std::string>& args, const std::string& cwd,
                int in, int out, int err) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execFenwix(args, cwd);
  }
  return pid;
}

void setNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Some programs leave a shared terminal or pipe non-blocking. A read or
// write that would block is then no end and no failure: the program must
// wait as it would otherwise.
TEST(Console, NonBlockingStreamsAreWaitedOn) {
  TempDir dir;
  dir.write("IN", std::string(600, 'x'));
  int keys[2], out[2];
  // Close-on-exec, so that the program holds no end but its own.
  ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  signal(SIGPIPE, SIG_IGN);
  setNonBlocking(keys[0]);
  setNonBlocking(out[1]);
  // The smallest pipe, so that the progress lines fill it.
  fcntl(out[1], F_SETPIPE_SZ, 4096);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = spawnWith({"IN", "OUT"}, dir.path(), keys[0], out[1], null);
  close(keys[0]);
  close(out[1]);
  close(null);
  // Asleep, or ended: what the program is doing once it stops running.
  const auto asleepWith = [&](int queued) {
    const char state = processState(pid);
    return state == 'Z' || (state == 'S' && bytesInPipe(out[0]) >= queued);
  };
  // The answers come only once the program has asked and waits for them on
  // the empty pipe.
  const int asked = static_cast<int>((title + limitQuestion).size());
  EXPECT_TRUE(waitUntil([&] { return asleepWith(asked); }));
  EXPECT_EQ(processState(pid), 'S') << "the program no longer waits for keys";
  const std::string answers = "s.001\rnn";
  EXPECT_EQ(write(keys[1], answers.data(), answers.size()),
            static_cast<ssize_t>(answers.size()))
      << "the program no longer reads its keys";
  close(keys[1]);
  // The output is read only once the progress lines, one per byte of the
  // 600-byte input, have filled the pipe and the program waits for room. A
  // line that does not fit whole waits: writes this short are atomic.
  const int capacity = fcntl(out[0], F_GETPIPE_SZ);
  EXPECT_TRUE(waitUntil([&] { return asleepWith(capacity - 64); }));
  EXPECT_EQ(processState(pid), 'S') << "the program no longer waits for room";
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << text.substr(0, 300);
  EXPECT_EQ(dir.read("OUT.600"), "x");
  EXPECT_NE(text.find("Writing OUT.001\n"), std::string::npos);
  EXPECT_NE(text.find("Writing OUT.600\n"), std::string::npos)
      << "every progress line arrives";
}

TEST(Console, BatchErrorsEndWithTheSyntaxAndTheTitleStillFirst) {
  TempDir dir;
  dir.write("IN", "hello\n");
  PipedRun r = runPiped({"IN", "/X", "/N3"}, dir.path());
  EXPECT_EQ(r.ended.exitCode, 1);
  EXPECT_EQ(r.err, needsFiles + syntax);
  EXPECT_EQ(r.out, title);

  r = runPiped({"IN", "ONE", "/X", "/S1.4.4"}, dir.path());
  EXPECT_EQ(r.ended.exitCode, 1);
  EXPECT_EQ(r.err, unknownOption('.') + syntax);
  EXPECT_EQ(r.out, title);

  // A good batch line: the title, then only progress.
  r = runPiped({"IN", "TWO", "/X", "/N2"}, dir.path());
  EXPECT_EQ(r.ended.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(title, 0), 0u) << r.out;
  EXPECT_EQ(dir.read("TWO.001") + dir.read("TWO.002"), "hello\n");
}

}  // namespace
}  // namespace fenwix::testing
