// Bounded text writer: appends into a caller's buffer and never past its end.
#pragma once

#include <stddef.h>

#include <string>

#include "wexlovek_export.h"

namespace ternoak {
namespace qlog {

class WEXLOVEK_EXPORT QlogStream {
 public:
  QlogStream(char* buffer, int length);

  QlogStream& writeString(const char* text, size_t length);
  QlogStream& writeString(const char* text);
  // Never takes the last byte of the buffer.
  QlogStream& writeChar(char c);
  // Writes nothing unless more than 64 bytes are left, so a number is never cut.
  QlogStream& writeULongLong(unsigned long long value, int width, int base);
  QlogStream& writeLongLong(long long value, int width, int base);

  QlogStream& operator<<(const char* text) { return writeString(text); }
  QlogStream& operator<<(int value) { return writeLongLong(value, 0, 10); }
  QlogStream& operator<<(bool value) { return writeString(value ? "true" : "false"); }
  QlogStream& operator<<(const std::string& text) { return writeString(text.data(), text.size()); }

  int getCurrentLen() const { return static_cast<int>(cursor - begin); }

 private:
  size_t room() const { return static_cast<size_t>(end - cursor); }

  char* begin;
  char* end;
  char* cursor;
};

}  // namespace qlog
}  // namespace ternoak
