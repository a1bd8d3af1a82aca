// One run of the demo session as the demo starts it, through vek-demo's launcher: separate
// processes (relay, controlled side, controlling side, intruder), with what each printed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace e2e {

struct SideEvent {
  long value;
  long code;
  std::string msg;
  bool operator==(const SideEvent& o) const { return value == o.value && code == o.code && msg == o.msg; }
};
std::ostream& operator<<(std::ostream& out, const SideEvent& e);

struct SessionRun {
  std::string tag;  // part of the pasted file's name
  std::string dir;  // the run's directory (gone once the run is over), the sides' TMPDIR
  int launcherExit = -1;
  // What the launcher printed: the transcript as it came, and its verdict.
  std::vector<std::string> launcherOutput;
  int relayExit = -1;
  int aliceExit = -1;
  int bobExit = -1;
  int malloryExit = -1;
  // Each side's transcript lines, without the "[name] " in front.
  std::vector<std::string> alice;
  std::vector<std::string> bob;
  std::vector<std::string> mallory;
  // Everything the two sides wrote to their output, their log lines included.
  std::vector<std::string> aliceOutput;
  std::vector<std::string> bobOutput;
  std::vector<std::string> malloryOutput;
  // What the relay wrote to its error stream.
  std::string relayErrors;
};

// The last lines of a side's output, for a failure message.
std::string tailOf(const std::vector<std::string>& output, size_t count = 60);

// Runs the whole session once per process and returns it on every later call.
const SessionRun& sessionRun();

// The events a transcript shows, in the order they arrived.
std::vector<SideEvent> eventsIn(const std::vector<std::string>& transcript);
// The transcript lines that start with prefix, in order.
std::vector<std::string> linesWith(const std::vector<std::string>& transcript, const std::string& prefix);
// How many output lines hold text anywhere.
size_t countWith(const std::vector<std::string>& output, const std::string& text);

}  // namespace e2e
