// The registered script type "SoundSystemNode": the global sound settings,
// the listeners and the handle messages.
#include <cstdio>

#include "kernel/scenegraph/sound/kernelsoundsystem.h"
#include "kernel/scenegraph/sound/soundcontroller.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/scenegraph/sound/soundsystemnode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "libs/adapter/sound/soundsystem.h"

namespace {

// The cast is unchecked, so every thunk and handler below relies on being registered on this node
// type alone.
SoundSystemNode* SoundNodeOf(void* object) { return static_cast<SoundSystemNode*>(object); }
// Scripts carry voice handles as plain integers. Nothing is checked here; whether the number still
// names a voice is left to the sound system that receives it.
int HandleArg(const ValueCell* cell) { return GetCellInt(cell); }

// Integer properties travel as uint32_t, so signed values are cast on the way out and back. An
// attenuation type of -1 would leave as 4294967295 and return to -1 in SetAttTypeThunk.
uint32_t GetMaxVoicesThunk(void* n) { return static_cast<uint32_t>(SoundNodeOf(n)->GetMaxVoices()); }
// Accepts a write to the old name max_voices and drops it, as the voice limit has no setter on the
// node. The newer maxVoices is registered with no setter at all.
void IgnoreMaxVoicesThunk(void*, uint32_t) {}
// Truth properties travel as one byte: getters give exactly 0 or 1, while setters take any nonzero
// byte as true.
uint8_t GetLinearDistAttThunk(void* n) { return SoundNodeOf(n)->GetLinearDistAtt() ? 1 : 0; }
void SetLinearDistAttThunk(void* n, uint8_t v) { SoundNodeOf(n)->SetLinearDistAtt(v != 0); }
float GetRollOffScaleThunk(void* n) { return SoundNodeOf(n)->GetRollOffScale(); }
void SetRollOffScaleThunk(void* n, float v) { SoundNodeOf(n)->SetRollOffScale(v); }
float GetMasterPCThunk(void* n) { return SoundNodeOf(n)->GetMasterAttenuationPC(); }
void SetMasterPCThunk(void* n, float v) { SoundNodeOf(n)->SetMasterAttenuationPC(v); }
float GetLfeThunk(void* n) { return SoundNodeOf(n)->GetLfeDownMixLevelPC(); }
void SetLfeThunk(void* n, float v) { SoundNodeOf(n)->SetLfeDownMixLevelPC(v); }
float GetMasterX360Thunk(void* n) { return SoundNodeOf(n)->GetMasterAttenuationX360(); }
void SetMasterX360Thunk(void* n, float v) { SoundNodeOf(n)->SetMasterAttenuationX360(v); }
float GetMasterPS3Thunk(void* n) { return SoundNodeOf(n)->GetMasterAttenuationPS3(); }
void SetMasterPS3Thunk(void* n, float v) { SoundNodeOf(n)->SetMasterAttenuationPS3(v); }
float GetMovieThunk(void* n) { return SoundNodeOf(n)->GetMovieAttenuation(); }
void SetMovieThunk(void* n, float v) { SoundNodeOf(n)->SetMovieAttenuation(v); }
uint8_t GetNoPanningThunk(void* n) { return SoundNodeOf(n)->GetDisableOrientationPanning() ? 1 : 0; }
void SetNoPanningThunk(void* n, uint8_t v) { SoundNodeOf(n)->SetDisableOrientationPanning(v != 0); }
uint8_t GetNoDopplerThunk(void* n) { return SoundNodeOf(n)->GetDisableDoppler() ? 1 : 0; }
void SetNoDopplerThunk(void* n, uint8_t v) { SoundNodeOf(n)->SetDisableDoppler(v != 0); }
uint32_t GetAttTypeThunk(void* n) { return static_cast<uint32_t>(SoundNodeOf(n)->GetDistanceAttenuationType()); }
void SetAttTypeThunk(void* n, uint32_t v) { SoundNodeOf(n)->SetDistanceAttenuationType(static_cast<int32_t>(v)); }
float GetSeparationThunk(void* n) { return SoundNodeOf(n)->GetSeparationPanning(); }
void SetSeparationThunk(void* n, float v) { SoundNodeOf(n)->SetSeparationPanning(v); }
float GetGeneralThunk(void* n) { return SoundNodeOf(n)->GetGeneralAttenuation(); }
void SetGeneralThunk(void* n, float v) { SoundNodeOf(n)->SetGeneralAttenuation(v); }

// Message handlers share one cell layout. A message without a result has its first argument in
// cell 0, as here; one with a result writes it to cell 0 and finds its arguments from cell 1 on. A
// vector fills three cells, a quaternion four, the other argument types one.
void StopMSG(void*, ValueCell* a) {
  if (SoundSystem* system = SoundSystem::Get()) system->StopVoice(HandleArg(a));
}
void StopAllMSG(void*, ValueCell*) {
  if (SoundSystem* system = SoundSystem::Get()) system->StopAll();
}
// The result cell is written even when no sound system exists, so the script then reads false.
void IsPlayingMSG(void*, ValueCell* a) {
  SoundSystem* system = SoundSystem::Get();
  SetCellTruth(a, system && system->IsPlaying(HandleArg(a + 1)));
}
// A result of 0 is ambiguous: it comes back for a voice at its very start, for a handle that names
// no voice and when there is no sound system. A script that must tell these apart has to ask
// isplaying as well.
void GetVoiceTimeMSG(void*, ValueCell* a) {
  SoundSystem* system = SoundSystem::Get();
  SetCellFloat(a, system ? system->GetPlayPosition(HandleArg(a + 1)) : 0.0f);
}
void GetSoundControllerMSG(void*, ValueCell* a) { SetCellPointer(a, FindSoundControllerOfVoice(HandleArg(a + 1))); }
// Finds the slot in two steps: the sound system gives the tag of the voice's owner, then SoundSlot
// looks up the slot carrying that tag. Without a sound system the result is null.
void GetVoiceSoundSlotMSG(void*, ValueCell* a) {
  SoundSystem* system = SoundSystem::Get();
  SetCellPointer(a, system ? SoundSlot::FindByOwnerTag(system->GetVoiceOwnerTag(HandleArg(a + 1))) : nullptr);
}
// Pivots are handled by KernelSoundSystem, not by the SoundSystem that stops and queries voices,
// so the pivot messages fetch the other singleton and do nothing while it is absent.
void SetVoicePivotMSG(void*, ValueCell* a) {
  if (KernelSoundSystem* system = KernelSoundSystem::Get()) system->SetVoicePivot(HandleArg(a), GetCellEntity(a + 1));
}
// The position goes out only while the handle is playing, so a script may keep sending it after
// the sound has ended. The added 1 in the fourth component makes the vector a point rather than a
// direction.
void SetVoicePosMSG(void*, ValueCell* a) {
  SoundSystem* system = SoundSystem::Get();
  const int handle = HandleArg(a);
  if (system && system->IsPlaying(handle)) system->SetVoicePosition(handle, Vector4(GetCellVector(a + 1), 1.0f));
}
void DetachVoicePivotMSG(void*, ValueCell* a) {
  if (KernelSoundSystem* system = KernelSoundSystem::Get()) system->DetachVoicePivot(HandleArg(a));
}
void DetachAllVoicesOnPivotMSG(void*, ValueCell* a) {
  if (KernelSoundSystem* system = KernelSoundSystem::Get()) system->DetachAllVoicesOnPivot(GetCellEntity(a));
}
// A new list of the handles following the pivot, ascending.
void GetAllVoicesOnPivotMSG(void*, ValueCell* a) {
  // The handles are gathered before the list is made. With no kernel sound system the vector stays
  // empty and the script gets an empty list; null is returned only when the list type cannot be
  // resolved.
  vec<int32_t> handles;
  if (KernelSoundSystem* system = KernelSoundSystem::Get()) system->GetVoicesOnPivot(GetCellEntity(a + 1), handles);
  ListType* listType = static_cast<ListType*>(ResolveDataType("list(integer)"));
  if (!listType) {
    SetCellPointer(a, nullptr);
    return;
  }
  // InitValue has to come before GetStorage, which reads the storage of the list now in the result
  // cell.
  listType->InitValue(a);
  ListStorage* cells = ListType::GetStorage(a);
  // If there is no storage or it cannot grow, the list is returned as InitValue left it, and the
  // loop below never writes to cells that do not exist.
  if (!cells || !cells->Resize(handles.Count())) return;
  for (int i = 0; i < handles.Count(); ++i) SetCellInt(&(*cells)[i], handles[i]);
}
void SetVoiceOcclusionEnvironentMSG(void*, ValueCell*) {}
// Cells: position 0-2, orientation 3-6, size 7-9, fade 10, definition 11,
// occlusion 12, occluder flag 13 (and an ignored number 14).
void AddEnvironmentBoxMSG(void* n, ValueCell* a) {
  // The offsets are running sums of the argument widths: 3 + 4 + 3 puts the fade at cell 10. The
  // extra number of the longer signature lies behind everything read here, which is why one
  // handler can serve both signatures.
  SoundNodeOf(n)->AddEnvironmentBox(GetCellVector(a), GetCellQuat(a + 3), GetCellVector(a + 7), GetCellFloat(a + 10),
                                    GetCellEntity(a + 11), GetCellFloat(a + 12), GetCellTruth(a + 13));
}
// Goes straight to the sound system's environment manager, so it makes no difference which node
// receives the message.
void ClearGeometryMSG(void*, ValueCell*) {
  if (SoundSystem* system = SoundSystem::Get()) system->GetEnvironmentManager().Clear();
}
// This form has the listener index last, behind the vector and the quaternion, hence cell 3 + 4 =
// 7. It carries no pan position, so the listener's own position is passed for both.
void SetListenerDeprecatedMSG(void* n, ValueCell* a) {
  const Vector position = GetCellVector(a);
  SoundNodeOf(n)->SetListener(GetCellInt(a + 7), position, GetCellQuat(a + 3), position);
}
// With the index first, everything else moves up by one cell: position at 1, orientation at 4. The
// position again doubles as the pan position.
void SetListenerPosOrientMSG(void* n, ValueCell* a) {
  const Vector position = GetCellVector(a + 1);
  SoundNodeOf(n)->SetListener(GetCellInt(a), position, GetCellQuat(a + 4), position);
}
// The separate pan position follows index, position and orientation: 1 + 3 + 4 = cell 8.
void SetListenerPosOrientPanMSG(void* n, ValueCell* a) {
  SoundNodeOf(n)->SetListener(GetCellInt(a), GetCellVector(a + 1), GetCellQuat(a + 4), GetCellVector(a + 8));
}
void SetNumberOfListenersMSG(void* n, ValueCell* a) { SoundNodeOf(n)->SetNumberOfListeners(GetCellInt(a)); }

// A string getter receives only the node, so the index of the test sound is fixed at compile time
// and each sound gets its own function. Index must stay below SoundSystemNode::kTestSoundCount.
template <int Index>
const char* GetTestSoundThunk(void* n) {
  return SoundNodeOf(n)->GetTestSoundName(Index);
}
template <int Index>
void SetTestSoundThunk(void* n, const char* name) {
  SoundNodeOf(n)->SetTestSoundName(Index, name);
}

Entity* SoundSystemNodeFactory(int, EntityType* type) { return new SoundSystemNode(type); }

// Marks only the descriptor of the old name. The alias is registered with the same value accessors
// as its replacement, so both names read and write one setting. Accepting null lets the result of
// an Add call be passed in directly.
void DeprecateSoundAlias(PropertyDescriptor* descriptor, const char* note) {
  if (descriptor) descriptor->SetDeprecated(note);
}

// Each property is given its thunks, their display names, a hint string for the editor and its C++
// type. The thunks themselves do not enforce the ranges in the hints. Old names are registered
// beside the new ones without hints and then marked deprecated.
void RegisterSoundSystemNodeProperties(EntityType* type) {
  type->AddIntegerProperty("maxVoices", GetMaxVoicesThunk, "SoundSystemNode::GetMaxVoices", nullptr, nullptr, nullptr,
                           "int");
  DeprecateSoundAlias(type->AddIntegerProperty("max_voices", GetMaxVoicesThunk, "SoundSystemNode::GetMaxVoices",
                                               IgnoreMaxVoicesThunk, "SoundSystemNode::SetMaxVoices", nullptr, "int"),
                      "Deprecated 14/2-08. Use maxVoices instead.");
  type->AddTruthProperty("linearDistAtt", GetLinearDistAttThunk, "SoundSystemNode::GetLinearDistAtt",
                         SetLinearDistAttThunk, "SoundSystemNode::SetLinearDistAtt", "control=truth", "bool");
  DeprecateSoundAlias(type->AddTruthProperty("linear_dist_att", GetLinearDistAttThunk,
                                             "SoundSystemNode::GetLinearDistAtt", SetLinearDistAttThunk,
                                             "SoundSystemNode::SetLinearDistAtt", nullptr, "bool"),
                      "Deprecated 14/2-08. Use linearDistAtt instead.");
  type->AddNumberProperty("rollOffScale", GetRollOffScaleThunk, "SoundSystemNode::GetRollOffScale",
                          SetRollOffScaleThunk, "SoundSystemNode::SetRollOffScale", "control=slider|min=0|max=10",
                          "float");
  DeprecateSoundAlias(type->AddNumberProperty("roll_off_scale", GetRollOffScaleThunk,
                                              "SoundSystemNode::GetRollOffScale", SetRollOffScaleThunk,
                                              "SoundSystemNode::SetRollOffScale", nullptr, "float"),
                      "Deprecated 14/2-08. Use rollOffScale instead.");
  // The slider runs in decibels: 0 leaves the level unchanged and -12 reduces the amplitude to
  // about a quarter, as 10^(-12/20) is roughly 0.25.
  type->AddNumberProperty("masterAttenuationPC", GetMasterPCThunk, "SoundSystemNode::GetMasterAttenuationPC",
                          SetMasterPCThunk, "SoundSystemNode::SetMasterAttenuationPC",
                          "control=slider|min=-12|max=0|subcategory=PC|caption=master attenuation (dB)", "float");
  type->AddNumberProperty("lfeDownMixLevelPC", GetLfeThunk, "SoundSystemNode::GetLfeDownMixLevelPC", SetLfeThunk,
                          "SoundSystemNode::SetLfeDownMixLevelPC",
                          "control=slider|min=0|max=1|subcategory=PC|caption=lfe down mix", "float");
  // The master settings share one caption and are told apart by their subcategory. The X360 and
  // PS3 setters only store the number in the node.
  type->AddNumberProperty("masterAttenuationX360", GetMasterX360Thunk, "SoundSystemNode::GetMasterAttenuationX360",
                          SetMasterX360Thunk, "SoundSystemNode::SetMasterAttenuationX360",
                          "control=slider|min=-12|max=0|subcategory=X360|caption=master attenuation (dB)", "float");
  type->AddNumberProperty("masterAttenuationPS3", GetMasterPS3Thunk, "SoundSystemNode::GetMasterAttenuationPS3",
                          SetMasterPS3Thunk, "SoundSystemNode::SetMasterAttenuationPS3",
                          "control=slider|min=-12|max=0|subcategory=PS3|caption=master attenuation (dB)", "float");
  type->AddNumberProperty("movieAttenuation", GetMovieThunk, "SoundSystemNode::GetMovieAttenuation", SetMovieThunk,
                          "SoundSystemNode::SetMovieAttenuation",
                          "control=slider|min=-12|max=0|caption=movie attenuation (dB)", "float");
  // The accessor names given here are labels and need not match the C++ methods: the thunk behind
  // GetMultiListenerDisableOrientationPanning calls GetDisableOrientationPanning. These hints hold
  // no caption or subcategory, because CollectPropertyInstances supplies them for the split-screen
  // settings.
  type->AddTruthProperty("multiListenerDisableOrientationPanning", GetNoPanningThunk,
                         "SoundSystemNode::GetMultiListenerDisableOrientationPanning", SetNoPanningThunk,
                         "SoundSystemNode::SetMultiListenerDisableOrientationPanning", "control=truth", "bool");
  type->AddTruthProperty("multiListenerDisableDoppler", GetNoDopplerThunk,
                         "SoundSystemNode::GetMultiListenerDisableDoppler", SetNoDopplerThunk,
                         "SoundSystemNode::SetMultiListenerDisableDoppler", "control=truth", "bool");
  // The dropdown stores the number after each name, so picking SATURATE sets the type to 1.
  // Renumbering the items would change the meaning of values already saved.
  type->AddIntegerProperty("multiListenerDistanceAttenuationType", GetAttTypeThunk,
                           "SoundSystemNode::GetMultiListenerDistanceAttenuationType", SetAttTypeThunk,
                           "SoundSystemNode::SetMultiListenerDistanceAttenuationType",
                           "control=dropdown|items=ADDITIVE:0,SATURATE:1,CLOSEST:2", "int");
  type->AddNumberProperty("multiListenerSeparationPanning", GetSeparationThunk,
                          "SoundSystemNode::GetMultiListenerSeparationPanning", SetSeparationThunk,
                          "SoundSystemNode::SetMultiListenerSeparationPanning", "control=slider|min=0.0|max=1.0",
                          "float");
  type->AddNumberProperty("multiListenerGeneralAttenuation", GetGeneralThunk,
                          "SoundSystemNode::GetMultiListenerGeneralAttenuation", SetGeneralThunk,
                          "SoundSystemNode::SetMultiListenerGeneralAttenuation", "control=slider|min=0.0|max=1.0",
                          "float");
  // Template arguments must be constants, so the loop below cannot form GetTestSoundThunk<i>
  // itself and picks from these arrays instead. Both need one entry per test sound in index order;
  // raising kTestSoundCount without extending them would make the loop read past their ends.
  const StringGetter getters[] = {GetTestSoundThunk<0>, GetTestSoundThunk<1>, GetTestSoundThunk<2>,
                                  GetTestSoundThunk<3>, GetTestSoundThunk<4>};
  const StringSetter setters[] = {SetTestSoundThunk<0>, SetTestSoundThunk<1>, SetTestSoundThunk<2>,
                                  SetTestSoundThunk<3>, SetTestSoundThunk<4>};
  for (int i = 0; i < SoundSystemNode::kTestSoundCount; ++i) {
    char name[32], alias[32], getter[48], setter[48], note[64];
    // Scripts count the test sounds from 1, the thunks from 0: for i = 0 the names are testSound1
    // and test_sound_1, while the functions are those of index 0.
    std::snprintf(name, sizeof(name), "testSound%d", i + 1);
    std::snprintf(alias, sizeof(alias), "test_sound_%d", i + 1);
    std::snprintf(getter, sizeof(getter), "SoundSystemNode::GetTestSound%d", i + 1);
    std::snprintf(setter, sizeof(setter), "SoundSystemNode::SetTestSound%d", i + 1);
    std::snprintf(note, sizeof(note), "Deprecated 14/2-08. Use testSound%d instead.", i + 1);
    type->AddStringProperty(name, getters[i], getter, setters[i], setter, "control=resource|type=*.wav",
                            "const char*");
    // The alias uses the same pair of thunks and differs only in having no resource hint and in
    // carrying the deprecation note.
    DeprecateSoundAlias(type->AddStringProperty(alias, getters[i], getter, setters[i], setter, nullptr, "const char*"),
                        note);
  }
}

// Signatures list the argument types and, after a colon, the result type. The handlers read fixed
// cells and never check the types, so changing a signature means changing the cell offsets in its
// handler too.
void RegisterSoundSystemNodeMessages(EntityType* type) {
  struct Handler {
    const char* signature;
    void (*function)(void*, ValueCell*);
    const char* name;
  };
  // Overloads are separate rows: the two setListener forms differ in argument count and go to
  // different handlers. Other rows give one handler two spellings, as with set_number_of_listeners
  // and setNumberOfListeners.
  const Handler handlers[] = {
      {"stop(integer)", StopMSG, "SoundSystemNode::StopMSG"},
      {"stop_all", StopAllMSG, "SoundSystemNode::StopAllMSG"},
      {"isplaying(integer):truth", IsPlayingMSG, "SoundSystemNode::IsPlayingMSG"},
      {"get_voice_time(integer):number", GetVoiceTimeMSG, "SoundSystemNode::GetVoiceTimeMSG"},
      {"get_sound_controller(integer):entity", GetSoundControllerMSG, "SoundSystemNode::GetSoundControllerMSG"},
      {"set_voice_pivot(integer,entity)", SetVoicePivotMSG, "SoundSystemNode::SetVoicePivotMSG"},
      {"set_voice_pos(integer,vector)", SetVoicePosMSG, "SoundSystemNode::SetVoicePosMSG"},
      {"detach_voice_pivot(integer)", DetachVoicePivotMSG, "SoundSystemNode::DetachVoicePivotMSG"},
      {"detach_all_voices_on_pivot(entity)", DetachAllVoicesOnPivotMSG,
       "SoundSystemNode::DetachAllVoicesOnPivotMSG"},
      {"get_all_voices_on_pivot(entity):list(integer)", GetAllVoicesOnPivotMSG,
       "SoundSystemNode::GetAllVoicesOnPivotMSG"},
      {"get_voice_soundslot(integer):entity", GetVoiceSoundSlotMSG, "SoundSystemNode::GetVoiceSoundSlotMSG"},
      {"set_voice_occlusion_environment(integer,integer)", SetVoiceOcclusionEnvironentMSG,
       "SoundSystemNode::SetVoiceOcclusionEnvironentMSG"},
      {"add_environment_box(vector,quaternion,vector,number,entity,number,truth)", AddEnvironmentBoxMSG,
       "SoundSystemNode::AddEnvironmentBoxMSG"},
      {"add_environment_box(vector,quaternion,vector,number,entity,number,truth,number)", AddEnvironmentBoxMSG,
       "SoundSystemNode::AddEnvironmentBoxDeprecatedMSG"},
      {"clear_geometry", ClearGeometryMSG, "SoundSystemNode::ClearGeometryMSG"},
      {"set_listener(vector,quaternion,integer)", SetListenerDeprecatedMSG,
       "SoundSystemNode::SetListenerDeprecatedMSG"},
      {"setListener(integer,vector,quaternion)", SetListenerPosOrientMSG, "SoundSystemNode::SetListenerPosOrientMSG"},
      {"setListener(integer,vector,quaternion,vector)", SetListenerPosOrientPanMSG,
       "SoundSystemNode::SetListenerPosOrientPanMSG"},
      {"set_number_of_listeners(integer)", SetNumberOfListenersMSG, "SoundSystemNode::SetNumberOfListenersMSG"},
      {"setNumberOfListeners(integer)", SetNumberOfListenersMSG, "SoundSystemNode::SetNumberOfListenersMSG"},
  };
  for (const Handler& handler : handlers) type->AddMessageHandler(handler.signature, handler.function, "", handler.name);
}

}  // namespace

// Builds the type on the first call and returns the same one afterwards, so callers need not know
// whether it exists yet. The parent type is obtained from RegisterNodeType, and Finalize runs
// last, once factory, properties and messages are in place.
EntityType* RegisterSoundSystemNodeType() {
  if (SoundSystemNode::s_type) return SoundSystemNode::s_type;
  EntityType* type = new EntityType("SoundSystemNode", RegisterNodeType());
  SoundSystemNode::s_type = type;
  type->SetFactory(SoundSystemNodeFactory);
  RegisterSoundSystemNodeProperties(type);
  RegisterSoundSystemNodeMessages(type);
  type->Finalize();
  return type;
}

// Clearing the pointer lets a later registration build a new type instead of returning the deleted
// one. Calling this without a registered type is harmless, as deleting null does nothing.
void UnregisterSoundSystemNodeType() {
  delete SoundSystemNode::s_type;
  SoundSystemNode::s_type = nullptr;
}
