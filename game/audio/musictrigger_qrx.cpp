// MusicTrigger (module 206): one music track state of a set-up. Triggered,
// it walks its children in order and sends the set-up's music player their
// orders: a MusicTrackCtrl switches a track, a sound slot plays a one-off (at
// its own cue when it is a MusicStaticSlot or MusicOneOffSlot, else at
// once), a MusicGroupCtrl with a group changes that group. In the editor it
// lays out its children's settings as its own properties.
#include "game/audio/music_qrx.h"

namespace musictrigger {

using M = MusicTrigger;

// Written only by OnInitializeLocal and OnStopModeUpdate, both times with the logical parent, so a
// track state has to sit directly below its set-up. While it is null, Player and StreamSlot answer
// null and OnTrig sends nothing.
const M::Property<EntityRef> kMusicSetup{"m_eMusicSetup:entity", nullptr, nullptr, 3};  // 0
// The msg attribute has to spell the same text as kTestButtonMessage below, or pressing the button
// does not reach OnTestButton.
const M::Property<bool> kTestButton{"m_bTestButton:truth", nullptr, "control=button|name=Play|msg=command_test_button|caption=TestPlay",
                                    3};  // 1
const M::Property<float> kMinPlayTime{"m_nMinplaytime:number", "0.000000",
                                      "control=string|caption=Min play time|category=Play Parameters", 3};  // 2
const M::Property<float> kMaxPlayTime{"m_nMaxPlayTime:number", "100000.000000",
                                      "control=string|caption=Max play time|category=Play Parameters", 3};  // 3

constexpr ScriptMessage<void()> kTestButtonMessage{"command_test_button"};
// Asked of a child, not of the track state: the child makes the instance for one of its
// properties, and the functions below then set how it is shown.
constexpr ScriptMessage<ScriptPropertyInstance(ScriptText)> kCreatePropertyInstance{
    "CreatePropertyInstance(string):PropertyInstance"};

namespace {

// These names are compared whole with the answer of music::TypeNameOf, so the part in parentheses
// belongs to them.
const char* const kTrackType = "MusicTrackCtrl(Node)";
const char* const kGroupType = "MusicGroupCtrl(Node)";
const char* const kStaticSlotType = "MusicStaticSlot(SoundSlot)";
const char* const kOneOffSlotType = "MusicOneOffSlot(SoundSlot)";
const char* const kStreamSlotType = "MusicStreamSlot(SoundSlot)";

// The stream slot is left out on purpose of this pair: it counts as a slot in IsSlot, but OnTrig
// gives it kCueNow and the editor list shows no row for it.
bool IsCuedSlot(const std::string& type) { return type == kStaticSlotType || type == kOneOffSlotType; }
// A search inside the text, so "MusicStaticSlot(SoundSlot)" matches through its parenthesised
// part, while "MusicTrackCtrl(Node)" does not.
bool IsSlot(const std::string& type) { return type.find("SoundSlot") != std::string::npos; }

// The change_on_cue of any of the four child kinds.
const ScriptNamedProperty<int32_t> kChangeOnCueOf{"change_on_cue:integer"};

// track0 to track9 of the stream slot (its properties 0, 2, ... 18).
const ScriptNamedProperty<ScriptText> kTrackNames[10] = {
    ScriptNamedProperty<ScriptText>{"track0:string"}, ScriptNamedProperty<ScriptText>{"track1:string"},
    ScriptNamedProperty<ScriptText>{"track2:string"}, ScriptNamedProperty<ScriptText>{"track3:string"},
    ScriptNamedProperty<ScriptText>{"track4:string"}, ScriptNamedProperty<ScriptText>{"track5:string"},
    ScriptNamedProperty<ScriptText>{"track6:string"}, ScriptNamedProperty<ScriptText>{"track7:string"},
    ScriptNamedProperty<ScriptText>{"track8:string"}, ScriptNamedProperty<ScriptText>{"track9:string"}};

// Helpers for the editor list. addProperty does the common work; the caption and cue variants call
// it first and then change the instance they get back, so a change in addProperty reaches the rows
// of all three.
struct Functions : M::Functions<Functions> {
  void addProperty(ScriptReply<ScriptPropertyInstance> out, EntityRef e, ScriptText name, ScriptText subcategory,
                   ScriptText category, bool readOnly) {
    ScriptFunctionLocal<ScriptPropertyInstance> instance;
    if (e.Get()) HANDLER_ASK(instance, e, kCreatePropertyInstance, name);
    // Set after the child has answered, so the grouping chosen by the caller replaces whatever the
    // child put there.
    instance->category() = category;
    instance->subcategory() = subcategory;
    instance->readonly() = readOnly;
    out = instance.Get();
  }
  void addCapProperty(ScriptReply<ScriptPropertyInstance> out, EntityRef e, ScriptText name, ScriptText subcategory,
                      ScriptText category, bool readOnly, ScriptText caption);
  void addCueProperty(ScriptReply<ScriptPropertyInstance> out, EntityRef e, ScriptText subcategory, ScriptText category);
  // The answer is emptied first and the index checked against the ten entries of kTrackNames, so a
  // null slot or an index such as -1 or 10 gives an empty text instead of a read outside the
  // array.
  void getTrackName(ScriptReply<ScriptText> out, EntityRef slot, int32_t index) {
    out = ScriptText("");
    if (slot.Get() && index >= 0 && index < 10) out = PropertyOf(slot, kTrackNames[index]).Get();
  }
};
// The text repeats the parameters of the C++ method in order and type; change both together.
constexpr ScriptFunctionRef<&Functions::addProperty> kAddPropertyFn{
    "addProperty(e:entity,name:string,subcategory:string,category:string,readOnly:truth):propertyinstance"};
constexpr ScriptFunctionRef<&Functions::addCapProperty> kAddCapProperty{
    "addCapProperty(e:entity,name:string,subcategory:string,category:string,readOnly:truth,caption:string):"
    "propertyinstance"};
constexpr ScriptFunctionRef<&Functions::addCueProperty> kAddCueProperty{
    "addCueProperty(e:entity,subcategory:string,category:string):propertyinstance"};
constexpr ScriptFunctionRef<&Functions::getTrackName> kGetTrackName{"getTrackName(slot:entity,index:integer):string"};

void Functions::addCapProperty(ScriptReply<ScriptPropertyInstance> out, EntityRef e, ScriptText name,
                               ScriptText subcategory, ScriptText category, bool readOnly, ScriptText caption) {
  ScriptFunctionLocal<ScriptPropertyInstance> instance;
  HANDLER_CALL_FOR(instance, kAddPropertyFn, e, name, subcategory, category, readOnly);
  // Set last, on the instance that addProperty has already filled.
  instance->caption() = caption;
  out = instance.Get();
}

// The cue choice as a drop-down of the stream's cue points.
void Functions::addCueProperty(ScriptReply<ScriptPropertyInstance> out, EntityRef e, ScriptText subcategory,
                               ScriptText category) {
  ScriptFunctionLocal<ScriptPropertyInstance> instance;
  HANDLER_CALL_FOR(instance, kAddPropertyFn, e, ScriptText("change_on_cue"), subcategory, category, false);
  ScriptFunctionLocal<ScriptText> items;
  // Asked of the track state itself and not of the child e: OnGetCuePointNames finds the stream
  // slot through the set-up, which the child does not know here.
  HANDLER_ASK(items, Self(), kGetCuePointNames);
  instance->control() = ScriptText("dropdown");
  instance->items() = items.Get();
  out = instance.Get();
}

}  // namespace

struct Root : M::Block<Root> {
  // The label of the child being listed. Its volume, fade_time and cue rows all get this text as
  // subcategory, which keeps them together.
  SCRIPT_LOCAL(ScriptText, slabel);
  SCRIPT_LOCAL(ScriptText, sname);
  // All work happens in the message handlers; the body only waits, in a loop that never ends, so
  // that the block stays alive.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Parent() { return PropertyOf(EntityRef(Self()), kLogicalParentProperty).Get(); }
  // Looked up again for each trigger rather than stored, so a set-up that has changed its active
  // player is followed at the next trigger.
  EntityRef Player() {
    const EntityRef setup = Property(kMusicSetup).Get();
    return setup.Get() ? PropertyOf(setup, musicsetup::kActiveMusicPlayer).Get() : EntityRef();
  }
  EntityRef StreamSlot() {
    const EntityRef setup = Property(kMusicSetup).Get();
    return setup.Get() ? PropertyOf(setup, musicsetup::kStreamSoundSlot).Get() : EntityRef();
  }
  // The truth value is part of the music::kTrig signature; the handler does not read it, so true
  // and false act alike.
  void OnTrig(bool);
  void OnGetCuePointNames(ScriptReply<ScriptText> out) {
    // Emptied before the checks, so that leaving early answers an empty list of cue points.
    out = ScriptText("");
    const EntityRef slot = StreamSlot();
    // Only a slot of exactly this type is asked for its cue points.
    if (music::TypeNameOf(*this, slot) != kStreamSlotType) return;
    ScriptFunctionLocal<ScriptText> items;
    HANDLER_ASK(items, slot, music::kGetCuePointItems);
    out = items.Get();
  }
  void OnInitializeLocal() { Property(kMusicSetup) = Parent(); }
  // The request goes to the set-up with this track state as its argument; no orders are sent to
  // the player from here.
  void OnTestButton() {
    const EntityRef setup = Property(kMusicSetup).Get();
    if (setup.Get()) HANDLER_SEND(setup, musicsetup::kTestPlay, EntityRef(Self()));
  }
  // The editor's preview of the tracks is left out: the set-up is only found.
  void OnStopModeUpdate() { Property(kMusicSetup) = Parent(); }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p);
};

// Every child's order, in child order; a child may be more than one kind.
void Root::OnTrig(bool) {
  const EntityRef player = Player();
  // Both are needed before the first order: without a set-up or an active player the trigger has
  // no effect, and no child is visited.
  if (!Property(kMusicSetup).Get().Get() || !player.Get()) return;
  for (EntityRef c = PropertyOf(EntityRef(Self()), kFirstLogicalChildProperty).Get(); c.Get();
       c = PropertyOf(c, kNextLogicalSiblingProperty).Get()) {
    const std::string type = music::TypeNameOf(*this, c);
    if (type == kTrackType) {
      HANDLER_SEND(player, musicplayer::kTrackSwitch, PropertyOf(c, musicslots::kTrackIndex).Get(),
                   PropertyOf(c, musicslots::kTrackVolume).Get(), PropertyOf(c, musicslots::kTrackFadeTime).Get(),
                   PropertyOf(c, musicslots::kTrackChangeOnCue).Get());
    }
    if (IsSlot(type)) {
      // change_on_cue is read only from the two types known to be cued; any other slot type is
      // played with kCueNow and its property is not touched.
      const int32_t cue = IsCuedSlot(type) ? PropertyOf(c, kChangeOnCueOf).Get() : music::kCueNow;
      // One of the two names is enough. A slot with neither a static nor a streaming sound is
      // passed over without an order.
      const bool named = !PropertyOf(c, music::kSoundProperty).Get().IsEmpty() ||
                         !PropertyOf(c, music::kStreamingSoundNameProperty).Get().IsEmpty();
      if (named) HANDLER_SEND(player, musicplayer::kPlayOneOffSound, c, cue);
    }
    // A control whose group is not set is skipped, so the player does not receive a null group.
    if (type == kGroupType && PropertyOf(c, musicslots::kGroup).Get().Get()) {
      HANDLER_SEND(player, musicplayer::kChangeGroup, PropertyOf(c, musicslots::kGroup).Get(),
                   PropertyOf(c, musicslots::kGroupVolume).Get(), PropertyOf(c, musicslots::kGroupFadeTime).Get(),
                   PropertyOf(c, musicslots::kGroupChangeOnCue).Get());
    }
  }
}

// Appends rows to p and removes none. A track or group control adds three rows and a cued slot
// adds one, so two tracks and one static slot add 3 + 3 + 1 = 7.
void Root::OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
  // Running numbers for labels only, counted from 0 in child order. Tracks do not use them: their
  // number is track_index itself.
  int32_t slots = 0;
  int32_t groups = 0;
  const EntityRef streamSlot = StreamSlot();
  for (EntityRef c = PropertyOf(EntityRef(Self()), kFirstLogicalChildProperty).Get(); c.Get();
       c = PropertyOf(c, kNextLogicalSiblingProperty).Get()) {
    const std::string type = music::TypeNameOf(*this, c);
    ScriptFunctionLocal<ScriptPropertyInstance> instance;
    if (type == kTrackType) {
      const int32_t index = PropertyOf(c, musicslots::kTrackIndex).Get();
      std::string label = "track" + std::to_string(index);
      // The track's name is fetched only when the stream slot has a property of that name. With
      // track_index 3 and the name "Drums" the label becomes "track3 - Drums"; without the
      // property it stays "track3".
      bool named = false;
      if (streamSlot.Get()) HANDLER_ASK(named, streamSlot, kHasPropertyMessage, ScriptText(label.c_str()));
      if (named) {
        ScriptFunctionLocal<ScriptText> trackName;
        HANDLER_CALL_FOR(trackName, kGetTrackName, streamSlot, index);
        label += std::string(" - ") + trackName.Get().CStr();
      }
      slabel = ScriptText(label.c_str());
      // change_on_cue is not in this list because addCueProperty has to turn it into a drop-down.
      for (const char* name : {"volume", "fade_time"}) {
        HANDLER_CALL_FOR(instance, kAddPropertyFn, c, ScriptText(name), slabel.Get(), ScriptText("Tracks"), false);
        p.PushBack(instance.Get());
      }
      HANDLER_CALL_FOR(instance, kAddCueProperty, c, slabel.Get(), ScriptText("Tracks"));
      p.PushBack(instance.Get());
    } else if (IsCuedSlot(type)) {
      // The counter is raised after use, so the first cued slot reads "one-off-sound0 - " and its
      // node name.
      const std::string label = "one-off-sound" + std::to_string(slots++) + " - " + PropertyOf(c, kNameProperty).Get().CStr();
      HANDLER_CALL_FOR(instance, kAddCueProperty, c, ScriptText(label.c_str()), ScriptText("One-off Sounds"));
      p.PushBack(instance.Get());
    } else if (type == kGroupType) {
      const EntityRef group = PropertyOf(c, musicslots::kGroup).Get();
      // A control without a group is still listed, under its own node name, so that its settings
      // can be edited.
      const std::string label = "group" + std::to_string(groups++) + " - " +
                                PropertyOf(group.Get() ? group : c, kNameProperty).Get().CStr();
      slabel = ScriptText(label.c_str());
      for (const char* name : {"volume", "fade_time"}) {
        HANDLER_CALL_FOR(instance, kAddPropertyFn, c, ScriptText(name), slabel.Get(), ScriptText("Groups"), false);
        p.PushBack(instance.Get());
      }
      HANDLER_CALL_FOR(instance, kAddCueProperty, c, slabel.Get(), ScriptText("Groups"));
      p.PushBack(instance.Get());
    }
  }
}

}  // namespace musictrigger

Script* RegisterMusicTriggerScript(int moduleIndex) {
  using namespace musictrigger;
  // The four functions are registered as private; the handlers above reach them by these same
  // references.
  return RegisterScriptModule<MusicTrigger>(
      ScriptModuleHeader("MusicTrigger", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnTrig>(music::kTrig),
          On<&Root::OnGetCuePointNames>(kGetCuePointNames),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnTestButton>(kTestButtonMessage),
          On<&Root::OnStopModeUpdate>(kStopModeUpdateMessage),
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
          Function(kAddPropertyFn, kAccessPrivate),
          Function(kAddCapProperty, kAccessPrivate),
          Function(kAddCueProperty, kAccessPrivate),
          Function(kGetTrackName, kAccessPrivate),
      });
}
