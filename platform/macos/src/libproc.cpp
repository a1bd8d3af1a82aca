/*
 * Provides proc_name from the process's /proc comm file. It drops trailing newlines, cuts the name
 * to fit buffersize including the terminator, and returns the length, or 0 on any failure; with
 * buffersize 4, "worker" becomes "wor" and returns 3.
 */
#include <libproc.h>
#include <stdio.h>
#include <string.h>

extern "C" int proc_name(int pid, void* buffer, uint32_t buffersize) {
  if (buffer == nullptr || buffersize == 0 || pid <= 0) return 0;
  char path[64];
  snprintf(path, sizeof(path), "/proc/%d/comm", pid);
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return 0;
  char name[256];
  size_t length = fread(name, 1, sizeof(name) - 1, file);
  fclose(file);
  while (length > 0 && (name[length - 1] == '\n' || name[length - 1] == '\r')) --length;
  if (length > buffersize - 1) length = buffersize - 1;
  memcpy(buffer, name, length);
  static_cast<char*>(buffer)[length] = '\0';
  return static_cast<int>(length);
}
