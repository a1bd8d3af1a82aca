// kiv-relay [options] [socket]: hosts the messaging stand-in's hub on a Unix socket (by
// default the one KIV_RELAY_SOCKET names) until SIGINT or SIGTERM. Options under usage().
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kiv_local_hub.h"
#include "kiv_relay_server.h"

namespace {

// The defaults printed come from a freshly built KivRelayLimits, not from any options parsed so
// far, so the text always shows the struct's own values.
void printUsage(FILE* to) {
  const wexlo::kiv::KivRelayLimits defaults;
  fprintf(to,
          "usage: kiv-relay [options] [SOCKET]\n"
          "Stands in for the messaging service between processes: every application whose\n"
          "KIV_RELAY_SOCKET names SOCKET reaches the others through this relay. SOCKET defaults to\n"
          "$KIV_RELAY_SOCKET; the relay runs until SIGINT or SIGTERM and logs to standard error.\n"
          "  --max-clients N      clients served at once (%zu)\n"
          "  --media-quota BYTES  bytes of media one client may keep stored (%zu)\n"
          "  --idle-ms N          a client silent this long is closed (%lld)\n"
          "  --max-queued BYTES   bytes waiting for a client that does not read before it is closed (%zu)\n"
          "  --help               this text\n",
          defaults.maxClients, defaults.mediaQuotaPerClient,
          static_cast<long long>(defaults.idleLimit.count()), defaults.maxQueuedBytes);
}

// A refused command line: why, then the usage, on standard error.
int refuse(const std::string& why) {
  fprintf(stderr, "kiv-relay: %s\n", why.c_str());
  printUsage(stderr);
  return 2;
}

// The value must be all decimal digits with no leading '-', since strtoull would turn "-1" into a
// huge number; "12x" fails because end stops at 'x', and "" and "0" fail too.
bool positive(const char* text, unsigned long long& value) {
  char* end = nullptr;
  value = strtoull(text, &end, 10);
  return *text != '\0' && *text != '-' && *end == '\0' && value > 0;
}

// The directory the socket goes into ("." for a bare name).
std::string directoryOf(const std::string& path) {
  // "run/relay.sock" gives "run", "/relay.sock" gives "/", and "relay.sock" gives ".".
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  wexlo::kiv::KivRelayLimits limits;
  std::string path;
  bool havePath = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printUsage(stdout);
      return 0;
    }
    // Any argument that is empty or does not start with '-' is the socket path, so a path
    // beginning with '-' cannot be given here; a second path is refused.
    if (arg.empty() || arg[0] != '-') {
      if (havePath) return refuse("one socket only, not both " + path + " and " + arg);
      path = arg;
      havePath = true;
      continue;
    }
    // The option name is checked before its value is looked for, so a misspelt option at the end
    // is reported as unknown rather than as missing a value.
    if (arg != "--max-clients" && arg != "--media-quota" && arg != "--idle-ms" && arg != "--max-queued")
      return refuse("unknown option " + arg);
    unsigned long long value = 0;
    if (i + 1 == argc) return refuse(arg + " needs a value");
    // The ++i consumes the value, so the loop does not treat it as a path or an option.
    if (!positive(argv[++i], value)) return refuse(arg + " takes a positive number, not '" + argv[i] + "'");
    if (arg == "--max-clients") {
      limits.maxClients = static_cast<size_t>(value);
    } else if (arg == "--media-quota") {
      limits.mediaQuotaPerClient = static_cast<size_t>(value);
    } else if (arg == "--idle-ms") {
      limits.idleLimit = std::chrono::milliseconds(value);
    } else {
      limits.maxQueuedBytes = static_cast<size_t>(value);
    }
  }
  if (!havePath) {
    const char* fromEnvironment = getenv("KIV_RELAY_SOCKET");
    if (fromEnvironment == nullptr || *fromEnvironment == '\0')
      return refuse("no socket: name one, or set KIV_RELAY_SOCKET");
    path = fromEnvironment;
  }
  // Only the directory's existence is checked here; a bad directory exits with 2, like a bad
  // command line, while a failed start exits with 1.
  const std::string directory = directoryOf(path);
  struct stat info;
  if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    fprintf(stderr, "kiv-relay: no directory %s for the socket %s\n", directory.c_str(), path.c_str());
    return 2;
  }
  // Signals are taken by sigwait below, never by the relay's threads; a client that goes
  // away while being written to is a failed write, not a SIGPIPE.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // This must happen before server.start creates the relay's threads, because new threads inherit
  // the mask of the thread that makes them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The hub is declared before the server so it is destroyed after it, since the server keeps only
  // a reference to it.
  std::unique_ptr<wexlo::kiv::KivLocalHub> hub = wexlo::kiv::newLocalKivHub();
  wexlo::kiv::KivRelayServer server(*hub, limits);
  if (!server.start(path)) return 1;
  int received = 0;
  // Either signal ends the wait, and both lead to the same stop; which one arrived is not used.
  sigwait(&signals, &received);
  server.stop();
  return 0;
}
