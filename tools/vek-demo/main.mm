// vek-demo session --relay PROGRAM --dir DIR [--tag TAG] [--wait-ms N]
// vek-demo ROLE --dir DIR [--tag TAG] [--intruder ID] [--wait-ms N]
// session starts the relay and this program in each role, as the demo and its test do.
// ROLE: controlled, controlling or intruder. The processes meet through the messaging
// relay named by KIV_RELAY_SOCKET; start the controlled side first and the controlling
// side once it has printed "[bob] ready".
#import <Foundation/Foundation.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "session_launcher.h"
#include "session_plan.h"
#import "sides.h"

namespace {

void printUsage(FILE* to) {
  const demo::SideOptions defaults;
  fprintf(
      to,
      "usage: vek-demo session --relay PROGRAM --dir DIR [--tag TAG] [--wait-ms N]\n"
      "       vek-demo controlled|controlling|intruder --dir DIR [--tag TAG] [--intruder ID] [--wait-ms N]\n"
      "A scripted remote-control session between processes that meet through the messaging relay.\n"
      "  session      starts PROGRAM (kiv-relay) on DIR/relay.sock and this program as each side,\n"
      "               prints their transcript and exits 0 when every step arrived\n"
      "  controlled   plays %s, the controlled side; start it first\n"
      "  controlling  plays %s, the controlling side, once %s has printed \"[%s] ready\"\n"
      "  intruder     plays %s, a third user who tries to take part\n"
      "The sides find the relay through KIV_RELAY_SOCKET.\n"
      "  --relay PROGRAM  the relay program the session starts\n"
      "  --dir DIR        an existing directory for the run's socket, logs and files\n"
      "  --tag TAG        makes this run's file names its own (default: the process id)\n"
      "  --intruder ID    controlled side: the id of an intruder to expect\n"
      "  --wait-ms N      the longest wait for any one step (%lld)\n"
      "  --help           this text\n",
      demo::kControlledId, demo::kControllerId, demo::kControlledId, demo::kControlledId, demo::kIntruderId,
      static_cast<long long>(defaults.wait.count()));
}

// A refused command line: why, then the usage, on standard error.
int refuse(const std::string& why) {
  fprintf(stderr, "vek-demo: %s\n", why.c_str());
  printUsage(stderr);
  return 2;
}

bool isDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Fills options from the command line; 0, or the exit status of a refused or answered one.
int parse(int argc, char** argv, demo::SideOptions& options, bool& answered) {
  answered = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printUsage(stdout);
      answered = true;
      return 0;
    }
  }
  if (argc < 2) return refuse("which part to play?");
  options.role = argv[1];
  if (options.role != "session" && options.role != "controlled" && options.role != "controlling" &&
      options.role != "intruder")
    return refuse("unknown part " + options.role);
  options.tag = std::to_string(getpid());
  for (int i = 2; i < argc; ++i) {
    const std::string key = argv[i];
    std::string* text = key == "--dir"        ? &options.dir
                        : key == "--tag"      ? &options.tag
                        : key == "--intruder" ? &options.intruder
                        : key == "--relay"    ? &options.relay
                                              : nullptr;
    if (text == nullptr && key != "--wait-ms") return refuse("unknown option " + key);
    if (i + 1 == argc) return refuse(key + " needs a value");
    const std::string value = argv[++i];
    if (text != nullptr) {
      *text = value;
      continue;
    }
    char* end = nullptr;
    long ms = strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || ms <= 0)
      return refuse("--wait-ms takes a positive number of milliseconds, not '" + value + "'");
    options.wait = std::chrono::milliseconds(ms);
  }
  if (options.dir.empty()) return refuse("--dir DIR is needed");
  if (!isDirectory(options.dir)) return refuse("no directory " + options.dir);
  if (options.role == "session") {
    if (options.relay.empty()) return refuse("session needs --relay PROGRAM");
    if (access(options.relay.c_str(), X_OK) != 0) return refuse("no relay program " + options.relay);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  demo::SideOptions options;
  bool answered = false;
  if (int status = parse(argc, argv, options, answered); status != 0 || answered) return status;
  if (options.role == "session") return demo::runSession(options);

  @autoreleasepool {
    if (options.role == "controlled") return demo::runControlledSide(options);
    if (options.role == "controlling") return demo::runControllingSide(options);
    return demo::runIntruder(options);
  }
}
