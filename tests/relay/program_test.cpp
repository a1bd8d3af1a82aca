// The relay program as a separate process: clients of this process meet through it, a
// second relay on the same socket is refused, and SIGTERM ends it cleanly.
#include <signal.h>
#include <sys/stat.h>

#include "relay_fixture.h"
#include "vek_launch/launch.h"
#include "vek_test_support/child_process.h"
#include "vek_test_support/file_content.h"

namespace relay_test {
namespace {

// The relay program, told the socket by its arguments or by env alone (never by this
// process's KIV_RELAY_SOCKET); its standard error, and output when given, go to files.
// Killed if the test ends before it has been waited for.
veklaunch::LaunchOptions relayProgram(const std::vector<std::string>& args, const std::string& errFile,
                                      const std::vector<std::string>& env = {},
                                      const std::string& outFile = "") {
  veklaunch::LaunchOptions options;
  options.args = args;
  options.environment = {"KIV_RELAY_SOCKET"};
  options.environment.insert(options.environment.end(), env.begin(), env.end());
  options.error = veklaunch::Stream::file(errFile);
  if (!outFile.empty()) options.output = veklaunch::Stream::file(outFile);
  return options;
}

TEST(RelayProgram, ServesClientsOfAnotherProcessAndEndsOnSigterm) {
  TempDir dir;
  LogCapture quiet;  // this process's client lines
  const std::string socket = dir.file("relay.sock");
  vektest::ChildProcess relay(relayProgram({KIV_RELAY_PROGRAM, socket}, dir.file("relay.err")));
  ASSERT_TRUE(relay.started());

  {
    RecordingEndpoint alice, bob;     // outlive the clients that deliver to them
    SyncClient a(socket), b(socket);  // each keeps trying until the relay listens
    ASSERT_TRUE(a.waitForConnection());
    ASSERT_TRUE(b.waitForConnection());
    a.login("alice", &alice);
    b.login("bob", &bob);
    KivPayload raw;
    raw.type = 2;
    raw.data = std::string("\0\xff\x10", 3);
    EXPECT_EQ(a.sendToPeer("alice", "bob", raw), 0);
    ASSERT_TRUE(bob.waitFor(1));
    EXPECT_EQ(bob.all()[0].payload.data, raw.data);

    // A second relay, told the socket by the environment, finds this one answering.
    vektest::ChildProcess second(
        relayProgram({KIV_RELAY_PROGRAM}, dir.file("second.err"), {"KIV_RELAY_SOCKET=" + socket}));
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(), 1);
    EXPECT_EQ(vektest::fileContent(dir.file("second.err")),
              "kiv-relay: a relay already listens on " + socket + "\n");
    EXPECT_EQ(a.sendToPeer("alice", "bob", raw), 0);
  }

  relay.signal(SIGTERM);
  EXPECT_EQ(relay.waitForExit(), 0);
  struct stat info;
  EXPECT_NE(stat(socket.c_str(), &info), 0);
  std::string log = vektest::fileContent(dir.file("relay.err"));
  for (const char* line : {"listening on ", "client 1 connected", "client 2: logged out bob", "stopped"}) {
    EXPECT_NE(log.find(std::string("kiv-relay: ") + line), std::string::npos) << line << "\n" << log;
  }
}

// Each command line that starts no relay: what it prints, where, and its exit status.
TEST(RelayProgram, AnswersHelpAndRefusesAWrongCommandLine) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string out;  // begins standard output
    std::string err;  // begins standard error
  };
  const std::string missing = dir.file("missing");
  const Case cases[] = {
      {{"--help"}, {}, 0, "usage: kiv-relay", ""},
      {{"-h"}, {}, 0, "usage: kiv-relay", ""},
      {{"--bogus", dir.file("s")}, {}, 2, "", "kiv-relay: unknown option --bogus\nusage: kiv-relay"},
      {{"a", "b"}, {}, 2, "", "kiv-relay: one socket only, not both a and b\nusage: kiv-relay"},
      {{"--idle-ms"}, {}, 2, "", "kiv-relay: --idle-ms needs a value\nusage: kiv-relay"},
      {{"--max-clients", "0", dir.file("s")},
       {},
       2,
       "",
       "kiv-relay: --max-clients takes a positive number, not '0'"},
      {{}, {}, 2, "", "kiv-relay: no socket: name one, or set KIV_RELAY_SOCKET\nusage: kiv-relay"},
      {{missing + "/relay.sock"},
       {},
       2,
       "",
       "kiv-relay: no directory " + missing + " for the socket " + missing + "/relay.sock\n"},
      {{},
       {"KIV_RELAY_SOCKET=" + missing + "/env.sock"},
       2,
       "",
       "kiv-relay: no directory " + missing + " for the socket " + missing + "/env.sock\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {KIV_RELAY_PROGRAM};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string trace;
    for (const std::string& a : argv) trace += a + " ";
    SCOPED_TRACE(trace);
    vektest::ChildProcess relay(relayProgram(argv, dir.file("relay.err"), c.env, dir.file("relay.out")));
    ASSERT_TRUE(relay.started());
    EXPECT_EQ(relay.waitForExit(), c.status);
    EXPECT_EQ(vektest::fileContent(dir.file("relay.out")).substr(0, c.out.size()), c.out);
    std::string err = vektest::fileContent(dir.file("relay.err"));
    EXPECT_EQ(err.substr(0, c.err.size()), c.err) << err;
    if (c.err.empty()) EXPECT_EQ(err, "");
  }
}

}  // namespace
}  // namespace relay_test
