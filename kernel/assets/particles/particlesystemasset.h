#pragma once
// The asset behind every particle effect ("*.particle"): its cycle length,
// looping, which events it sends, culling settings and the ordered particle
// types it owns. Forms: the XML info file (root "ParticleSystemAsset",
// "Version" 4), the older line form (read only) and the derived stream.
#include <cstdint>

#include "kernel/assets/asset.h"
#include "kernel/assets/particles/affector.h"
#include "kernel/script/interface/listtype.h"

class ParticleType;
class ParticleSystemInstance;

class ParticleSystemAsset : public Asset {
public:
  explicit ParticleSystemAsset(AssetType* type);
  ~ParticleSystemAsset() override;

  // --- Asset.
  int32_t GetObjectMemorySize() const override { return 0; }
  int32_t GetDataMemorySize() const override { return 0; }
  int32_t GetGfxMemorySize() const override { return 0; }
  int GetFileCount() const override { return 1; }
  bool LoadSource(StreamBuffer& source) override;
  void SaveInfoFile(const char* path) override;
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  bool ReadDerived(StreamBuffer& stream) override;

  // Reads the asset's file (either text form); false with the types read so
  // far kept when the file is missing, unreadable or incomplete.
  bool LoadInfoFile();
  // The XML info form from an open file or text.
  bool ReadInfoText(StreamBuffer& stream, const char* path);
  // Builds the XML document of the info form into root.
  void WriteInfoXml(XmlElement* root);

  // --- Types.
  ParticleType* AddType();
  void ReleaseTypes();
  const vec<ParticleType*>& GetTypes() const { return m_types; }
  // The types as a list(entity) property. A set list replaces the types
  // after finishing the particle job (null entries, other entities and
  // repeats left out): the new ones take this asset as owner and their
  // positions as indices, those left out lose the owner and are the
  // caller's; then every user is rebuilt.
  ListStorage* GetParticleTypesAsProperty();
  void SetParticleTypesAsProperty(const ListStorage* list);
  // Rebuilds the type instances of every node that uses the asset.
  void RebindUsers();
  bool AllTypesWorkerSafe() const;
  // Advances the instance's emitters, then runs each type's update.
  void UpdateInstance(ParticleSystemInstance* instance, float dt);
  // Tells the owner node, then every spawner of every type.
  void SendEvent(ParticleSystemEvent& event);

  // --- Properties.
  float GetDuration() const { return m_duration; }
  void SetDuration(float v) { m_duration = v; }
  bool GetLooping() const { return m_loop; }
  void SetLooping(bool v) { m_loop = v; }
  bool GetEnableUpdateEvents() const { return m_enableUpdateEvents; }
  void SetEnableUpdateEvents(bool v) { m_enableUpdateEvents = v; }
  bool GetEnableDieEvents() const { return m_enableDieEvents; }
  void SetEnableDieEvents(bool v) { m_enableDieEvents = v; }
  bool GetEnableSpawnEvents() const { return m_enableSpawnEvents; }
  void SetEnableSpawnEvents(bool v) { m_enableSpawnEvents = v; }
  bool GetAlwaysUpdate() const { return m_alwaysUpdate; }
  void SetAlwaysUpdate(bool v) { m_alwaysUpdate = v; }
  int32_t GetEvolveFramesOnStart() const { return m_evolveFramesOnStart; }
  void SetEvolveFramesOnStart(int32_t v) { m_evolveFramesOnStart = v; }
  float GetCullingRadius() const { return m_cullingRadius; }
  void SetCullingRadius(float v) { m_cullingRadius = v; }
  float GetCullingDistance() const { return m_cullingDistance; }
  void SetCullingDistance(float v) { m_cullingDistance = v; }

  static AssetType* s_type;
  static Asset* Create(void* memory, AssetType* type);
  static AssetType* Register();
  static void Unregister();

private:
  bool ReadXmlForm(const XmlElement* root);
  void ReadLineForm(StreamBuffer& stream, const char* path, const char* firstLine);

  vec<ParticleType*> m_types;
  ListStorage m_typeList;  // what the list getter hands out
  float m_duration;
  bool m_loop;
  bool m_enableUpdateEvents;
  bool m_enableDieEvents;
  bool m_enableSpawnEvents;
  bool m_alwaysUpdate;
  int32_t m_evolveFramesOnStart;
  float m_cullingRadius;
  float m_cullingDistance;
};

ParticleSystemAsset* CastToParticleSystemAsset(Entity* entity);
