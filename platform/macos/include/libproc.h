// The process information call the logger uses for its file names.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Copies the name of process pid into buffer (NUL-terminated, cut to fit) and returns
// its length, or 0 when the process has no name to report.
int proc_name(int pid, void* buffer, uint32_t buffersize);

#ifdef __cplusplus
}
#endif
