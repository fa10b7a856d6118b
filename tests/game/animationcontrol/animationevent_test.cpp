// AnimationEvent and AnimationEventVG: the registration, the owner each
// event registers with, the editor rows and names, the variant's parameter
// rows and its sound handlers.
#include <gtest/gtest.h>

#include "game/animationcontrol/animationevent_qrx.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/animationcontrol/graphnodefixture.h"
#include "tests/support/registrationcheck.h"

namespace {

using EventTest = GraphNodeFixture;

// Rows shared by both registrations: table 274 checks them as they stand, and VGProperties copies
// them in front of the variant's own. A property added to the base event therefore needs one new
// row here, and both modules are then checked for it.
const std::vector<ExpectedProperty> kEventProperties = {
    {"m_ieventtype", "integer", nullptr, "control=autodropdown|items=ANIMATION_EVENT_TYPES|caption=Trigger", 3},
    {"m_nplaypos", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Play Position", 3},
    {"m_ianimationevent", "integer", "0", "control=autodropdown|items=ANIMATION_EVENT|caption=Event", 3},
    {"m_tforceupdateblends", "truth", "false", "control=truth|caption=Force update blends?", 3},
    {"m_neventfiretime", "number", nullptr, nullptr, 3},
};
// Builds the full property list for table 380. It starts from a copy, so kEventProperties stays as
// table 274 needs it, and the variant's own rows are kept apart from the inherited ones.
std::vector<ExpectedProperty> VGProperties() {
  std::vector<ExpectedProperty> all = kEventProperties;
  const std::vector<ExpectedProperty> own = {
      {"_etarget00", "Entity", nullptr, "control=entityref", 3},
      {"_etarget01", "Entity", nullptr, "control=entityref", 3},
      {"_etarget02", "Entity", nullptr, "control=entityref", 3},
      {"m_ivalue00", "integer", nullptr, "control=autodropdown", 3},
      {"m_nvalue", "number", "0.000000", "control=slider|min=0.0|max=2.0", 3},
      {"m_nvalue02", "number", "0.000000", "control=slider|min=0.0|max=2.0", 3},
      {"m_nvalue03", "number", "0.000000", "control=slider|min=0.0|max=2.0", 3},
      {"m_nvalue04", "number", "0.000000", "control=slider|min=0.0|max=2.0", 3},
      {"m_nvalue05", "number", "0.000000", "control=slider|min=0.0|max=2.0", 3},
      {"m_nvalue06", "number", "0.000000", "control=slider|min=0.0|max=2.0", 3},
      {"m_nvalue07", "number", "0.000000", "control=slider|min=0.0|max=2.0", 3},
      {"m_nvalue08", "number", "0.000000", "control=slider|min=0.0|max=2.0", 3},
      {"m_nvalue09", "number", "0.000000", "control=slider|min=0.0|max=2.0", 3},
      {"m_ttruth1", "truth", "false", "control=truth", 3},
      {"m_ttruth2", "truth", "false", "control=truth", 3},
      {"m_ttruth3", "truth", "false", "control=truth", 3},
      {"m_vvalue1", "vector", nullptr, "control=vector", 3},
      {"m_vvalue2", "vector", nullptr, "control=vector", 3},
  };
  // The own rows go after the inherited ones: 5 base rows and 18 own rows give 23 in all.
  all.insert(all.end(), own.begin(), own.end());
  return all;
}
// The _root row has to stay first, because table 380 reaches it as vgMembers[0] to extend its
// locals. Moving another row to the front would put the extra local on the wrong member.
const std::vector<ExpectedMember> kEventMembers = {
    {"_root", EXPECT_ROOT, 3, {"ewhere:Entity", "ttransitionevent:truth", "i:integer", "estate:Entity"}},
    {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
    {"FindClosestRelevantParent", EXPECT_FUNCTION, 1, {"e:Entity", "<return>:Entity"}},
    {"Init", EXPECT_FUNCTION, 1, {"e:Entity", "<return>:truth"}},
    {"FilterExposedProperties(p:list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0},
};

REGISTRATION_TABLE(274) { return {{"AnimationEvent", 274, "Node", nullptr, false, false}, kEventProperties, kEventMembers}; }
// Starts from a copy of the five base members, extends the root and appends five handlers, so ten
// members are expected. The four base rows after the root are expected unchanged in the variant.
REGISTRATION_TABLE(380) {
  std::vector<ExpectedMember> vgMembers = kEventMembers;
  // The variant's root holds one more integer after the base's locals, again called i. The
  // expected order is ewhere, ttransitionevent, i, estate, i, so the repeated name is intended and
  // must not be merged.
  vgMembers[0].params.push_back("i:integer");
  vgMembers.push_back({"command_play_event_sound(vPos:vector)", EXPECT_HANDLER, 3, {"vPos:vector"}, 0});
  vgMembers.push_back({"command_play_event_sound_entity(e:entity)", EXPECT_HANDLER, 3, {"e:Entity"}, 0});
  vgMembers.push_back({"command_play_miss_sound(vPos:vector)", EXPECT_HANDLER, 3, {"vPos:vector"}, 0});
  vgMembers.push_back({"command_get_sound_position:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0});
  vgMembers.push_back({"command_get_camera_event_type:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0});
  return {{"AnimationEventVG", 380, "Node", "AnimationEvent", false, false}, VGProperties(), vgMembers};
}

// An empty list of differences means that the module agrees with its table. The list is printed
// when it is not empty, so a failure names the rows that differ.
TEST_F(EventTest, RegistersItsPropertiesAndMembersAndTheVariantAddsItsParameters) {
  auto differences = CheckRegisteredModule(274);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
  differences = CheckRegisteredModule(380);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
  // Pins the two ends of the trigger enumeration. The tests below write triggers as bare numbers
  // (1, 2 and 3), and 3 stands there for the total play time.
  EXPECT_TRUE(CheckEnumValues({{"ANIMATION_EVENT_TYPES", "ANIMATION_EVENT_TYPE___PLAY_POS", 0},
                               {"ANIMATION_EVENT_TYPES", "ANIMATION_EVENT_TYPE___TOTAL_PLAY_TIME", 3}})
                  .empty());
}

// Each event must end up in the list of the closest graph node above it. The size checks matter as
// much as the entries: underBlend sits below both blend and state, and the state's size of 1
// proves that it registered with the blend alone.
TEST_F(EventTest, EventsRegisterWithTheNearestGraphNode) {
  Entity* state = Node("AnimationState", "state");
  Entity* transition = Node("AnimationTransition", "transition");
  Entity* blend = Blend("blend", state);
  // A node of no graph type between the state and its event. The search for the owner has to pass
  // over it and go on upwards to the state.
  Entity* plain = m_kit->MakeNode("Node", "plain", CastToNodeClass(state));
  Entity* underState = Under("AnimationEvent", "underState", plain);
  Entity* underTransition = Under("AnimationEventVG", "underTransition", transition);
  Entity* underBlend = Under("AnimationEvent", "underBlend", blend);
  // This event has no graph node above it. It is started along with the others, so the start also
  // runs for the case where no owner is found.
  Entity* orphan = Under("AnimationEvent", "orphan", m_kit->MakeNode("Node", "root"));
  for (Entity* e : {underState, underTransition, underBlend, orphan}) Start(e);
  ASSERT_EQ(1, List(state, "m_eEventList").Size());
  EXPECT_EQ(underState, List(state, "m_eEventList")[0].Get().Get());
  ASSERT_EQ(1, List(transition, "m_eEventList").Size());
  EXPECT_EQ(underTransition, List(transition, "m_eEventList")[0].Get().Get());
  ASSERT_EQ(1, List(blend, "m_eeventlist").Size());
  EXPECT_EQ(underBlend, List(blend, "m_eeventlist")[0].Get().Get());
}

// One event is taken through the triggers 0, 3, 1 and 2 in turn. Properties set early, such as the
// event 77 and the state's hold flag, stay in force for the later steps, so the order of the
// blocks matters.
TEST_F(EventTest, TheEditorRowsAndNameFollowTheTriggerAndTheOwner) {
  Entity* state = Node("AnimationState", "state");
  Entity* ev = Under("AnimationEvent", "~ev", state);
  Set(ev, "m_ianimationevent", 77);
  Set(ev, "m_nplaypos", 0.35f);
  // The checks below index the filtered rows by position: r[0] is the trigger, r[1] the play
  // position, r[2] the blend flag and r[3] the event. Reordering the names here means renumbering
  // those checks.
  const std::vector<std::string> rows = {"m_ieventtype", "m_nplaypos", "m_tforceupdateblends", "m_ianimationevent"};
  auto r = Filter(ev, rows);
  EXPECT_EQ("event FOOT_DOWN_STOP at pos 0.35", AutoName(ev));
  // For this node GetName gives the automatic name in braces and not the ~ev it was made with.
  EXPECT_EQ("{event FOOT_DOWN_STOP at pos 0.35}", std::string(ev->GetName()));
  EXPECT_TRUE(r[0].enabled);
  EXPECT_TRUE(r[1].enabled);
  EXPECT_EQ("Play Position", r[1].caption);
  EXPECT_EQ(1.0f, r[1].max);
  EXPECT_FALSE(r[2].enabled) << "the state does not hold its blend values";
  EXPECT_TRUE(r[3].enabled);

  // Trigger 3 makes the same property mean a time. The caption changes, and the slider's upper end
  // goes from 1 to 20, so that 12.5 lies within it and shows up in the name as "at time 12.5".
  Set(ev, "m_ieventtype", 3);
  Set(ev, "m_nplaypos", 12.5f);
  // The flag is set on the state and not on the event: the hook has to look at the owner to decide
  // whether the force-update row is of use.
  Set(state, "m_tHoldBlendValues", true);
  r = Filter(ev, rows);
  EXPECT_EQ("event FOOT_DOWN_STOP at time 12.5", AutoName(ev));
  EXPECT_EQ("Play Time", r[1].caption);
  EXPECT_EQ(20.0f, r[1].max);
  EXPECT_TRUE(r[2].enabled) << "under a state that holds its blend values";

  // Entering and leaving have no position to choose, so the play position row is hidden and the
  // name carries no number, although m_nplaypos still holds 12.5.
  for (int32_t trigger : {1, 2}) {
    Set(ev, "m_ieventtype", trigger);
    r = Filter(ev, rows);
    EXPECT_FALSE(r[1].enabled) << trigger;
    EXPECT_EQ(trigger == 1 ? "event FOOT_DOWN_STOP on enter" : "event FOOT_DOWN_STOP on leave", AutoName(ev));
  }

  // Under a blend under the state: the state is still found for the blend flag.
  Entity* inBlend = Under("AnimationEvent", "inBlend", Blend("blend", state));
  // Relies on m_tHoldBlendValues still being true on the state from the step with trigger 3.
  EXPECT_TRUE(Filter(inBlend, rows)[2].enabled);

  // Below a transition there is no trigger to choose: the trigger, position and blend rows are all
  // hidden, and the name ends in "on transition" with the trigger left at its starting value.
  Entity* transition = Node("AnimationTransition", "transition");
  Entity* onTransition = Under("AnimationEvent", "onTransition", transition);
  Set(onTransition, "m_ianimationevent", 77);
  r = Filter(onTransition, rows);
  EXPECT_FALSE(r[0].enabled);
  EXPECT_FALSE(r[1].enabled);
  EXPECT_FALSE(r[2].enabled);
  EXPECT_EQ("event FOOT_DOWN_STOP on transition", AutoName(onTransition));
}

// The same generic parameters serve every event type, and the hook gives them their caption,
// category, range and items according to m_ianimationevent. Rows are a snapshot, so each change of
// a property is followed by a new Filter call.
TEST_F(EventTest, TheVariantShowsOnlyTheParametersItsEventUses) {
  Entity* state = Node("AnimationState", "state");
  Entity* ev = Under("AnimationEventVG", "ev", state);
  const std::vector<std::string> params = {"_etarget00", "_etarget01", "_etarget02", "m_ivalue00", "m_nvalue",
                                           "m_nvalue03", "m_nvalue06", "m_ttruth1", "m_ttruth3", "m_vvalue1"};
  // Returns a copy, so a record taken from one set of rows stays valid after rows is assigned
  // again. A name that is not among the rows gives a default Record.
  auto find = [](const std::vector<Record>& rows, const std::string& name) {
    for (const Record& r : rows)
      if (r.name == name) return r;
    return Record{};
  };
  // NONE: every parameter hidden but m_ttruth3, which keeps what it had.
  auto rows = Filter(ev, params);
  // One comparison checks both directions: m_ttruth3 must be enabled and the other nine names must
  // not be.
  for (const Record& r : rows) EXPECT_EQ(r.name == "m_ttruth3", r.enabled) << r.name;

  Set(ev, "m_ianimationevent", 56);  // IMPACT_EFFECTS
  rows = Filter(ev, params);
  EXPECT_FALSE(find(rows, "_etarget01").enabled) << "only once Do Additional Effect is ticked";
  EXPECT_EQ("Do Additional Effect", find(rows, "m_ttruth3").caption);
  EXPECT_EQ("Impact Effect", find(rows, "m_ttruth3").category);
  EXPECT_EQ("DAMAGE_POSE", find(rows, "m_ivalue00").items);
  EXPECT_EQ("Position", find(rows, "m_vvalue1").caption);
  EXPECT_FALSE(find(rows, "m_nvalue").enabled);
  EXPECT_FALSE(find(rows, "_etarget02").enabled);
  // Ticking the box reveals the second target, which was hidden a moment ago with the same event
  // type. The hook therefore depends on the parameter values as well as on the event.
  Set(ev, "m_ttruth3", true);
  rows = Filter(ev, params);
  EXPECT_TRUE(find(rows, "_etarget01").enabled);
  EXPECT_EQ("Additional Effect", find(rows, "_etarget01").caption);

  Set(ev, "m_ianimationevent", 59);  // CAMERA_CUT
  rows = Filter(ev, params);
  // The field of view replaces the slider's registered range of 0 to 2 with 1 to 130, so the hook
  // has to write both ends of the range along with the caption.
  const Record fov = find(rows, "m_nvalue03");
  EXPECT_TRUE(fov.enabled);
  EXPECT_EQ("Fov", fov.caption);
  EXPECT_EQ(1.0f, fov.min);
  EXPECT_EQ(130.0f, fov.max);
  EXPECT_EQ("Modifiers", find(rows, "m_nvalue06").subcategory);
  EXPECT_EQ("Camera cut settings", find(rows, "m_nvalue06").category);
  EXPECT_EQ("CHARACTER_BONE_TYPE", find(rows, "m_ivalue00").items);
  EXPECT_TRUE(find(rows, "m_ttruth3").enabled) << "left as the base rows had it";
  EXPECT_EQ("event CAMERA_CUT at pos 0", AutoName(ev)) << "the base handler ran first";

  Set(ev, "m_ianimationevent", 18);  // CAMERA: a slider it does not use keeps the registered 0..2
  rows = Filter(ev, params);
  EXPECT_EQ("CAMERA_ANIMATION_EVENTS", find(rows, "m_ivalue00").items);
  EXPECT_EQ(2.0f, find(rows, "m_nvalue").max);
}

// Checks what the handlers send, to whom and in which order. The event's sound is taken from
// _etarget00 and the miss sound from _etarget01.
TEST_F(EventTest, SoundHandlersPlayThroughTheSoundDefinitionsTheyHold) {
  Entity* ev = Node("AnimationEventVG", "ev");
  Entity* sound = m_kit->MakeNode("Node", "sound");
  Entity* miss = m_kit->MakeNode("Node", "miss");
  Entity* pivot = m_kit->MakeNode("Node", "pivot");
  // Both targets are still unset here, so the two position handlers must send no play message.
  Kit().SendValues(ev, "command_play_event_sound(vector)", Vector(1.0f, 2.0f, 3.0f));
  Kit().SendValues(ev, "command_play_miss_sound(vector)", Vector(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(0, Kit().CountSent(ev, "command_sounddef_PlayPos(vector)"));
  Set(ev, "_etarget00", sound);
  Set(ev, "_etarget01", miss);
  Kit().SendValues(ev, "command_play_event_sound(vector)", Vector(1.0f, 2.0f, 3.0f));
  Kit().SendValues(ev, "command_play_event_sound_entity(entity)", EntityRef(pivot));
  Kit().SendValues(ev, "command_play_miss_sound(vector)", Vector(1.0f, 2.0f, 3.0f));
  std::vector<std::pair<Entity*, uint32_t>> sent;
  // Pairs of receiver and message id let a single comparison check target, kind and order at once.
  for (const RecordedMessage& m : Kit().SentBy(ev)) sent.emplace_back(m.receiver, m.messageId);
  const uint32_t playPos = animationevent::kSoundDefPlayPos.GetId();
  const uint32_t playPivot = animationevent::kSoundDefPlayPivot.GetId();
  // Three calls give three messages: a position plays at that position, an entity plays at a
  // pivot, and the miss sound goes to its own definition.
  EXPECT_EQ((std::vector<std::pair<Entity*, uint32_t>>{{sound, playPos}, {sound, playPivot}, {miss, playPos}}), sent);
  // Both getters answer with the same property, so one value of 4 is expected from each of them.
  Set(ev, "m_ivalue00", 4);
  ValueCell cells[2] = {};
  Kit().Send(ev, "command_get_sound_position", cells);
  EXPECT_EQ(4, GetCellInt(cells));
  Kit().Send(ev, "command_get_camera_event_type", cells);
  EXPECT_EQ(4, GetCellInt(cells));
}

}  // namespace
