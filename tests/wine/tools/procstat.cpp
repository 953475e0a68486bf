// procstat <pid>: a process's private bytes (as reported, and as the committed private regions),
// working set, thread count and CPU time, one "name=value" a line; for the tray instance's idle
// cost.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

// Samples one process through a single query handle, then counts its threads from a snapshot, and
// prints all the values together at the end. A wrong argument count returns 2; a failed open or
// memory query returns 1 with nothing on stdout. Failed CPU times or a failed snapshot are not
// fatal and leave that value at 0.
int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: procstat <pid>\n");
    return 2;
  }
  const DWORD pid = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!p) p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!p) {
    std::fprintf(stderr, "OpenProcess %lu failed: %lu\n", pid, GetLastError());
    return 1;
  }
  PROCESS_MEMORY_COUNTERS_EX mem{};
  mem.cb = sizeof mem;
  if (!GetProcessMemoryInfo(p, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&mem), sizeof mem)) {
    std::fprintf(stderr, "GetProcessMemoryInfo failed: %lu\n", GetLastError());
    CloseHandle(p);
    return 1;
  }
  // Wine leaves PrivateUsage at 0: also add up the committed private regions.
  unsigned long long committed_private = 0;
  MEMORY_BASIC_INFORMATION mbi{};
  // Each query describes the region holding addr, and the next starts at that region's end; the
  // walk stops when a query fails, as it does past the last user address.
  for (char* addr = nullptr; VirtualQueryEx(p, addr, &mbi, sizeof mbi) == sizeof mbi;) {
    if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) committed_private += mbi.RegionSize;
    char* next = static_cast<char*>(mbi.BaseAddress) + mbi.RegionSize;
    // Without forward progress, such as when the address wraps, the loop would never end.
    if (next <= addr) break;
    addr = next;
  }
  FILETIME created{}, exited{}, kernel{}, user{};
  unsigned long long cpu_100ns = 0;
  if (GetProcessTimes(p, &created, &exited, &kernel, &user)) {
    auto ticks = [](const FILETIME& f) { return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    cpu_100ns = ticks(kernel) + ticks(user);
  }
  CloseHandle(p);
  unsigned threads = 0;
  // A thread snapshot covers the whole system whatever process id it is given, hence the owner
  // check below.
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap != INVALID_HANDLE_VALUE) {
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
      if (te.th32OwnerProcessID == pid) ++threads;
    CloseHandle(snap);
  }
  // CPU time is in 100 ns units, 10000 to the millisecond: 25000000 prints as 2500.
  std::printf("private_usage=%llu\npagefile_usage=%llu\ncommitted_private=%llu\nworking_set=%llu\nthreads=%u\ncpu_ms=%llu\n",
              static_cast<unsigned long long>(mem.PrivateUsage), static_cast<unsigned long long>(mem.PagefileUsage),
              committed_private,
              static_cast<unsigned long long>(mem.WorkingSetSize), threads, cpu_100ns / 10000);
  return 0;
}
