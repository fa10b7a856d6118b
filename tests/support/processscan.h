#pragma once
// What /proc shows of the processes on this machine, for tests that must see
// real processes come and go, and a bounded wait for such a condition.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct ScannedProcess {
  int pid;
  int parent;
  std::string name;  // the command name (at most 15 characters)
  char state;        // 'R', 'S', 'Z', ...
};

// Every process of process group pgid that has not ended: zombies (ended,
// not yet reaped by their parent) are left out.
std::vector<ScannedProcess> LiveProcessesOfGroup(int pgid);
// Every process whose parent is pid, zombies left out.
std::vector<ScannedProcess> LiveChildrenOf(int pid);
// Whether pid names a process that has not ended.
bool IsProcessLive(int pid);
// The process group of pid; -1 when there is no such process.
int ProcessGroupOf(int pid);
// Whether this process has a file whose path holds name mapped (a shared
// library such as "libSDL2", loaded at start or since).
bool IsMappedInThisProcess(const std::string& name);
// "name(pid) ..." for messages.
std::string DescribeProcesses(const std::vector<ScannedProcess>& processes);

// Polls condition, yielding between tries, until it holds (true) or limit
// has passed (false).
bool WaitForCondition(const std::function<bool()>& condition, std::chrono::milliseconds limit);
