#pragma once
// The scene node that holds one sound and the parameters it is played with:
// a static sound (a SoundAsset, decoded in memory) or a streaming one (a
// MediaStreamAsset, played through a SoundStreamPlayer), never both. Plays
// answer the voice handle, 0 when nothing played.
#include <cstdint>

#include "kernel/assets/assetref.h"
#include "kernel/assets/sound/soundasset.h"
#include "kernel/scenegraph/node.h"
#include "libs/adapter/sound/voice.h"
#include "libs/toolbox/vector.h"

class SoundData_XAudio2;
class SoundGroup;

class SoundSlot : public Node {
public:
  explicit SoundSlot(EntityType* type);
  ~SoundSlot() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(SoundSlot)); }
  // Disables what the sound cannot use (3D settings of a flat sound, the
  // centre channel of a 3D or multichannel one, the LFE level of a 5.1
  // one), moves the play and stop buttons to the end and appends the
  // sound asset's own properties.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;

  // Names of the referenced assets ("" when empty). A non-empty name loads
  // the asset and clears the other reference.
  const char* GetSoundName() const;
  void SetSoundName(const char* name);
  const char* GetStreamingSoundName() const;
  void SetStreamingSoundName(const char* name);
  SoundAsset* GetSoundAsset() const { return m_sound.Get(); }
  MediaStreamAsset* GetStreamingAsset() const { return m_streamingSound.Get(); }
  // The loaded sound data of the static sound, else null.
  SoundData_XAudio2* GetSoundData() const;
  // The loaded stream of the streaming sound, else null.
  MediaStreamData* GetStreamData() const;

  // Starts from the default description: the slot's volume and pitch (with
  // their random spreads), ranges, priority and routing; position 0.
  void FillPlayParams(SoundPlayParams& params) const;
  // At a position; 0 without loaded static sound data.
  int Play(Entity* group, const Vector& position, float volume, float pitch, float offsetSec, float delay);
  // On a pivot node (the voice follows it) or under a sound controller
  // (bound to it without adopting the voice's state).
  int PlayOn(Entity* group, Entity* pivotOrCtrl, float volume, float pitch, float offsetSec, float delay);

  struct CuePoint {
    const char* name;
    float timeStamp;  // s
  };
  // The cue points of the sound data, else of the streaming sound's first
  // track, with their times in seconds.
  void GetCuePoints(vec<CuePoint>& out) const;

  bool IsAssetLooping() const;
  int GetNumStreamTracks() const;

  float volume;
  float pitch;
  float minRange;
  float maxRange;
  float reverbMinRange;
  float reverbMaxRange;
  float reverbMixFactor;
  float dopplerFactor;
  bool enableObstructionAndOcclusion;
  float lfeChannelLevel;
  bool useCenterChannelOnly;
  bool useBackChannels;
  float randomPitchLength;
  float randomVolumeLength;

  int GetPriority() const { return m_priority; }
  // Values below 1 are stored as 1.
  void SetPriority(int priority) { m_priority = priority < 1 ? 1 : priority; }
  // The tag a play description carries as its owner.
  int GetOwnerTag() const { return m_ownerTag; }
  // The live slot whose plays carry the tag, else null.
  static SoundSlot* FindByOwnerTag(int tag);

  static EntityType* s_type;

private:
  void FillPlayedSound(SoundPlayParams& params, const SoundData_XAudio2* data, Entity* group, float volumeFactor,
                       float pitchFactor, float offsetSec, float delay) const;

  AssetRef<SoundAsset> m_sound;
  AssetRef<MediaStreamAsset> m_streamingSound;
  int m_priority;
  int m_ownerTag;
};

// Null unless the entity is a SoundSlot.
SoundSlot* CastToSoundSlot(Entity* entity);

EntityType* RegisterSoundSlotType();
void UnregisterSoundSlotType();
