#include "os/osx/mac_file_manager.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/osx/received_files_dir.h"
#include "qlog.h"
#include "utils/log_escape.h"
#include "utils/paste_constants.h"

namespace wexlo {
namespace vek {

namespace {

// The longest name a received file may have: what the transport's name buffer holds.
const size_t kMaxNameLength = kRawNameSize - 1;

bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= kMaxNameLength &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

int MacFileManager::get_file_size(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return -1;
  // The upload refuses anything from kMaxFileBytes on: a huge file must not wrap
  // into a small or negative size that would pass.
  if (info.st_size > INT_MAX) return INT_MAX;
  return static_cast<int>(info.st_size);
}

int MacFileManager::get_temp_file(const std::string& name, std::string& path) {
  path.clear();
  if (!isPlainName(name)) {
    VLOGF_ERROR("invalid file name: %s", log_escape(name).c_str());
    return -1;
  }
  std::string dir;
  if (!received_files_dir(dir)) return -1;
  std::string target = dir + "/" + name;
  // Only this process writes into its directory: what is there already is an earlier
  // received file of the same name, which the new one replaces. Anything but a plain file
  // is left alone, and the name refused.
  struct stat info;
  if (lstat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) || unlink(target.c_str()) != 0) {
      VLOGF_ERROR("can not replace %s", log_escape(target).c_str());
      return -1;
    }
  } else if (errno != ENOENT) {
    VLOGF_ERROR("can not examine %s: %s", log_escape(target).c_str(), strerror(errno));
    return -1;
  }
  path = target;
  return 0;
}

}  // namespace vek
}  // namespace wexlo
