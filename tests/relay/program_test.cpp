// The relay program as a separate process: clients of this process meet through it, a
// second relay on the same socket is refused, and SIGTERM ends it cleanly.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "file_content.h"
#include "relay_fixture.h"

extern char** environ;

namespace relay_test {
namespace {

// A child process, killed if the test ends before it has been waited for.
class Child {
 public:
  Child(std::vector<std::string> args, const std::string& errFile, std::vector<std::string> env = {},
        const std::string& outFile = "") {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
      if (strncmp(*e, "KIV_RELAY_SOCKET=", 17) != 0) envp.push_back(*e);
    }
    for (auto& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!outFile.empty())
      posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0; }
  void signal(int sig) { kill(pid_, sig); }
  // The exit status, or -1 when it did not exit normally.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

TEST(RelayProgram, ServesClientsOfAnotherProcessAndEndsOnSigterm) {
  TempDir dir;
  LogCapture quiet;  // this process's client lines
  const std::string socket = dir.file("relay.sock");
  Child relay({KIV_RELAY_PROGRAM, socket}, dir.file("relay.err"));
  ASSERT_TRUE(relay.running());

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
    Child second({KIV_RELAY_PROGRAM}, dir.file("second.err"), {"KIV_RELAY_SOCKET=" + socket});
    ASSERT_TRUE(second.running());
    EXPECT_EQ(second.wait(), 1);
    EXPECT_EQ(vektest::fileContent(dir.file("second.err")),
              "kiv-relay: a relay already listens on " + socket + "\n");
    EXPECT_EQ(a.sendToPeer("alice", "bob", raw), 0);
  }

  relay.signal(SIGTERM);
  EXPECT_EQ(relay.wait(), 0);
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
    Child relay(argv, dir.file("relay.err"), c.env, dir.file("relay.out"));
    ASSERT_TRUE(relay.running());
    EXPECT_EQ(relay.wait(), c.status);
    EXPECT_EQ(vektest::fileContent(dir.file("relay.out")).substr(0, c.out.size()), c.out);
    std::string err = vektest::fileContent(dir.file("relay.err"));
    EXPECT_EQ(err.substr(0, c.err.size()), c.err) << err;
    if (c.err.empty()) EXPECT_EQ(err, "");
  }
}

}  // namespace
}  // namespace relay_test
