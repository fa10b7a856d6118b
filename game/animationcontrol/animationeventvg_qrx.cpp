// AnimationEventVG (module 380): the project's event node. Its parameter
// slots mean what the editor filter captions them for the event id; the
// listeners read them by name and ask the node to play the event's sounds.
#include <cstring>
#include <string>

#include "game/animationcontrol/animationeventroot.h"

namespace animationeventvg {

// Gives every event node the same set of generic slots and lets the event id decide what each one
// means. In the editor, the filter handler passes the property list to the parent, then walks it
// and looks up each slot in a table keyed by event id and slot name. A match captions and shows
// the slot, and a missing row hides it. At run time the sound handlers read the entity slots and
// forward a play message to whatever is set there, while one integer slot answers two different
// queries. The slots themselves carry no meaning: m_nvalue is a combo time for event 35 and a
// force for event 73.
const AnimationEventVG::Property<EntityRef> kTarget00{"_etarget00:entity", nullptr, "control=entityref", 3};
const AnimationEventVG::Property<EntityRef> kTarget01{"_etarget01:entity", nullptr, "control=entityref", 3};
const AnimationEventVG::Property<EntityRef> kTarget02{"_etarget02:entity", nullptr, "control=entityref", 3};
const AnimationEventVG::Property<int32_t> kValue00{"m_ivalue00:integer", nullptr, "control=autodropdown", 3};
// The number slots register a range of 0 to 2. A table row with its own range replaces it in the
// editor, as for event 59, where m_nvalue03 becomes 1 to 130.
const AnimationEventVG::Property<float> kValue{"m_nvalue:number", "0.000000", "control=slider|min=0.0|max=2.0", 3};
const AnimationEventVG::Property<float> kValue02{"m_nvalue02:number", "0.000000", "control=slider|min=0.0|max=2.0", 3};
const AnimationEventVG::Property<float> kValue03{"m_nvalue03:number", "0.000000", "control=slider|min=0.0|max=2.0", 3};
const AnimationEventVG::Property<float> kValue04{"m_nvalue04:number", "0.000000", "control=slider|min=0.0|max=2.0", 3};
const AnimationEventVG::Property<float> kValue05{"m_nvalue05:number", "0.000000", "control=slider|min=0.0|max=2.0", 3};
const AnimationEventVG::Property<float> kValue06{"m_nvalue06:number", "0.000000", "control=slider|min=0.0|max=2.0", 3};
const AnimationEventVG::Property<float> kValue07{"m_nvalue07:number", "0.000000", "control=slider|min=0.0|max=2.0", 3};
const AnimationEventVG::Property<float> kValue08{"m_nvalue08:number", "0.000000", "control=slider|min=0.0|max=2.0", 3};
const AnimationEventVG::Property<float> kValue09{"m_nvalue09:number", "0.000000", "control=slider|min=0.0|max=2.0", 3};
const AnimationEventVG::Property<bool> kTruth1{"m_ttruth1:truth", "false", "control=truth", 3};
const AnimationEventVG::Property<bool> kTruth2{"m_ttruth2:truth", "false", "control=truth", 3};
const AnimationEventVG::Property<bool> kTruth3{"m_ttruth3:truth", "false", "control=truth", 3};
const AnimationEventVG::Property<Vector> kVector1{"m_vvalue1:vector", nullptr, "control=vector", 3};
const AnimationEventVG::Property<Vector> kVector2{"m_vvalue2:vector", nullptr, "control=vector", 3};

namespace {

using namespace animationevent;

// One parameter row of the editor: the record an event id uses, its caption
// and, where given, its items, category, subcategory and range.
struct ParameterRow {
  // Compared with the node's event id; together with the record it forms the lookup key.
  int32_t event;
  // The slot's name without the type suffix of its registration, so "m_nvalue" and not
  // "m_nvalue:number".
  const char* record;
  const char* caption;
  // Null here, or in the category and subcategory, leaves what the property already has.
  const char* items;
  const char* category;
  const char* subcategory;
  float min, max;  // max < 0: the registered range stays
};
const char* const kCamCut = "Camera cut settings";
const char* const kImpact = "Impact Effect";
// One event takes a row for each slot it uses, and a slot without a row is hidden for that event.
// Row order does not affect the order in the editor, because the filter walks the property list
// and not this table. Each pair of event and record occurs once, since the lookup stops at the
// first match.
const ParameterRow kRows[] = {
    {9, "_etarget00", "Sound def", nullptr, nullptr, nullptr, 0, -1},
    {9, "m_ivalue00", "Position", "CHARACTER_AREAS", nullptr, nullptr, 0, -1},
    {18, "m_ivalue00", "Type", "CAMERA_ANIMATION_EVENTS", nullptr, nullptr, 0, -1},
    {35, "m_nvalue", "Extend combo time", nullptr, nullptr, nullptr, 0, -1},
    {37, "m_ivalue00", "SpeakID", "SPEAK_ID", nullptr, nullptr, 0, -1},
    {37, "m_ttruth1", "Stop other speak", nullptr, nullptr, nullptr, 0, -1},
    {45, "m_nvalue", "Lookat Time (sec):", nullptr, nullptr, nullptr, 0, -1},
    {45, "m_nvalue02", "Fov Factor", nullptr, nullptr, nullptr, 0, -1},
    {45, "m_ivalue00", "Type", "CAMERA_ANIMATION_CONTROLLED_EFFECTS", nullptr, nullptr, 0, -1},
    {45, "m_ttruth1", "Look at Self", nullptr, nullptr, nullptr, 0, -1},
    {56, "m_ivalue00", "Impact Effect", "DAMAGE_POSE", nullptr, nullptr, 0, -1},
    {56, "m_ttruth1", "Apply Dam. Reaction", nullptr, kImpact, nullptr, 0, -1},
    {56, "m_ttruth2", "Ignore Weapon sound", nullptr, kImpact, nullptr, 0, -1},
    {56, "m_ttruth3", "Do Additional Effect", nullptr, kImpact, nullptr, 0, -1},
    {56, "_etarget01", "Additional Effect", nullptr, kImpact, nullptr, 0, -1},
    {56, "m_vvalue1", "Position", nullptr, nullptr, nullptr, 0, -1},
    {56, "m_vvalue2", "Direction", nullptr, nullptr, nullptr, 0, -1},
    {57, "m_nvalue", "Ragdoll Safe Time:", nullptr, nullptr, nullptr, 0, -1},
    {59, "m_nvalue", "Transition time", nullptr, kCamCut, nullptr, 0, 4},
    {59, "m_nvalue02", "Distance to look at", nullptr, kCamCut, nullptr, 0, 8},
    {59, "m_nvalue03", "Fov", nullptr, kCamCut, nullptr, 1, 130},
    {59, "m_nvalue04", "Time multiplier", nullptr, kCamCut, nullptr, 0, -1},
    {59, "m_nvalue05", "Height above ground", nullptr, kCamCut, nullptr, 0, 10},
    {59, "m_nvalue06", "Shake time", nullptr, kCamCut, "Modifiers", 0, 5},
    {59, "m_nvalue07", "Shake time scale", nullptr, kCamCut, "Modifiers", 0, 10},
    {59, "m_nvalue08", "Shake size", nullptr, kCamCut, "Modifiers", 0, 1},
    {59, "m_nvalue09", "Look at height", nullptr, kCamCut, "Look At", 0, 2},
    {59, "m_ivalue00", "Look at bone", "CHARACTER_BONE_TYPE", kCamCut, "Look At", 0, -1},
    {59, "m_ttruth1", "Look at attack target", nullptr, kCamCut, nullptr, 0, -1},
    {59, "m_ttruth2", "Keep previous position", nullptr, kCamCut, nullptr, 0, -1},
    {61, "m_nvalue", "Transition time", nullptr, kCamCut, nullptr, 0, 4},
    {61, "m_ttruth1", "Look at Target Char", nullptr, kCamCut, nullptr, 0, -1},
    {72, "m_ivalue00", "Knee value", "KNEE", "Stun knee", nullptr, 0, -1},
    {73, "m_nvalue", "Force", nullptr, nullptr, nullptr, 0, 100},
    {80, "m_nvalue", "Distance", nullptr, nullptr, nullptr, 0, 3},
    {80, "m_nvalue02", "Time", nullptr, nullptr, nullptr, 0, 1},
    {82, "m_nvalue", "Time", nullptr, nullptr, nullptr, 0, 3},
    {82, "m_nvalue02", "Power", nullptr, nullptr, nullptr, 0, 1},
};
// The slots the filter may touch, one name for each of the 18 properties above. A row in kRows has
// no effect unless its record is listed here too, because the filter checks this list first.
const char* const kParameterRecords[] = {"_etarget00", "_etarget01", "_etarget02", "m_ivalue00", "m_nvalue",
                                         "m_nvalue02", "m_nvalue03", "m_nvalue04", "m_nvalue05", "m_nvalue06",
                                         "m_nvalue07", "m_nvalue08", "m_nvalue09", "m_ttruth1", "m_ttruth2",
                                         "m_ttruth3", "m_vvalue1", "m_vvalue2"};

// Separates the generic slots from the node's other properties, whose settings the filter must
// leave alone.
bool IsParameter(const std::string& field) {
  for (const char* record : kParameterRecords)
    if (field == record) return true;
  return false;
}
// Null is a regular answer meaning the event does not use the slot. RowOf(35, "m_nvalue") finds
// the combo time row, while RowOf(35, "m_nvalue02") gives null and the slot is hidden.
const ParameterRow* RowOf(int32_t event, const std::string& field) {
  for (const ParameterRow& row : kRows)
    if (row.event == event && field == row.record) return &row;
  return nullptr;
}

// The root repeats AnimationEvent's root locals (its handlers read them) and adds one.
struct VGRoot : AnimationEventVG::Block<VGRoot> {
  SCRIPT_LOCAL(EntityRef, ewhere);
  SCRIPT_LOCAL(bool, ttransitionevent);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, estate);
  // The script name "i" is used a second time, so the C++ member needs another name than the one
  // above.
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");

  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    // The parent filters first, so that the settings written below are the last word on the slots.
    HANDLER_SEND_PARENT(kFilterExposedPropertiesMessage, p);
    const int32_t event = Property(kAnimationEvent);
    for (i2 = 0; i2 < p.Size(); ++i2) {
      const ScriptPropertyInstance r = p[i2];
      const std::string field = r.propertyname().Get().CStr();
      // Engine properties and names outside the slot list stay as the parent left them.
      if (r.engineproperty() || !IsParameter(field)) continue;
      // For other events this slot is skipped rather than disabled, unlike the other slots without
      // a row.
      if (field == "m_ttruth3" && event != kImpactEffectsEvent) continue;
      // _etarget02 is given no row whatever the event, so it ends up disabled below.
      const ParameterRow* row = field == "_etarget02" ? nullptr : RowOf(event, field);
      if (!row) {
        r.enabled() = false;
        continue;
      }
      // The second entity slot depends on a tick box as well as on its row: for event 56,
      // "Additional Effect" is enabled only while "Do Additional Effect" is ticked. The caption
      // and category are set either way.
      r.enabled() = field == "_etarget01" ? Property(kTruth3).Get() : true;
      r.caption() = ScriptText(row->caption);
      if (row->items) r.items() = ScriptText(row->items);
      if (row->category) r.category() = ScriptText(row->category);
      if (row->subcategory) r.subcategory() = ScriptText(row->subcategory);
      // The sign of max is the switch, so a row may use a min of 0 and still be told from one
      // without a range. Event 59's m_nvalue04 has -1 and keeps 0 to 2.
      if (row->max >= 0.0f) {
        r.min() = row->min;
        r.max() = row->max;
      }
    }
  }

  // The sound def comes from the first entity slot; an empty slot makes the event silent.
  void OnPlayEventSound(Vector vPos) {
    const EntityRef sound = Property(kTarget00);
    if (sound.Get()) HANDLER_SEND(sound, kSoundDefPlayPos, vPos);
  }
  // Same slot as above, but the sound def receives the entity to play at instead of a fixed
  // position.
  void OnPlayEventSoundEntity(EntityRef e) {
    const EntityRef sound = Property(kTarget00);
    if (sound.Get()) HANDLER_SEND(sound, kSoundDefPlayPivot, e);
  }
  // Reads the second entity slot, so a miss can sound different from the event itself.
  void OnPlayMissSound(Vector vPos) {
    const EntityRef sound = Property(kTarget01);
    if (sound.Get()) HANDLER_SEND(sound, kSoundDefPlayPos, vPos);
  }
  // A CHARACTER_AREAS value for SOUND events, a CAMERA_ANIMATION_EVENTS value for CAMERA events.
  void OnGetValue00(ScriptReply<int32_t> out) { out = Property(kValue00).Get(); }
};

}  // namespace

}  // namespace animationeventvg

// The entries marked Override replace members the parent already has, and the others answer
// messages of the parent's namespace. OnGetValue00 is bound to two of them, because m_ivalue00
// holds either a sound position or a camera event type depending on the event id.
Script* RegisterAnimationEventVGScript(int moduleIndex) {
  using namespace animationeventvg;
  return RegisterScriptModule<AnimationEventVG>(
      ScriptModuleHeader("AnimationEventVG", moduleIndex).Base("Node").Parent("AnimationEvent"),
      {
          Override(RootBlock<VGRoot>()),                                                          // 0
          Override(On<&VGRoot::OnFilterExposedProperties>(kFilterExposedPropertiesMessage)),      // 4
          On<&VGRoot::OnPlayEventSound>(animationevent::kPlayEventSound),                         // 5
          On<&VGRoot::OnPlayEventSoundEntity>(animationevent::kPlayEventSoundEntity),             // 6
          On<&VGRoot::OnPlayMissSound>(animationevent::kPlayMissSound),                           // 7
          On<&VGRoot::OnGetValue00>(animationevent::kGetSoundPosition),                           // 8
          On<&VGRoot::OnGetValue00>(animationevent::kGetCameraEventType),                         // 9
      });
}
