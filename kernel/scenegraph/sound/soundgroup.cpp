/*
 * Connects group nodes to the platform's mixing record, checking the type of entity arguments
 * before using what they hold. Update polls the ramp and fires its event once no ramp runs; firing
 * clears the event, so each setting gives at most one message.
 */
#include "kernel/scenegraph/sound/soundgroup.h"

#include "kernel/scenegraph/sound/soundeffectnode.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/logsink.h"

EntityType* SoundGroup::s_type = nullptr;

SoundGroup* CastToSoundGroup(Entity* entity) {
  return entity && SoundGroup::s_type && entity->GetType()->IsOfType(SoundGroup::s_type)
             ? static_cast<SoundGroup*>(entity)
             : nullptr;
}

SoundGroupBuffer* GetSoundGroupBuffer(Entity* entity) {
  SoundGroup* group = CastToSoundGroup(entity);
  return group ? &group->GetBuffer() : nullptr;
}

void SoundGroup::Update() {
  if (m_rampEvent.IsSet() && !m_group.IsRampRunning()) m_rampEvent.Fire();
}

void SoundGroup::SetParentGroup(Entity* parent) { m_group.SetParent(GetSoundGroupBuffer(parent)); }

void SoundGroup::SetEffect(Entity* effectNode) {
  if (!effectNode) {
    m_group.SetEffectProcessor(nullptr);
    return;
  }
  SoundEffectNode* effect = CastToSoundEffectNode(effectNode);
  if (!effect) {
    // Unlike null, a wrong entity leaves the current effect in place.
    FormWarning("SoundSystem#SoundGroup_Node", "Entity specified in SoundGroup::set_effect() must be a SoundEffectNode.");
    return;
  }
  m_group.SetEffectProcessor(&effect->GetProcessor());
}
