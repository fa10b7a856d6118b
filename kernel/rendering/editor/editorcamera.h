#pragma once
// The free camera of the editing views: the camera the scene node holds as
// its editorCamera. It keeps updating while the scene is stopped, streams
// the world around a streaming probe of its own (kept in the stream
// manager's probe list), hides its transform from the property lists, and
// flies, orbits and pans by the camera options and by control inputs an
// editor front end fills each frame (cleared after every update).
#include <cstdint>

#include "kernel/scenegraph/camera.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"

class EditorCamera : public Camera {
public:
  enum Mode { MODE_FLY = 0, MODE_ORBIT = 1, MODE_HELICOPTER = 2, MODE_FIRST_PERSON = 3 };
  // Analogue inputs at or below this magnitude are ignored.
  static constexpr float kInputThreshold = 0.3f;

  explicit EditorCamera(EntityType* type);
  ~EditorCamera() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(EditorCamera)); }
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  bool IsPropertyEnabled(const PropertyDescriptor* descriptor) const override;
  void Update() override;
  bool UpdatesWhenStopped() const override { return true; }
  float GetNearClip() const override;
  Entity* GetStreamingProbe() const override { return m_probe; }

  // 2^speedIndex / 16, times the speed factor when useSpeedFactor is set.
  float SpeedMultiplier() const;
  // moveSpeed times the scene tick's real frame time.
  float MoveStep() const;
  // z scaled by the blend between the start and end scales.
  float ZoomDistance(float z) const;
  // Negative zooms are 0; in orbit mode the camera keeps ZoomDistance(zoom)
  // behind its orbit centre.
  void SetZoom(float z);
  float GetZoom() const { return m_zoom; }
  // Along the camera's own axes.
  void Move(const Vector& v);

  // Set by an editor front end.
  uint8_t m_padControl = 0;
  uint8_t m_panning = 0;
  float m_moveSpeed = 10.0f;
  Vector4 m_blendStartPosition = Vector4(0, 0, 0, 0);
  float m_blendStartScale = 1.0f;
  Vector4 m_blendEndPosition = Vector4(0, 0, 0, 0);
  float m_blendEndScale = 1.0f;
  float m_blendStartZoom;
  uint8_t m_positionBlend = 0;
  float m_positionBlendProgress = 0.0f;
  uint8_t m_orientationBlend = 0;
  Quat m_blendEndOrientation;
  Quat m_blendStartOrientation;
  float m_orientationBlendProgress = 0.0f;
  uint8_t m_useSpeedFactor = 0;
  float m_moveScale = 1.0f;
  float m_turnScale = 1.0f;
  // Control inputs: live for one update.
  float m_strafeInput = 0.0f;
  float m_forwardInput = 0.0f;
  float m_yawInput = 0.0f;
  float m_pitchInput = 0.0f;
  uint8_t m_upInput = 0;
  uint8_t m_downInput = 0;

private:
  void BlendPosition(float frameTime, float baseOffset);
  void BlendOrientation(float frameTime);
  bool MayMove() const;
  void ApplyMotion();
  void Pan();
  void ClearInputs();

  Entity* m_probe;
  float m_zoom;
  int32_t m_mode;
};

EditorCamera* CastToEditorCamera(Entity* entity);
// Makes the scene graph's "EditorCamera" type (parent "Camera", no
// properties or messages of its own) make editor cameras; removing gives
// the scene graph its plain camera back.
void InstallEditorCamera();
void RemoveEditorCamera();
