// InputMapperDebug (103) against its table and at work on the input rig (the
// written InputCtrl and map nodes over fake pads on the editor platform): the
// scene initialised again, every node's local initialisation before any
// external one; the mapping text of a new pad button from that pad's map.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/gameflow/inputfixture.h"
#include "tests/support/registrationcheck.h"

namespace {

const RegistrationTableEntry kInputMapperDebugTable(103, [] {
  return RegistrationTable{
      {"InputMapperDebug", 103, "Node", nullptr, false, true},
      {},
      {{"_root", EXPECT_ROOT, 3, {}},
       {"start", EXPECT_HANDLER, 3, {}, 0},
       {"RecursiveInitLocal", EXPECT_FUNCTION, 1, {"eCur:Entity", "i:integer", "e:Entity"}},
       {"StateActive", EXPECT_STATE, 1,
        {"ibutton:integer", "ilastgamepadactive:integer", "igamepadactive:integer", "i:integer", "slogical:string",
         "e:Entity", "itmp:integer"}}}};
});

const int32_t kEditor = 0;
const int32_t kAttack0 = 21, kAttack1 = 22, kDefend = 28;
const int32_t kPadA = 10, kPadB = 11;
const int32_t kKeySpace = 57;
const int kStateActive = 3;

class InputMapperDebugTest : public InputRigTest {
protected:
  Entity* Probe() {
    if (!m_probe) m_probe = m_kit->Make("InputMapperDebug", "probe", "Node", nullptr);
    return m_probe;
  }
  std::string Text() { return m_kit->BlockLocal<ScriptText>(m_probe, kStateActive, "slogical").CStr(); }
  int32_t Button() { return m_kit->BlockLocal<int32_t>(m_probe, kStateActive, "ibutton"); }
  // A button of a fake pad down for one frame, then up for one.
  void Tap(gameflowdoubles::FakeGameController* pad, int32_t button) {
    pad->SetButton(button, true);
    Frame();
    pad->SetButton(button, false);
    Frame();
  }
  Entity* m_probe = nullptr;
};

TEST(InputMapperDebugRegistrationTest, TheModuleMatchesItsTable) {
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(103));
  EXPECT_EQ(std::vector<std::string>(),
            CheckEnumValues({{"INIT_TYPE", "INIT_TYPE___LOCAL", 0}, {"INIT_TYPE", "INIT_TYPE___EXTERNAL", 1}}));
}

// "start" walks the whole scene twice, the probe itself included, a parent
// before its children: every node's initialize_local before any node's
// initialize_external; between the two the input control gets the map state.
TEST(InputMapperDebugWalkTest, EveryLocalInitialisationComesBeforeAnyExternalOne) {
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  Node* root = kit.Scene();
  Entity* parent = kit.MakeNode("Node", "parent", root);
  Entity* child = kit.MakeNode("Node", "child", CastToNodeClass(parent));
  Entity* probe = kit.Make("InputMapperDebug", "probe", "Node", root);
  Entity* sibling = kit.MakeNode("Node", "sibling", root);
  std::vector<std::string> order;
  const uint32_t local = ScriptMessageId("initialize_local");
  const uint32_t external = ScriptMessageId("initialize_external");
  for (Entity* e : {parent, child, probe, sibling}) {
    kit.Kit().WatchDeliveriesTo(e, [&order, e, local, external](const ScriptDelivery& d) {
      if (d.messageId == local) order.push_back(std::string("local ") + e->GetName());
      if (d.messageId == external) order.push_back(std::string("external ") + e->GetName());
    });
  }
  kit.Kit().Send(probe, "start");
  ASSERT_EQ(8u, order.size());
  std::vector<std::string> locals(order.begin(), order.begin() + 4);
  std::vector<std::string> externals(order.begin() + 4, order.end());
  for (const std::string& line : locals) EXPECT_EQ(0u, line.find("local ")) << line;
  for (const std::string& line : externals) EXPECT_EQ(0u, line.find("external ")) << line;
  const auto before = [](const std::vector<std::string>& lines, const std::string& a, const std::string& b) {
    return std::find(lines.begin(), lines.end(), a) < std::find(lines.begin(), lines.end(), b);
  };
  EXPECT_TRUE(before(locals, "local parent", "local child")) << "a parent before its children";
  EXPECT_TRUE(before(externals, "external parent", "external child"));
  EXPECT_NE(nullptr, kit.Kit().GetTask(probe));
}

// Two pads with maps of their own: pad 0 a RumblePad (its map binds A to
// attack 0 as primary and attack 1 as secondary), pad 1 an unlisted pad
// (the console map binds A to defend).
TEST_F(InputMapperDebugTest, ANewPadButtonShowsWhatItsPadsMapBindsItTo) {
  Entity* rumbleMap = MakePadMap("rumbleMap");
  m_kit->Kit().SetPropertyValue(m_input, "_eRumblePad2InputMap", EntityRef(rumbleMap));
  m_bindings.insert(m_bindings.begin(), rumbleMap);
  BindPad(kAttack0, kPadA, 0, rumbleMap);
  BindPad(kAttack1, kPadA, 1, rumbleMap);
  BindPad(kDefend, kPadA, 0);
  gameflowdoubles::FakeGameController* rumble = Fake("Logitech RumblePad 2 USB", true);
  gameflowdoubles::FakeGameController* other = Fake("Some Unlisted Pad", true);
  Start(kEditor);
  Probe();
  m_kit->Kit().Send(m_probe, "start");
  Frame();
  ASSERT_EQ("", Text());

  Tap(rumble, kPadA);
  EXPECT_EQ("(Primary) --> PLAYER_ATTACK_0(Secondary) --> PLAYER_ATTACK_1", Text());
  EXPECT_EQ(kPadA, Button());
  Frame();
  EXPECT_EQ("(Primary) --> PLAYER_ATTACK_0(Secondary) --> PLAYER_ATTACK_1", Text()) << "nothing new";

  // The same button on the second pad counts as new: that pad's map.
  Tap(other, kPadA);
  EXPECT_EQ("(Primary) --> PLAYER_DEFEND", Text());

  // A button neither map binds clears the text.
  Tap(other, kPadB);
  EXPECT_EQ("", Text());
  EXPECT_EQ(kPadB, Button());

  // The keyboard moves the last button only.
  Tap(rumble, kPadA);
  ASSERT_EQ("(Primary) --> PLAYER_ATTACK_0(Secondary) --> PLAYER_ATTACK_1", Text());
  Key(kKeySpace, true);
  Frame();
  Key(kKeySpace, false);
  Frame();
  EXPECT_EQ(kKeySpace, Button());
  EXPECT_EQ("(Primary) --> PLAYER_ATTACK_0(Secondary) --> PLAYER_ATTACK_1", Text());

  // A pad without a map: the text is cleared and stays so.
  m_kit->Kit().SetPropertyValue(m_input, "_eRumblePad2InputMap", EntityRef());
  Tap(rumble, kPadA);
  EXPECT_EQ("", Text());
  Frame();
  EXPECT_EQ("", Text());
}

}  // namespace
