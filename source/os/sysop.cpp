#include "os/sysop.h"

#include <stdio.h>
#include <sys/stat.h>

#include <mutex>

#include "os/osx/mac_clipboard_manager.h"
#include "os/osx/mac_file_manager.h"
#include "os/osx/mac_keyboard_manager.h"
#include "os/osx/mac_mouse_manager.h"

namespace wexlo {
namespace vek {

bool FileManager::exists(const std::string& path) {
  FILE* stream = fopen(path.c_str(), "r");
  if (!stream) return false;
  fclose(stream);
  return true;
}

bool FileManager::remove(const std::string& path) {
  return ::remove(path.c_str()) == 0;
}

bool FileManager::isFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  return (info.st_mode & S_IFMT) == S_IFREG;
}

// Plain pointers, constant-initialised and never destroyed, like the objects they hold.
FileManager* Environment::file_manager_ = nullptr;
ClipboardManager* Environment::clipboard_manager_ = nullptr;
KeyboardManager* Environment::keyboard_manager_ = nullptr;
MouseManager* Environment::mouse_manager_ = nullptr;

namespace {

// First calls race between the application, worker and messaging threads; the once
// flags make exactly one object and publish it to every caller.
std::once_flag g_file_once;
std::once_flag g_clipboard_once;
std::once_flag g_keyboard_once;
std::once_flag g_mouse_once;

}  // namespace

FileManager* Environment::file() {
  std::call_once(g_file_once, [] { file_manager_ = new MacFileManager(); });
  return file_manager_;
}

ClipboardManager* Environment::clipboard() {
  std::call_once(g_clipboard_once, [] { clipboard_manager_ = new MacClipboardManager(); });
  return clipboard_manager_;
}

KeyboardManager* Environment::keyboard() {
  std::call_once(g_keyboard_once, [] { keyboard_manager_ = new MacKeyboardManager(); });
  return keyboard_manager_;
}

MouseManager* Environment::mouse() {
  std::call_once(g_mouse_once, [] { mouse_manager_ = new MacMouseManager(); });
  return mouse_manager_;
}

}  // namespace vek
}  // namespace wexlo
