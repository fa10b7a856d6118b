#pragma once
// The scene node through which scripts read one game controller of the
// platform's list: buttons, sticks, vibration motors and trigger thresholds.
// Every query reads the bound controller at the moment of the call; the
// node keeps only its binding and stick zones. A script type derived from
// it also receives per-frame button and plug events.
#include <cstdint>

#include "kernel/scenegraph/node.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vector.h"

class GameController;

class GamepadNode : public Node {
public:
  explicit GamepadNode(EntityType* type);
  ~GamepadNode() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(GamepadNode)); }
  void Update() override;
  bool WantsUpdate() const override { return true; }
  bool UpdatesWhenStopped() const override { return true; }

  int32_t GetControllerID() const { return m_controllerID; }
  // An id outside the platform list keeps the old binding (and empties the
  // product name).
  void SetControllerID(int32_t id);
  float GetStickZoneMin() const { return m_stickZoneMin; }
  float GetStickZoneMax() const { return m_stickZoneMax; }
  // The zones stay ordered min < max: a value that would break it is refused.
  void SetStickZoneMin(float value);
  void SetStickZoneMax(float value);
  const char* GetProductName() const { return m_productName.CStr(); }
  bool GetLastConnected() const { return m_lastConnected; }

  // The bound controller, or null.
  GameController* GetController() const;
  // Button, stick and motor indices outside their ranges read false / 0.
  bool IsButtonDown(int32_t button) const;
  bool IsButtonPressed(int32_t button) const;
  bool IsButtonReleased(int32_t button) const;
  float GetButtonPressure(int32_t button) const;
  Vector GetStickRaw(int32_t stick) const;
  Vector GetStickSquare(int32_t stick) const;
  Vector GetStickCircle(int32_t stick) const;
  Vector GetStickPolar(int32_t stick) const;
  void SetVibration(int32_t motor, float power);
  float GetVibration(int32_t motor) const;
  bool IsPresent() const;

  static EntityType* s_type;

private:
  // v = (x, -y) of the raw stick, its length and the zone remap of it.
  void ReadStick(int32_t stick, float* vx, float* vy, float* remapped) const;

  int32_t m_controllerID;
  float m_stickZoneMin;
  float m_stickZoneMax;
  Str m_productName;
  bool m_lastConnected;
};

// The stick angle from straight up toward the right, in (-pi, pi].
float GamepadStickAngle(float vx, float vy);

GamepadNode* CastToGamepadNode(Entity* entity);

EntityType* RegisterGamepadNodeType();
void UnregisterGamepadNodeType();
