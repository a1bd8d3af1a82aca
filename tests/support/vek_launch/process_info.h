// What the system tells of a running process.
#pragma once

#include <sys/types.h>

#include <string>

namespace veklaunch {

// The path of the program this process runs; "" when it cannot be read.
std::string thisProgram();

// A field of the process's /proc status in kB: VmRSS its resident memory now, VmHWM the peak
// of it. -1 when it cannot be read.
long memoryKb(pid_t pid, const std::string& field);

// The state letter of a process or thread (R running, S sleeping, T stopped...); '?' when it
// cannot be read.
char processState(pid_t id);

}  // namespace veklaunch
