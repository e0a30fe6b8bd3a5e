/*
 * Reads the system's own memory figures and narrows them to what this process may still allocate.
 * The second function starts from the first one's answer and, when a soft data limit is set, takes
 * the smaller of that answer and the room left below the limit.
 */
#include "platform/system/available_memory.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#if defined(__APPLE__)
#include <mach/mach.h>
#endif

bool availableMemory(uint64_t* bytes) {
#if defined(__APPLE__)
  vm_statistics64_data_t statistics;
  mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
  if (host_statistics64(mach_host_self(), HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&statistics),
                        &count) != KERN_SUCCESS)
    return false;
  *bytes = (static_cast<uint64_t>(statistics.free_count) + statistics.inactive_count) * vm_kernel_page_size;
  return true;
#else
  FILE* meminfo = fopen("/proc/meminfo", "re");
  if (!meminfo) return false;
  char line[256];
  bool found = false;
  while (!found && fgets(line, sizeof line, meminfo)) {
    unsigned long long kilobytes = 0;
    // The result is 1 only when the label matched and a number was read; other lines give 0 and
    // the loop goes on.
    if (sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1) {
      *bytes = static_cast<uint64_t>(kilobytes) * 1024;
      found = true;
    }
  }
  fclose(meminfo);
  return found;
#endif
}

bool availableMemoryForData(uint64_t* bytes) {
  uint64_t available = 0;
  bool known = availableMemory(&available);
  rlimit limit = {};
  // With no usable limit, the machine's figure alone decides, including whether the call succeeds.
  if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    if (known) *bytes = available;
    return known;
  }
  // What the process already holds counts against its limit; unknown, the whole limit is left.
  uint64_t used = 0;
#if !defined(__APPLE__)
  if (FILE* status = fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned long long kilobytes = 0;
    while (fgets(line, sizeof line, status))
      if (sscanf(line, "VmData: %llu kB", &kilobytes) == 1) {
        used = static_cast<uint64_t>(kilobytes) * 1024;
        break;
      }
    fclose(status);
  }
#endif
  // Comparing first keeps the unsigned subtraction from wrapping: limit 1000 with 400 used leaves
  // 600, with 1200 used it leaves 1.
  uint64_t left = limit.rlim_cur > used ? limit.rlim_cur - used : 1;
  *bytes = known && available < left ? available : left;
  return true;
}
