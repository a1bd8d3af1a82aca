// The Environment's holders, with the macOS services they hand out.
#include "os/osx/mac_clipboard_manager.h"
#include "os/osx/mac_file_manager.h"
#include "os/osx/mac_keyboard_manager.h"
#include "os/osx/mac_mouse_manager.h"
#include "os/sysop.h"

namespace wexlo {
namespace vek {

// These define the holders Environment declares. Each stays empty until its accessor is first
// called.
LazyHolder<FileManager> Environment::file_manager_;
LazyHolder<ClipboardManager> Environment::clipboard_manager_;
LazyHolder<KeyboardManager> Environment::keyboard_manager_;
LazyHolder<MouseManager> Environment::mouse_manager_;

FileManager* Environment::file() {
  // The template argument picks the concrete macOS class the holder makes, while callers only see
  // the FileManager base.
  return file_manager_.get<MacFileManager>();
}

ClipboardManager* Environment::clipboard() {
  return clipboard_manager_.get<MacClipboardManager>();
}

KeyboardManager* Environment::keyboard() {
  return keyboard_manager_.get<MacKeyboardManager>();
}

MouseManager* Environment::mouse() {
  // Every call returns the same MacMouseManager, so its last_cursor_ state is shared by all
  // callers of get_cursor_status.
  return mouse_manager_.get<MacMouseManager>();
}

}  // namespace vek
}  // namespace wexlo
