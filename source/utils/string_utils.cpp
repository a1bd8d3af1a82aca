#include "utils/string_utils.h"

#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace wexlo {
namespace vek {

namespace {

locale_t posixLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

bool StringUtils::empty(const char* text) {
  return text == nullptr || text[0] == '\0';
}

std::string StringUtils::str_format(const char* format, ...) {
  char buffer[1024];
  memset(buffer, 0, sizeof(buffer));
  if (format == nullptr) return std::string();

  va_list args;
  va_start(args, format);
  // Formatting under the POSIX locale on this thread only; vsnprintf never writes past
  // the buffer and keeps room for the NUL, so longer results are cut at 1023 characters.
  const locale_t locale = posixLocale();
  const locale_t previous = locale ? uselocale(locale) : static_cast<locale_t>(0);
  vsnprintf(buffer, sizeof(buffer), format, args);
  if (locale) uselocale(previous);
  va_end(args);
  return std::string(buffer);
}

}  // namespace vek
}  // namespace wexlo
