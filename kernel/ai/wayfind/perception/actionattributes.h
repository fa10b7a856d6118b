#pragma once
// The action attributes: the outputs of thinking (speed, rotation,
// steering, shooting ...) that agents and path finders fill in a brain's
// action and the host's action class applies. Every one starts unset;
// CopyFrom from an attribute of the same record takes its value and marks
// this one set.
#include <cstdint>

#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

template <class TValue, CActionAttributeClass* Record>
class CActionValueAttribute : public CActionAttribute {
public:
  CActionValueAttribute() : m_value() {}

  const CActionAttributeClass* GetClass() const override { return Record; }
  void CopyFrom(const CActionAttribute& other) override {
    if (other.GetClass() != Record) return;
    m_value = static_cast<const CActionValueAttribute&>(other).m_value;
    m_set = true;
  }

  const TValue& GetValue() const { return m_value; }
  // Stores the value and marks the attribute set.
  void SetValue(const TValue& value) {
    m_value = value;
    m_set = true;
  }

protected:
  TValue m_value;
};

// A command in [-1, 1]: SetUnitValue (and CopyFrom through it) keeps the
// old value for one outside the range, and marks the attribute set all the
// same.
template <CActionAttributeClass* Record>
class CActionCommandAttribute : public CActionValueAttribute<float, Record> {
public:
  void CopyFrom(const CActionAttribute& other) override {
    if (other.GetClass() != Record) return;
    SetUnitValue(static_cast<const CActionCommandAttribute&>(other).m_value);
  }
  void SetUnitValue(float value) {
    if (value >= -1.0f && value <= 1.0f) this->m_value = value;
    this->m_set = true;
  }
};

// The path finder's name for SetUnitValue.
template <class TCommandAttribute>
void SetNormalizedValue(TCommandAttribute* attribute, float value) {
  attribute->SetUnitValue(value);
}

// Degrees.
struct CPitchYaw {
  float pitch = 0.0f;
  float yaw = 0.0f;
};

struct CShootOrder {
  CVector direction;
  CVector aimedPoint;
  bool fire = false;
};

class CActionSpeed : public CActionValueAttribute<float, &g_CActionSpeedRecord> {
public:
  static CActionAttribute* Create();
};

class CActionRotate : public CActionValueAttribute<float, &g_CActionRotateRecord> {
public:
  static CActionAttribute* Create();
};

class CActionVerticalSpeed : public CActionValueAttribute<float, &g_CActionVerticalSpeedRecord> {
public:
  static CActionAttribute* Create();
};

class CActionSteering : public CActionCommandAttribute<&g_CActionSteeringRecord> {
public:
  static CActionAttribute* Create();
};

class CActionShoot : public CActionValueAttribute<CShootOrder, &g_CActionShootRecord> {
public:
  static CActionAttribute* Create();
};

class CActionJump : public CActionValueAttribute<bool, &g_CActionJumpRecord> {
public:
  static CActionAttribute* Create();
};

class CActionTorsoRotate : public CActionValueAttribute<CPitchYaw, &g_CActionTorsoRotateRecord> {
public:
  static CActionAttribute* Create();
};

class CActionHeadRotate : public CActionValueAttribute<CPitchYaw, &g_CActionHeadRotateRecord> {
public:
  static CActionAttribute* Create();
};

class CActionCrouch : public CActionValueAttribute<bool, &g_CActionCrouchRecord> {
public:
  static CActionAttribute* Create();
};

class CActionActivate : public CActionValueAttribute<bool, &g_CActionActivateRecord> {
public:
  static CActionAttribute* Create();
};

class CActionAcceleration : public CActionCommandAttribute<&g_CActionAccelerationRecord> {
public:
  static CActionAttribute* Create();
};

}  // namespace Nav
