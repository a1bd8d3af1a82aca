// kiv-relay [options] [socket]: hosts the messaging stand-in's hub on a Unix socket (by
// default the one KIV_RELAY_SOCKET names) until SIGINT or SIGTERM.
//   --max-clients N    clients served at once (64)
//   --media-quota N    bytes of media one client may keep stored (64 MiB)
//   --idle-ms N        a client silent this long is closed (30000)
//   --max-queued N     bytes waiting for a client that does not read before it is closed (40 MiB)
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kiv_local_hub.h"
#include "kiv_relay_server.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: kiv-relay [--max-clients N] [--media-quota BYTES] [--idle-ms N] [--max-queued BYTES]"
          " [socket path]"
          "  (default: $KIV_RELAY_SOCKET)\n");
  return 2;
}

bool positive(const char* text, unsigned long long& value) {
  char* end = nullptr;
  value = strtoull(text, &end, 10);
  return *text != '\0' && *text != '-' && *end == '\0' && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  wexlo::kiv::KivRelayLimits limits;
  std::string path;
  int i = 1;
  for (; i + 1 < argc && std::string(argv[i]).compare(0, 2, "--") == 0; i += 2) {
    std::string option = argv[i];
    unsigned long long value = 0;
    if (!positive(argv[i + 1], value)) return usage();
    if (option == "--max-clients") {
      limits.maxClients = static_cast<size_t>(value);
    } else if (option == "--media-quota") {
      limits.mediaQuotaPerClient = static_cast<size_t>(value);
    } else if (option == "--idle-ms") {
      limits.idleLimit = std::chrono::milliseconds(value);
    } else if (option == "--max-queued") {
      limits.maxQueuedBytes = static_cast<size_t>(value);
    } else {
      return usage();
    }
  }
  if (i + 1 == argc) {
    path = argv[i];
  } else if (i == argc && getenv("KIV_RELAY_SOCKET")) {
    path = getenv("KIV_RELAY_SOCKET");
  } else {
    return usage();
  }
  // Signals are taken by sigwait below, never by the relay's threads; a client that goes
  // away while being written to is a failed write, not a SIGPIPE.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<wexlo::kiv::KivLocalHub> hub = wexlo::kiv::newLocalKivHub();
  wexlo::kiv::KivRelayServer server(*hub, limits);
  if (!server.start(path)) return 1;
  int received = 0;
  sigwait(&signals, &received);
  server.stop();
  return 0;
}
