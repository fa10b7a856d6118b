#pragma once
// The initializers: run once on every new particle, after the spawner's base
// initialisation and before its life left is set to its life total.
#include <cstdint>

#include "kernel/assets/particles/affector.h"
#include "libs/toolbox/keycurve.h"
#include "libs/toolbox/str.h"

class MersenneTwister;

// A random offset in [-1, 1] on each axis.
class PositionInitializer : public ParticleInitializer {
public:
  explicit PositionInitializer(EntityType* type) : ParticleInitializer(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(PositionInitializer)); }
  void InitializeParticle(ParticleType* type, ParticleSystemEmitter* emitter, ParticleRecord* record,
                          float dt) override;
  static ParticleRandom& GetRandom();
  static EntityType* s_type;
};

// Random variation of rotation, rotation rate, speed, spread, life, size,
// alpha and position, drawn in that order.
class VarianceInitializer : public ParticleInitializer {
public:
  explicit VarianceInitializer(EntityType* type);
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(VarianceInitializer)); }
  void InitializeParticle(ParticleType* type, ParticleSystemEmitter* emitter, ParticleRecord* record,
                          float dt) override;
  Vector GetPosition() const { return m_position; }
  void SetPosition(const Vector& v) { m_position = v; }
  // Degrees in the property, radians kept.
  Vector GetOrient() const { return m_orientationDegrees; }
  void SetOrient(const Vector& degrees);
  Vector GetRotation() const { return m_rotationDegrees; }
  void SetRotation(const Vector& degrees);
  float GetSizeVariance() const { return m_sizeVariance; }
  void SetSizeVariance(float v) { m_sizeVariance = v; }
  float GetAlpha() const { return m_alpha; }
  void SetAlpha(float v) { m_alpha = v; }
  float GetLife() const { return m_life; }
  void SetLife(float v) { m_life = v; }
  float GetSpeed() const { return m_speed; }
  void SetSpeed(float v) { m_speed = v; }
  float GetSpread() const { return m_spread; }
  void SetSpread(float v) { m_spread = v; }
  bool GetUseLocalOrientation() const { return m_useLocalOrientation; }
  void SetUseLocalOrientation(bool v) { m_useLocalOrientation = v; }
  ParticleRandom& GetRandom() { return m_random; }
  static EntityType* s_type;

private:
  ParticleRandom m_random;
  Vector m_position;
  Vector m_orientationDegrees;
  Vector m_orientation;  // radians
  Vector m_rotationDegrees;
  Vector m_rotation;  // radians per second
  float m_sizeVariance;
  float m_alpha;
  float m_life;
  float m_speed;
  float m_spread;
  bool m_useLocalOrientation;
};

// A random cell of a numX by numY texture atlas. A count of 0 counts as 1.
class UVArrayInitializer : public ParticleInitializer {
public:
  explicit UVArrayInitializer(EntityType* type) : ParticleInitializer(type), m_numX(1), m_numY(1) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(UVArrayInitializer)); }
  void InitializeParticle(ParticleType* type, ParticleSystemEmitter* emitter, ParticleRecord* record,
                          float dt) override;
  int32_t GetNumX() const { return m_numX; }
  void SetNumX(int32_t v) { m_numX = v; }
  int32_t GetNumY() const { return m_numY; }
  void SetNumY(int32_t v) { m_numY = v; }
  static MersenneTwister& GetRandom();
  static EntityType* s_type;

private:
  int32_t m_numX;
  int32_t m_numY;
};

// A random colour of a gradient (alpha kept).
class ColorRangeInitializer : public ParticleInitializer {
public:
  explicit ColorRangeInitializer(EntityType* type);
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ColorRangeInitializer)); }
  void InitializeParticle(ParticleType* type, ParticleSystemEmitter* emitter, ParticleRecord* record,
                          float dt) override;
  const char* GetColorString() const { return m_text.CStr(); }
  void SetColorString(const char* text);
  static ParticleRandom& GetRandom();
  static EntityType* s_type;

private:
  KeyCurve m_curve;
  Str m_text;
};

// Parses text into curve and answers the curve's normalised text.
Str SetParticleCurveText(KeyCurve& curve, const char* text);

void RegisterParticleInitializerTypes();
void UnregisterParticleInitializerTypes();
