// What a log line looks like: level words and colours, the header, the file:line suffix.
#pragma once

#include <stdint.h>

#include "qlog.h"

namespace ternoak {
namespace qlog {

constexpr int LOG_LEVEL_COUNT = 7;
extern const char* const LOG_STRING[LOG_LEVEL_COUNT];
extern const int LOG_STRING_LEN[LOG_LEVEL_COUNT];
extern const char* const LOG_COLOR[LOG_LEVEL_COUNT];
// The end of a line cut to fit its record, in place of its last bytes.
constexpr char LOG_CUT_MARK[] = " [cut]";

// Stamps the record with the wall clock and the calling thread's id.
void stampLogData(LogData* data);
// Writes the header from the record's time, millis, thread and level; contentLen becomes its length.
void writeLogHeader(LogData* data);
// Appends " base-name:line" (when file is given), then CR LF and a NUL, cutting an over-long line
// and marking it so.
void finishLogLine(LogData* data, const char* file, int line);

}  // namespace qlog
}  // namespace ternoak
