#pragma once
// A run that plays itself, and a run that is recorded.
//
// InputPlayer hands the events of an input file to the window layer and the
// virtual XInput pads as they come due: an event of frame N when frame N is
// the next to begin (frames begun + 1), at the window layer's pumps and
// before each pad read. So the last pump before frame N (the message pump of
// frame N - 1) posts its keys and mouse events, the input update that
// follows reads them, and frame N's scene tick sees them; its pad events are
// in the pads before the controllers are polled for frame N. A key or pad
// button pressed and released in one frame is down in that frame and up in
// the next (the window layer keeps a key pressed since the last read; the
// player plays such a button's release a frame later). Keys still held when
// the file ends stay held.
//
// InputRecorder writes what the window layer received (keys, mouse) and
// what the XInput layer handed out (pad connections, buttons, sticks,
// triggers) in the same format, stamped the same way, each line written to
// the file as it happens: nothing waits in a buffer at shutdown or when a
// signal ends the run.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/input/inputfile.h"
#include "platform/xinput/xinput.h"

class InputPlayer {
public:
  explicit InputPlayer(std::vector<InputEvent> events);
  // Delivers every event not yet played whose frame is at most frame.
  void PlayUntil(uint32_t frame);
  size_t GetPlayedCount() const { return m_next; }

private:
  void Play(const InputEvent& event);
  void PlayPad(const InputEvent& event);

  std::vector<InputEvent> m_events;
  size_t m_next;
  XINPUT_GAMEPAD m_pads[XUSER_MAX_COUNT];
  // The frame each pad's buttons last went down in, and the releases of
  // buttons that went down in the frame of their release, played a frame
  // later: a pad is read once a frame, and a press and release between two
  // reads would never be seen.
  uint32_t m_buttonDownFrame[XUSER_MAX_COUNT][16];
  std::vector<InputEvent> m_laterReleases;
};

class InputRecorder : public WindowInputListener {
public:
  // Takes an open file descriptor (closed with the recorder).
  explicit InputRecorder(int descriptor);
  ~InputRecorder() override;

  void OnKey(uint8_t key, bool down) override;
  void OnMouseMove(int x, int y) override;
  void OnMouseButton(WindowMouseButton button, bool down, int x, int y) override;
  void OnMouseWheel(int steps) override;
  void OnPadRead(DWORD userIndex, bool connected, const XINPUT_GAMEPAD& gamepad);
  // False once a write failed (said once on stderr).
  bool IsWriting() const { return m_descriptor >= 0 && !m_failed; }

private:
  struct PadSeen {
    bool connected;
    XINPUT_GAMEPAD gamepad;
  };
  void Write(const InputEvent& event);
  void WriteText(const std::string& text);
  void MoveTo(int x, int y);
  InputEvent Stamped(InputEventKind kind) const;

  int m_descriptor;
  bool m_failed;
  bool m_cursorKnown;
  int m_cursorX, m_cursorY;
  PadSeen m_pads[XUSER_MAX_COUNT];
};

// The run's input files from the environment, before start-up:
// VELMAR_INPUT=<file> plays the file ("none" or unset: nothing);
// VELMAR_INPUT_RECORD=<file> records into it. A file that cannot be read,
// does not parse or cannot be made: false, nothing started, and *error says
// why ("<file>:<line>: <what is wrong>" for a bad line).
bool StartInputFiles(std::string* error);
// Stops both and forgets them (tests; the process end closes the record).
void StopInputFiles();
