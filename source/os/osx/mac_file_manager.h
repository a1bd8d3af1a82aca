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
  // The name comes from a remote peer: only its last path component is used, and a name
  // without a usable one ("", ".", "..", a trailing "/") gives an empty path.
  int get_temp_file(const std::string& name, std::string& path) override;
};

}  // namespace vek
}  // namespace wexlo
