// The registered script types "SoundSlot" and "SoundGroup".
#include "kernel/scenegraph/sound/soundgroup.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/structtype.h"

namespace {

// An unchecked cast: the thunks rely on being registered on the SoundSlot type alone, since a
// pointer to another kind of object would be read as a slot without any error.
SoundSlot* SlotOf(void* object) { return static_cast<SoundSlot*>(object); }
SoundGroup* GroupOf(void* object) { return static_cast<SoundGroup*>(object); }

// Set by RegisterSoundSlotMessages, read by GetCuePointsMSG and reset by UnregisterSoundSlotType.
// It is a borrowed pointer, not deleted here, and while it is null get_cue_points answers with a
// null list.
StructType* g_cuePointInfoType = nullptr;

const char* GetSoundThunk(void* s) { return SlotOf(s)->GetSoundName(); }
void SetSoundThunk(void* s, const char* v) { SlotOf(s)->SetSoundName(v); }
const char* GetStreamingSoundThunk(void* s) { return SlotOf(s)->GetStreamingSoundName(); }
void SetStreamingSoundThunk(void* s, const char* v) { SlotOf(s)->SetStreamingSoundName(v); }
// Integer properties travel as uint32_t while the slot keeps a signed priority. A priority of -1
// goes out as 0xFFFFFFFF, and SetSlotPriorityThunk casts it back to -1, so negative values survive
// the round trip.
uint32_t GetSlotPriorityThunk(void* s) { return static_cast<uint32_t>(SlotOf(s)->GetPriority()); }
void SetSlotPriorityThunk(void* s, uint32_t v) { SlotOf(s)->SetPriority(static_cast<int32_t>(v)); }
uint8_t GetAssetIsLoopingThunk(void* s) { return SlotOf(s)->IsAssetLooping() ? 1 : 0; }
uint32_t GetNumStreamTracksThunk(void* s) { return static_cast<uint32_t>(SlotOf(s)->GetNumStreamTracks()); }

// Number and truth members of the slot by pointer to member.
template <float SoundSlot::*Member>
float GetSlotNumberThunk(void* s) {
  // The member is a template argument, so each field gets a plain function of its own whose
  // address fits the getter type, with no extra data needed to tell which field is meant.
  return SlotOf(s)->*Member;
}
template <float SoundSlot::*Member>
void SetSlotNumberThunk(void* s, float v) {
  // Stores the number as it comes. The min and max in the property descriptors are not applied
  // here, so a script that writes a volume of 2 gets 2 back.
  SlotOf(s)->*Member = v;
}
template <bool SoundSlot::*Member>
uint8_t GetSlotTruthThunk(void* s) {
  return (SlotOf(s)->*Member) ? 1 : 0;
}
template <bool SoundSlot::*Member>
void SetSlotTruthThunk(void* s, uint8_t v) {
  // Any nonzero byte counts as true: a 2 is stored as true and the getter then reports 1.
  SlotOf(s)->*Member = v != 0;
}

// Optional trailing arguments of the play forms: volume, pitch, offset,
// delay, of which the form gives the first `given`.
struct SoundSlotPlayArgs {
  // These defaults stand for the arguments a shorter form leaves out: full volume, unchanged
  // pitch, no offset and no delay.
  float values[4] = {1.0f, 1.0f, 0.0f, 0.0f};
  SoundSlotPlayArgs(const ValueCell* cells, int given) {
    // The count must lie between 0 and 4, the size of the array. Cells past it do not belong to
    // the message form and must not be read. With a count of 2 and cells 0.5 and 1.2, the values
    // become 0.5, 1.2, 0, 0.
    for (int i = 0; i < given; ++i) values[i] = GetCellFloat(cells + i);
  }
};

// Cells: result, group, position (3), then the optional numbers.
template <int Given>
void PlayGroupPosThunk(void* s, ValueCell* a) {
  // The numbers start at cell 5: cell 0 holds the result, cell 1 the group and cells 2 to 4 the
  // position. With Given at 2, cells 5 and 6 supply volume and pitch.
  const SoundSlotPlayArgs args(a + 5, Given);
  // Play receives all four numbers whatever the form, so the five position forms differ only in
  // how many cells they read. Its return value goes into cell 0, which the arguments do not share.
  SetCellInt(a, SlotOf(s)->Play(GetCellEntity(a + 1), GetCellVector(a + 2), args.values[0], args.values[1],
                                args.values[2], args.values[3]));
}
// Cells: result, group, pivot or controller, then the optional numbers.
template <int Given>
void PlayGroupPivotThunk(void* s, ValueCell* a) {
  // An entity fills one cell where a position fills three, so the optional numbers start at cell 3
  // here instead of cell 5.
  const SoundSlotPlayArgs args(a + 3, Given);
  // The second entity is handed over without a look at its type; whether it is a pivot or a
  // controller is left to PlayOn.
  SetCellInt(a, SlotOf(s)->PlayOn(GetCellEntity(a + 1), GetCellEntity(a + 2), args.values[0], args.values[1],
                                  args.values[2], args.values[3]));
}
void PlayGroupMSG(void* s, ValueCell* a) {
  // The form without a place plays at the origin, with the same four numbers that
  // SoundSlotPlayArgs would supply when none are given.
  SetCellInt(a, SlotOf(s)->Play(GetCellEntity(a + 1), Vector(0.0f, 0.0f, 0.0f), 1.0f, 1.0f, 0.0f, 0.0f));
}
void EditorPlayMSG(void*, ValueCell*) {}
void EditorStopMSG(void*, ValueCell*) {}

// A new list of CuePointInfo records.
void GetCuePointsMSG(void* s, ValueCell* a) {
  // The result is made null before anything can fail, so that the early return on a missing type
  // hands the script a null list and not whatever the cell held before.
  SetCellPointer(a, nullptr);
  ListType* listType = static_cast<ListType*>(ResolveDataType("list(CuePointInfo)"));
  DataType* text = ResolveDataType("string");
  if (!listType || !g_cuePointInfoType || !text) return;
  vec<SoundSlot::CuePoint> cues;
  SlotOf(s)->GetCuePoints(cues);
  // From here on the result is a real list. A slot without cue points therefore returns an
  // initialised list of no records, which differs from the null returned when a type could not be
  // resolved.
  listType->InitValue(a);
  ListStorage* cells = ListType::GetStorage(a);
  if (!cells || !cells->Resize(cues.Count())) return;
  // Both field indexes are looked up once, ahead of the loop, as they are the same for every
  // record. The names must match those in the CuePointInfo signature in RegisterSoundSlotMessages.
  const int nameField = g_cuePointInfoType->FindField("name");
  const int timeField = g_cuePointInfoType->FindField("time_stamp");
  for (int i = 0; i < cues.Count(); ++i) {
    ValueCell* record = &(*cells)[i];
    ClearCell(record);
    // The record has to be initialised as a CuePointInfo before GetFieldCells is asked for the
    // cells inside it.
    g_cuePointInfoType->InitValue(record);
    // The name goes through the string type's own text conversion, so the cell is filled in the
    // form that type uses, whereas the time is a plain number and is written directly. A field
    // without cells is passed over and keeps its initial value.
    if (ValueCell* name = g_cuePointInfoType->GetFieldCells(record, nameField)) text->FromText(cues[i].name, name, nullptr, -1);
    if (ValueCell* time = g_cuePointInfoType->GetFieldCells(record, timeField)) SetCellFloat(time, cues[i].timeStamp);
  }
}

// The integer argument is ignored. The new slot is returned as a raw pointer, so it belongs to
// whoever called the factory.
Entity* SoundSlotFactory(int, EntityType* type) { return new SoundSlot(type); }

// Accepts null so that the result of an Add call can be passed straight in; without a descriptor
// there is nothing to mark.
void DeprecateSoundSlotAlias(PropertyDescriptor* descriptor, const char* note) {
  if (descriptor) descriptor->SetDeprecated(note);
}

// A number property and, when alias is given, its deprecated older name.
void AddSlotNumber(EntityType* type, const char* alias, const char* note, const char* name, NumberGetter getter,
                   NumberSetter setter, const char* getterName, const char* setterName, const char* descriptor) {
  // The alias gets the same getter and setter as the current name, so both reach one field and
  // cannot drift apart. It has no control descriptor. When alias is null, the note is not used.
  if (alias) DeprecateSoundSlotAlias(type->AddNumberProperty(alias, getter, getterName, setter, setterName, nullptr, "float"), note);
  type->AddNumberProperty(name, getter, getterName, setter, setterName, descriptor, "float");
}

// Binds property names to the thunks above. Where an old and a new name exist, both are registered
// with the same accessors, so older scripts go on working on the same state. The strings that name
// the accessors are labels; the function pointers do the work.
void RegisterSoundSlotProperties(EntityType* type) {
  type->AddStringProperty("sound", GetSoundThunk, "SoundSlot::GetSound", SetSoundThunk, "SoundSlot::SetSound",
                          "control=resource|type=*.wav", "const char*");
  DeprecateSoundSlotAlias(type->AddStringProperty("streaming_sound", GetStreamingSoundThunk,
                                                  "SoundSlot::GetStreamingSound", SetStreamingSoundThunk,
                                                  "SoundSlot::SetStreamingSound", nullptr, "const char*"),
                          "Deprecated 12/2-08. Use streamingSound instead.");
  type->AddStringProperty("streamingSound", GetStreamingSoundThunk, "SoundSlot::GetStreamingSound",
                          SetStreamingSoundThunk, "SoundSlot::SetStreamingSound", "control=resource|type=*.wav",
                          "const char*");
  AddSlotNumber(type, nullptr, nullptr, "volume", GetSlotNumberThunk<&SoundSlot::volume>,
                SetSlotNumberThunk<&SoundSlot::volume>, "SoundSlot::GetVolume", "SoundSlot::SetVolume",
                "control=slider|min=0|max=1");
  AddSlotNumber(type, nullptr, nullptr, "pitch", GetSlotNumberThunk<&SoundSlot::pitch>,
                SetSlotNumberThunk<&SoundSlot::pitch>, "SoundSlot::GetPitch", "SoundSlot::SetPitch",
                "control=slider|min=0|max=5");
  // One descriptor serves the four distance properties below, so they share the bounds 1 to 5000
  // and the subcategory. A change here alters all four.
  const char* range = "control=slider|min=1|max=5000|subcategory=3D properties";
  AddSlotNumber(type, nullptr, nullptr, "minRange", GetSlotNumberThunk<&SoundSlot::minRange>,
                SetSlotNumberThunk<&SoundSlot::minRange>, "SoundSlot::GetMinRange", "SoundSlot::SetMinRange", range);
  AddSlotNumber(type, nullptr, nullptr, "maxRange", GetSlotNumberThunk<&SoundSlot::maxRange>,
                SetSlotNumberThunk<&SoundSlot::maxRange>, "SoundSlot::GetMaxRange", "SoundSlot::SetMaxRange", range);
  AddSlotNumber(type, nullptr, nullptr, "reverbMinRange", GetSlotNumberThunk<&SoundSlot::reverbMinRange>,
                SetSlotNumberThunk<&SoundSlot::reverbMinRange>, "SoundSlot::GetReverbMinRange",
                "SoundSlot::SetReverbMinRange", range);
  AddSlotNumber(type, nullptr, nullptr, "reverbMaxRange", GetSlotNumberThunk<&SoundSlot::reverbMaxRange>,
                SetSlotNumberThunk<&SoundSlot::reverbMaxRange>, "SoundSlot::GetReverbMaxRange",
                "SoundSlot::SetReverbMaxRange", range);
  AddSlotNumber(type, nullptr, nullptr, "reverbMixFactor", GetSlotNumberThunk<&SoundSlot::reverbMixFactor>,
                SetSlotNumberThunk<&SoundSlot::reverbMixFactor>, "SoundSlot::GetReverbMixFactor",
                "SoundSlot::SetReverbMixFactor", "control=slider|min=0|max=1|subcategory=3D properties");
  // A case with an alias: writing 0.5 to doppler_factor sets the slot's dopplerFactor member, and
  // reading dopplerFactor then gives 0.5.
  AddSlotNumber(type, "doppler_factor", "Deprecated 12/2-08. Use dopplerFactor instead.", "dopplerFactor",
                GetSlotNumberThunk<&SoundSlot::dopplerFactor>, SetSlotNumberThunk<&SoundSlot::dopplerFactor>,
                "SoundSlot::GetDopplerFactor", "SoundSlot::SetDopplerFactor",
                "control=slider|min=0|max=1|subcategory=3D properties");
  type->AddTruthProperty("enableObstructionAndOcclusion", GetSlotTruthThunk<&SoundSlot::enableObstructionAndOcclusion>,
                         "SoundSlot::GetEnableObstructionAndOcclusion",
                         SetSlotTruthThunk<&SoundSlot::enableObstructionAndOcclusion>,
                         "SoundSlot::SetEnableObstructionAndOcclusion", "control=truth|subcategory=3D properties",
                         "bool");
  AddSlotNumber(type, "lfe_level", "Deprecated 12/2-08. Use lfeChannelLevel instead.", "lfeChannelLevel",
                GetSlotNumberThunk<&SoundSlot::lfeChannelLevel>, SetSlotNumberThunk<&SoundSlot::lfeChannelLevel>,
                "SoundSlot::GetLfeChannelLevel", "SoundSlot::SetLfeChannelLevel",
                "control=slider|min=0|max=1|subcategory=Routing");
  // Truth aliases are written out in full because AddSlotNumber handles number properties only.
  DeprecateSoundSlotAlias(
      type->AddTruthProperty("center_channel_only", GetSlotTruthThunk<&SoundSlot::useCenterChannelOnly>,
                             "SoundSlot::GetUseCenterChannelOnly", SetSlotTruthThunk<&SoundSlot::useCenterChannelOnly>,
                             "SoundSlot::SetUseCenterChannelOnly", nullptr, "bool"),
      "Deprecated 12/2-08. Use useCenterChannelOnly intead.");
  type->AddTruthProperty("useCenterChannelOnly", GetSlotTruthThunk<&SoundSlot::useCenterChannelOnly>,
                         "SoundSlot::GetUseCenterChannelOnly", SetSlotTruthThunk<&SoundSlot::useCenterChannelOnly>,
                         "SoundSlot::SetUseCenterChannelOnly", "control=truth|subcategory=Routing", "bool");
  DeprecateSoundSlotAlias(
      type->AddTruthProperty("back_channels", GetSlotTruthThunk<&SoundSlot::useBackChannels>,
                             "SoundSlot::GetUseBackChannels", SetSlotTruthThunk<&SoundSlot::useBackChannels>,
                             "SoundSlot::SetUseBackChannels", nullptr, "bool"),
      "Deprecated 12/2-08. Use useBackChannels instead.");
  // Unlike the other renamed properties, this one has its newer name marked deprecated as well, so
  // neither name carries a control descriptor.
  DeprecateSoundSlotAlias(
      type->AddTruthProperty("useBackChannels", GetSlotTruthThunk<&SoundSlot::useBackChannels>,
                             "SoundSlot::GetUseBackChannels", SetSlotTruthThunk<&SoundSlot::useBackChannels>,
                             "SoundSlot::SetUseBackChannels", nullptr, "bool"),
      "Deprecated 23/9-08.");
  AddSlotNumber(type, "randompitch_length", "Deprecated 12/2-08. Use randomPitchLength instead.", "randomPitchLength",
                GetSlotNumberThunk<&SoundSlot::randomPitchLength>, SetSlotNumberThunk<&SoundSlot::randomPitchLength>,
                "SoundSlot::GetRandomPitchLength", "SoundSlot::SetRandomPitchLength", "control=slider|min=0|max=100");
  AddSlotNumber(type, "randomvolume_length", "Deprecated 13/2-08. Use randomVolumeLength instead.",
                "randomVolumeLength", GetSlotNumberThunk<&SoundSlot::randomVolumeLength>,
                SetSlotNumberThunk<&SoundSlot::randomVolumeLength>, "SoundSlot::GetRandomVolumeLength",
                "SoundSlot::SetRandomVolumeLength", "control=slider|min=0|max=100");
  type->AddIntegerProperty("priority", GetSlotPriorityThunk, "SoundSlot::GetPriority", SetSlotPriorityThunk,
                           "SoundSlot::SetPriority", "control=string", "int");
  // The null setter and setter name leave this property with a getter only, under both names: the
  // answer comes from IsAssetLooping and scripts cannot assign it. The stream track count below is
  // registered the same way.
  DeprecateSoundSlotAlias(type->AddTruthProperty("asset_is_looping", GetAssetIsLoopingThunk,
                                                 "SoundSlot::GetAssetIsLooping", nullptr, nullptr, nullptr, "bool"),
                          "Deprecated 13/2-08. Use assetIsLooping instead.");
  type->AddTruthProperty("assetIsLooping", GetAssetIsLoopingThunk, "SoundSlot::GetAssetIsLooping", nullptr, nullptr,
                         nullptr, "bool");
  DeprecateSoundSlotAlias(type->AddIntegerProperty("num_stream_tracks", GetNumStreamTracksThunk,
                                                   "SoundSlot::GetNumStreamTracks", nullptr, nullptr, nullptr, "int"),
                          "Deprecated 13/2-08. Use numStreamTracks instead.");
  type->AddIntegerProperty("numStreamTracks", GetNumStreamTracksThunk, "SoundSlot::GetNumStreamTracks", nullptr,
                           nullptr, nullptr, "int");
}

// Adds the play forms from a table, then the editor buttons, then the cue point query. The query
// comes last because its signature names a list of a struct type that has to be created first.
void RegisterSoundSlotMessages(EntityType* type) {
  // One row per play form. The number in a thunk's template argument must equal the count of
  // numbers that follow the position or entity in its signature: a larger one would read cells the
  // caller did not supply, a smaller one would drop arguments.
  struct Handler {
    const char* signature;
    void (*function)(void*, ValueCell*);
    const char* name;
  };
  // Each form hashes to its own id: the types differ once names are stripped.
  const Handler handlers[] = {
      {"play(group:entity,position:vector,volume:number,pitch:number,offsetSec:number, delay:number):integer",
       PlayGroupPosThunk<4>, "SoundSlot::PlayGroupPosVolPitchOffsetDelayMSG"},
      {"play(group:entity,position:vector,volume:number,pitch:number,offsetSec:number):integer",
       PlayGroupPosThunk<3>, "SoundSlot::PlayGroupPosVolPitchOffsetMSG"},
      {"play(group:entity,position:vector,volume:number,pitch:number):integer", PlayGroupPosThunk<2>,
       "SoundSlot::PlayGroupPosVolPitchMSG"},
      {"play(group:entity,position:vector,volume:number):integer", PlayGroupPosThunk<1>,
       "SoundSlot::PlayGroupPosVolMSG"},
      {"play(group:entity,position:vector):integer", PlayGroupPosThunk<0>, "SoundSlot::PlayGroupPosMSG"},
      {"play(group:entity,pivotOrCtrl:entity,volume:number,pitch:number,offsetSec:number, delay:number):integer",
       PlayGroupPivotThunk<4>, "SoundSlot::PlayGroupPivotVolPitchOffsetDelayMSG"},
      {"play(group:entity,pivotOrCtrl:entity,volume:number,pitch:number,offsetSec:number):integer",
       PlayGroupPivotThunk<3>, "SoundSlot::PlayGroupPivotVolPitchOffsetMSG"},
      {"play(group:entity,pivotOrCtrl:entity,volume:number,pitch:number):integer", PlayGroupPivotThunk<2>,
       "SoundSlot::PlayGroupPivotVolPitchMSG"},
      {"play(group:entity,pivotOrCtrl:entity,volume:number):integer", PlayGroupPivotThunk<1>,
       "SoundSlot::PlayGroupPivotVolMSG"},
      {"play(group:entity,pivotOrCtrl:entity):integer", PlayGroupPivotThunk<0>, "SoundSlot::PlayGroupPivotMSG"},
      {"play(group:entity):integer", PlayGroupMSG, "SoundSlot::PlayGroupMSG"},
  };
  // The table is gone once this function returns, but its strings are literals that live as long
  // as the program, so their pointers stay valid even if the type keeps them.
  for (const Handler& handler : handlers) type->AddMessageHandler(handler.signature, handler.function, "", handler.name);
  type->AddMessageHandler("editor_play", EditorPlayMSG, "control=button|text=play", "SoundSlot::EditorPlayMSG");
  type->AddMessageHandler("editor_stop", EditorStopMSG, "control=button|text=stop", "SoundSlot::EditorStopMSG");
  // Creates the record type that the list type and GetCuePointsMSG depend on. It must precede the
  // resolve below, which refers to CuePointInfo by name.
  g_cuePointInfoType = type->AddStructType("CuePointInfo(name:string,time_stamp:number)");
  // Resolved for its effect on the registry, with the result dropped, so that the list type is
  // known before a handler signature uses it. Without a current registry the step is skipped.
  if (DataTypeRegistry* registry = DataTypeRegistry::GetCurrent()) registry->ResolveDataType("list(CuePointInfo)");
  type->AddMessageHandler("get_cue_points:list(CuePointInfo)", GetCuePointsMSG, "", "SoundSlot::GetCuePointsMSG");
}

// ---- SoundGroup

float GetGroupVolumeThunk(void* g) { return GroupOf(g)->GetVolume(); }
// A property assignment carries one number, so the second argument of SetVolume is fixed at 0.
// Scripts that need to choose it send set_volume, which passes both.
void SetGroupVolumeThunk(void* g, float v) { GroupOf(g)->SetVolume(v, 0.0f); }
uint8_t GetGroupPauseThunk(void* g) { return GroupOf(g)->IsPaused() ? 1 : 0; }
void SetGroupPauseThunk(void* g, uint8_t v) { GroupOf(g)->SetPaused(v != 0); }
uint8_t GetGroupMusicThunk(void* g) { return GroupOf(g)->IsMusic() ? 1 : 0; }
void SetGroupMusicThunk(void* g, uint8_t v) { GroupOf(g)->SetMusic(v != 0); }

// This message returns nothing, so no cell is set aside for a result and the arguments begin at
// cell 0. In the play forms they begin at cell 1.
void GroupSetVolumeMSG(void* g, ValueCell* a) { GroupOf(g)->SetVolume(GetCellFloat(a), GetCellFloat(a + 1)); }
void GroupStopMSG(void* g, ValueCell*) { GroupOf(g)->Stop(); }
void GroupSetParentGroupMSG(void* g, ValueCell* a) { GroupOf(g)->SetParentGroup(GetCellEntity(a)); }
// Without a target in the message, the group itself receives the ramp event.
void GroupSetRampEventMSG(void* g, ValueCell* a) { GroupOf(g)->SetRampEvent(SoundEventMessageId(a), GroupOf(g)); }
void GroupSetRampEventOnEntityMSG(void* g, ValueCell* a) {
  // The message id takes up the first two cells as a biginteger, which puts the target entity at
  // cell 2, not cell 1.
  GroupOf(g)->SetRampEvent(SoundEventMessageId(a), GetCellEntity(a + 2));
}
void GroupSetEffectMSG(void* g, ValueCell* a) { GroupOf(g)->SetEffect(GetCellEntity(a)); }

Entity* SoundGroupFactory(int, EntityType* type) { return new SoundGroup(type); }

}  // namespace

// Can be called repeatedly: once the type exists it is returned as it is. Otherwise the type is
// built on the node type, published in s_type, given its factory, properties and messages, and
// finalized last, when everything has been added.
EntityType* RegisterSoundSlotType() {
  if (SoundSlot::s_type) return SoundSlot::s_type;
  EntityType* type = new EntityType("SoundSlot", RegisterNodeType());
  SoundSlot::s_type = type;
  type->SetFactory(SoundSlotFactory);
  RegisterSoundSlotProperties(type);
  RegisterSoundSlotMessages(type);
  type->Finalize();
  return type;
}

void UnregisterSoundSlotType() {
  // The struct type was obtained from the entity type deleted next, so the pointer is dropped
  // first and cannot outlast it.
  g_cuePointInfoType = nullptr;
  delete SoundSlot::s_type;
  // Resetting the pointer lets a later RegisterSoundSlotType build a new type. It also makes a
  // second unregister harmless, as deleting null does nothing.
  SoundSlot::s_type = nullptr;
}

// Follows the same steps as RegisterSoundSlotType: return an existing type, otherwise create,
// publish, fill and finalize. The group needs no struct or list types, so its messages can be
// added in any order.
EntityType* RegisterSoundGroupType() {
  if (SoundGroup::s_type) return SoundGroup::s_type;
  EntityType* type = new EntityType("SoundGroup", RegisterNodeType());
  SoundGroup::s_type = type;
  type->SetFactory(SoundGroupFactory);
  type->AddNumberProperty("volume", GetGroupVolumeThunk, "SoundGroup::GetVolume", SetGroupVolumeThunk,
                          "SoundGroup::SetVolume", "control=slider|min=0|max=1", "float");
  type->AddTruthProperty("pause", GetGroupPauseThunk, "SoundGroup::IsPaused", SetGroupPauseThunk,
                         "SoundGroup::SetPause", "control=truth", "bool");
  type->AddTruthProperty("isMusic", GetGroupMusicThunk, "SoundGroup::GetIsMusic", SetGroupMusicThunk,
                         "SoundGroup::SetIsMusic", "control=truth", "bool");
  type->AddMessageHandler("set_volume(number,number)", GroupSetVolumeMSG, "", "SoundGroup::SetVolumeMSG");
  type->AddMessageHandler("stop", GroupStopMSG, "", "SoundGroup::StopMSG");
  type->AddMessageHandler("set_parent_group(entity)", GroupSetParentGroupMSG, "", "SoundGroup::SetParentGroupMSG");
  // Two handlers share this message name and are told apart by their argument types; the shorter
  // one targets the group, the longer one the given entity.
  type->AddMessageHandler("set_ramp_event(biginteger)", GroupSetRampEventMSG, "", "SoundGroup::SetRampEventMSG");
  type->AddMessageHandler("set_ramp_event(biginteger,entity)", GroupSetRampEventOnEntityMSG, "",
                          "SoundGroup::SetRampEventOnEntityMSG");
  type->AddMessageHandler("set_effect(entity)", GroupSetEffectMSG, "", "SoundGroup::SetEffectMSG");
  type->Finalize();
  return type;
}

// Deletes the type and clears the pointer, so the next registration starts afresh and a repeated
// call has no effect.
void UnregisterSoundGroupType() {
  delete SoundGroup::s_type;
  SoundGroup::s_type = nullptr;
}
