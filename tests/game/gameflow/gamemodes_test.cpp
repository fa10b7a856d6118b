// GameModeSelector (279), OverrideGameMode (82) and chainHookup (214), each
// against ProjectLib's game mode and the kit's scene.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace gamemodestest {

// Drives mode-dependent and position-holding node scripts by message and by frame, then reads back
// their properties and the game mode the library resolves. The fixture starts a new kit for each
// test; its helpers write mode values straight into the ProjectLib library and ask that library
// which mode results. Expected registrations are compared first, in a test of their own. The
// behaviour tests then set properties, send a handler and check the outcome, because a changed
// property alone does not make a mode node act. The hookup tests also step frames, since the
// position is held frame by frame.
const int kProjectLibIndex = 23;
const int kGetGameModeMember = 12;
// Library property holding the front end's choice. Zero means no choice; any other value tested
// here wins over an override node.
const uint32_t kFrontEndModeId = 0x21E1941Au;
// Library property behind the override node's mode, consulted when the front end has chosen
// nothing.
const uint32_t kOverrideModeId = 0x61B842FAu;

// The engine's articulated body and a part actor, as scripts see them.
struct BodyDouble : ScriptModule<BodyDouble> {};
const BodyDouble::Property<ScriptList<EntityRef>> kBodyActors{"actors:list(entity)", nullptr, nullptr};
struct ActorDouble : ScriptModule<ActorDouble> {};
// The default of 2 matters: a part the hookup leaves alone still reads 2, while the first part is
// changed to 1.
const ActorDouble::Property<int32_t> kActorMovementType{"movementType:integer", "2", nullptr};

class GameModesTest : public ::testing::Test {
protected:
  // The character double is requested before Start because chainHookup is made on a Character
  // node. A failed ASSERT here keeps gtest from running the test body.
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseCharacterNodeDouble();
    ASSERT_TRUE(m_kit->Start());
  }
  // Writes the library property by id and tells no node, so a test sends a handler afterwards to
  // make a selector look at the mode again.
  void SetMode(uint32_t id, int32_t mode) {
    ValueCell cell[1] = {};
    SetCellInt(cell, mode);
    m_kit->Library(kProjectLibIndex)->SetProperty(static_cast<int32_t>(id), cell);
  }
  // The result comes back in the first cell. EXPECT is used because gtest's ASSERT macros need a
  // function returning void, so a failed call is recorded and the test goes on.
  int32_t GameMode() {
    ValueCell cells[2] = {};
    EXPECT_TRUE(CallLibraryMember<int32_t>(cells, kProjectLibIndex, kGetGameModeMember));
    return GetCellInt(cells);
  }
  std::unique_ptr<GameModuleKit> m_kit;
};

REGISTRATION_TABLE(279) {
  return {{"GameModeSelector", 279, "Node", nullptr, false, false}, {{"_iGameModeFlags", "integer", nullptr,
                                "control=autoflags|items=GAME_MODE_DATA|caption=Game Modes", 1}}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 279},  // 0
              {"Update", EXPECT_FUNCTION, 1, {"icurrgamemode:integer"}, -1, 0, 279},  // 1
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu, 279},  // 2
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 279},  // 3
              {"stopmode_begin", EXPECT_HANDLER, 3, {}, 0, 0x7326f072u, 279},  // 4
          }};
}

// Unlike the selector's combinable flags, this property holds a single mode, and its default of 0
// means no override.
REGISTRATION_TABLE(82) {
  return {{"OverrideGameMode", 82, "Node", nullptr, false, false}, {{"_iGameMode", "integer", "0",
                                "control=autodropdown|items=GAME_MODES|caption=Override game mode", 3}}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 82},  // 0
              {"Update", EXPECT_FUNCTION, 1, {}, -1, 0, 82},  // 1
              {"start", EXPECT_HANDLER, 3, {}, 0, 0x58820c65u, 82},  // 2
              {"stopmode_begin", EXPECT_HANDLER, 3, {}, 0, 0x7326f072u, 82},  // 3
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 82},  // 4
          }};
}

REGISTRATION_TABLE(214) {
  return {{"chainHookup", 214, "Character", nullptr, false, false}, {{"m_eFirstActor", "Entity", nullptr, nullptr, 3},
                               {"m_nMoveX", "number", "0.000000", "control=slider|min=-2.0|max=2.0", 3},
                               {"m_nMoveY", "number", "0.000000", "control=slider|min=-2.0|max=2.0", 3},
                               {"m_nMoveZ", "number", "0.000000", "control=slider|min=-2.0|max=2.0", 3},
                               {"m_vInitialPos", "vector", nullptr, nullptr, 3}}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 214},  // 0
              {"start", EXPECT_HANDLER, 3, {}, 0, 0x58820c65u, 214},  // 1
              {"Main", EXPECT_STATE, 1, {}, -1, 0, 214},  // 2
          }};
}

// Each check returns its mismatches as text, so comparing with an empty list prints the
// differences on failure.
TEST_F(GameModesTest, Registration) {
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegisteredModule(279));
  // The values are single bits so that they can be combined: 6 selects modes 2 and 3. Mode 3
  // therefore tests bit 4, not the value 3.
  EXPECT_EQ(std::vector<std::string>(),
            CheckEnumValues({{"GAME_MODE_DATA", "GAME_MODE_DATA___KORVANE", 1},
                             {"GAME_MODE_DATA", "GAME_MODE_DATA___BRANNOCK", 2},
                             {"GAME_MODE_DATA", "GAME_MODE_DATA___COOP", 4}}));
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegisteredModule(82));
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegisteredModule(214));
}

TEST_F(GameModesTest, SelectorsFollowTheirFlagsInTheCurrentMode) {
  // One selector runs through all cases, so it must switch on again as well as off. Modes 1, 2 and
  // 3 need bits 1, 2 and 4; flags 6 in mode 1 switch it off. Mode 4 has no flag and enables the
  // selector whatever its flags, even 0.
  const struct {
    int32_t flags;
    int32_t mode;
    bool enabled;
  } cases[] = {{1, 3, false}, {1, 1, true}, {0, 1, false}, {0, 2, false}, {0, 3, false}, {0, 4, true},
               {2, 2, true},  {4, 3, true}, {6, 1, false}, {6, 4, true}};
  Entity* selector = m_kit->Make("GameModeSelector", "selector");
  for (const auto& c : cases) {
    m_kit->Kit().SetPropertyValue(selector, "_iGameModeFlags", c.flags);
    SetMode(kFrontEndModeId, c.mode);
    // Odd modes go through one handler and even modes through the other, so both are shown to
    // apply the flags.
    m_kit->Kit().Send(selector, c.mode % 2 ? "initialize_external" : "stopmode_begin");
    EXPECT_EQ(c.enabled, m_kit->Kit().Property<bool>(selector, "enabled"))
        << c.flags << " in mode " << c.mode;
  }
  // Without a choice the game mode is 1: a selector without bit 1 switches off.
  SetMode(kFrontEndModeId, 0);
  // The last case left the selector enabled, so the false expected below has to come from this
  // handler.
  m_kit->Kit().SetPropertyValue(selector, "_iGameModeFlags", 2);
  m_kit->Kit().Send(selector, "initialize_external");
  EXPECT_EQ(1, GameMode());
  EXPECT_FALSE(m_kit->Kit().Property<bool>(selector, "enabled"));
}

TEST_F(GameModesTest, TheOverrideGivesTheModeUnlessTheFrontEndChose) {
  Entity* override = m_kit->Make("OverrideGameMode", "override");
  m_kit->Kit().SetPropertyValue(override, "_iGameMode", 3);
  // Setting the node's property is not enough: the mode stays 1 until start passes the 3 on.
  EXPECT_EQ(1, GameMode());
  m_kit->Kit().Send(override, "start");
  EXPECT_EQ(3, GameMode());
  // The override's 3 is still in place here, so reading 2 shows that the front end takes
  // precedence.
  SetMode(kFrontEndModeId, 2);
  EXPECT_EQ(2, GameMode());
  // With the front end's choice cleared, a leftover override would give 3; the handler must
  // replace it with 0 to bring back mode 1.
  SetMode(kFrontEndModeId, 0);
  m_kit->Kit().SetPropertyValue(override, "_iGameMode", 0);
  m_kit->Kit().Send(override, "stopmode_begin");
  EXPECT_EQ(1, GameMode());
  // Editor: the node is named after its mode.
  m_kit->Kit().SetPropertyValue(override, "_iGameMode", 3);
  // Cleared so that the 3 read at the end can only come from the editor handler, which passes the
  // mode on as well as naming the node.
  SetMode(kOverrideModeId, 0);
  override->SetName("");
  m_kit->Kit().Send(override, "FilterExposedProperties(list(propertyinstance))");
  EXPECT_EQ("Mode: COOP", m_kit->Kit().TextProperty(override, "autoName"));
  EXPECT_EQ("{Mode: COOP}", std::string(override->GetName()));
  EXPECT_EQ(3, GameMode());
}

TEST_F(GameModesTest, TheChainHookupHoldsItsStartPlusTheOffset) {
  ASSERT_NE(nullptr, m_kit->RegisterStrictDouble<BodyDouble>(ScriptModuleHeader("BodyDouble", 600).Base("Node"),
                                                              "the engine's physics types",
                                                              {RootBlock<SharedRoot<BodyDouble>>()}));
  ASSERT_NE(nullptr, m_kit->RegisterStrictDouble<ActorDouble>(ScriptModuleHeader("ActorDouble", 601).Base("Node"),
                                                               "the engine's physics types",
                                                               {RootBlock<SharedRoot<ActorDouble>>()}));
  Entity* hookup = m_kit->Make("chainHookup", "hookup", "Character");
  Entity* body = m_kit->Make("BodyDouble", "body");
  Entity* first = m_kit->Make("ActorDouble", "first part");
  Entity* second = m_kit->Make("ActorDouble", "second part");
  ASSERT_TRUE(hookup && body && first && second);
  OwnedList<EntityRef> parts({EntityRef(first), EntityRef(second)});
  m_kit->Kit().SetPropertyValue(body, "actors", parts.Get());
  // The hookup reaches its parts through this body's actors list, so both links are set before
  // start looks for the first one.
  m_kit->Kit().SetPropertyValue(hookup, "physics", EntityRef(body));
  const Vector start(1, 2, 3);
  // Must precede start, which takes the current position as the origin for the offsets.
  m_kit->Kit().SetPropertyValue(hookup, "worldPos", start);
  m_kit->Kit().Send(hookup, "start");
  EXPECT_EQ(first, m_kit->Kit().Property<Entity*>(hookup, "m_eFirstActor"));
  EXPECT_EQ(1, m_kit->Kit().Property<int32_t>(first, "movementType"));
  EXPECT_EQ(2, m_kit->Kit().Property<int32_t>(second, "movementType"));
  // With all offsets at zero, running frames must leave the height exactly where it was.
  m_kit->StepFrames(3, 0.02f);
  Vector at = m_kit->Kit().Property<Vector>(hookup, "worldPos");
  EXPECT_EQ(start.y, at.y);
  // Offsets are read while running: one frame after the change the height is 2 + 1.5 = 3.5,
  // without another start.
  m_kit->Kit().SetPropertyValue(hookup, "m_nMoveY", 1.5f);
  m_kit->Step(0.02f);
  at = m_kit->Kit().Property<Vector>(hookup, "worldPos");
  EXPECT_FLOAT_EQ(3.5f, at.y);
  // Something else moves it: the next frame puts it back; no drift in 1,000 frames.
  m_kit->Kit().SetPropertyValue(hookup, "m_nMoveX", -0.25f);
  // Each frame computes start plus offset afresh: x is 1 - 0.25 = 0.75, y is 3.5 and z stays 3.
  // Adding the offset to the current position instead would shift x by -250 over 1,000 frames.
  m_kit->Kit().SetPropertyValue(hookup, "worldPos", Vector(9, 9, 9));
  m_kit->StepFrames(1000, 0.02f);
  at = m_kit->Kit().Property<Vector>(hookup, "worldPos");
  EXPECT_FLOAT_EQ(0.75f, at.x);
  EXPECT_FLOAT_EQ(3.5f, at.y);
  EXPECT_FLOAT_EQ(3.0f, at.z);
}

// With no physics body, start finds no first actor and leaves it null, yet the position is still
// held: z becomes 0 + 2 = 2.
TEST_F(GameModesTest, AChainHookupWithoutABodyIsOnlyHeld) {
  Entity* hookup = m_kit->Make("chainHookup", "bare hookup", "Character");
  m_kit->Kit().SetPropertyValue(hookup, "worldPos", Vector(0, 1, 0));
  m_kit->Kit().SetPropertyValue(hookup, "m_nMoveZ", 2.0f);
  m_kit->Kit().Send(hookup, "start");
  m_kit->StepFrames(2, 0.02f);
  EXPECT_FLOAT_EQ(2.0f, m_kit->Kit().Property<Vector>(hookup, "worldPos").z);
  EXPECT_EQ(nullptr, m_kit->Kit().Property<Entity*>(hookup, "m_eFirstActor"));
}

}  // namespace gamemodestest
