#pragma once

#include <string>

#include "os/sysop.h"
#include "utils/paste_constants.h"

namespace wexlo {
namespace vek {

class MacClipboardManager : public ClipboardManager {
 public:
  // The caller's buffer holds this many bytes: content and its terminating NUL.
  static constexpr size_t kBufferSize = kPasteTextSize;

  ~MacClipboardManager() override {}

  int get_clipboard_content(bool& is_file, char* buffer) override;
  int set_clipboard_content(bool is_file, std::string content) override;
};

}  // namespace vek
}  // namespace wexlo
