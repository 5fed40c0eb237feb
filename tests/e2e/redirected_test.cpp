// The real zolmar with standard input and output redirected: keys come from a file, and the
// exact bytes it writes, the command lines it runs and its exit code are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/installation.h"

namespace zolmar::e2e {
namespace {

// Counts the bell bytes; each comparison adds 1 when true and 0 otherwise.
int Bells(const std::string& bytes) {
  int bells = 0;
  for (char c : bytes) bells += c == '\a';
  return bells;
}

struct TransferCase {
  const char* keys;
  // Exactly what the installation logged, each entry one whole command line.
  std::vector<std::string> lines;  // command lines in order, "cls" included
  // The '\a' bytes in the program's whole standard output.
  int bells;
};

TEST(RedirectedTest, MenuKeysFromAFileRunTheExactCommandLines) {
  // The cases show how answers become command lines: "B1A B  \r" keeps the inner blank and drops
  // the trailing ones, "B9\r" keeps the blank before an empty name, "BB\"A,B\"\r" loses the
  // quotes, and "BS9F1\r" shows an unlisted S on the batch menu being skipped.
  const std::vector<TransferCase> cases = {
      {"SbFOO.ZIP\r", {"jmodem s2FOO.ZIP", "cls"}, 0},
      {"sAFOO.ZIP\r", {"jmodem r2C:\\IN\\FOO.ZIP", "cls"}, 0},
      {"\x1b\x1b", {"cls"}, 3},
      {"Sc3FOO.ZIP\r", {"superk p2 s9600 m rs f C:\\IN\\FOO.ZIP", "cls"}, 3},
      {"SD1A.ZIP\r", {"superk p2 s1200 m ss f A.ZIP", "cls"}, 3},
      {"B0", {"lynx r /2 /s C:\\IN\\", "cls"}, 3},
      {"B1A B  \r", {"lynx s /2 /s A B", "cls"}, 3},
      {"B22", {"mlink16 port2 speed 2400 rm C:\\IN\\", "cls"}, 3},
      {"B31X\r", {"mlink16 port2 speed 1200 sm X", "cls"}, 3},
      {"B43", {"superk p2 s9600 m rsb f C:\\IN\\", "cls"}, 3},
      {"B52X\r", {"superk p2 s2400 m ssb f X", "cls"}, 3},
      {"B61", {"superk p2 s1200 m rjb f C:\\IN\\", "cls"}, 3},
      {"B73X\r", {"superk p2 s9600 m sjb f X", "cls"}, 3},
      {"b8", {"dsz port 2 rz C:\\IN\\", "cls"}, 3},
      {"B9\r", {"dsz port 2 sz ", "cls"}, 3},
      {"Ba", {"cmodem /port=2 /rx C:\\IN\\", "cls"}, 0},
      {"BB\"A,B\"\r", {"cmodem /port=2 /tx A,B", "cls"}, 0},
      {"Bc", {"dsz port 2 rb -g C:\\IN\\", "cls"}, 3},
      {"BDX\r", {"dsz port 2 sb X", "cls"}, 3},
      {"B\x1b", {"cls"}, 3},
      {"F1", {"lynx r /2 /r /s C:\\IN\\", "cls"}, 0},
      {"F2", {"dsz port 2 rz -r C:\\IN\\", "cls"}, 0},
      {"F\x1b", {"cls"}, 3},
      {"B2\x1b", {"cls"}, 3},
      {"BS9F1\r", {"dsz port 2 sz F1", "cls"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Installation install;
    // The keys are the run's whole standard input; its end comes right after the last byte.
    RedirectedRun run = RunRedirected(install.Options(), c.keys);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(ReadCommandLines(install.dir), c.lines);
    EXPECT_EQ(Bells(run.out), c.bells);
  }
}

// Input ending at a menu, before any answer is begun, ends the run with exit 0, writes nothing to
// standard output and runs nothing; "BX" shows an unlisted key before the end changes this no
// more.
TEST(RedirectedTest, EndOfInputEndsTheRunWithNothingMoreDone) {
  for (const char* keys : {"", "B", "BX", "S", "F"}) {
    SCOPED_TRACE(keys);
    Installation install;
    RedirectedRun run = RunRedirected(install.Options(), keys);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(install.dir.Exists("commands.log"));
  }
}

TEST(RedirectedTest, EndOfInputInsideAPromptIsInputPastEndOfFile) {
  Installation install;
  // Input ends in the middle of the "9" prompt's answer.
  RedirectedRun run = RunRedirected(install.Options(), "B9FOO");
  EXPECT_EQ(run.exit_code, 62);
  // Everything from the first CR LF on is fixed except the 9 address characters, which are copied
  // out of the output itself.
  EXPECT_EQ(run.out.substr(run.out.find("\r\n")),
            "\r\nInput past end of file in module ZOLMAR   at address " +
                run.out.substr(run.out.find("address ") + 8, 9) + "\r\n");
  EXPECT_FALSE(install.dir.Exists("commands.log"));
}

// Start-up failures with output redirected: each report is exactly CR LF, message, address and CR
// LF, with no key prompt after it.
TEST(RedirectedTest, FailureReportBytesWithoutKeyPrompt) {
  struct Case {
    const char* name;
    std::string param;  // written as param.dat unless empty
    int exit_code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no param.dat", "", 53, "File not found"},
      {"four values", "1\r\n2\r\n3\r\n4\r\n", 62, "Input past end of file"},
      {"empty", "\x1a", 62, "Input past end of file"},
      {"a value over 32767 bytes", std::string(40000, 'x') + ",2,3,4,5", 14, "Out of string space"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation install;
    if (c.param.empty()) {
      ::unlink((install.dir / "param.dat").c_str());
    } else {
      install.dir.Write("param.dat", c.param);
    }
    // "B0" would run a driver if start-up got that far, so the report must come before any
    // command.
    RedirectedRun run = RunRedirected(install.Options(), "B0");
    EXPECT_EQ(run.exit_code, c.exit_code);
    const std::string head = std::string("\r\n") + c.message + " in module ZOLMAR   at address ";
    ASSERT_EQ(run.out.substr(0, head.size()), head);
    std::string site = run.out.substr(head.size());
    // The address part: four hex digits, a colon, four hex digits and CR LF, 11 bytes.
    EXPECT_EQ(site.size(), 11u);
    EXPECT_EQ(site[4], ':');
    EXPECT_EQ(site.substr(9), "\r\n");
    // Only upper-case hex digits, the colon and the line end may appear.
    EXPECT_EQ(site.find_first_not_of("0123456789ABCDEF:\r\n"), std::string::npos);
  }
}

TEST(RedirectedTest, ParamDatThatCannotBeReadGivesItsReport) {
  {
    Installation install;
    ::unlink((install.dir / "param.dat").c_str());
    // A directory where the file should be cannot be read as one and gives 75.
    install.dir.MakeDirectory("param.dat");
    EXPECT_EQ(RunRedirected(install.Options(), "").exit_code, 75);
  }
  {
    Installation install;
    ::unlink((install.dir / "param.dat").c_str());
    install.dir.Write("PARAM.DAT", "1,2,3,4,5");  // any case finds it
    RedirectedRun run = RunRedirected(install.Options(), "B0");
    EXPECT_EQ(run.exit_code, 0);
    // Five values on one comma-separated line: the port comes from "1" and the receive path from
    // "2".
    EXPECT_EQ(ReadCommandLines(install.dir), (std::vector<std::string>{"lynx r /1 /s 2", "cls"}));
  }
  // A file with no permissions stays readable to root, so that case only runs for other users.
  if (::geteuid() != 0) {  // root reads everything
    Installation install;
    ::chmod((install.dir / "param.dat").c_str(), 0);
    EXPECT_EQ(RunRedirected(install.Options(), "").exit_code, 75);
  }
}

TEST(RedirectedTest, ScreenImageFailures) {
  {
    Installation install;
    ::unlink((install.dir / "batch.bsv").c_str());
    RedirectedRun run = RunRedirected(install.Options(), "B0");
    EXPECT_EQ(run.exit_code, 53);
    EXPECT_NE(run.out.find("File not found"), std::string::npos);
  }
  {
    Installation install;
    std::string image = ScreenImageFile("batch.bsv");
    // One byte short, and only under the upper-case name: the lower-case file is removed below, so
    // the upper-case one is found and its length is refused with "Bad file mode".
    install.dir.Write("BATCH.BSV", image.substr(0, image.size() - 1));
    ::unlink((install.dir / "batch.bsv").c_str());
    RedirectedRun run = RunRedirected(install.Options(), "B0");
    EXPECT_EQ(run.exit_code, 54);
    EXPECT_NE(run.out.find("Bad file mode"), std::string::npos);
  }
}

TEST(RedirectedTest, CommandLineLimitAndInterpreterLookup) {
  {
    Installation install;  // "jmodem s" + "2" + 115 characters: 124 bytes
    RedirectedRun run = RunRedirected(install.Options(), "Sb" + std::string(115, 'x') + "\r");
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_EQ(ReadCommandLines(install.dir).size(), 2u);
    EXPECT_EQ(ReadCommandLines(install.dir)[0].size(), 124u);
  }
  {
    Installation install;
    // One character more makes 125 bytes: the line is refused with exit 5 and nothing is run.
    RedirectedRun run = RunRedirected(install.Options(), "Sb" + std::string(116, 'x') + "\r");
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_NE(run.out.find("Illegal function call"), std::string::npos);
    EXPECT_FALSE(install.dir.Exists("commands.log"));
  }
  {
    Installation install;
    RunOptions options = install.Options();
    // An interpreter path naming nothing fails the run with exit 5 and without the three bells B0
    // otherwise rings.
    options.env["COMSPEC"] = install.dir / "no-such-interpreter";
    RedirectedRun run = RunRedirected(options, "B0");
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_NE(run.out.find("\r\nIllegal function call in module ZOLMAR   at address "),
              std::string::npos);
    EXPECT_EQ(Bells(run.out), 0);
  }
  {
    // comspec= in small letters is another variable: zolmar-shell beside zolmar runs the line,
    // with the lynx driver beside it (not the stub of the same name on PATH).
    Installation install;
    RunOptions options = install.Options();
    options.env.erase("COMSPEC");
    options.env["comspec"] = install.comspec;
    RedirectedRun run = RunRedirected(options, "B0");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_FALSE(install.dir.Exists("commands.log"));
    EXPECT_FALSE(install.dir.Exists("drivers.log"));
    // The lynx beside the interpreter prints this to standard error; that nothing reached the logs
    // shows the logging stubs were not used.
    EXPECT_NE(run.err.find("lynx: there is no Linux implementation"), std::string::npos) << run.err;
  }
}

TEST(RedirectedTest, ALineHoldingA00hByteIsNotCutShort) {
  Installation install;
  // The explicit length keeps the 0 byte and the bytes after it in the input.
  RedirectedRun run = RunRedirected(install.Options(), std::string("B9A.ZIP\0rm\r", 11));
  EXPECT_EQ(run.exit_code, 5);
  // The whole line, past the 0 byte, is refused rather than cut at it.
  EXPECT_NE(run.out.find("Illegal function call"), std::string::npos);
  EXPECT_FALSE(install.dir.Exists("commands.log"));
}

TEST(RedirectedTest, ACommandThatFailsOrDiesIsFollowedByItsFinish) {
  Installation install;
  // The lynx stub ends itself with SIGTERM; the run still ends 0, rings its three bells and logs
  // cls last.
  install.dir.Write("bin/lynx", "#!/bin/sh\nkill -TERM $$\n", 0755);
  install.dir.Write("bin/cmodem", "#!/bin/sh\nexit 3\n", 0755);
  RedirectedRun run = RunRedirected(install.Options(), "B0");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Bells(run.out), 3);
  EXPECT_EQ(ReadCommandLines(install.dir).back(), "cls");
  Installation other;
  other.dir.Write("bin/cmodem", "#!/bin/sh\nexit 3\n", 0755);
  // A second installation where cmodem exits 3: the failure still leaves exit 0 and the full
  // command log.
  RedirectedRun second = RunRedirected(other.Options(), "BA");
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(ReadCommandLines(other.dir),
            (std::vector<std::string>{"cmodem /port=2 /rx C:\\IN\\", "cls"}));
}

}  // namespace
}  // namespace zolmar::e2e
