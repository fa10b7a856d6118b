/*
 * Plays an input file's events into the window layer and the virtual pads, and writes received
 * input back out in the same format. StartInputFiles reads two environment variables, builds the
 * player and the recorder and hooks them up as callbacks: the input pump calls PlayDueInput, while
 * the window and pad listeners feed the recorder. Both sides number an event by the next frame to
 * begin, so a recorded frame number means the same when played.
 */
#include "platform/input/inputplayback.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/displaywindow.h"

// ---------------------------------------------------------------- player

InputPlayer::InputPlayer(std::vector<InputEvent> events)
    : m_events(std::move(events)), m_next(0), m_pads(), m_buttonDownFrame() {}

// Releases held back by PlayPad go first, so that a press of the same button due in this frame
// comes after the release and stays down. Erasing slides the next entry into place i, which is why
// i advances only past entries not yet due.
void InputPlayer::PlayUntil(uint32_t frame) {
  for (size_t i = 0; i < m_laterReleases.size();) {
    if (m_laterReleases[i].frame > frame) {
      ++i;
      continue;
    }
    // A copy, because erase would leave a reference into the vector dangling and PlayPad may
    // append to the same vector.
    const InputEvent release = m_laterReleases[i];
    m_laterReleases.erase(m_laterReleases.begin() + static_cast<std::ptrdiff_t>(i));
    PlayPad(release);
  }
  while (m_next < m_events.size() && m_events[m_next].frame <= frame) Play(m_events[m_next++]);
}

void InputPlayer::Play(const InputEvent& event) {
  HWND window = GetInputWindow();
  POINT cursor = {0, 0};
  switch (event.kind) {
    case INPUT_KEY:
      DeliverKeyEvent(window, event.key, event.down, false, 0);
      break;
    case INPUT_MOUSE_MOVE:
      DeliverMouseMove(window, event.x, event.y);
      break;
    case INPUT_MOUSE_BUTTON:
      GetCursorClientPos(window, &cursor);
      DeliverMouseButton(window, event.mouseButton, event.down, cursor.x, cursor.y);
      break;
    case INPUT_MOUSE_WHEEL:
      DeliverMouseWheel(window, event.x);
      break;
    default:
      PlayPad(event);
      break;
  }
}

// A pad comes and goes at rest, as one plugged in or pulled out would.
void InputPlayer::PlayPad(const InputEvent& event) {
  XINPUT_GAMEPAD& pad = m_pads[event.pad];
  switch (event.kind) {
    case INPUT_PAD_CONNECT:
      // The stored state is cleared before the connection changes, so buttons held at a disconnect
      // do not reappear when the pad connects again.
      pad = XINPUT_GAMEPAD{};
      SetVirtualPadState(event.pad, pad);
      SetVirtualPadConnected(event.pad, event.down);
      return;
    case INPUT_PAD_BUTTON: {
      // Finds the bit number of a single-bit mask: 0x1000 ends at 12. Stopping at 15 keeps the
      // index inside the 16 entries per pad.
      int bit = 0;
      while (bit < 15 && (event.padButton >> bit) != 1) ++bit;
      uint32_t& downFrame = m_buttonDownFrame[event.pad][bit];
      // Down and up in frame 7 turns the release into one of frame 8, kept for PlayUntil. Played
      // then, it no longer matches down frame 7 and goes through.
      if (!event.down && (pad.wButtons & event.padButton) != 0 && downFrame == event.frame) {
        InputEvent later = event;
        ++later.frame;
        m_laterReleases.push_back(later);
        return;
      }
      if (event.down) downFrame = event.frame;
      pad.wButtons = static_cast<uint16_t>(event.down ? (pad.wButtons | event.padButton) : (pad.wButtons & ~event.padButton));
      break;
    }
    case INPUT_PAD_STICK:
      (event.side == INPUT_LEFT ? pad.sThumbLX : pad.sThumbRX) = event.stickX;
      (event.side == INPUT_LEFT ? pad.sThumbLY : pad.sThumbRY) = event.stickY;
      break;
    case INPUT_PAD_TRIGGER:
      (event.side == INPUT_LEFT ? pad.bLeftTrigger : pad.bRightTrigger) = event.trigger;
      break;
    default:
      return;
  }
  SetVirtualPadState(event.pad, pad);
}

// ---------------------------------------------------------------- recorder

InputRecorder::InputRecorder(int descriptor)
    : m_descriptor(descriptor), m_failed(false), m_cursorKnown(false), m_cursorX(0), m_cursorY(0), m_pads() {
  WriteText("# Input recorded by VelmarMulti: <frame> <event>, frames counted from the first frame call\n");
}

InputRecorder::~InputRecorder() {
  if (m_descriptor >= 0) close(m_descriptor);
}

InputEvent InputRecorder::Stamped(InputEventKind kind) const {
  InputEvent event;
  // The same sum PlayDueInput passes on: with 0 frames begun the stamp is 1, the lowest frame the
  // format allows.
  event.frame = GetFramesBegun() + 1;
  event.kind = kind;
  return event;
}

void InputRecorder::OnKey(uint8_t key, bool down) {
  InputEvent event = Stamped(INPUT_KEY);
  event.key = key;
  event.down = down;
  Write(event);
}

void InputRecorder::OnMouseMove(int x, int y) { MoveTo(x, y); }

void InputRecorder::MoveTo(int x, int y) {
  // Compares unclamped positions. m_cursorKnown lets the first move through even when it is at 0,
  // 0.
  if (m_cursorKnown && x == m_cursorX && y == m_cursorY) return;
  m_cursorKnown = true;
  m_cursorX = x;
  m_cursorY = y;
  InputEvent event = Stamped(INPUT_MOUSE_MOVE);
  event.x = x < -kInputMousePositionLimit ? -kInputMousePositionLimit
            : x > kInputMousePositionLimit ? kInputMousePositionLimit : x;
  event.y = y < -kInputMousePositionLimit ? -kInputMousePositionLimit
            : y > kInputMousePositionLimit ? kInputMousePositionLimit : y;
  Write(event);
}

// A button carries the cursor where it was pressed: a move first when it
// differs from the last one written.
void InputRecorder::OnMouseButton(WindowMouseButton button, bool down, int x, int y) {
  MoveTo(x, y);
  InputEvent event = Stamped(INPUT_MOUSE_BUTTON);
  event.mouseButton = button;
  event.down = down;
  Write(event);
}

void InputRecorder::OnMouseWheel(int steps) {
  if (steps == 0) return;
  InputEvent event = Stamped(INPUT_MOUSE_WHEEL);
  event.x = steps < -kInputWheelStepLimit ? -kInputWheelStepLimit : steps > kInputWheelStepLimit ? kInputWheelStepLimit : steps;
  Write(event);
}

// Turns a polled state into events by comparing it with the last one seen for that pad, so an
// unchanged pad writes nothing. The events of one read share the frame stamp taken here.
void InputRecorder::OnPadRead(DWORD userIndex, bool connected, const XINPUT_GAMEPAD& gamepad) {
  if (userIndex >= XUSER_MAX_COUNT) return;
  PadSeen& seen = m_pads[userIndex];
  InputEvent event = Stamped(INPUT_PAD_CONNECT);
  event.pad = static_cast<uint8_t>(userIndex);
  if (connected != seen.connected) {
    seen.connected = connected;
    // The seen state goes back to rest, as the player's does on a connect: a pad plugged in with A
    // held gives a connect line and then a button line.
    seen.gamepad = XINPUT_GAMEPAD{};
    event.down = connected;
    Write(event);
  }
  if (!connected) return;
  int count = 0;
  const uint16_t* masks = GetPadButtonMasks(&count);
  for (int i = 0; i < count; ++i) {
    const bool down = (gamepad.wButtons & masks[i]) != 0;
    if (down == ((seen.gamepad.wButtons & masks[i]) != 0)) continue;
    event.kind = INPUT_PAD_BUTTON;
    event.padButton = masks[i];
    event.down = down;
    Write(event);
  }
  for (int side = INPUT_LEFT; side <= INPUT_RIGHT; ++side) {
    const bool left = side == INPUT_LEFT;
    event.side = static_cast<InputSide>(side);
    event.stickX = left ? gamepad.sThumbLX : gamepad.sThumbRX;
    event.stickY = left ? gamepad.sThumbLY : gamepad.sThumbRY;
    if (event.stickX != (left ? seen.gamepad.sThumbLX : seen.gamepad.sThumbRX) ||
        event.stickY != (left ? seen.gamepad.sThumbLY : seen.gamepad.sThumbRY)) {
      event.kind = INPUT_PAD_STICK;
      Write(event);
    }
    event.trigger = left ? gamepad.bLeftTrigger : gamepad.bRightTrigger;
    if (event.trigger != (left ? seen.gamepad.bLeftTrigger : seen.gamepad.bRightTrigger)) {
      event.kind = INPUT_PAD_TRIGGER;
      Write(event);
    }
  }
  seen.gamepad = gamepad;
}

// Keys the engine has no name for cannot be written, nor played.
void InputRecorder::Write(const InputEvent& event) {
  std::string line;
  if (FormatInputEvent(event, &line)) WriteText(line + "\n");
}

// write may take only part of the text, so the loop continues from what is done; an interrupted
// call is repeated. After the first failure m_failed stays set and later lines are dropped.
void InputRecorder::WriteText(const std::string& text) {
  size_t done = 0;
  while (!m_failed && done < text.size()) {
    const ssize_t wrote = write(m_descriptor, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      m_failed = true;
      std::fprintf(stderr, "the input record could not be written (%s); recording stops\n", std::strerror(errno));
      return;
    }
    done += static_cast<size_t>(wrote);
  }
}

// ---------------------------------------------------------------- the run's files

namespace {

InputPlayer* g_player = nullptr;
InputRecorder* g_recorder = nullptr;

void PlayDueInput() {
  if (g_player) g_player->PlayUntil(GetFramesBegun() + 1);
}

void RecordPadRead(DWORD userIndex, bool connected, const XINPUT_GAMEPAD& gamepad) {
  if (g_recorder) g_recorder->OnPadRead(userIndex, connected, gamepad);
}

// A variable set to an empty string counts as unset.
const char* SwitchValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != 0 ? value : nullptr;
}

}  // namespace

bool StartInputFiles(std::string* error) {
  StopInputFiles();
  const char* played = SwitchValue("VELMAR_INPUT");
  const char* recorded = SwitchValue("VELMAR_INPUT_RECORD");
  std::vector<InputEvent> events;
  // Parsed before the record is opened, because O_TRUNC empties an existing record at once; a bad
  // input file then leaves it as it was.
  if (played != nullptr && std::strcmp(played, "none") != 0 && !ReadInputFile(played, &events, error)) return false;
  int descriptor = -1;
  if (recorded != nullptr) {
    descriptor = open(recorded, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
      *error = std::string(recorded) + ": cannot be written (" + std::strerror(errno) + ")";
      return false;
    }
    g_recorder = new InputRecorder(descriptor);
    SetWindowInputListener(g_recorder);
    SetPadReadListener(RecordPadRead);
  }
  if (played != nullptr && std::strcmp(played, "none") != 0) {
    g_player = new InputPlayer(std::move(events));
    SetPlayedKeyboard(true);
    SetInputPump(PlayDueInput);
  }
  return true;
}

// Callbacks are removed before the objects they use are deleted. StartInputFiles calls this first,
// so it also has to work when nothing is running; deleting a null pointer does nothing.
void StopInputFiles() {
  SetInputPump(nullptr);
  SetPadReadListener(nullptr);
  SetWindowInputListener(nullptr);
  SetPlayedKeyboard(false);
  delete g_player;
  g_player = nullptr;
  delete g_recorder;
  g_recorder = nullptr;
}
