#include "kernel/scenegraph/sound/soundnodes.h"

#include "kernel/scenegraph/sound/soundcontroller.h"
#include "kernel/scenegraph/sound/soundeffectnode.h"
#include "kernel/scenegraph/sound/soundgroup.h"
#include "kernel/scenegraph/sound/soundslot.h"

void RegisterSoundNodeTypes() {
  RegisterSoundEffectNodeTypes();
  RegisterSoundGroupType();
  RegisterSoundSlotType();
  RegisterSoundControllerType();
}

void UnregisterSoundNodeTypes() {
  UnregisterSoundControllerType();
  UnregisterSoundSlotType();
  UnregisterSoundGroupType();
  UnregisterSoundEffectNodeTypes();
}
