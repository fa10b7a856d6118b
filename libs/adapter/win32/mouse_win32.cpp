/*
 * Tracks the cursor, three buttons and the wheel from two sources. Update polls the cursor
 * position, while buttons and wheel arrive as window messages through the hook that CreateMouse
 * sets on the platform. Edges and wheel travel build up until ResetEdges is called, independently
 * of Update. The first Mouse constructed registers itself in g_mouse, and its destructor clears
 * that again.
 */
#include "libs/adapter/win32/mouse_win32.h"

#include <new>

#include "libs/adapter/gamecontroller.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/memory/memorymanager.h"

namespace {

Mouse* g_mouse = nullptr;

// Decides the coordinate system: true means positions are converted to and from the client area,
// false means screen coordinates are used as they are.
bool InWindow() {
  PlatformWin32* platform = PlatformWin32::GetInstance();
  return platform != nullptr && !platform->AreSystemKeysSuppressed() && platform->GetWindow() != nullptr;
}

HWND Window() {
  PlatformWin32* platform = PlatformWin32::GetInstance();
  return platform ? platform->GetWindow() : nullptr;
}

// The context must have been passed as a Mouse pointer, as CreateMouse does, for the cast from
// void to be valid.
void ForwardMessage(void* context, UINT message, WPARAM wParam) {
  static_cast<Mouse*>(context)->OnWindowMessage(message, wParam);
}

}  // namespace

Mouse::Mouse()
    : m_buttons(kInputMemoryCategory, ALLOCATOR_DEFAULT, false), m_x(0), m_y(0), m_previousX(0), m_previousY(0),
      m_wheel(0), m_lockedToCenter(false) {
  // OnWindowMessage only changes entries that exist, so the three ids have to be inserted up
  // front.
  for (int32_t id : {kMouseButtonLeft, kMouseButtonMiddle, kMouseButtonRight}) m_buttons.InsertOrAssign(id, 0);
  if (g_mouse == nullptr) g_mouse = this;
}

Mouse::~Mouse() {
  if (g_mouse == this) g_mouse = nullptr;
}

Mouse* Mouse::GetInstance() { return g_mouse; }

uint32_t Mouse::GetButtonState(int32_t id) const {
  const uint32_t* state = m_buttons.FindValue(id);
  return state ? *state : 0;
}

void Mouse::SetLockedToCenter(bool on) {
  // Only the change from unlocked to locked centres the cursor; repeated calls leave it alone.
  const bool locking = on && !m_lockedToCenter;
  m_lockedToCenter = on;
  if (locking) CentreCursor();
}

void Mouse::ResetEdges() {
  for (auto& node : m_buttons) node.GetValue() &= kMouseDown;
  m_wheel = 0;
}

void Mouse::OnWindowMessage(UINT message, WPARAM wParam) {
  int32_t button = 0;
  bool down = false;
  switch (message) {
    case WM_LBUTTONDOWN: button = kMouseButtonLeft; down = true; break;
    case WM_LBUTTONUP: button = kMouseButtonLeft; break;
    case WM_MBUTTONDOWN: button = kMouseButtonMiddle; down = true; break;
    case WM_MBUTTONUP: button = kMouseButtonMiddle; break;
    case WM_RBUTTONDOWN: button = kMouseButtonRight; down = true; break;
    case WM_RBUTTONUP: button = kMouseButtonRight; break;
    case WM_MOUSEWHEEL:
      // The high word is signed: 0xFF88 adds -120, one notch backwards. Several messages between
      // resets add up.
      m_wheel += static_cast<int16_t>((wParam >> 16) & 0xFFFFu);
      return;
    default: return;
  }
  // Earlier edges are kept, so a quick click between two resets is not lost: the state goes from 0
  // to 3 and then to 6, pressed and released but not down.
  uint32_t* state = m_buttons.FindValue(button);
  if (state == nullptr) return;
  *state = down ? (*state | kMouseDown | kMousePressed) : ((*state & ~kMouseDown) | kMouseReleased);
}

MouseWin32::MouseWin32() {
  const POINT p = ReadCursor();
  // Both positions start equal, so no motion is seen before the first update.
  m_x = m_previousX = p.x;
  m_y = m_previousY = p.y;
}

POINT MouseWin32::ReadCursor() {
  POINT p{0, 0};
  GetCursorPos(&p);
  if (InWindow()) ScreenToClient(Window(), &p);
  return p;
}

// While locked, the position is the offset from the centre and the previous one is 0, so their
// difference is still the motion. In an 800x600 client area a cursor at (410, 295) gives (10, -5),
// and the cursor is then put back at (400, 300).
void MouseWin32::Update() {
  m_previousX = m_x;
  m_previousY = m_y;
  const POINT p = ReadCursor();
  m_x = p.x;
  m_y = p.y;
  if (!m_lockedToCenter) return;
  POINT centre = ClientCentre();
  m_x -= centre.x;
  m_y -= centre.y;
  // Converts centre in place, so it must follow the subtraction, which needs client coordinates.
  if (InWindow()) ClientToScreen(Window(), &centre);
  SetCursorPos(centre.x, centre.y);
  m_previousX = 0;
  m_previousY = 0;
}

POINT MouseWin32::ClientCentre() {
  RECT client{0, 0, 0, 0};
  if (Window() != nullptr) GetClientRect(Window(), &client);
  return POINT{(client.right - client.left) / 2, (client.bottom - client.top) / 2};
}

void MouseWin32::CentreCursor() {
  const POINT centre = ClientCentre();
  SetCursorClientPos(centre.x, centre.y, true);
}

void MouseWin32::GetCursorScreenPos(POINT* out) { GetCursorPos(out); }

void MouseWin32::SetCursorScreenPos(int32_t x, int32_t y, bool resetPrevious) {
  m_x = x;
  m_y = y;
  SetCursorPos(x, y);
  // With the previous position moved along, the jump does not look like mouse motion.
  if (resetPrevious) {
    m_previousX = m_x;
    m_previousY = m_y;
  }
}

void MouseWin32::SetCursorClientPos(int32_t x, int32_t y, bool resetPrevious) {
  POINT p{x, y};
  if (InWindow()) ClientToScreen(Window(), &p);
  SetCursorScreenPos(p.x, p.y, resetPrevious);
}

void MouseWin32::ShowCursor() {
  // Windows keeps a display counter and shows the cursor while it is 0 or more, so one call may
  // not be enough. The :: reaches the Win32 function, which the member of the same name hides.
  while (::ShowCursor(TRUE) < 0) {
  }
}

void MouseWin32::HideCursor() {
  // Counts down to -1, however often the cursor was shown before.
  while (::ShowCursor(FALSE) >= 0) {
  }
}

Mouse* CreateMouse() {
  if (g_mouse != nullptr) return g_mouse;
  void* block = TrackedNew(sizeof(MouseWin32), kInputMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  // The base constructor sets g_mouse, so no assignment is needed here.
  Mouse* mouse = new (block) MouseWin32();
  if (PlatformWin32* platform = PlatformWin32::GetInstance()) platform->SetMouseMessageHook(ForwardMessage, mouse);
  return mouse;
}

void DeleteMouse() {
  if (g_mouse == nullptr) return;
  // The hook goes first, so that no message can reach the deleted mouse.
  if (PlatformWin32* platform = PlatformWin32::GetInstance()) platform->SetMouseMessageHook(nullptr, nullptr);
  delete g_mouse;
}

// The ids are the values 1, 2 and 4, not consecutive indices.
const char* GetMouseButtonName(int32_t id) {
  switch (id) {
    case kMouseButtonLeft: return "MOUSE_BUTTON_LEFT";
    case kMouseButtonMiddle: return "MOUSE_BUTTON_MIDDLE";
    case kMouseButtonRight: return "MOUSE_BUTTON_RIGHT";
    default: return "";
  }
}

const char* GetMouseAxisName(int32_t axis) {
  switch (axis) {
    case 0: return "MOUSE_POSITION_X";
    case 1: return "MOUSE_POSITION_Y";
    default: return "";
  }
}
