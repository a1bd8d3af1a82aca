// The platform services everything else reaches the local desktop through, and the
// holder that hands out the one process-wide object of each.
#pragma once

#include <string>

#include "utils/lazy_holder.h"
#include "utils/paste_constants.h"

namespace wexlo {
namespace vek {

class ClipboardManager {
 public:
  virtual ~ClipboardManager() {}
  // buffer must hold kPasteTextSize bytes: at most one byte less of content and a NUL.
  virtual int get_clipboard_content(bool& is_file, char* buffer) = 0;
  virtual int set_clipboard_content(bool is_file, std::string content) = 0;
};

class FileManager {
 public:
  virtual ~FileManager() {}
  // The size in bytes; INT_MAX for a file larger than that, so that no size limit is passed
  // by a wrapped size; -1 when the path cannot be examined.
  virtual int get_file_size(const std::string& path) = 0;
  // The download target of a received file named name by its sender: 0 with a path where
  // only this process writes, or -1 with an empty path when the name or the place is refused.
  virtual int get_temp_file(const std::string& name, std::string& path) = 0;

  // True when the path opens for reading.
  bool exists(const std::string& path);
  // True for a regular file.
  bool isFile(const std::string& path);
  // Removes a file; true when it is gone.
  bool remove(const std::string& path);
};

class KeyboardManager {
 public:
  virtual ~KeyboardManager() {}
  // One full press of a wire key code; the press reaches the desktop later, from the
  // main queue.
  virtual int key_input(int code, bool ctrl, bool alt, bool shift, bool cmd) = 0;
};

class MouseManager {
 public:
  virtual ~MouseManager() {}
  virtual int left_click(int x, int y) = 0;
  virtual int left_dbl_click(int x, int y) = 0;
  virtual int right_click(int x, int y) = 0;
  virtual int right_dbl_click(int x, int y) = 0;
  virtual int move(int x, int y) = 0;
  virtual int drag_begin(int x, int y) = 0;
  virtual int drag_move(int x, int y) = 0;
  virtual int drag_end(int x, int y) = 0;
  virtual int mouse_wheel(int delta) = 0;
  // type is the cursor shape when it changed since the last call, -1 otherwise.
  virtual int get_cursor_status(int& type, int& x, int& y) = 0;
};

// Hands out the one object of each service, made on first use from whatever thread
// asks first; callers borrow the pointer and never delete it. The objects are never
// destroyed: the library's threads may still use them while static destructors run at
// process exit. The holders live with the macOS services (os/osx/mac_environment.cpp).
class Environment {
 public:
  static FileManager* file();
  static ClipboardManager* clipboard();
  static KeyboardManager* keyboard();
  static MouseManager* mouse();

 private:
  Environment() = delete;

  static LazyHolder<FileManager> file_manager_;
  static LazyHolder<ClipboardManager> clipboard_manager_;
  static LazyHolder<KeyboardManager> keyboard_manager_;
  static LazyHolder<MouseManager> mouse_manager_;
};

}  // namespace vek
}  // namespace wexlo
