// vek-demo's command line: --help answers with the usage, and a command line that cannot
// run (an unknown part or option, a missing value, directory or relay) is refused with a
// message naming what is wrong, before anything starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program.h"
#include "vek_test_support/file_content.h"
#include "vek_test_support/temp_dir.h"

namespace e2e {
namespace {

TEST(DemoCommandLine, AnswersHelpAndRefusesWhatCannotRun) {
  vektest::TempDir dir("vek-demo-args");
  ASSERT_TRUE(dir.ok());
  const std::string missing = dir.file("missing");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // the first line of standard output
    std::string err;  // the first line of standard error
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: vek-demo session --relay PROGRAM --dir DIR [--tag TAG] [--wait-ms N]", ""},
      {{"session", "--dir", dir.path(), "-h"},
       0,
       "usage: vek-demo session --relay PROGRAM --dir DIR [--tag TAG] "
       "[--wait-ms N]",
       ""},
      {{}, 2, "", "vek-demo: which part to play?"},
      {{"bystander", "--dir", dir.path()}, 2, "", "vek-demo: unknown part bystander"},
      {{"controlled", "--dir", dir.path(), "--colour", "red"}, 2, "", "vek-demo: unknown option --colour"},
      {{"controlled", "--dir"}, 2, "", "vek-demo: --dir needs a value"},
      {{"controlled"}, 2, "", "vek-demo: --dir DIR is needed"},
      {{"controlled", "--dir", missing}, 2, "", "vek-demo: no directory " + missing},
      {{"session", "--relay", KIV_RELAY_PATH, "--dir", missing}, 2, "", "vek-demo: no directory " + missing},
      {{"controlling", "--dir", dir.path(), "--wait-ms", "soon"},
       2,
       "",
       "vek-demo: --wait-ms takes a positive number of milliseconds, not 'soon'"},
      {{"session", "--dir", dir.path()}, 2, "", "vek-demo: session needs --relay PROGRAM"},
      {{"session", "--relay", missing, "--dir", dir.path()}, 2, "", "vek-demo: no relay program " + missing},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {VEK_DEMO_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string trace;
    for (const std::string& a : argv) trace += a + " ";
    SCOPED_TRACE(trace);
    Program demo(argv, {}, dir.file("demo.err"));
    ASSERT_TRUE(demo.started());
    EXPECT_EQ(demo.waitForExit(), c.status);
    std::vector<std::string> out = demo.lines();
    EXPECT_EQ(out.empty() ? "" : out[0], c.out);
    std::string err = vektest::fileContent(dir.file("demo.err"));
    EXPECT_EQ(err.substr(0, err.find('\n')), c.err);
    // A refusal is followed by the usage; nothing else runs.
    if (c.status == 2) EXPECT_NE(err.find("\nusage: vek-demo"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace e2e
