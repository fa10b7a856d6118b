/*
 * Answers questions about live processes by reading /proc afresh on each call; nothing is cached,
 * so an answer may be out of date as soon as it is returned. The group and child queries pass a
 * filter to one directory scan, and the single-pid queries use the same stat parser directly.
 */
#include "tests/support/processscan.h"

#include <dirent.h>
#include <sched.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The fields of /proc/<pid>/stat this file needs; false when the process is
// gone. The name is in parentheses and may hold blanks and parentheses, so
// the fields after it are read from the last ')'.
bool ReadProcessStat(int pid, ScannedProcess* process, int* group) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  // For "42 (a) b) S 7 42" the first '(' is at 3 and the last ')' at 8, so the name is "a) b" and
  // the rest gives state S, parent 7, group 42.
  std::istringstream rest(line.substr(close + 1));
  process->pid = pid;
  process->name = line.substr(open + 1, close - open - 1);
  return static_cast<bool>(rest >> process->state >> process->parent >> *group);
}

bool HasProcessEnded(const ScannedProcess& process) { return process.state == 'Z' || process.state == 'X'; }

// Every process that has not ended and for which keep (process, group) holds.
template <typename Keep>
std::vector<ScannedProcess> ScanLiveProcesses(Keep keep) {
  std::vector<ScannedProcess> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Keeps entries that are digits to the end: "self" stops at its first character and "12x"
    // leaves a tail, so both are skipped.
    if (end == entry->d_name || *end != 0) continue;
    ScannedProcess process;
    int group = -1;
    // A process may end between readdir and the read of its stat file; the read then fails and the
    // entry is passed over.
    if (ReadProcessStat(static_cast<int>(pid), &process, &group) && !HasProcessEnded(process) && keep(process, group)) {
      found.push_back(process);
    }
  }
  closedir(proc);
  return found;
}

}  // namespace

std::vector<ScannedProcess> LiveProcessesOfGroup(int pgid) {
  return ScanLiveProcesses([pgid](const ScannedProcess&, int group) { return group == pgid; });
}

std::vector<ScannedProcess> LiveChildrenOf(int pid) {
  return ScanLiveProcesses([pid](const ScannedProcess& process, int) { return process.parent == pid; });
}

bool IsMappedInThisProcess(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

bool IsProcessLive(int pid) {
  ScannedProcess process;
  int group = -1;
  return ReadProcessStat(pid, &process, &group) && !HasProcessEnded(process);
}

int ProcessGroupOf(int pid) {
  ScannedProcess process;
  int group = -1;
  return ReadProcessStat(pid, &process, &group) ? group : -1;
}

std::string DescribeProcesses(const std::vector<ScannedProcess>& processes) {
  std::string text;
  for (const ScannedProcess& process : processes) {
    text += process.name + "(" + std::to_string(process.pid) + ") ";
  }
  return text;
}

bool WaitForCondition(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The condition is tested before the clock, so it runs at least once even with a limit of
    // zero. A slow condition is not interrupted and can overrun the limit.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    sched_yield();
  }
}
