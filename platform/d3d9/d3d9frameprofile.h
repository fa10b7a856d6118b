#pragma once
// The frame profile by pass. With VELMAR_FRAME_PROFILE=<file> set, the
// passes the renderer marks with D3DPERF_BeginEvent / D3DPERF_EndEvent are
// timed on the GPU: the span between any two marker calls (or a marker and
// a present) is one timer interval, charged to the innermost open pass, so
// the passes' own times add up to the frame's. Each pass also counts its
// draws, its clears and copies, the largest target it draws into and the
// processor's wall time between its markers (the thread that draws). The
// first frames (start-up: shaders compile, textures upload) are left out;
// the table of averages per frame is written when the device goes.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The GPU timer the profile charges its intervals to.
class D3D9PassTimer {
public:
  virtual ~D3D9PassTimer() = default;
  // Starts an interval; its handle, or 0 when none could start.
  virtual uint32_t StartInterval() = 0;
  // Ends the running interval.
  virtual void StopInterval(uint32_t interval) = 0;
  // The interval's length in nanoseconds; false while the GPU has not
  // finished it (waits for it when told). A read interval's handle is free.
  virtual bool ReadInterval(uint32_t interval, bool wait, uint64_t* nanoseconds) = 0;
};

class D3D9FrameProfile {
public:
  // Frames at the start of a run that the averages leave out.
  static const uint32_t kStartUpFrames = 10;

  // The process's profile: null unless VELMAR_FRAME_PROFILE names a file.
  static D3D9FrameProfile* Get();

  // A monotonic clock in nanoseconds.
  typedef uint64_t (*Clock)();
  D3D9FrameProfile(std::string path, uint32_t startUpFrames, Clock clock);

  // The timer intervals go to from now on (null: none); intervals of the
  // old timer still waiting are read first (waited for).
  void SetTimer(D3D9PassTimer* timer);
  D3D9PassTimer* GetTimer() const { return m_timer; }

  void BeginPass(const char* name);
  void EndPass();
  // A draw into a target of the given size, in the open pass.
  void CountDraw(uint32_t width, uint32_t height);
  // A clear, fill or copy in the open pass.
  void CountFill();
  // A target's bytes read back to the processor in the open pass.
  void CountReadback();
  // The frame is presented.
  void EndFrame();

  // The table of averages per frame (markdown).
  std::string Table() const;
  // Writes the table to the profile's file; false (and a log line) when it
  // cannot be written.
  bool Write() const;

  uint32_t GetFrameCount() const { return m_frame; }

private:
  struct Pass {
    std::string name;
    int parent;
    int depth;
    uint64_t calls = 0, draws = 0, fills = 0, readbacks = 0, nanoseconds = 0, cpuNanoseconds = 0;
    uint32_t width = 0, height = 0;
    std::vector<int> children;
  };
  struct Interval {
    uint32_t handle;
    int pass;
    uint32_t frame;
  };

  bool Counting() const { return m_frame >= m_startUpFrames; }
  int Open() const { return m_stack.empty() ? 0 : m_stack.back(); }
  int FindOrAddPass(int parent, const char* name);
  // Ends the running interval and starts the next, charged to the open pass.
  void Switch();
  // Reads the waiting intervals of frames before the given one.
  void Collect(uint32_t beforeFrame, bool wait);
  uint64_t InclusiveNanoseconds(int pass) const;
  uint64_t InclusiveCpuNanoseconds(int pass) const;
  void AppendRows(std::string& out, int pass, double frames, double total) const;

  std::string m_path;
  uint32_t m_startUpFrames;
  Clock m_clock;
  uint64_t m_spanStart = 0;
  D3D9PassTimer* m_timer = nullptr;
  std::vector<Pass> m_passes;
  std::unordered_map<std::string, int> m_byPath;
  std::vector<int> m_stack;
  std::vector<Interval> m_waiting;
  Interval m_running = {0, 0, 0};
  uint32_t m_frame = 0;
  uint64_t m_lastPresent = 0;
  uint64_t m_wallNanoseconds = 0;
  uint32_t m_wallFrames = 0;
  uint64_t m_lostIntervals = 0;
};
