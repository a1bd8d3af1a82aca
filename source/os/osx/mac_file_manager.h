#pragma once

#include <string>

#include "os/sysop.h"

namespace wexlo {
namespace vek {

class MacFileManager : public FileManager {
 public:
  ~MacFileManager() override {}

  // A size beyond the int range comes back as INT_MAX, never as a smaller number.
  int get_file_size(const std::string& path) override;
  // The name comes from a remote peer: only a plain name of at most 254 characters is
  // taken, and the path is in this process's own directory for received files, where an
  // earlier file of that name is removed first. -1 with an empty path otherwise.
  int get_temp_file(const std::string& name, std::string& path) override;
};

}  // namespace vek
}  // namespace wexlo
