// vek-demo session --relay PROGRAM --dir DIR [--tag TAG] [--wait-ms N]
// vek-demo ROLE --dir DIR [--tag TAG] [--intruder ID] [--wait-ms N]
// session starts the relay and this program in each role, as the demo and its test do.
// ROLE: controlled, controlling or intruder. The processes meet through the messaging
// relay named by KIV_RELAY_SOCKET; start the controlled side first and the controlling
// side once it has printed "[bob] ready".
#import <Foundation/Foundation.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "session_launcher.h"
#import "sides.h"

namespace {

int usage() {
  fprintf(stderr, "usage: vek-demo session --relay PROGRAM --dir DIR [--tag TAG] [--wait-ms N]\n"
                  "       vek-demo controlled|controlling|intruder --dir DIR [--tag TAG] [--intruder ID] "
                  "[--wait-ms N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  demo::SideOptions options;
  options.role = argv[1];
  options.tag = std::to_string(getpid());
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    std::string value = argv[i + 1];
    if (key == "--dir") {
      options.dir = value;
    } else if (key == "--tag") {
      options.tag = value;
    } else if (key == "--intruder") {
      options.intruder = value;
    } else if (key == "--relay") {
      options.relay = value;
    } else if (key == "--wait-ms") {
      long ms = strtol(value.c_str(), nullptr, 10);
      if (ms <= 0) return usage();
      options.wait = std::chrono::milliseconds(ms);
    } else {
      return usage();
    }
  }
  if (argc % 2 != 0 || options.dir.empty()) return usage();
  if (options.role == "session") return options.relay.empty() ? usage() : demo::runSession(options);

  @autoreleasepool {
    if (options.role == "controlled") return demo::runControlledSide(options);
    if (options.role == "controlling") return demo::runControllingSide(options);
    if (options.role == "intruder") return demo::runIntruder(options);
  }
  return usage();
}
