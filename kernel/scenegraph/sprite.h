#pragma once
// A textured, coloured quad: flat on the screen (2D: HUD elements, menu
// widgets) or placed in the world (3D: billboards, markers). A 2D sprite is
// laid out against a reference rectangle (its parent sprite, a viewport
// camera's viewport or the whole render buffer) with anchors and offsets
// relative to it, so a layout holds at any resolution; 2D sprites with mouse
// input get enter, exit and click messages from the scene tick. Text boxes
// derive from it and reuse the layout, the screen matrix and the billboard
// matrix.
//
// Every sprite is in the sprite registry from its construction to its
// destruction; the mouse update and the sprite passes walk it.
#include <cstdint>

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/vector.h"

class Camera;

class Sprite : public PivotNode {
public:
  static const int kPriorityLayerCount = 64;
  // The sheet render type whose blend type the sprite follows.
  static const int kSheetRenderTypeSprite = 9;
  // Mouse candidates kept on the stack before the list moves to the heap.
  static const int kMouseCandidatesOnStack = 100;

  explicit Sprite(EntityType* type);
  ~Sprite() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Sprite)); }

  // Per frame, by the sprite passes.
  virtual void Draw();
  // Render-buffer pixels; a point on an edge is inside.
  virtual bool HitTest(float x, float y);
  // Writes the screen corners of the 2D quad, in corner order, into the quad.
  virtual void ComputeQuad();
  const Vector* GetQuad() const { return m_quad; }

  // --- Layout.
  // The rectangle a 2D sprite is laid out in: (width, height, 1).
  Vector GetReferenceSize() const;
  // The sprite's size (a 3D sprite's world size, a 2D sprite's pixels).
  Vector GetSpriteSize() const;
  // Sets the 3D size, the anchors that follow from the 2D size and the
  // relative 2D size.
  void SetSpriteSize(const Vector& size);
  Vector GetPixelOffset() const;
  void SetPixelOffset(const Vector& offset);
  // The top-left corner in the reference rectangle.
  Vector GetPixelPosition() const;
  // Quad space (centred) to render-buffer pixels, through the 2D sprite
  // ancestors and a viewport camera.
  Matrix44 GetScreenMatrix() const;
  Vector GetScreenSpacePos() const;
  Vector GetScreenSpaceSize() const;
  // (render-buffer width / 1280, height / 720); 1, 1 without a device.
  static void GetScreenScale(float* x, float* y);

  // --- Drawing.
  // The rotation rows chosen by axisAlign3d with base's translation.
  Matrix44 GetBillboardMatrix(const Matrix44& base) const;
  float GetFadedOpacity(const Vector& cameraPosition) const;
  // The scale of a 3D quad at a camera distance for the constant-size mode.
  float GetConstantSizeScale(float distance, float fovDegrees, int bufferWidth) const;
  // The sheet drawn, or null; a stale sheet id falls back to the first sheet.
  Entity* GetTextureSheet();
  void UpdateCameraDistance(const Vector& cameraPosition);
  float GetCameraDistanceSquared() const { return m_cameraDistanceSquared; }
  // Render-state set-up at the start of each sprite pass.
  static void BeginSpritePass();

  // --- Mouse input, once per scene tick.
  static void UpdateMouseInput();
  bool IsMouseOver() const { return (m_flags & 1u) != 0; }

  // --- Properties.
  bool Is3D() const { return m_is3D != 0; }
  void Set3D(bool on) { m_is3D = on ? 1 : 0; }
  bool GetInfiniteDistance() const { return m_infiniteDistance != 0; }
  void SetInfiniteDistance(bool on) { m_infiniteDistance = on ? 1 : 0; }
  bool GetEnableMouseInput() const { return m_enableMouseInput != 0; }
  void SetEnableMouseInput(bool on) { m_enableMouseInput = on ? 1 : 0; }
  int GetConstantSizeMode() const { return m_constantSizeMode; }
  void SetConstantSizeMode(int mode) { m_constantSizeMode = mode; }
  const char* GetTexture() const;
  void SetTexture(const char* name);
  Texture* GetTextureRef() const { return m_texture; }
  uint64_t GetSheetId() const { return m_sheetId; }
  // Copies another sprite's texture and sheet; anything else is ignored.
  void SetTextureFromSprite(Entity* entity);
  Vector GetRelativeOffset() const { return m_relativeOffset; }
  void SetRelativeOffset(const Vector& v) { m_relativeOffset = v; }
  Vector GetRelativeSize2D() const { return m_relativeSize2D; }
  void SetRelativeSize2D(const Vector& v) { m_relativeSize2D = v; }
  Vector GetSize3D() const { return m_size3D; }
  void SetSize3D(const Vector& v) { m_size3D = v; }
  // Corner k (0-3) texture coordinate u (component 0) or v (1).
  float GetUV(int corner, int component) const { return m_uv[corner][component]; }
  void SetUV(int corner, int component, float value) { m_uv[corner][component] = value; }
  Vector GetColorAsVector(int corner) const;
  void SetColorAsVector(int corner, const Vector& rgb);
  float GetCornerAlpha(int corner) const { return m_colour[corner][3]; }
  void SetCornerAlpha(int corner, float alpha) { m_colour[corner][3] = alpha; }
  float GetAngle() const { return m_angle; }
  void SetAngle(float degrees) { m_angle = degrees; }
  float GetAmbientFactor() const { return m_ambientFactor; }
  void SetAmbientFactor(float v) { m_ambientFactor = v; }
  float GetOpacity() const { return m_opacity; }
  void SetOpacity(float v) { m_opacity = v; }
  float GetConstSizeNear() const { return m_constSizeNear; }
  void SetConstSizeNear(float v) { m_constSizeNear = v; }
  float GetConstSizeFar() const { return m_constSizeFar; }
  void SetConstSizeFar(float v) { m_constSizeFar = v; }
  float GetConstSizeFarShrink() const { return m_constSizeFarShrink; }
  void SetConstSizeFarShrink(float v) { m_constSizeFarShrink = v; }
  int GetPriorityLayer() const { return m_priorityLayer; }
  // Clamped to 0..63.
  void SetPriorityLayer(int layer);
  int GetCullMode() const { return m_cullMode; }
  void SetCullMode(int mode) { m_cullMode = static_cast<uint8_t>(mode); }
  int GetAxisAlign() const { return m_axisAlign3d; }
  void SetAxisAlign(int align) { m_axisAlign3d = static_cast<uint8_t>(align); }
  int GetHorizontalModifier() const { return m_horizontalSizeModifier; }
  void SetHorizontalModifier(int v) { m_horizontalSizeModifier = v; }
  int GetVerticalModifier() const { return m_verticalSizeModifier; }
  void SetVerticalModifier(int v) { m_verticalSizeModifier = v; }
  // Anchors 0 left, 1 right, 2 top, 3 bottom; each clamped to 0..1.
  float GetAnchor(int index) const { return m_anchors[index]; }
  void SetAnchor(int index, float value);
  bool GetClampTextureU() const { return m_clampTextureU != 0; }
  void SetClampTextureU(bool on) { m_clampTextureU = on ? 1 : 0; }
  bool GetClampTextureV() const { return m_clampTextureV != 0; }
  void SetClampTextureV(bool on) { m_clampTextureV = on ? 1 : 0; }
  Camera* GetViewportCamera() const;
  void SetViewportCamera(Entity* camera) { m_viewportCamera.Set(camera); }
  float GetDistFadeStart() const { return m_distFadeStart; }
  // Raises the end to the start.
  void SetDistFadeStart(float start);
  float GetDistFadeEnd() const { return m_distFadeEnd; }
  // Lowers the start to the end.
  void SetDistFadeEnd(float end);
  bool GetUsePostProcessing() const { return m_usePostProcessing != 0; }
  void SetUsePostProcessing(bool on) { m_usePostProcessing = on ? 1 : 0; }

  static EntityType* s_type;

protected:
  Vector m_quad[4];

private:
  bool IsShownThisFrame() const;
  void SetDrawStates(Entity* sheet);
  void Draw2D(const SheetDrawValues& sheet);
  void Draw3D(const SheetDrawValues& sheet, float opacity);
  // The corner colour of vertex k (colour k + 1, vertex 4 colour 1).
  void VertexColour(int vertex, float opacity, float out[4]) const;
  void VertexUV(int vertex, const SheetDrawValues& sheet, float out[2]) const;
  void ReleaseTexture();

  uint8_t m_is3D = 1;
  uint8_t m_infiniteDistance = 0;
  uint8_t m_enableMouseInput = 0;
  uint32_t m_flags = 0;  // bit 0 the mouse was over the sprite
  int32_t m_constantSizeMode = 0;
  Texture* m_texture = nullptr;
  uint64_t m_sheetId = 0;
  Vector m_relativeOffset = Vector(0, 0, 0);
  Vector m_relativeSize2D = Vector(0.05f, 0.0888889f, 1.0f);
  Vector m_size3D = Vector(4, 4, 1);
  float m_uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  float m_colour[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
  float m_angle = 0;
  float m_ambientFactor = 1;
  float m_opacity = 1;
  float m_constSizeNear = 10;
  float m_constSizeFar = 10;
  float m_constSizeFarShrink = 25;
  uint8_t m_priorityLayer = 0;
  uint8_t m_cullMode = 1;
  uint8_t m_axisAlign3d = 4;
  float m_cameraDistanceSquared = 0;
  int32_t m_horizontalSizeModifier = 0;
  int32_t m_verticalSizeModifier = 0;
  float m_anchors[4] = {0, 1, 0, 1};
  uint8_t m_clampTextureU = 0;
  uint8_t m_clampTextureV = 0;
  EntityRef m_viewportCamera;
  float m_distFadeStart = 0;
  float m_distFadeEnd = 0;
  uint8_t m_usePostProcessing = 0;
};

// Sprite when the entity is one (or derives from it), else null.
Sprite* CastToSprite(Entity* entity);

// Every sprite that exists, in order of construction.
const vec<Sprite*>& GetSpriteRegistry();

// Whether 2D sprites and text boxes draw while the scene is stopped
// ("renderOptions_showHUD"); without a source they do not.
typedef bool (*SpriteShowHudSource)();
void SetSpriteShowHudSource(SpriteShowHudSource source);
bool SpriteShowHud();

EntityType* RegisterSpriteType();
void UnregisterSpriteType();
