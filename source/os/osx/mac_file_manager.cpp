#include "os/osx/mac_file_manager.h"

#include <limits.h>
#include <sys/stat.h>

#include "qlog.h"
#include "utils/string_utils.h"

namespace wexlo {
namespace vek {

int MacFileManager::get_file_size(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return -1;
  // The upload refuses anything from 30,000,000 bytes on: a huge file must not wrap
  // into a small or negative size that would pass.
  if (info.st_size > INT_MAX) return INT_MAX;
  return static_cast<int>(info.st_size);
}

int MacFileManager::get_temp_file(const std::string& name, std::string& path) {
  path.clear();
  // Like every C-string consumer of the name, stop at an embedded NUL.
  std::string base(name.c_str());
  size_t slash = base.rfind('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  if (base.empty() || base == "." || base == "..") {
    VLOG_ERROR("invalid file name: " << name.c_str());
    return 0;
  }
  path = StringUtils::str_format("/tmp/%s", base.c_str());
  return 0;
}

}  // namespace vek
}  // namespace wexlo
