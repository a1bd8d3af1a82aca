#pragma once

#include <string>

namespace wexlo {
namespace vek {

class StringUtils {
 public:
  // True for null and "".
  static bool empty(const char* text);
  // printf-style formatting in the POSIX locale, whatever the process's locale;
  // the result is cut at 1023 characters.
  static std::string str_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

}  // namespace vek
}  // namespace wexlo
