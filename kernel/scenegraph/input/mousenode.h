#pragma once
// The scene node through which scripts read the platform mouse, with a
// virtual cursor: its client position follows the system cursor, or
// accumulates the motion while the mouse is locked to the window centre,
// and is clamped to the render resolution each frame. The first mouse node
// that exists is the current one; the scene render draws its cursor.
#include <cstdint>

#include "kernel/assets/assetref.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/node.h"
#include "libs/toolbox/vector.h"

class MouseNode : public Node {
public:
  explicit MouseNode(EntityType* type);
  ~MouseNode() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(MouseNode)); }
  void Update() override;
  bool WantsUpdate() const override { return true; }
  bool UpdatesWhenStopped() const override { return false; }

  // Buttons other than 1, 2 and 4 read as up.
  static bool IsButtonDown(int32_t button);
  static bool IsButtonPressed(int32_t button);
  static bool IsButtonReleased(int32_t button);
  static Vector GetDelta();
  static int32_t GetMouseWheelDelta();
  static void SetLockedToCenter(bool locked);
  static void ShowCursor();
  static void HideCursor();

  int32_t GetClientX() const { return m_clientX; }
  int32_t GetClientY() const { return m_clientY; }
  // Clamped at the next update.
  void SetClientPos(int32_t x, int32_t y) {
    m_clientX = x;
    m_clientY = y;
  }
  // The cursor texture's path, "" without one.
  const char* GetTextureCursor() const;
  // Loads the texture of that name (empty: none), releasing the previous.
  void SetTextureCursor(const char* name);
  Texture* GetCursorTexture() const { return m_cursorTexture.Get(); }

  static MouseNode* GetCurrent() { return s_current; }
  // Draws the current node's cursor texture at its client position; only
  // while the scene plays and the editor mouse option is off.
  static void DrawCursor();
  // Where the cursor drawing reads "generalEditorOptions_useEditorMouseInPlayMode"
  // (the option defaults to on: without a source no cursor is drawn).
  typedef bool (*EditorMouseSource)();
  static void SetEditorMouseSource(EditorMouseSource source);

  static EntityType* s_type;

private:
  static MouseNode* s_current;

  int32_t m_clientX;
  int32_t m_clientY;
  AssetRef<Texture> m_cursorTexture;
};

MouseNode* CastToMouseNode(Entity* entity);

EntityType* RegisterMouseNodeType();
void UnregisterMouseNodeType();
