#pragma once
// The music: one multi-track stream whose tracks play together, each under a
// controller of its own, so that the music changes by fading tracks in and
// out. MusicSetup (module 310) describes a level's or menu's music: its
// stream slot, its track states (MusicTrigger children), the default and next
// default state and the intensity container. MusicPlayer (304, on the
// SoundStreamPlayer) plays an allocated set-up and carries out the track
// states' orders at once or at a cue point of the stream. MasterMusicCtrl
// (321) enters itself in SoundLib and keeps a list of set-ups.
//
// A cue id says when an order applies: 0 at once, 1 at the next cue point of
// any name, any other value at the next cue point of the name whose
// crc32(string) it is.
#include <string>

#include "game/gamemodules.h"
#include "kernel/script/runtime/scriptbuiltins.h"

// A track's pending volume change (id 0: none pending).
struct CueChange : ScriptStruct<CueChange> {
  static constexpr const char* kTypeName = "CueChange";
  SCRIPT_FIELD(int32_t, id);
  SCRIPT_FIELD(float, volume);
  SCRIPT_FIELD(float, fade_time);
};
// A one-off sound waiting for its cue.
struct CuedStaticSlot : ScriptStruct<CuedStaticSlot> {
  static constexpr const char* kTypeName = "CuedStaticSlot";
  SCRIPT_FIELD(int32_t, id);
  SCRIPT_FIELD(EntityRef, slot);
};
// A group change waiting for its cue.
struct CuedGroup : ScriptStruct<CuedGroup> {
  static constexpr const char* kTypeName = "CuedGroup";
  SCRIPT_FIELD(int32_t, id);
  SCRIPT_FIELD(float, volume);
  SCRIPT_FIELD(float, fade_time);
  SCRIPT_FIELD(EntityRef, group);
};

struct MusicSetup : ScriptModule<MusicSetup> {};
struct MusicPlayer : ScriptModule<MusicPlayer> {};
struct MasterMusicCtrl : ScriptModule<MasterMusicCtrl> {};

// A cue point of a stream, as the engine's sound slot answers it.
struct CuePointInfo : ScriptStruct<CuePointInfo> {
  static constexpr const char* kTypeName = "CuePointInfo";
  SCRIPT_FIELD(ScriptText, name);
  SCRIPT_FIELD(float, time_stamp);
};

struct MusicStreamSlot : ScriptModule<MusicStreamSlot> {};
struct MusicTrackCtrl : ScriptModule<MusicTrackCtrl> {};
struct MusicGroupCtrl : ScriptModule<MusicGroupCtrl> {};
struct MusicStaticSlot : ScriptModule<MusicStaticSlot> {};
struct MusicOneOffSlot : ScriptModule<MusicOneOffSlot> {};
struct MusicTrigger : ScriptModule<MusicTrigger> {};

namespace musicslots {
extern const MusicTrackCtrl::Property<int32_t> kTrackIndex;         // 0
extern const MusicTrackCtrl::Property<float> kTrackVolume;          // 1
extern const MusicTrackCtrl::Property<float> kTrackFadeTime;        // 2
extern const MusicTrackCtrl::Property<int32_t> kTrackChangeOnCue;   // 3
extern const MusicGroupCtrl::Property<EntityRef> kGroup;            // 0
extern const MusicGroupCtrl::Property<float> kGroupVolume;          // 1
extern const MusicGroupCtrl::Property<float> kGroupFadeTime;        // 2
extern const MusicGroupCtrl::Property<int32_t> kGroupChangeOnCue;   // 3
extern const MusicStaticSlot::Property<int32_t> kStaticChangeOnCue;  // 0
extern const MusicOneOffSlot::Property<int32_t> kOneOffChangeOnCue;  // 0
}  // namespace musicslots

namespace musictrigger {
extern const MusicTrigger::Property<EntityRef> kMusicSetup;   // 0
extern const MusicTrigger::Property<float> kMinPlayTime;      // 2
extern const MusicTrigger::Property<float> kMaxPlayTime;      // 3
constexpr ScriptMessage<ScriptText()> kGetCuePointNames{"getCuePointNames:string"};
}  // namespace musictrigger

namespace musicsetup {
extern const MusicSetup::Property<bool> kStartOnSceneStart;                       // 0
extern const MusicSetup::Property<EntityRef> kDefaultMusicTrackState;             // 1
extern const MusicSetup::Property<EntityRef> kNextDefaultMusicTrackState;         // 2
extern const MusicSetup::Property<EntityRef> kStreamSoundSlot;                    // 3
extern const MusicSetup::Property<ScriptList<EntityRef>> kIntensityLevelList;     // 4
extern const MusicSetup::Property<EntityRef> kMusicIntensityContainer;            // 5
extern const MusicSetup::Property<EntityRef> kActiveMusicPlayer;                  // 6
extern const MusicSetup::Property<bool> kPlayInMenu;                              // 7
extern const MusicSetup::Property<EntityRef> kTestPlayer;                         // 8
extern const MusicSetup::Property<EntityRef> kTestTrackState;                     // 9

constexpr ScriptMessage<void(EntityRef)> kSetDefaultTrackState{"command_set_default_track_state(entity)"};
constexpr ScriptMessage<void(EntityRef)> kTestPlay{"command_test_play(entity)"};
}  // namespace musicsetup

namespace musicplayer {
extern const MusicPlayer::Property<ScriptList<EntityRef>> kCtrlList;              // 0
extern const MusicPlayer::Property<ScriptList<CueChange>> kCueChangeList;         // 1

constexpr ScriptMessage<EntityRef()> kGetCurrentSetup{"command_get_current_setup:entity"};
constexpr ScriptMessage<void(EntityRef)> kAllocate{"command_allocate(entity)"};
constexpr ScriptMessage<void()> kDeallocate{"command_deallocate"};
constexpr ScriptMessage<void(int32_t, float, float, int32_t)> kTrackSwitch{"track_switch(integer,number,number,integer)"};
constexpr ScriptMessage<void(EntityRef, float, float, int32_t)> kChangeGroup{"change_group(entity,number,number,integer)"};
constexpr ScriptMessage<void(EntityRef, int32_t)> kPlayOneOffSound{"play_one_off_sound(entity,integer)"};
constexpr ScriptMessage<void(ScriptText)> kCuePointEvent{"cue_point_event(string)"};
constexpr ScriptMessage<void()> kCleanUp{"command_clean_up"};
}  // namespace musicplayer

namespace music {

// The cue ids with a meaning of their own.
const int32_t kCueNow = 0;
const int32_t kCueAny = 1;
const int32_t kVolumeCurveSquareRoot = 2;

// The track state's order (the argument says whether static sounds play).
constexpr ScriptMessage<void(bool)> kTrig{"command_trig(truth)"};
// The stream slot's cue choices ("none:0,any:1,name:crc...").
constexpr ScriptMessage<ScriptText()> kGetCuePointItems{"getCuePointItems:string"};

// What the music reads of the engine's sound nodes.
constexpr ScriptMessage<ScriptList<CuePointInfo>()> kGetCuePointsMessage{"get_cue_points:list(CuePointInfo)"};
const ScriptNamedProperty<ScriptText> kTypeNameProperty{"typeName:string"};
const ScriptNamedProperty<ScriptText> kStreamingSoundNameProperty{"streamingSound:string"};
constexpr ScriptMessage<void()> kSetNameMessage{"command_set_name"};
const char* const kTrackStateTypeName = "MusicTrigger(Node)";

// The type name of an entity ("MusicTrigger(Node)"); empty for none.
template <typename C>
std::string TypeNameOf(C& c, const EntityRef& e) {
  return e.Get() ? std::string(c.PropertyOf(e, kTypeNameProperty).Get().CStr()) : std::string();
}

// The cue choice of a track state's child: a drop-down of the stream's cue
// points, only below a track state.
template <typename C>
void ShowCueChoices(C& c, const ScriptList<ScriptPropertyInstance>& p) {
  const EntityRef parent = c.PropertyOf(EntityRef(c.Self()), kLogicalParentProperty).Get();
  if (TypeNameOf(c, parent) != kTrackStateTypeName) return;
  for (int32_t n = 0; n < p.Size(); ++n) {
    if (!(p[n]->propertyname().Get() == ScriptText("change_on_cue"))) continue;
    ScriptFunctionLocal<ScriptText> items;
    c.Ask(items, parent, musictrigger::kGetCuePointNames);
    if (c.Abandoned()) return;
    p[n]->control() = ScriptText("dropdown");
    p[n]->items() = items.Get();
  }
}
// The root of a track state's child (MusicTrackCtrl, MusicGroupCtrl,
// MusicStaticSlot, MusicOneOffSlot): idle for ever, it only shows its cue
// choice in the editor.
template <typename M>
struct CueChoiceRoot : M::template Block<CueChoiceRoot<M>> {
  using Base = typename M::template Block<CueChoiceRoot<M>>;
  using Base::GetTask;
  using Base::LeaveBlock;
  using Base::ReportUnknownLabel;
  using Base::Resume;
  using Base::StoreLabel;

  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) { HANDLER_DO(ShowCueChoices(*this, p)); }
};

// Registers such a child's type: its root and the editor's filter.
template <typename M>
Script* RegisterCueChoiceModule(const char* name, int moduleIndex) {
  using R = CueChoiceRoot<M>;
  return RegisterScriptModule<M>(ScriptModuleHeader(name, moduleIndex).Base("Node"),
                                 {RootBlock<R>(), On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage)});
}

const ScriptNamedProperty<int32_t> kNumStreamTracksProperty{"numStreamTracks:integer"};
const ScriptNamedProperty<int32_t> kVolumeCurveProperty{"volumeCurve:integer"};
const ScriptNamedProperty<ScriptText> kSoundProperty{"sound:string"};
constexpr ScriptMessage<void()> kStreamDeallocateMessage{"deallocate"};
constexpr ScriptMessage<void(int64_t, EntityRef)> kSetCuePointEventMessage{
    "setCuePointEvent(messageId:biginteger,receiver:entity)"};

const char* const kGeneratedNodesFolderName = "Script Generated Nodes (feel free to delete me)";
const char* const kEngineGeneratedNodesName = "Engine Generated Nodes";

// The folder for nodes that scripts make at run time: the scene root's child
// of that name, made (beside the engine's own folder when there is one) when
// missing; null without a scene.
template <typename C>
EntityRef GeneratedNodesFolder(C& c) {
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  if (!scene.Get()) return EntityRef();
  EntityRef engineFolder;
  for (EntityRef child = c.PropertyOf(scene, kFirstLogicalChildProperty).Get(); child.Get();
       child = c.PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    const ScriptText name = c.PropertyOf(child, kNameProperty).Get();
    if (name == ScriptText(kGeneratedNodesFolderName)) return child;
    if (!engineFolder.Get() && name == ScriptText(kEngineGeneratedNodesName)) engineFolder = child;
  }
  EntityRef folder;
  if (engineFolder.Get()) c.CallFor(folder, kCreateNodeAtSiblingPosBuiltin, ScriptText("Folder"), scene, engineFolder);
  else c.CallFor(folder, kCreateNodeBuiltin, ScriptText("Folder"), scene);
  if (folder.Get()) c.PropertyOf(folder, kNameProperty) = ScriptText(kGeneratedNodesFolderName);
  return folder;
}

// A controller's or group's volume ramp to volume over seconds.
template <typename C>
void RampMusicVolume(C& c, const EntityRef& target, float volume, float seconds) {
  if (!target.Get()) return;
  bool controller = false;
  c.Ask(controller, target, kIsOfTypeMessage, ScriptText("SoundController"));
  if (c.Abandoned()) return;
  if (controller) c.Send(target, kSoundControllerSetVolumeMessage, volume, seconds);
  else c.Send(target, kSoundGroupSetVolumeMessage, volume, seconds);
}

}  // namespace music
