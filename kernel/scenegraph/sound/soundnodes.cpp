/*
 * Registers the sound node types from effects to stream players and unregisters them in exactly
 * the reverse order, so a type added to one list belongs at the mirrored place in the other.
 */
#include "kernel/scenegraph/sound/soundnodes.h"

#include "kernel/scenegraph/sound/soundcontroller.h"
#include "kernel/scenegraph/sound/soundeffectnode.h"
#include "kernel/scenegraph/sound/soundgroup.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/scenegraph/sound/soundstreamplayer.h"

void RegisterSoundNodeTypes() {
  RegisterSoundEffectNodeTypes();
  RegisterSoundGroupType();
  RegisterSoundSlotType();
  RegisterSoundControllerType();
  RegisterSoundStreamPlayerType();
}

void UnregisterSoundNodeTypes() {
  UnregisterSoundStreamPlayerType();
  UnregisterSoundControllerType();
  UnregisterSoundSlotType();
  UnregisterSoundGroupType();
  UnregisterSoundEffectNodeTypes();
}
