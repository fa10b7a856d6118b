#pragma once
// The affectors other than collision: motion, appearance over the particle's
// age, size growth and custom events. Rotate, growth, trace and UV-array
// act on every record of a range (what they change in a dead slot is set
// afresh when it is spawned again); the others on alive records only.
#include <cstdint>

#include "kernel/assets/particles/affector.h"
#include "libs/toolbox/keycurve.h"
#include "libs/toolbox/str.h"

class RotateAffector : public ParticleAffector {
public:
  explicit RotateAffector(EntityType* type) : ParticleAffector(type), m_rate{0.0f, 0.0f, 0.0f} {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(RotateAffector)); }
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;
  float GetRotationX() const { return m_rate[0]; }
  void SetRotationX(float v) { m_rate[0] = v; }
  float GetRotationY() const { return m_rate[1]; }
  void SetRotationY(float v) { m_rate[1] = v; }
  float GetRotationZ() const { return m_rate[2]; }
  void SetRotationZ(float v) { m_rate[2] = v; }
  static EntityType* s_type;

private:
  float m_rate[3];
};

class LinearForceAffector : public ParticleAffector {
public:
  explicit LinearForceAffector(EntityType* type) : ParticleAffector(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(LinearForceAffector)); }
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;
  // The script value is a three-component vector; the fourth is 0.
  Vector GetForce() const { return m_force; }
  void SetForce(const Vector& v) { m_force = v; }
  static EntityType* s_type;

private:
  Vector m_force;
};

class DampeningAffector : public ParticleAffector {
public:
  explicit DampeningAffector(EntityType* type) : ParticleAffector(type), m_damp(0.0f) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(DampeningAffector)); }
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;
  float GetDamp() const { return m_damp; }
  void SetDamp(float v) { m_damp = v; }
  static EntityType* s_type;

private:
  float m_damp;
};

// A curve over the particle's age with its normalised text (empty until set).
class ParticleCurveProperty {
public:
  explicit ParticleCurveProperty(const char* initialKeys) { m_curve.Parse(initialKeys); }
  const char* GetText() const { return m_text.CStr(); }
  void SetText(const char* text);
  const KeyCurve& GetCurve() const { return m_curve; }
  // The value of a curve of at most one key: its key, or (1, 1, 1, 1).
  Vector4 GetConstant() const;
  bool IsAnimated() const { return m_curve.GetKeyCount() > 1; }

private:
  KeyCurve m_curve;
  Str m_text;
};

class ColorSequenceAffector : public ParticleAffector {
public:
  explicit ColorSequenceAffector(EntityType* type) : ParticleAffector(type), m_colors("0,1,1,0,1|1,1,0,0,1|") {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ColorSequenceAffector)); }
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;
  const char* GetColorString() const { return m_colors.GetText(); }
  void SetColorString(const char* text) { m_colors.SetText(text); }
  static EntityType* s_type;

private:
  ParticleCurveProperty m_colors;
};

class OpacitySequenceAffector : public ParticleAffector {
public:
  explicit OpacitySequenceAffector(EntityType* type) : ParticleAffector(type), m_opacity("0,1,1,1,1|1,0,0,0,1|") {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(OpacitySequenceAffector)); }
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;
  const char* GetColorString() const { return m_opacity.GetText(); }
  void SetColorString(const char* text) { m_opacity.SetText(text); }
  static EntityType* s_type;

private:
  ParticleCurveProperty m_opacity;
};

class SizeSequenceAffector : public ParticleAffector {
public:
  explicit SizeSequenceAffector(EntityType* type) : ParticleAffector(type), m_sizes(""), m_factor(1.0f) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(SizeSequenceAffector)); }
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;
  const char* GetSizeString() const { return m_sizes.GetText(); }
  void SetSizeString(const char* text) { m_sizes.SetText(text); }
  float GetFactor() const { return m_factor; }
  void SetFactor(float v) { m_factor = v; }
  static EntityType* s_type;

private:
  ParticleCurveProperty m_sizes;
  float m_factor;
};

class GrowthAffector : public ParticleAffector {
public:
  explicit GrowthAffector(EntityType* type) : ParticleAffector(type), m_growth(0.0f) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(GrowthAffector)); }
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;
  float GetGrowth() const { return m_growth; }
  void SetGrowth(float v) { m_growth = v; }
  static EntityType* s_type;

private:
  float m_growth;
};

class TraceAffector : public ParticleAffector {
public:
  explicit TraceAffector(EntityType* type) : ParticleAffector(type), m_stretchRatio(1.0f) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(TraceAffector)); }
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;
  float GetStretchRatio() const { return m_stretchRatio; }
  void SetStretchRatio(float v) { m_stretchRatio = v; }
  static EntityType* s_type;

private:
  float m_stretchRatio;
};

// Self-illumination into the record's illumination and module word, bloom
// colour into its vertex word. The type keeps its first one; the vertex
// fill reads `ambient` and the renderer `bloomFactor` through it.
class IlluminationAffector : public ParticleAffector {
public:
  explicit IlluminationAffector(EntityType* type)
      : ParticleAffector(type), m_ambient(true), m_selfIllumination("0,0,0,0,1|"), m_bloomFactor(1.0f),
        m_bloom("0,1,1,1,1|") {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(IlluminationAffector)); }
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;
  bool GetAmbientEnabled() const { return m_ambient; }
  void SetAmbientEnabled(bool v) { m_ambient = v; }
  const char* GetSISequenceString() const { return m_selfIllumination.GetText(); }
  void SetSISequenceString(const char* text) { m_selfIllumination.SetText(text); }
  float GetBloomFactor() const { return m_bloomFactor; }
  void SetBloomFactor(float v) { m_bloomFactor = v; }
  const char* GetBloomSequenceString() const { return m_bloom.GetText(); }
  void SetBloomSequenceString(const char* text) { m_bloom.SetText(text); }
  static EntityType* s_type;

private:
  bool m_ambient;
  ParticleCurveProperty m_selfIllumination;
  float m_bloomFactor;
  ParticleCurveProperty m_bloom;
};

// Frames of a numX by numY atlas by the particle's life left; randomised, a
// fixed per-slot offset (from the slot's index in its ring).
class UVArrayAffector : public ParticleAffector {
public:
  explicit UVArrayAffector(EntityType* type)
      : ParticleAffector(type), m_frameRate(10.0f), m_numX(1), m_numY(1), m_invX(1.0f), m_invY(1.0f),
        m_animationMode(0), m_randomize(false) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(UVArrayAffector)); }
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;
  float GetFrameRate() const { return m_frameRate; }
  void SetFrameRate(float v) { m_frameRate = v; }
  int32_t GetNumX() const { return m_numX; }
  void SetNumX(int32_t v);
  int32_t GetNumY() const { return m_numY; }
  void SetNumY(int32_t v);
  int32_t GetAnimationMode() const { return m_animationMode; }
  void SetAnimationMode(int32_t v) { m_animationMode = v; }
  bool GetRandomize() const { return m_randomize; }
  void SetRandomize(bool v) { m_randomize = v; }
  // The frame of a particle with life left, whose slot gives key.
  int32_t FrameOf(float lifeLeft, int32_t key) const;
  static EntityType* s_type;

private:
  float m_frameRate;
  int32_t m_numX;
  int32_t m_numY;
  float m_invX;
  float m_invY;
  int32_t m_animationMode;
  bool m_randomize;
};

// Custom events for alive particles inside an age window, every interval.
// The accumulated time is the module's: it advances in every call, for
// every instance of its type.
class EventGeneratorAffector : public ParticleAffector {
public:
  explicit EventGeneratorAffector(EntityType* type)
      : ParticleAffector(type), m_eventChannel(PARTICLEEVENT_CUSTOM_1), m_interval(0.0f), m_startTime(0.0f),
        m_endTime(1.0f), m_accumulated(0.0f) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(EventGeneratorAffector)); }
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;
  int32_t GetEventChannel() const { return m_eventChannel; }
  void SetEventChannel(int32_t v) { m_eventChannel = v; }
  float GetInterval() const { return m_interval; }
  void SetInterval(float v) { m_interval = v; }
  float GetStartTime() const { return m_startTime; }
  void SetStartTime(float v) { m_startTime = v; }
  float GetEndTime() const { return m_endTime; }
  void SetEndTime(float v) { m_endTime = v; }
  float GetAccumulatedTime() const { return m_accumulated; }
  static EntityType* s_type;

private:
  int32_t m_eventChannel;
  float m_interval;
  float m_startTime;
  float m_endTime;
  float m_accumulated;
};

// The alive byte of record i of a range starting at first.
const uint8_t* ParticleAliveOf(ParticleTypeInstance* typeInstance, const ParticleRecord* first);

void RegisterParticleAffectorTypes();
void UnregisterParticleAffectorTypes();
