// kiv-relay [socket]: hosts the messaging stand-in's hub on a Unix socket (by default the
// one KIV_RELAY_SOCKET names) until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kiv_local_hub.h"
#include "kiv_relay_server.h"

int main(int argc, char** argv) {
  std::string path;
  if (argc == 2) {
    path = argv[1];
  } else if (argc == 1 && getenv("KIV_RELAY_SOCKET")) {
    path = getenv("KIV_RELAY_SOCKET");
  } else {
    fprintf(stderr, "usage: kiv-relay [socket path]  (default: $KIV_RELAY_SOCKET)\n");
    return 2;
  }
  // Signals are taken by sigwait below, never by the relay's threads; a client that goes
  // away while being written to is a failed write, not a SIGPIPE.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<wexlo::kiv::KivHub> hub = wexlo::kiv::newLocalKivHub();
  wexlo::kiv::KivRelayServer server(*hub);
  if (!server.start(path)) return 1;
  int received = 0;
  sigwait(&signals, &received);
  server.stop();
  return 0;
}
