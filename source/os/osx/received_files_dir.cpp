#include "os/osx/received_files_dir.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "qlog.h"
#include "utils/lazy_holder.h"
#include "utils/log_escape.h"

namespace wexlo {
namespace vek {

namespace {

struct ReceivedFilesDir {
  std::mutex mutex;
  std::string path;  // guarded by mutex
};

// Never destroyed: a messaging thread may find a place for a received file while the
// process runs its static destructors.
LazyHolder<ReceivedFilesDir> g_received_files_dir;

std::string temporaryDirectory() {
  const char* env = getenv("TMPDIR");
  std::string base = (env != nullptr && env[0] == '/') ? env : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

// Still a real directory of this user that nobody else may enter.
bool stillPrivate(const std::string& dir) {
  struct stat info;
  if (dir.empty() || lstat(dir.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 0777) == 0700;
}

}  // namespace

bool received_files_dir(std::string& dir) {
  ReceivedFilesDir& received = *g_received_files_dir.get<ReceivedFilesDir>();
  std::lock_guard<std::mutex> lock(received.mutex);
  if (!stillPrivate(received.path)) {
    std::string pattern = temporaryDirectory() + "/wexlovek-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes a new directory with mode 0700, never one that exists already.
    if (mkdtemp(name.data()) == nullptr) {
      VLOGF_ERROR("can not make a directory for received files in %s: %s",
                  log_escape(temporaryDirectory()).c_str(), strerror(errno));
      received.path.clear();
      return false;
    }
    received.path = name.data();
    chmod(received.path.c_str(), 0700);  // whatever the umask took away
  }
  dir = received.path;
  return true;
}

}  // namespace vek
}  // namespace wexlo
