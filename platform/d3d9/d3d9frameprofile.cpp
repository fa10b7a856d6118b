/*
 * Charges CPU and GPU time to a tree of named passes and prints it as a Markdown table of
 * per-frame averages. Beginning or ending a pass goes through Switch, which closes the running
 * span and starts the next, so time lands on the innermost open pass and parents get their
 * inclusive figures only when the table is built. Stopped GPU intervals wait in a list until
 * EndFrame, once per present, reads those of earlier frames. Passes refer to each other by index
 * into one vector, with entry 0 as the root.
 */
#include "platform/d3d9/d3d9frameprofile.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/d3d9/d3d9.h"

namespace {

// The monotonic clock does not jump when the system time is set, so differences between two
// readings stay meaningful.
uint64_t MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

// Returns null when the variable is unset or empty, so callers of Get must allow for a null
// profile. Otherwise its value is the path Write opens.
D3D9FrameProfile* MakeProcessProfile() {
  const char* path = getenv("VELMAR_FRAME_PROFILE");
  if (!path || !*path) return nullptr;
  return new D3D9FrameProfile(path, D3D9FrameProfile::kStartUpFrames, MonotonicNanoseconds);
}

// GCC accepts this attribute on a declaration but not after a definition's parameter list, hence
// the separate line. The 2 and 3 let it check the arguments against the format.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One call adds at most 511 characters, because vsnprintf cuts the text to the buffer.
void AppendFormat(std::string& out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  out += line;
}

}  // namespace

D3D9FrameProfile* D3D9FrameProfile::Get() {
  // Made once and kept for the process: the table is written from it when
  // the device goes, whenever that is.
  static D3D9FrameProfile* const s_profile = MakeProcessProfile();
  return s_profile;
}

D3D9FrameProfile::D3D9FrameProfile(std::string path, uint32_t startUpFrames, Clock clock)
    : m_path(std::move(path)), m_startUpFrames(startUpFrames), m_clock(clock), m_spanStart(clock()) {
  Pass outside;
  outside.name = "Frame (own: outside any pass)";
  outside.parent = -1;
  outside.depth = 0;
  m_passes.push_back(outside);
}

// Handles belong to the timer that issued them, so the old timer's running interval is stopped and
// all waiting ones are read before it is replaced. The CPU span is left running.
void D3D9FrameProfile::SetTimer(D3D9PassTimer* timer) {
  if (timer == m_timer) return;
  if (m_timer) {
    if (m_running.handle) {
      m_timer->StopInterval(m_running.handle);
      m_waiting.push_back(m_running);
    }
    // The largest frame number as the bound makes even the current frame's intervals due.
    Collect(~0u, true);
  }
  m_timer = timer;
  m_running = {m_timer ? m_timer->StartInterval() : 0, Open(), m_frame};
}

// The key joins the parent's index and the name, so "Blur" under pass 0 ("0/Blur") and under pass
// 3 ("3/Blur") get separate rows, while repeated calls under one parent share one.
int D3D9FrameProfile::FindOrAddPass(int parent, const char* name) {
  std::string key = std::to_string(parent);
  key += '/';
  key += name ? name : "";
  auto found = m_byPath.find(key);
  if (found != m_byPath.end()) return found->second;
  Pass pass;
  pass.name = name ? name : "";
  pass.parent = parent;
  pass.depth = m_passes[static_cast<size_t>(parent)].depth + 1;
  const int index = static_cast<int>(m_passes.size());
  m_passes.push_back(pass);
  // The parent is looked up again by index, since the push_back above may have moved the vector's
  // elements.
  m_passes[static_cast<size_t>(parent)].children.push_back(index);
  m_byPath.emplace(key, index);
  return index;
}

void D3D9FrameProfile::Switch() {
  const uint64_t now = m_clock();
  // The time goes to the pass that was running until now, so this must precede any change to
  // m_running. The comparison keeps the unsigned subtraction from wrapping.
  if (Counting() && now > m_spanStart) m_passes[static_cast<size_t>(m_running.pass)].cpuNanoseconds += now - m_spanStart;
  m_spanStart = now;
  if (!m_timer) {
    m_running.pass = Open();
    return;
  }
  if (m_running.handle) {
    m_timer->StopInterval(m_running.handle);
    m_waiting.push_back(m_running);
  }
  m_running = {m_timer->StartInterval(), Open(), m_frame};
}

void D3D9FrameProfile::BeginPass(const char* name) {
  Switch();
  // The parent must be found before the push, while the enclosing pass is still the open one.
  const int pass = FindOrAddPass(Open(), name);
  m_stack.push_back(pass);
  if (Counting()) ++m_passes[static_cast<size_t>(pass)].calls;
  // Switch tagged the new interval with the enclosing pass; it is retagged here before any time is
  // charged.
  m_running.pass = pass;
}

void D3D9FrameProfile::EndPass() {
  if (m_stack.empty()) return;  // an end without its begin
  Switch();
  m_stack.pop_back();
  m_running.pass = Open();
}

void D3D9FrameProfile::CountDraw(uint32_t width, uint32_t height) {
  if (!Counting()) return;
  Pass& pass = m_passes[static_cast<size_t>(Open())];
  ++pass.draws;
  // Keeps the target with the largest area, multiplied in 64 bits so that big sizes cannot
  // overflow. On a tie the earlier one stays.
  if (static_cast<uint64_t>(width) * height > static_cast<uint64_t>(pass.width) * pass.height) {
    pass.width = width;
    pass.height = height;
  }
}

void D3D9FrameProfile::CountFill() {
  if (Counting()) ++m_passes[static_cast<size_t>(Open())].fills;
}

void D3D9FrameProfile::CountReadback() {
  if (Counting()) ++m_passes[static_cast<size_t>(Open())].readbacks;
}

void D3D9FrameProfile::EndFrame() {
  Switch();
  const uint64_t now = m_spanStart;
  // Passes left open at a present (a frame cut short) end with it.
  m_stack.clear();
  m_running.pass = 0;
  // The frames before this one were handed to the GPU at their presents:
  // their intervals are read now, this frame's at the next present.
  Collect(m_frame, true);
  // The first present has no predecessor to measure from, so wall time has its own frame count.
  if (Counting() && m_lastPresent != 0 && now > m_lastPresent) {
    m_wallNanoseconds += now - m_lastPresent;
    ++m_wallFrames;
  }
  m_lastPresent = now;
  ++m_frame;
  // Switch started this interval under the old frame number, but its work belongs to the new
  // frame.
  m_running.frame = m_frame;
}

// Compacts m_waiting in place: kept never passes the entry being visited. A due interval that
// cannot be read is counted as lost when waiting, and otherwise stays for a later call. Start-up
// intervals are read but not added.
void D3D9FrameProfile::Collect(uint32_t beforeFrame, bool wait) {
  size_t kept = 0;
  for (const Interval& interval : m_waiting) {
    uint64_t nanoseconds = 0;
    const bool due = interval.frame < beforeFrame;
    const bool read = due && m_timer && m_timer->ReadInterval(interval.handle, wait, &nanoseconds);
    if (read) {
      if (interval.frame >= m_startUpFrames) m_passes[static_cast<size_t>(interval.pass)].nanoseconds += nanoseconds;
    } else if (due && wait) {
      ++m_lostIntervals;
    } else {
      m_waiting[kept++] = interval;
    }
  }
  m_waiting.resize(kept);
}

// The recursion ends because a child is always added after its parent, so no cycle can form.
uint64_t D3D9FrameProfile::InclusiveCpuNanoseconds(int pass) const {
  const Pass& entry = m_passes[static_cast<size_t>(pass)];
  uint64_t total = entry.cpuNanoseconds;
  for (int child : entry.children) total += InclusiveCpuNanoseconds(child);
  return total;
}

uint64_t D3D9FrameProfile::InclusiveNanoseconds(int pass) const {
  const Pass& entry = m_passes[static_cast<size_t>(pass)];
  uint64_t total = entry.nanoseconds;
  for (int child : entry.children) total += InclusiveNanoseconds(child);
  return total;
}

void D3D9FrameProfile::AppendRows(std::string& out, int pass, double frames, double total) const {
  const Pass& entry = m_passes[static_cast<size_t>(pass)];
  std::string name;
  // Depths 0 and 1 are both unindented; depth 3 gets two steps.
  for (int i = 1; i < entry.depth; ++i) name += "&nbsp;&nbsp;";
  name += entry.name;
  const double own = static_cast<double>(entry.nanoseconds) / frames / 1e6;
  const double inclusive = static_cast<double>(InclusiveNanoseconds(pass)) / frames / 1e6;
  char target[32] = "-";
  if (entry.width) snprintf(target, sizeof(target), "%u x %u", entry.width, entry.height);
  AppendFormat(out, "| %s | %.2f | %.1f | %.1f | %.2f | %s | %.0f | %.2f | %.2f | %.1f %% | %.2f | %.2f |\n", name.c_str(),
               static_cast<double>(entry.calls) / frames, static_cast<double>(entry.draws) / frames,
               static_cast<double>(entry.fills) / frames, static_cast<double>(entry.readbacks) / frames, target,
               static_cast<double>(entry.width) * entry.height, own, inclusive,
               total > 0 ? 100.0 * static_cast<double>(entry.nanoseconds) / total : 0.0,
               static_cast<double>(entry.cpuNanoseconds) / frames / 1e6,
               static_cast<double>(InclusiveCpuNanoseconds(pass)) / frames / 1e6);
  for (int child : entry.children) AppendRows(out, child, frames, total);
}

std::string D3D9FrameProfile::Table() const {
  std::string out;
  const uint32_t counted = m_frame > m_startUpFrames ? m_frame - m_startUpFrames : 0;
  // Dividing by 1 when no frame was counted avoids a division by zero. With 130 frames and 100 for
  // start-up, totals are divided by 30, so 120 ms becomes 4.00 ms a frame.
  const double frames = counted ? static_cast<double>(counted) : 1.0;
  const double total = static_cast<double>(InclusiveNanoseconds(0));
  AppendFormat(out, "Frame profile by pass: %u frames after the first %u; GPU %.2f ms a frame, wall %.2f ms a frame",
               counted, m_startUpFrames, total / frames / 1e6,
               m_wallFrames ? static_cast<double>(m_wallNanoseconds) / m_wallFrames / 1e6 : 0.0);
  if (m_lostIntervals) AppendFormat(out, " (%llu intervals unread)", static_cast<unsigned long long>(m_lostIntervals));
  out += "\n\n| pass | calls | draws | clears, copies | read-backs | largest target | pixels | GPU ms own | GPU ms with inner | share | CPU ms own | CPU ms with inner |\n";
  out += "|---|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|\n";
  AppendRows(out, 0, frames, total);
  return out;
}

bool D3D9FrameProfile::Write() const {
  FILE* file = fopen(m_path.c_str(), "w");
  const std::string table = Table();
  const bool written = file && fwrite(table.data(), 1, table.size(), file) == table.size();
  // Buffered data may fail to reach the file only at the close, so its result counts too.
  if (file && fclose(file) != 0) return false;
  if (!written) D3D9Log("Frame profile: %s cannot be written\n", m_path.c_str());
  return written;
}
