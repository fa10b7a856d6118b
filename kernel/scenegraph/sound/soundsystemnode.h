#pragma once
// The scene node through which the editor and scripts set the global sound
// settings, place the listeners and act on any voice by its handle. Handles
// that name no voice make queries answer false or 0 and actions do nothing.
// The most recently made node is the current one.
#include <cstdint>

#include "kernel/assets/assetref.h"
#include "kernel/assets/sound/soundasset.h"
#include "kernel/scenegraph/node.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"

class SoundSystemNode : public Node {
public:
  explicit SoundSystemNode(EntityType* type);
  ~SoundSystemNode() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(SoundSystemNode)); }
  // The split-screen settings get their captions and subcategory.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  static SoundSystemNode* GetCurrent() { return s_current; }

  // The platform's roll-off scale before anything sets it.
  static constexpr float kDefaultRollOffScale = 1.0f;
  // Platform values.
  int GetMaxVoices() const;
  bool GetLinearDistAtt() const;
  void SetLinearDistAtt(bool linear);
  float GetRollOffScale() const;
  void SetRollOffScale(float scale);
  // Node values; the setters also reach the platform where it has them.
  float GetMasterAttenuationPC() const { return m_masterAttenuationPC; }
  void SetMasterAttenuationPC(float dB);
  float GetLfeDownMixLevelPC() const { return m_lfeDownMixLevelPC; }
  void SetLfeDownMixLevelPC(float level);
  float GetMasterAttenuationX360() const { return m_masterAttenuationX360; }
  void SetMasterAttenuationX360(float dB) { m_masterAttenuationX360 = dB; }
  float GetMasterAttenuationPS3() const { return m_masterAttenuationPS3; }
  void SetMasterAttenuationPS3(float dB) { m_masterAttenuationPS3 = dB; }
  float GetMovieAttenuation() const { return m_movieAttenuation; }
  void SetMovieAttenuation(float dB);
  bool GetDisableOrientationPanning() const { return m_multiListenerDisableOrientationPanning; }
  void SetDisableOrientationPanning(bool disable);
  bool GetDisableDoppler() const { return m_multiListenerDisableDoppler; }
  void SetDisableDoppler(bool disable);
  int GetDistanceAttenuationType() const { return m_multiListenerDistanceAttenuationType; }
  void SetDistanceAttenuationType(int type);
  float GetSeparationPanning() const { return m_multiListenerSeparationPanning; }
  void SetSeparationPanning(float amount);
  float GetGeneralAttenuation() const { return m_multiListenerGeneralAttenuation; }
  void SetGeneralAttenuation(float amount);

  // Listeners: an index below 0 or not below the listener count is
  // ignored; otherwise the listener is placed and marked set by script.
  void SetListener(int index, const Vector& position, const Quat& orientation, const Vector& panPosition);
  void SetNumberOfListeners(int count);
  // A box of the given centre, orientation and full edge lengths: a reverb
  // environment when its occlusion is above 0 or the definition is a
  // SoundEffectDefinitionNode (its parameters on the running platform),
  // obstruction geometry when occluder.
  void AddEnvironmentBox(const Vector& position, const Quat& orientation, const Vector& size, float fade,
                         Entity* definition, float occlusion, bool occluder);

  // The test sounds the effect definitions audition.
  static const int kTestSoundCount = 5;
  const char* GetTestSoundName(int index) const;
  void SetTestSoundName(int index, const char* name);
  SoundAsset* GetTestSound(int index) const { return m_testSounds[index].Get(); }

  static EntityType* s_type;

private:
  static SoundSystemNode* s_current;

  bool m_multiListenerDisableOrientationPanning;
  bool m_multiListenerDisableDoppler;
  int m_multiListenerDistanceAttenuationType;
  float m_multiListenerSeparationPanning;
  float m_multiListenerGeneralAttenuation;
  float m_masterAttenuationPC;
  float m_masterAttenuationX360;
  float m_masterAttenuationPS3;
  float m_lfeDownMixLevelPC;
  float m_movieAttenuation;
  AssetRef<SoundAsset> m_testSounds[kTestSoundCount];
};

EntityType* RegisterSoundSystemNodeType();
void UnregisterSoundSystemNodeType();
