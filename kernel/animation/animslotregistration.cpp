// The registered script types "AnimSlot" and "AnimBlendSource".
#include <cmath>

#include "kernel/animation/animslot.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/logsink.h"

namespace {

// The pointer must be the address of an AnimSlot. A static_cast from void* neither checks the type
// nor adjusts the address, so a thunk of this type must be registered on the AnimSlot type alone.
AnimSlot* Slot(void* object) { return static_cast<AnimSlot*>(object); }
// The same rule holds here for AnimBlendSource: the thunks taking b belong on that type and on no
// other.
AnimBlendSource* Source(void* object) { return static_cast<AnimBlendSource*>(object); }

// ---- AnimSlot
const char* GetTargetAnimNameThunk(void* s) { return Slot(s)->GetTargetAnimName(); }
void SetTargetAnimNameThunk(void* s, const char* v) { Slot(s)->SetTargetAnimName(v); }
// Integer properties travel as uint32_t while the field is signed. The casts here and in the
// setter carry the bits across unchanged, so -1 goes out as 0xFFFFFFFF and comes back as -1.
uint32_t GetLoopModeThunk(void* s) { return static_cast<uint32_t>(Slot(s)->m_loopMode); }
void SetLoopModeThunk(void* s, uint32_t v) { Slot(s)->m_loopMode = static_cast<int32_t>(v); }
// A script or data file can hand in any number; times and speeds that are
// not finite would reach the samplers as key indices, so the property keeps
// its value.
bool AcceptsAnimTime(Entity* owner, const char* property, float value) {
  // isfinite is false for NaN and for both infinities. Zero and negative numbers pass, so a speed
  // of -2 is accepted.
  if (std::isfinite(value)) return true;
  // GetName may give null, which %s must not receive, so an unnamed entity is reported with empty
  // quotes.
  FormWarning("AnimNonFiniteTime", "%s '%s': %s cannot be %f; the value is kept", owner->GetType()->GetName().CStr(),
              owner->GetName() ? owner->GetName() : "", property, static_cast<double>(value));
  return false;
}

float GetSlotSpeedThunk(void* s) { return Slot(s)->m_speedFactor; }
// The old speed stays in place when the check refuses v. The slider limits given at registration
// are not applied here: a finite 8 is stored as 8.
void SetSlotSpeedThunk(void* s, float v) {
  if (AcceptsAnimTime(Slot(s), "speedFactor", v)) Slot(s)->m_speedFactor = v;
}
float GetEaseInDurationThunk(void* s) { return Slot(s)->m_easeInDuration; }
void SetEaseInDurationThunk(void* s, float v) { Slot(s)->m_easeInDuration = v; }
float GetEaseOutDurationThunk(void* s) { return Slot(s)->m_easeOutDuration; }
void SetEaseOutDurationThunk(void* s, float v) { Slot(s)->m_easeOutDuration = v; }

// The result is written from cell a onward and the arguments start after the cells it takes. An
// integer takes one cell, so the name is read from a + 1.
void SlotTrackIndexFromNameMSG(void* s, ValueCell* a) { SetCellInt(a, Slot(s)->GetTrackIndexFromName(GetCellText(a + 1))); }
// A vector result takes three cells, a to a + 2, which puts the track index in a + 3 and the time
// in a + 4. The arguments are read before SetCellVector writes the result.
void SlotTrackPosAtTimeMSG(void* s, ValueCell* a) {
  SetCellVector(a, Slot(s)->GetTrackPosAtGivenTime(GetCellInt(a + 3), GetCellFloat(a + 4)));
}
// A quaternion takes four cells, one more than a vector, so the index and the time move to a + 4
// and a + 5.
void SlotTrackOrientAtTimeMSG(void* s, ValueCell* a) {
  SetCellQuat(a, Slot(s)->GetTrackOrientAtGivenTime(GetCellInt(a + 4), GetCellFloat(a + 5)));
}
void SlotDurationMSG(void* s, ValueCell* a) { SetCellFloat(a, Slot(s)->GetDuration()); }
void SlotFrameRateMSG(void* s, ValueCell* a) { SetCellFloat(a, Slot(s)->GetFrameRate()); }

// Entities come from the scene-node allocator.
Entity* AnimSlotFactory(int, EntityType* type) { return new AnimSlot(type); }

// ---- AnimBlendSource
Entity* GetAnimSlotThunk(void* b) { return Source(b)->GetAnimSlot(); }
// The property system deals in Entity pointers, so the value goes through CastToAnimSlot to become
// the AnimSlot pointer that SetAnimSlot takes.
void SetAnimSlotThunk(void* b, Entity* e) { Source(b)->SetAnimSlot(CastToAnimSlot(e)); }
const char* GetAnimSlotNameThunk(void* b) { return Source(b)->GetAnimSlotName(); }
void SetAnimSlotNameThunk(void* b, const char* v) { Source(b)->SetAnimSlotName(v); }
float GetPlayPosThunk(void* b) { return Source(b)->GetPlayPos(); }
// A refused position never reaches SetPlayPos, so the source sees no call at all for NaN or an
// infinity.
void SetPlayPosThunk(void* b, float v) {
  if (AcceptsAnimTime(Source(b), "playPos", v)) Source(b)->SetPlayPos(v);
}
float GetWeightThunk(void* b) { return Source(b)->GetWeight(); }
void SetWeightThunk(void* b, float v) { Source(b)->SetWeight(v); }
float GetSourceSpeedThunk(void* b) { return Source(b)->m_speedFactor; }
void SetSourceSpeedThunk(void* b, float v) {
  if (AcceptsAnimTime(Source(b), "speedFactor", v)) Source(b)->m_speedFactor = v;
}
float GetEaseInFactorThunk(void* b) { return Source(b)->m_easeInFactor; }
void SetEaseInFactorThunk(void* b, float v) { Source(b)->m_easeInFactor = v; }
float GetEaseOutFactorThunk(void* b) { return Source(b)->m_easeOutFactor; }
void SetEaseOutFactorThunk(void* b, float v) { Source(b)->m_easeOutFactor = v; }
// The state leaves as a plain number. Scripts read it against the ABS_EaseState values added in
// RegisterAnimBlendSourceType, so the two sets of numbers must agree.
uint32_t GetSourceEaseStateThunk(void* b) { return static_cast<uint32_t>(Source(b)->GetEaseState()); }

// This message returns nothing, so no result cells come first and the entity is in cell a itself.
// The cell must hold an Entity pointer, because the cast from its untyped pointer is unchecked.
void SetAnimSlotMSG(void* b, ValueCell* a) {
  Source(b)->SetAnimSlot(CastToAnimSlot(static_cast<Entity*>(GetCellPointer(a))));
}
void PlayMSG(void* b, ValueCell*) { Source(b)->Play(); }
void StopMSG(void* b, ValueCell*) { Source(b)->Stop(); }
void EaseInMSG(void* b, ValueCell*) { Source(b)->EaseIn(); }
void EaseOutMSG(void* b, ValueCell*) { Source(b)->EaseOut(); }
// The callback node is handed on as a plain Entity, without a cast to a narrower class, and like
// the slot above it is read from cell a.
void SetCallBackNodeMSG(void* b, ValueCell* a) { Source(b)->SetCallBackNode(static_cast<Entity*>(GetCellPointer(a))); }
void GetTrackIndexFromBoneIndexMSG(void* b, ValueCell* a) {
  SetCellInt(a, Source(b)->GetTrackIndexFromBoneIndex(GetCellInt(a + 1)));
}
// Kept for scripts that still send the old message. Its signature has the same shape as that of
// GetTrackIndexFromBoneIndex, so the cells can be passed on untouched and the answer is the same,
// after a warning on every call.
void GetTrackIndexMSG(void* b, ValueCell* a) {
  FormWarning("AnimBlendSource", "GetTrackIndex is deprecated. Use GetTrackIndexFromBoneIndex instead.");
  GetTrackIndexFromBoneIndexMSG(b, a);
}
void GetTrackIndexFromChannelIndexMSG(void* b, ValueCell* a) {
  SetCellInt(a, Source(b)->GetTrackIndexFromChannelIndex(GetCellInt(a + 1)));
}
// One vector result and one argument: the index follows the three result cells. No time is passed,
// in contrast to GetTrackPosAtGivenTimeMSG, which asks the slot instead of the source.
void GetTrackPosMSG(void* b, ValueCell* a) { SetCellVector(a, Source(b)->GetTrackPos(GetCellInt(a + 3))); }
void GetTrackOrientMSG(void* b, ValueCell* a) { SetCellQuat(a, Source(b)->GetTrackOrient(GetCellInt(a + 4))); }
// The sampling is done by the slot, and a source may have none. The script then gets a
// default-constructed Vector, so the result cells are written in either case.
void GetTrackPosAtGivenTimeMSG(void* b, ValueCell* a) {
  AnimSlot* slot = Source(b)->GetAnimSlot();
  SetCellVector(a, slot ? slot->GetTrackPosAtGivenTime(GetCellInt(a + 3), GetCellFloat(a + 4)) : Vector());
}
// The quaternion counterpart: without a slot the answer is a default-constructed Quat, and the
// arguments sit one cell further on than for the vector.
void GetTrackOrientAtGivenTimeMSG(void* b, ValueCell* a) {
  AnimSlot* slot = Source(b)->GetAnimSlot();
  SetCellQuat(a, slot ? slot->GetTrackOrientAtGivenTime(GetCellInt(a + 4), GetCellFloat(a + 5)) : Quat());
}
void GetDurationMSG(void* b, ValueCell* a) { SetCellFloat(a, Source(b)->GetDuration()); }

Entity* AnimBlendSourceFactory(int, EntityType* type) { return new AnimBlendSource(type); }

}  // namespace

// Builds the type once and returns the same pointer on later calls, so other registrations can
// call it simply to obtain the type. The base comes from RegisterNodeType, and Finalize is called
// after the last property and handler has been added.
EntityType* RegisterAnimSlotType() {
  if (AnimSlot::s_type) return AnimSlot::s_type;
  EntityType* type = new EntityType("AnimSlot", RegisterNodeType());
  AnimSlot::s_type = type;
  type->SetFactory(AnimSlotFactory);
  type->AddStringProperty("targetAnimation", GetTargetAnimNameThunk, "AnimSlot::GetTargetAnimName",
                          SetTargetAnimNameThunk, "AnimSlot::SetTargetAnimName", "control=resource|type=*.animation",
                          "const char*");
  // The dropdown items name the numbers stored in m_loopMode: 0 for LOOP and 1 for ONESHOT.
  // Changing them changes the meaning of values already saved as numbers.
  type->AddIntegerProperty("loopMode", GetLoopModeThunk, "AnimSlot::GetLoopMode", SetLoopModeThunk,
                           "AnimSlot::SetLoopMode", "control=dropdown|items=LOOP:0,ONESHOT:1", "int");
  type->AddNumberProperty("speedFactor", GetSlotSpeedThunk, "AnimSlot::GetSpeedFactor", SetSlotSpeedThunk,
                          "AnimSlot::SetSpeedFactor", "control=slider|min=-5|max=5", "float");
  type->AddNumberProperty("easeInDuration", GetEaseInDurationThunk, "AnimSlot::GetEaseInDuration",
                          SetEaseInDurationThunk, "AnimSlot::SetEaseInDuration", "control=slider|min=0|max=10",
                          "float");
  type->AddNumberProperty("easeOutDuration", GetEaseOutDurationThunk, "AnimSlot::GetEaseOutDuration",
                          SetEaseOutDurationThunk, "AnimSlot::SetEaseOutDuration", "control=slider|min=0|max=10",
                          "float");
  // The signature and the handler have to change together. The return type decides how many cells
  // come before the arguments: if this one returned a vector, the name would move from a + 1 to a
  // + 3.
  type->AddMessageHandler("GetTrackIndexFromName(string):integer", SlotTrackIndexFromNameMSG, nullptr,
                          "AnimSlot::GetTrackIndexFromNameMSG");
  type->AddMessageHandler("GetTrackPosAtGivenTime(integer,number):vector", SlotTrackPosAtTimeMSG, nullptr,
                          "AnimSlot::GetTrackPosAtGivenTimeMSG");
  type->AddMessageHandler("GetTrackOrientAtGivenTime(integer,number):quaternion", SlotTrackOrientAtTimeMSG, nullptr,
                          "AnimSlot::GetTrackOrientAtGivenTimeMSG");
  type->AddMessageHandler("GetDuration:number", SlotDurationMSG, nullptr, "AnimSlot::GetDurationMSG");
  type->AddMessageHandler("GetFrameRate:number", SlotFrameRateMSG, nullptr, "AnimSlot::GetFrameRateMSG");
  type->Finalize();
  return type;
}

// Deleting null does nothing, so this may be called without a prior registration. Clearing s_type
// matters: RegisterAnimSlotType would otherwise return the deleted type.
void UnregisterAnimSlotType() {
  delete AnimSlot::s_type;
  AnimSlot::s_type = nullptr;
}

// Registers the slot type first, because the animSlot property below needs it as the type of its
// value. If that type already exists, the call just returns it.
EntityType* RegisterAnimBlendSourceType() {
  if (AnimBlendSource::s_type) return AnimBlendSource::s_type;
  EntityType* slotType = RegisterAnimSlotType();
  EntityType* type = new EntityType("AnimBlendSource", RegisterNodeType());
  AnimBlendSource::s_type = type;
  type->SetFactory(AnimBlendSourceFactory);
  PropertyDescriptor* slot = type->AddEntityPropertyOf(slotType, "animSlot", GetAnimSlotThunk,
                                                       "AnimBlendSource::GetAnimSlot", SetAnimSlotThunk,
                                                       "AnimBlendSource::SetAnimSlot", "", "AnimSlot*");
  // The slot pointer stays available as a property but is marked hidden; animSlotName is
  // registered beside it as the text form. The test covers a null descriptor.
  if (slot) slot->SetHidden(true);
  type->AddStringProperty("animSlotName", GetAnimSlotNameThunk, "AnimBlendSource::GetAnimSlotName",
                          SetAnimSlotNameThunk, "AnimBlendSource::SetAnimSlotName", "control=string", "const char*");
  // One row per float property, with the fields in the order in which AddNumberProperty takes
  // them. The value type "float" is the same for all rows and is therefore passed in the loop.
  struct Number {
    const char* name;
    NumberGetter getter;
    const char* getterName;
    NumberSetter setter;
    const char* setterName;
    const char* descriptor;
  };
  // Rows are filled by position. Getter and setter names are both plain strings, so exchanging
  // them would compile without complaint.
  static const Number kNumbers[] = {
      {"playPos", GetPlayPosThunk, "AnimBlendSource::GetPlayPos", SetPlayPosThunk, "AnimBlendSource::SetPlayPos",
       "control=slider|min=0.0|max=1.0"},
      {"blendSourceWeight", GetWeightThunk, "AnimBlendSource::GetWeight", SetWeightThunk, "AnimBlendSource::SetWeight",
       "control=slider|min=0.0|max=1.0"},
      {"speedFactor", GetSourceSpeedThunk, "AnimBlendSource::GetSpeedFactor", SetSourceSpeedThunk,
       "AnimBlendSource::SetSpeedFactor", "control=slider|min=-5.0|max=5.0"},
      {"easeInFactor", GetEaseInFactorThunk, "AnimBlendSource::GetEaseInFactor", SetEaseInFactorThunk,
       "AnimBlendSource::SetEaseInFactor", "control=slider|min=0.0|max=5.0"},
      {"easeOutFactor", GetEaseOutFactorThunk, "AnimBlendSource::GetEaseOutFactor", SetEaseOutFactorThunk,
       "AnimBlendSource::SetEaseOutFactor", "control=slider|min=0.0|max=5.0"},
  };
  for (const Number& n : kNumbers)
    type->AddNumberProperty(n.name, n.getter, n.getterName, n.setter, n.setterName, n.descriptor, "float");
  // The null setter and setter name make easeState readable only; the state is changed through
  // messages such as EaseIn and EaseOut.
  type->AddIntegerProperty("easeState", GetSourceEaseStateThunk, "AnimBlendSource::GetEaseState", nullptr, nullptr, "",
                           "int");
  // One row per message. A null descriptor means the message has no editor control, while Play,
  // Stop, EaseIn and EaseOut describe a button.
  struct Handler {
    const char* signature;
    MessageHandlerFunction handler;
    const char* descriptor;
    const char* name;
  };
  // Each signature must fit the cell offsets used by the handler in its row. GetTrackPos returns a
  // vector and its handler reads a + 3; GetTrackOrient returns a quaternion and its handler reads
  // a + 4.
  static const Handler kHandlers[] = {
      {"SetAnimSlot(entity)", SetAnimSlotMSG, nullptr, "AnimBlendSource::SetAnimSlotMSG"},
      {"Play", PlayMSG, "control=button|text=Play", "AnimBlendSource::PlayMSG"},
      {"Stop", StopMSG, "control=button|text=Stop", "AnimBlendSource::StopMSG"},
      {"EaseIn", EaseInMSG, "control=button|text=Ease in", "AnimBlendSource::EaseInMSG"},
      {"EaseOut", EaseOutMSG, "control=button|text=Ease out", "AnimBlendSource::EaseOutMSG"},
      {"SetCallBackNode(entity)", SetCallBackNodeMSG, nullptr, "AnimBlendSource::SetCallBackNodeMSG"},
      {"GetTrackIndex(integer):integer", GetTrackIndexMSG, nullptr, "AnimBlendSource::GetTrackIndexMSG"},
      {"GetTrackIndexFromBoneIndex(integer):integer", GetTrackIndexFromBoneIndexMSG, nullptr,
       "AnimBlendSource::GetTrackIndexFromBoneIndexMSG"},
      {"GetTrackIndexFromChannelIndex(integer):integer", GetTrackIndexFromChannelIndexMSG, nullptr,
       "AnimBlendSource::GetTrackIndexFromChannelIndexMSG"},
      {"GetTrackPos(integer):vector", GetTrackPosMSG, nullptr, "AnimBlendSource::GetTrackPosMSG"},
      {"GetTrackOrient(integer):quaternion", GetTrackOrientMSG, nullptr, "AnimBlendSource::GetTrackOrientMSG"},
      {"GetTrackPosAtGivenTime(integer,number):vector", GetTrackPosAtGivenTimeMSG, nullptr,
       "AnimBlendSource::GetTrackPosAtGivenTimeMSG"},
      {"GetTrackOrientAtGivenTime(integer,number):quaternion", GetTrackOrientAtGivenTimeMSG, nullptr,
       "AnimBlendSource::GetTrackOrientAtGivenTimeMSG"},
      {"GetDuration:number", GetDurationMSG, nullptr, "AnimBlendSource::GetDurationMSG"},
  };
  for (const Handler& h : kHandlers) type->AddMessageHandler(h.signature, h.handler, h.descriptor, h.name);
  // These four messages are declared without a handler, and each takes an entity. The ids returned
  // are kept in statics of AnimBlendSource, so they are valid only once this registration has run.
  AnimBlendSource::s_easeInDoneId = type->AddMessage("EaseInDone(entity)");
  AnimBlendSource::s_easeOutDoneId = type->AddMessage("EaseOutDone(entity)");
  AnimBlendSource::s_playDoneId = type->AddMessage("PlayDone(entity)");
  AnimBlendSource::s_playLoopedId = type->AddMessage("PlayLooped(entity)");
  // Gives scripts names for the numbers read from easeState: a value of 2 means ABS_NORMAL.
  type->AddEnumValue("ABS_EaseState", "ABS_EASING_IN", 0);
  type->AddEnumValue("ABS_EaseState", "ABS_EASING_OUT", 1);
  type->AddEnumValue("ABS_EaseState", "ABS_NORMAL", 2);
  type->Finalize();
  return type;
}

// Deletes the blend source type alone. The slot type that its registration may have created has
// its own unregister function.
void UnregisterAnimBlendSourceType() {
  delete AnimBlendSource::s_type;
  AnimBlendSource::s_type = nullptr;
}
