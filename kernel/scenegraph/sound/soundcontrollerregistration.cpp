// The registered script type "SoundController" and its VolumeCurve values.
#include "kernel/scenegraph/sound/soundcontroller.h"
#include "kernel/script/entity/entitytype.h"

namespace {

// The cast checks nothing, so the thunks and handlers below rely on being registered only on the
// SoundController type, where the script layer's object pointer is a controller.
SoundController* ControllerOf(void* object) { return static_cast<SoundController*>(object); }
SoundControllerBuffer& BufferOf(void* object) { return ControllerOf(object)->GetBuffer(); }

// Reads the target volume and not a momentary one, so a script that reads during a ramp sees the
// value the ramp was given as its goal.
float GetCtrlVolumeThunk(void* c) { return BufferOf(c).GetTargetVolume(); }
// Assigning the property is a ramp of length 0; the setVolume message reaches the same buffer call
// with a ramp time from the script. Pitch works the same way.
void SetCtrlVolumeThunk(void* c, float v) { BufferOf(c).SetVolume(v, 0.0f); }
uint32_t GetCtrlCurveThunk(void* c) { return static_cast<uint32_t>(BufferOf(c).GetCurveType()); }
// Goes through the node and not straight to the buffer, like the pivot and stop-on-unbind setters,
// so whatever the node does on a change also happens for scripts.
void SetCtrlCurveThunk(void* c, uint32_t v) { ControllerOf(c)->SetVolumeCurve(static_cast<int32_t>(v)); }
float GetCtrlPitchThunk(void* c) { return BufferOf(c).GetTargetPitch(); }
void SetCtrlPitchThunk(void* c, float v) { BufferOf(c).SetPitch(v, 0.0f); }
Vector GetCtrlPositionThunk(void* c) { return BufferOf(c).GetPosition().GetVector(); }
// Scripts use three components; w = 1 makes the value a point, so (2, 0, 5) is stored as (2, 0, 5,
// 1). The getter drops w again.
void SetCtrlPositionThunk(void* c, const Vector& v) { BufferOf(c).SetPosition(Vector4(v, 1.0f)); }
uint8_t GetCtrlPauseThunk(void* c) { return BufferOf(c).IsPaused() ? 1 : 0; }
// Any nonzero byte pauses, while the getter gives back exactly 1 or 0.
void SetCtrlPauseThunk(void* c, uint8_t v) { BufferOf(c).SetPaused(v != 0); }
uint8_t GetCtrlStopOnUnbindThunk(void* c) { return ControllerOf(c)->GetStopVoiceOnUnbind() ? 1 : 0; }
void SetCtrlStopOnUnbindThunk(void* c, uint8_t v) { ControllerOf(c)->SetStopVoiceOnUnbind(v != 0); }
float GetCtrlVoiceVolumeThunk(void* c) { return ControllerOf(c)->GetVoiceVolume(); }
Entity* GetCtrlPivotThunk(void* c) { return ControllerOf(c)->GetPivotNode(); }
void SetCtrlPivotThunk(void* c, Entity* e) { ControllerOf(c)->SetPivotNode(e); }

void CtrlStopMSG(void* c, ValueCell*) { BufferOf(c).Stop(); }
// A result is written into the first cell, the same array that carries the arguments, so a handler
// that has both must read its arguments before it writes.
void CtrlIsPlayingMSG(void* c, ValueCell* a) { SetCellTruth(a, BufferOf(c).IsPlaying()); }
void CtrlSetOffsetMsg(void* c, ValueCell* a) {
  // The script gives seconds and the buffer takes whole thousandths of a second: 1.5 becomes 1500.
  // The cast cuts toward zero, so 0.0019 becomes 1.
  BufferOf(c).Restart(static_cast<int32_t>(GetCellFloat(a) * 1000.0f));
}
// The cells follow the order of the signature: the goal value first, then the ramp time.
void CtrlSetVolumeMSG(void* c, ValueCell* a) { BufferOf(c).SetVolume(GetCellFloat(a), GetCellFloat(a + 1)); }
void CtrlSetPitchMSG(void* c, ValueCell* a) { BufferOf(c).SetPitch(GetCellFloat(a), GetCellFloat(a + 1)); }
// Without a receiver argument the controller itself gets the message. The same split into a short
// form and an OnEntity form is used for all four events.
void CtrlSetRampEventMSG(void* c, ValueCell* a) { ControllerOf(c)->RampEvent().Set(SoundEventMessageId(a), ControllerOf(c)); }
void CtrlSetRampEventOnEntityMSG(void* c, ValueCell* a) {
  // The message id is a big integer that takes up cells 0 and 1, which is why the receiver is read
  // from cell 2 and not from cell 1.
  ControllerOf(c)->RampEvent().Set(SoundEventMessageId(a), GetCellEntity(a + 2));
}
void CtrlSetStopEventMSG(void* c, ValueCell* a) { ControllerOf(c)->StopEvent().Set(SoundEventMessageId(a), ControllerOf(c)); }
void CtrlSetStopEventOnEntityMSG(void* c, ValueCell* a) {
  ControllerOf(c)->StopEvent().Set(SoundEventMessageId(a), GetCellEntity(a + 2));
}
void CtrlSetCuePointEventMSG(void* c, ValueCell* a) {
  ControllerOf(c)->CuePointEvent().Set(SoundEventMessageId(a), ControllerOf(c));
}
void CtrlSetCuePointEventOnEntityMSG(void* c, ValueCell* a) {
  ControllerOf(c)->CuePointEvent().Set(SoundEventMessageId(a), GetCellEntity(a + 2));
}
void CtrlSetRepeatingVoiceEventMSG(void* c, ValueCell* a) {
  ControllerOf(c)->RepeatingVoiceEvent().Set(SoundEventMessageId(a), ControllerOf(c));
}
void CtrlSetRepeatingVoiceEventOnEntityMSG(void* c, ValueCell* a) {
  ControllerOf(c)->RepeatingVoiceEvent().Set(SoundEventMessageId(a), GetCellEntity(a + 2));
}
// Scripts always bind with adopt, so binding leaves the voice sounding as it is and the controller
// takes over its state. The other direction can be had only from native code.
void CtrlBindToVoiceMSG(void* c, ValueCell* a) { ControllerOf(c)->BindToVoice(GetCellInt(a), true); }
void CtrlGetSoundSlotMSG(void* c, ValueCell* a) { SetCellPointer(a, ControllerOf(c)->GetSoundSlot()); }
void CtrlPlayRepeatingMSG(void* c, ValueCell* a) {
  // Each argument takes one cell here: the slot, the group, then the interval in seconds, which is
  // passed on without conversion.
  ControllerOf(c)->PlayRepeating(GetCellEntity(a), GetCellEntity(a + 1), GetCellFloat(a + 2));
}
void CtrlStopRepeatingMSG(void* c, ValueCell*) { ControllerOf(c)->StopRepeating(); }
void CtrlSetOcclusionEnvironmentMSG(void*, ValueCell*) {}

// Builds the node with the type it is handed and not with s_type; the integer argument is not
// used.
Entity* SoundControllerFactory(int, EntityType* type) { return new SoundController(type); }

// Takes the result of an Add call directly, so a null descriptor is passed over instead of being
// marked.
void DeprecateControllerAlias(PropertyDescriptor* descriptor, const char* note) {
  if (descriptor) descriptor->SetDeprecated(note);
}

// An underscore name and its camel-case successor share the same thunks, so both read and write
// one state and cannot drift apart. The old names carry a deprecation note and no editor control.
void RegisterSoundControllerProperties(EntityType* type) {
  // The slider range only describes the editor control: the thunk hands a script's value to the
  // buffer without clamping it to 0 to 1.
  type->AddNumberProperty("volume", GetCtrlVolumeThunk, "SoundController::GetVolume", SetCtrlVolumeThunk,
                          "SoundController::SetVolume", "control=slider|min=0|max=1", "float");
  DeprecateControllerAlias(type->AddIntegerProperty("volume_curve", GetCtrlCurveThunk, "SoundController::GetVolumeCurve",
                                                    SetCtrlCurveThunk, "SoundController::SetVolumeCurve", nullptr,
                                                    "int"),
                           "Deprecated 13/2-08. Use volumeCurve instead.");
  // The numbers in the item list must agree with the VolumeCurve values added at the end of
  // RegisterSoundControllerMessages; a new curve has to be entered in both places.
  type->AddIntegerProperty("volumeCurve", GetCtrlCurveThunk, "SoundController::GetVolumeCurve", SetCtrlCurveThunk,
                           "SoundController::SetVolumeCurve",
                           "control=dropdown|items=VOLUME_CURVE_LINEAR:0,VOLUME_CURVE_LOGARITHMIC:1,"
                           "VOLUME_CURVE_SQUAREROOT:2,VOLUME_CURVE_SINOUSOIDAL:3",
                           "int");
  type->AddNumberProperty("pitch", GetCtrlPitchThunk, "SoundController::GetPitch", SetCtrlPitchThunk,
                          "SoundController::SetPitch", "control=slider|min=0|max=5", "float");
  type->AddVectorProperty("position", GetCtrlPositionThunk, "SoundController::GetPosition", SetCtrlPositionThunk,
                          "SoundController::SetPosition", "control=string", "ConstVectorRef");
  type->AddTruthProperty("pause", GetCtrlPauseThunk, "SoundController::IsPaused", SetCtrlPauseThunk,
                         "SoundController::SetPause", "control=truth", "bool");
  DeprecateControllerAlias(type->AddTruthProperty("stop_voice_on_unbind", GetCtrlStopOnUnbindThunk,
                                                  "SoundController::GetStopVoiceOnUnbind", SetCtrlStopOnUnbindThunk,
                                                  "SoundController::SetStopVoiceOnUnbind", nullptr, "bool"),
                           "Deprecated 13/2-08. Use stopVoiceOnUnbind instead.");
  type->AddTruthProperty("stopVoiceOnUnbind", GetCtrlStopOnUnbindThunk, "SoundController::GetStopVoiceOnUnbind",
                         SetCtrlStopOnUnbindThunk, "SoundController::SetStopVoiceOnUnbind", "control=truth", "bool");
  DeprecateControllerAlias(type->AddNumberProperty("voice_volume", GetCtrlVoiceVolumeThunk,
                                                   "SoundController::GetVoiceVolume", nullptr, nullptr, nullptr,
                                                   "float"),
                           "Deprecated 13/2-08. Use voiceVolume instead");
  // No setter is given because the value is a product of several gains; a script changes it
  // through volume or through the group.
  type->AddNumberProperty("voiceVolume", GetCtrlVoiceVolumeThunk, "SoundController::GetVoiceVolume", nullptr, nullptr,
                          nullptr, "float");
  DeprecateControllerAlias(type->AddEntityProperty("pivot_node", GetCtrlPivotThunk, "SoundController::GetPivotNode",
                                                   SetCtrlPivotThunk, "SoundController::SetPivotNode", nullptr,
                                                   "PivotNode*"),
                           "Deprecated 13/2-08. Use pivotNode instead.");
  type->AddEntityProperty("pivotNode", GetCtrlPivotThunk, "SoundController::GetPivotNode", SetCtrlPivotThunk,
                          "SoundController::SetPivotNode", nullptr, "PivotNode*");
}

// The table ties each signature to its handler. A signature's argument order and types decide
// which cells the handler reads, so changing one means changing the other. Text after a colon at
// the end, as in isplaying:truth, is the type of the result.
void RegisterSoundControllerMessages(EntityType* type) {
  struct Handler {
    const char* signature;
    void (*function)(void*, ValueCell*);
    const char* name;
  };
  // One message name may appear twice with different arguments, as setRampEvent does with and
  // without a receiver; each form needs its own entry and its own handler. Underscore spellings
  // point to the same functions as the camel-case ones.
  const Handler handlers[] = {
      {"stop", CtrlStopMSG, "SoundController::StopMSG"},
      {"isplaying:truth", CtrlIsPlayingMSG, "SoundController::IsPlayingMSG"},
      {"setOffset(offsetSec:number)", CtrlSetOffsetMsg, "SoundController::SetOffsetMsg"},
      {"set_offset(offsetSec:number)", CtrlSetOffsetMsg, "SoundController::SetOffsetMsg"},
      {"setVolume(volume:number,ramp_time:number)", CtrlSetVolumeMSG, "SoundController::SetVolumeMSG"},
      {"set_volume(number,number)", CtrlSetVolumeMSG, "SoundController::SetVolumeMSG"},
      {"setPitch(pitch:number,ramp_time:number)", CtrlSetPitchMSG, "SoundController::SetPitchMSG"},
      {"set_pitch(number,number)", CtrlSetPitchMSG, "SoundController::SetPitchMSG"},
      {"setRampEvent(messageId:biginteger)", CtrlSetRampEventMSG, "SoundController::SetRampEventMSG"},
      {"set_ramp_event(biginteger)", CtrlSetRampEventMSG, "SoundController::SetRampEventMSG"},
      {"setRampEvent(messageId:biginteger,receiver:entity)", CtrlSetRampEventOnEntityMSG,
       "SoundController::SetRampEventOnEntityMSG"},
      {"set_ramp_event(biginteger,entity)", CtrlSetRampEventOnEntityMSG, "SoundController::SetRampEventOnEntityMSG"},
      {"setStopEvent(messageId:biginteger)", CtrlSetStopEventMSG, "SoundController::SetStopEventMSG"},
      {"set_stop_event(biginteger)", CtrlSetStopEventMSG, "SoundController::SetStopEventMSG"},
      {"setStopEvent(messageId:biginteger,receiver:entity)", CtrlSetStopEventOnEntityMSG,
       "SoundController::SetStopEventOnEntityMSG"},
      {"set_stop_event(biginteger,entity)", CtrlSetStopEventOnEntityMSG, "SoundController::SetStopEventOnEntityMSG"},
      {"setCuePointEvent(messageId:biginteger)", CtrlSetCuePointEventMSG, "SoundController::SetCuePointEventMSG"},
      {"set_cue_point_event(biginteger)", CtrlSetCuePointEventMSG, "SoundController::SetCuePointEventMSG"},
      {"setCuePointEvent(messageId:biginteger,receiver:entity)", CtrlSetCuePointEventOnEntityMSG,
       "SoundController::SetCuePointEventOnEntityMSG"},
      {"set_cue_point_event(biginteger,entity)", CtrlSetCuePointEventOnEntityMSG,
       "SoundController::SetCuePointEventOnEntityMSG"},
      {"setRepeatingVoiceEvent(messageId:biginteger)", CtrlSetRepeatingVoiceEventMSG,
       "SoundController::SetRepeatingVoiceEventMSG"},
      {"setRepeatingVoiceEvent(messageId:biginteger,receiver:entity)", CtrlSetRepeatingVoiceEventOnEntityMSG,
       "SoundController::SetRepeatingVoiceEventOnEntityMSG"},
      {"bindToVoice(voiceId:integer)", CtrlBindToVoiceMSG, "SoundController::BindToVoiceMSG"},
      {"bind_to_voice(integer)", CtrlBindToVoiceMSG, "SoundController::BindToVoiceMSG"},
      {"getSoundslot:entity", CtrlGetSoundSlotMSG, "SoundController::GetSoundSlotMSG"},
      {"get_soundslot:entity", CtrlGetSoundSlotMSG, "SoundController::GetSoundSlotMSG"},
      {"playRepeating(soundSlot:entity,soundGroup:entity,repeatInteval:number)", CtrlPlayRepeatingMSG,
       "SoundController::PlayRepeatingMSG"},
      {"stopRepeating", CtrlStopRepeatingMSG, "SoundController::StopRepeatingMSG"},
      {"set_occlusion_environment(integer)", CtrlSetOcclusionEnvironmentMSG,
       "SoundController::SetOcclusionEnvironmentMSG"},
  };
  // The table lives only for this call, but its strings are literals and its functions are static
  // code, so the pointers handed over stay valid afterwards.
  for (const Handler& handler : handlers) type->AddMessageHandler(handler.signature, handler.function, "", handler.name);
  // These numbers are what the volumeCurve property stores and returns, so renumbering them would
  // change the meaning of values already saved or used in scripts.
  type->AddEnumValue("VolumeCurve", "VOLUME_CURVE_LINEAR", 0);
  type->AddEnumValue("VolumeCurve", "VOLUME_CURVE_LOGARITHMIC", 1);
  type->AddEnumValue("VolumeCurve", "VOLUME_CURVE_SQUAREROOT", 2);
  type->AddEnumValue("VolumeCurve", "VOLUME_CURVE_SINOUSOIDAL", 3);
}

}  // namespace

// Builds the type on the first call and returns the same one on later calls, so callers need not
// agree on who registers first. The base type is fetched through RegisterNodeType, so it exists
// before this one derives from it.
EntityType* RegisterSoundControllerType() {
  if (SoundController::s_type) return SoundController::s_type;
  EntityType* type = new EntityType("SoundController", RegisterNodeType());
  SoundController::s_type = type;
  type->SetFactory(SoundControllerFactory);
  RegisterSoundControllerProperties(type);
  RegisterSoundControllerMessages(type);
  // Finalize comes last, once the factory, the properties and the messages are all in place.
  type->Finalize();
  return type;
}

// Clearing the pointer lets a later registration build a new type and makes a second call
// harmless, since deleting null does nothing.
void UnregisterSoundControllerType() {
  delete SoundController::s_type;
  SoundController::s_type = nullptr;
}
