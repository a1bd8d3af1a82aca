#include "os/osx/mac_clipboard_manager.h"

#include <string.h>

#include "os/osx/mac_op.h"

namespace wexlo {
namespace vek {

int MacClipboardManager::get_clipboard_content(bool& is_file, char* buffer) {
  std::string content;
  osx_get_clipboard(is_file, content);
  // Counts bytes, so the cut may split a multi-byte character.
  size_t n = content.size() < kBufferSize - 1 ? content.size() : kBufferSize - 1;
  memcpy(buffer, content.data(), n);
  buffer[n] = '\0';
  return 0;
}

int MacClipboardManager::set_clipboard_content(bool is_file, std::string content) {
  return osx_set_clipboard(is_file, content);
}

}  // namespace vek
}  // namespace wexlo
