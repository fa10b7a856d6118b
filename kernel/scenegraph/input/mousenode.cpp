/*
 * Reads the shared Mouse instance for scripts, keeps a cursor position on each node and draws a
 * texture at the position of one of them. Update sends button messages first and moves the
 * position afterwards, so a handler still sees the position from before this update's move. The
 * first node constructed claims s_current, and DrawCursor uses only that node's position and
 * texture. The button, motion and wheel queries are static and do not depend on any node.
 */
#include "kernel/scenegraph/input/mousenode.h"

#include "kernel/scenegraph/scene.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/win32/mouse_win32.h"

// While this is null, CastToMouseNode answers null for every entity.
EntityType* MouseNode::s_type = nullptr;
// Claimed by a constructor that finds it null and given up by that same node's destructor. After
// that it stays null until another node is constructed.
MouseNode* MouseNode::s_current = nullptr;

namespace {

MouseNode::EditorMouseSource g_editorMouseSource = nullptr;

// The mouse's button ids: anything else reads as up.
uint32_t MouseNodeButtonState(int32_t button) {
  const Mouse* mouse = Mouse::GetInstance();
  // The id must equal one of the three buttons. A combination such as 3, the bits of 1 and 2
  // together, matches none of them and reads as 0 instead of as two buttons.
  if (!mouse || (button != kMouseButtonLeft && button != kMouseButtonMiddle && button != kMouseButtonRight)) return 0;
  return mouse->GetButtonState(button);
}

void SendMouseEvent(MouseNode* node, const char* signature, int32_t button) {
  ValueCell cell = 0;
  SetCellInt(&cell, button);
  node->SendMessage(static_cast<uint32_t>(GetMessageId(signature)), &cell);
}

// Both ends are allowed: with a limit of 1920, -5 becomes 0, 1920 stays and 2000 becomes 1920.
int32_t ClampClient(int32_t value, int32_t limit) { return value < 0 ? 0 : value > limit ? limit : value; }

}  // namespace

MouseNode::MouseNode(EntityType* type) : Node(type), m_clientX(0), m_clientY(0), m_cursorTexture(this) {
  if (!s_current) s_current = this;
}

MouseNode::~MouseNode() {
  // Keeps DrawCursor from reaching a destroyed node; a node that is not current leaves the pointer
  // alone.
  if (s_current == this) s_current = nullptr;
  m_cursorTexture.Release();
}

bool MouseNode::IsButtonDown(int32_t button) { return (MouseNodeButtonState(button) & kMouseDown) != 0; }
bool MouseNode::IsButtonPressed(int32_t button) { return (MouseNodeButtonState(button) & kMousePressed) != 0; }
bool MouseNode::IsButtonReleased(int32_t button) { return (MouseNodeButtonState(button) & kMouseReleased) != 0; }

// Subtracts as integers and converts afterwards. A move from (100, 80) to (112, 75) gives (12, -5,
// 0).
Vector MouseNode::GetDelta() {
  const Mouse* mouse = Mouse::GetInstance();
  if (!mouse) return Vector();
  return Vector(static_cast<float>(mouse->GetX() - mouse->GetPreviousX()),
                static_cast<float>(mouse->GetY() - mouse->GetPreviousY()), 0.0f);
}

int32_t MouseNode::GetMouseWheelDelta() {
  const Mouse* mouse = Mouse::GetInstance();
  return mouse ? mouse->GetWheel() : 0;
}

void MouseNode::SetLockedToCenter(bool locked) {
  if (Mouse* mouse = Mouse::GetInstance()) mouse->SetLockedToCenter(locked);
}

void MouseNode::ShowCursor() {
  if (Mouse* mouse = Mouse::GetInstance()) mouse->ShowCursor();
}

void MouseNode::HideCursor() {
  if (Mouse* mouse = Mouse::GetInstance()) mouse->HideCursor();
}

const char* MouseNode::GetTextureCursor() const {
  Texture* texture = m_cursorTexture.Get();
  // A texture without an asset name also gives the empty string, so callers never receive null.
  return texture && texture->GetAssetName() ? texture->GetAssetName() : "";
}

void MouseNode::SetTextureCursor(const char* name) {
  if (name && name[0]) m_cursorTexture.Load(name);
  else m_cursorTexture.Release();
}

void MouseNode::Update() {
  // The script test covers only the messages. The position below is tracked for a node without a
  // script too, so its cursor still moves.
  if (GetType() && GetType()->GetScript()) {
    static const int32_t kButtons[3] = {kMouseButtonLeft, kMouseButtonMiddle, kMouseButtonRight};
    for (int32_t button : kButtons) {
      if (IsButtonPressed(button)) SendMouseEvent(this, "Button_Was_Pressed(integer)", button);
      if (IsButtonReleased(button)) SendMouseEvent(this, "Button_Was_Released(integer)", button);
    }
  }
  if (const Mouse* mouse = Mouse::GetInstance()) {
    if (mouse->IsLockedToCenter()) {
      // While locked, the motion is added to the stored position: at 400, a step from 320 to 330
      // gives 410. A position given to SetClientPos is therefore kept as the starting point here,
      // whereas the other branch overwrites it.
      m_clientX += mouse->GetX() - mouse->GetPreviousX();
      m_clientY += mouse->GetY() - mouse->GetPreviousY();
    } else {
      m_clientX = mouse->GetX();
      m_clientY = mouse->GetY();
    }
  }
  if (const Gfx* gfx = Gfx::GetInstance()) {
    // Clamping the stored value, not just the drawn one, stops motion from piling up beyond the
    // edge. At 1920 with a limit of 1920, +50 is cut back to 1920, and a following -10 shows at
    // once as 1910.
    m_clientX = ClampClient(m_clientX, gfx->GetResolutionWidth());
    m_clientY = ClampClient(m_clientY, gfx->GetResolutionHeight());
  }
}

void MouseNode::SetEditorMouseSource(EditorMouseSource source) { g_editorMouseSource = source; }

void MouseNode::DrawCursor() {
  MouseNode* node = s_current;
  SceneServices* scene = GetCurrentScene();
  // Every early return stands before the first change to the render state, so leaving here needs
  // no clean-up.
  if (!node || !scene || scene->GetPlayMode() != 0) return;
  if (!g_editorMouseSource || g_editorMouseSource()) return;
  Texture* texture = node->GetCursorTexture();
  Gfx* gfx = Gfx::GetInstance();
  if (!texture || !gfx || !texture->IsStreamDataLoaded()) return;
  TextureBuffer* buffer = texture->GetBuffer(0, 0);
  if (!buffer) return;
  // The quad takes the buffer's own size, one texel to a pixel, with the node's position at its
  // top left corner.
  const float w = static_cast<float>(buffer->GetWidth());
  const float h = static_cast<float>(buffer->GetHeight());

  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.SetDepthMode(1);
  state.samplers[0].texture = buffer;
  GfxFixedFunctionState& fixed = gfx->GetFixedFunctionState();
  // The setters hand back the former value, which is kept so that both flags can be put back after
  // the draw.
  const bool previousVS = fixed.SetUseFixedFunctionVS(true);
  const bool previousPS = fixed.SetUseFixedFunctionPS(true);
  state.SetAlphaBlendEnable(true);
  gfx->MarkDirty();
  const float x0 = static_cast<float>(node->m_clientX), y0 = static_cast<float>(node->m_clientY);
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // Corners run top left, bottom left, bottom right, top right, and the texture coordinates must
  // keep the same order or the image is flipped. At (100, 50) with a 32 by 32 buffer they are
  // (100, 50), (100, 82), (132, 82) and (132, 50).
  const float p0[2] = {x0, y0}, p1[2] = {x0, y0 + h}, p2[2] = {x0 + w, y0 + h}, p3[2] = {x0 + w, y0};
  const float t0[2] = {0.0f, 0.0f}, t1[2] = {0.0f, 1.0f}, t2[2] = {1.0f, 1.0f}, t3[2] = {1.0f, 0.0f};
  gfx->DrawQuad2D(p0, t0, white, p1, t1, white, p2, t2, white, p3, t3, white);
  fixed.SetUseFixedFunctionVS(previousVS);
  fixed.SetUseFixedFunctionPS(previousPS);
}

MouseNode* CastToMouseNode(Entity* entity) {
  // The static_cast below is valid only after IsOfType has confirmed the type; an entity without a
  // type is turned away before that.
  if (!entity || !MouseNode::s_type || !entity->GetType() || !entity->GetType()->IsOfType(MouseNode::s_type)) {
    return nullptr;
  }
  return static_cast<MouseNode*>(entity);
}
