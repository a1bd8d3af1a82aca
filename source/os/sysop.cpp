/*
 * Non-virtual FileManager helpers shared by its subclasses, built on C stdio and stat.
 */
#include "os/sysop.h"

#include <stdio.h>
#include <sys/stat.h>

namespace wexlo {
namespace vek {

bool FileManager::exists(const std::string& path) {
  // Existence is tested by opening for reading, so an existing but unreadable file gives false.
  FILE* stream = fopen(path.c_str(), "r");
  if (!stream) return false;
  fclose(stream);
  return true;
}

bool FileManager::remove(const std::string& path) {
  // The global scope calls the C library remove rather than recursing into this method.
  return ::remove(path.c_str()) == 0;
}

bool FileManager::isFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  return (info.st_mode & S_IFMT) == S_IFREG;
}

}  // namespace vek
}  // namespace wexlo
