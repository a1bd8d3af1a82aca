/*
 * Runs the relay's listening Unix socket. start claims the path, restricts it to the owner and
 * starts an accept thread. That thread polls the listening socket and a self-pipe. It admits
 * clients up to the limit as KivRelayConnection objects sharing one hub, media store and limits,
 * and reaps finished clients when their end callback writes to the pipe. stop wakes the loop
 * through the same pipe, joins it, then closes and waits out each client before removing the
 * socket file.
 */
#include "kiv_relay_server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <system_error>

#include "kiv_relay_connection.h"
#include "kiv_relay_log.h"

namespace wexlo {
namespace kiv {
namespace {

bool addressOf(const std::string& path, sockaddr_un& address) {
  memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  // Rejects paths that do not fit together with their terminating NUL; with a 108-byte sun_path,
  // 107 bytes is the longest path accepted.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether a relay still answers on the socket at address.
bool answers(const sockaddr_un& address) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A successful connect means some process accepts on the path; a refused one marks a socket file
  // left stale.
  bool live = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return live;
}

}  // namespace

KivRelayServer::KivRelayServer(KivLocalHub& hub, KivRelayLimits limits)
    : hub_(hub), limits_(limits), media_(limits.mediaQuotaPerClient) {}

KivRelayServer::~KivRelayServer() {
  stop();
}

bool KivRelayServer::start(const std::string& socketPath) {
  // A server already listening refuses a second start.
  if (listen_fd_ >= 0) return false;
  sockaddr_un address;
  if (!addressOf(socketPath, address)) {
    kivRelayLog("socket path is empty or longer than " + std::to_string(sizeof(address.sun_path) - 1) +
                " bytes: " + socketPath);
    return false;
  }
  struct stat info;
  // lstat does not follow a symlink at the path, so only a real socket file is ever unlinked.
  if (lstat(socketPath.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) {
      kivRelayLog(socketPath + " exists and is not a socket; leaving it alone");
      return false;
    }
    if (answers(address)) {
      kivRelayLog("a relay already listens on " + socketPath);
      return false;
    }
    unlink(socketPath.c_str());  // left behind by a relay that ended without cleaning up
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    kivRelayLog(std::string("cannot make a socket: ") + strerror(errno));
    return false;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 64) != 0) {
    kivRelayLog("cannot listen on " + socketPath + ": " + strerror(errno));
    close(fd);
    return false;
  }
  chmod(socketPath.c_str(), 0600);  // only this user's processes reach the hub
  // Non-blocking, so stop and clientEnded never block on a full pipe and the loop's drain stops
  // once the pipe is empty.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    kivRelayLog(std::string("cannot make the wake pipe: ") + strerror(errno));
    close(fd);
    unlink(socketPath.c_str());
    return false;
  }
  path_ = socketPath;
  listen_fd_ = fd;
  // Reset here so a server stopped earlier can start again.
  stopping_ = false;
  try {
    acceptor_ = std::thread(&KivRelayServer::acceptLoop, this);
  } catch (const std::system_error& e) {
    kivRelayLog(std::string("cannot start the accepting thread: ") + e.what());
    close(fd);
    close(wake_[0]);
    close(wake_[1]);
    wake_[0] = wake_[1] = -1;
    listen_fd_ = -1;
    unlink(socketPath.c_str());
    return false;
  }
  kivRelayLog("listening on " + path_);
  return true;
}

void KivRelayServer::stop() {
  // Does nothing unless start succeeded, so the destructor can call it unconditionally.
  if (listen_fd_ < 0) return;
  stopping_ = true;
  char byte = 0;
  if (write(wake_[1], &byte, 1) < 0) {
    // The pipe is full, so the loop is woken already.
  }
  acceptor_.join();
  // Clients are moved out under the lock and closed without it, because destroying one joins a
  // reader whose end callback takes this same lock.
  std::list<std::shared_ptr<KivRelayConnection>> clients;
  {
    std::lock_guard<std::mutex> lock(clients_mutex_);
    clients.swap(clients_);
  }
  for (auto& client : clients) client->close();
  clients.clear();  // each waits until its client is logged out
  // The listening socket is closed only after the accept thread has been joined.
  close(listen_fd_);
  listen_fd_ = -1;
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
  unlink(path_.c_str());
  kivRelayLog("stopped");
}

size_t KivRelayServer::clientCount() {
  std::lock_guard<std::mutex> lock(clients_mutex_);
  return connectedLocked();
}

bool KivRelayServer::waitForClientCount(size_t count, std::chrono::milliseconds within) {
  std::unique_lock<std::mutex> lock(clients_mutex_);
  // Counts only unfinished clients and re-checks on each clients_changed_ signal; returns false if
  // the count is not reached in time.
  return clients_changed_.wait_for(lock, within, [&] { return connectedLocked() == count; });
}

size_t KivRelayServer::connectedLocked() {
  size_t count = 0;
  for (auto& client : clients_) count += client->finished() ? 0 : 1;
  return count;
}

void KivRelayServer::clientEnded() {
  {
    // A waiter that has just found the client still running is asleep before this notify.
    std::lock_guard<std::mutex> lock(clients_mutex_);
  }
  // The empty lock above orders this notify after any waiter that has checked the count and gone
  // to sleep.
  clients_changed_.notify_all();
  char byte = 0;
  // Only a wake-up for the accept loop to reap it; a full pipe already holds one.
  if (write(wake_[1], &byte, 1) < 0) {
  }
}

void KivRelayServer::acceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      kivRelayLog(std::string("poll failed: ") + strerror(errno));
      return;
    }
    // Drains every wake byte before reaping, since several clients may have ended while the loop
    // was busy.
    if (fds[1].revents) {
      char drain[64];
      while (read(wake_[0], drain, sizeof(drain)) > 0) {
      }
      reapFinished();
    }
    // After a stop wake-up, the loop condition ends the thread without accepting.
    if (stopping_ || !(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Interrupted, retry-later and aborted accepts are retried without a log line.
      if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
        kivRelayLog(std::string("accept failed: ") + strerror(errno));
        // Out of descriptors: let the clients that end give some back before trying again.
        if (errno == EMFILE || errno == ENFILE) poll(nullptr, 0, 100);
      }
      continue;
    }
    std::unique_lock<std::mutex> lock(clients_mutex_);
    // Ids grow even for refused clients, so each log line names a distinct client.
    const int id = ++next_client_;
    // Finished clients not yet reaped do not count against maxClients.
    if (connectedLocked() >= limits_.maxClients) {
      lock.unlock();
      close(fd);
      kivRelayLog("client " + std::to_string(id) + " refused: " + std::to_string(limits_.maxClients) +
                  " clients connected already, the most it serves");
      continue;
    }
    auto client =
        std::make_shared<KivRelayConnection>(id, fd, hub_, media_, limits_, [this] { clientEnded(); });
    std::string why;
    if (!client->start(why)) {
      lock.unlock();
      client.reset();  // closes its socket
      kivRelayLog("client " + std::to_string(id) + " refused: " + why);
      continue;
    }
    clients_.push_back(client);
    lock.unlock();
    // Wakes waitForClientCount after the new client is counted.
    clients_changed_.notify_all();
  }
}

void KivRelayServer::reapFinished() {
  std::list<std::shared_ptr<KivRelayConnection>> done;
  {
    std::lock_guard<std::mutex> lock(clients_mutex_);
    // Finished connections are moved out under the lock and destroyed after it, because
    // destruction joins a reader that may still be in clientEnded, which takes this lock.
    for (auto it = clients_.begin(); it != clients_.end();) {
      if ((*it)->finished()) {
        done.push_back(*it);
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }
  }
  done.clear();  // joins their threads, which have ended or are about to
}

}  // namespace kiv
}  // namespace wexlo
