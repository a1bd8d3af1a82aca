// A private folder for one test's files and sockets, removed with everything in it when the
// object goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vektest {

class TempDir {
 public:
  // Under /tmp itself rather than $TMPDIR: socket paths must stay short, and some cases
  // change TMPDIR.
  explicit TempDir(const std::string& prefix = "vek_test") {
    std::string pattern = "/tmp/" + prefix + "_XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
  }
  ~TempDir() { remove(); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  // Without a trailing separator; empty once removed or when it could not be made.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // True when nothing of the folder is left.
  bool remove() {
    if (path_.empty()) return true;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    if (error) return false;
    path_.clear();
    return true;
  }

 private:
  std::string path_;
};

}  // namespace vektest
