/*
 * Checks entities and what hangs on them: attribute slots, team and profile membership, a brain
 * with its services and agents, actions, and infos attached to points. SetUp makes a world for the
 * running test; Create then turns a snippet of XML children into a recording entity, which stays
 * outside that world until a test adds it, and BrainOf goes through Create to reach the entity's
 * brain. Class records are globals that outlast a test, so the extra height class is registered
 * once and before any entity is made. The recording classes report deletions through Recorded(),
 * which is how the tests see that refused parts were destroyed.
 */
#include "kernel/ai/wayfind/entities/entity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/service.h"
#include "kernel/ai/wayfind/entities/team.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "tests/kernel/ai/wayfind/worldtestkit.h"

namespace {

// A height of another class: its record's parent is "CEntityHeight".
Nav::CEntityAttributeClass g_tallerRecord;
class TallerHeight : public Nav::CEntityAttribute {
public:
  // The reported record decides which slot the attribute occupies. Returning the height's own
  // record here would put it in the height slot and defeat the lookup by ancestry.
  const Nav::CEntityAttributeClass* GetClass() const override { return &g_tallerRecord; }
  void CopyFrom(const Nav::CEntityAttribute&) override {}
};

void RegisterTallerHeight() {
  // SetUp runs for each test while the record lives as long as the process. An unregistered record
  // has index -1, so the check lets the first call register and turns later ones into no-ops.
  if (g_tallerRecord.GetIndex() < 0)
    g_tallerRecord.Register("CTestTallerHeight", []() -> Nav::CEntityAttribute* { return new TallerHeight(); },
                            &Nav::g_CEntityHeightRecord);
}

class EntityTest : public WayfindWorldTest {
protected:
  void SetUp() override {
    WayfindWorldTest::SetUp();
    // This comes before any entity is created because an entity has as many slots as there are
    // registered attribute classes; one built earlier would have no slot for this class.
    RegisterTallerHeight();
    m_world = MakeWorld(WorldXml(""));
    ASSERT_NE(nullptr, m_world);
  }
  // A recording entity from the definition's children, not added.
  Nav::CEntity* Create(const std::string& children) {
    // Builds the smallest definition the recording entity accepts and splices the test's children
    // in at the end. A refused definition gives null, which several tests expect, so callers check
    // the result before using it.
    Nav::CData* definition = LoadDefinition("<Entity><Class>CRecordingEntity</Class>"
                                            "<ActionClass>CRecordingAction</ActionClass>" +
                                            children + "</Entity>");
    // CreateEntity takes no world argument, so the test's world is made the current one first.
    Wayfind::SetCurrentWorld(m_world);
    return Wayfind::CreateEntity("e", definition, 1, nullptr);
  }

  Nav::CWorld* m_world = nullptr;
};

TEST_F(EntityTest, ANewEntityIsNamedNoneAndHasOneSlotPerAttributeClass) {
  RecordingEntity entity(nullptr, nullptr);
  EXPECT_STREQ("none", entity.GetName());
  // Compared with the live record count instead of a literal, since the test's own height class
  // also adds a slot.
  EXPECT_EQ(Nav::CEntityAttributeClass::GetRecordCount(), entity.GetAttributeCount());
  EXPECT_EQ(-1, entity.GetIndex());
  EXPECT_EQ(4u, entity.GetTeams()->GetCapacity());
  EXPECT_EQ(nullptr, entity.GetProfile());
}

// An unknown brain class does not refuse the entity, but an unknown key does, even when it stands
// beside an accepted one as in the last case.
TEST_F(EntityTest, TheDefinitionsKeysAreReadByTheEntity) {
  EXPECT_NE(nullptr, Create("<Brain><Class>CNoSuchBrain</Class></Brain><_note>x</_note><Profile>Guards</Profile>"))
      << "Class, ActionClass, Brain, '_' keys and Profile are accepted";
  EXPECT_EQ(nullptr, Create("<Speed>3</Speed>"));
  EXPECT_EQ(nullptr, Create("<_note/><speed/>")) << "keys compare without regard to case";
}

// The second argument picks the lookup. With true, only the slot of the given class is read; with
// false, the slots are searched in order for a class that is the given one or derives from it.
// That is why the same call returns the taller height first and the plain height once its earlier
// slot is filled.
TEST_F(EntityTest, AttributesAreFoundBySlotOrByAncestry) {
  Nav::CEntity* entity = Create("");
  ASSERT_NE(nullptr, entity);
  Nav::CEntityAttribute* taller = entity->CreateAttribute(&g_tallerRecord);
  ASSERT_NE(nullptr, taller);
  EXPECT_EQ(nullptr, entity->GetAttribute(&Nav::g_CEntityHeightRecord, true)) << "the height slot is empty";
  EXPECT_EQ(taller, entity->GetAttribute(&Nav::g_CEntityHeightRecord, false)) << "a derived class counts";
  EXPECT_EQ(taller, entity->GetAttribute(&g_tallerRecord, true));
  Nav::CEntityAttribute* height = entity->CreateAttribute(&Nav::g_CEntityHeightRecord);
  EXPECT_EQ(height, entity->GetAttribute(&Nav::g_CEntityHeightRecord, false)) << "the first slot in order";
  EXPECT_EQ(nullptr, entity->CreateAttribute(nullptr));
  Nav::CEntityAttributeClass factoryless;  // never registered: index -1
  EXPECT_EQ(nullptr, entity->CreateAttribute(&factoryless));
  EXPECT_EQ(nullptr, entity->GetAttribute(&factoryless, true));
}

TEST_F(EntityTest, TeamsKeepMembershipFromBothSides) {
  Nav::CEntity* entity = Create("");
  Nav::CEntity* other = Create("");
  ASSERT_TRUE(entity && other);
  std::vector<Nav::CTeam*> teams;
  // The entity's team list starts with room for 4, so the fifth team forces the growth to 8
  // checked below.
  for (int i = 0; i < 5; ++i) {
    teams.push_back(Nav::CTeam::Create(2, ("team" + std::to_string(i)).c_str()));
    ASSERT_TRUE(teams.back()->AddEntity(entity)) << i;
  }
  EXPECT_EQ(8u, entity->GetTeams()->GetCapacity());
  std::vector<Nav::CTeam*> held;
  for (auto it = entity->GetTeams()->Begin(); !it.IsEnd(); ++it) held.push_back(*it);
  EXPECT_EQ(teams, held) << "the grown list keeps the order";

  ASSERT_TRUE(teams[0]->AddEntity(other));
  Nav::CEntity* third = Create("");
  EXPECT_FALSE(teams[0]->AddEntity(third)) << "a team of two refuses a third";
  // A refused join must leave the entity's side untouched as well, or the two lists would
  // disagree.
  EXPECT_EQ(0u, third->GetTeams()->GetCount());
  EXPECT_STREQ("team0", teams[0]->GetName());
  EXPECT_EQ(&Nav::g_CTeamRecord, teams[0]->GetClass());

  // Removal is asked of the team but must also take the team off the entity's list: 5 teams become
  // 4.
  teams[2]->RemoveEntity(entity);
  EXPECT_EQ(4u, entity->GetTeams()->GetCount());
  EXPECT_EQ(0u, teams[2]->GetMembers()->GetCount());
  // Destroying the entity takes it out of the four teams it is still in. team0 keeps its other
  // member and so counts 1; the rest count 0.
  Wayfind::DestroyEntity(entity);
  for (Nav::CTeam* team : teams) EXPECT_EQ(team == teams[0] ? 1u : 0u, team->GetMembers()->GetCount());
  // Here the other side goes first: deleting team0 has to take it off the list of the entity that
  // is still alive, which the last check reads.
  for (Nav::CTeam* team : teams) delete team;
  EXPECT_EQ(0u, other->GetTeams()->GetCount());
}

TEST_F(EntityTest, ProfilesAreJoinedWhileInAWorld) {
  // The last argument is the member limit. One place makes a second entity's join fail, while four
  // leave room for the move to the other profile.
  Nav::CEntityProfile guards(nullptr, "Guards", 1);
  Nav::CEntityProfile others(nullptr, "Others", 4);
  Nav::CEntity* a = Create("");
  Nav::CEntity* b = Create("");
  ASSERT_TRUE(a && b);
  // Outside a world the profile is only kept.
  EXPECT_TRUE(a->SetProfile(&guards));
  EXPECT_EQ(&guards, a->GetProfile());
  EXPECT_TRUE(a->GetProfileCell().IsEnd());
  EXPECT_EQ(0u, guards.GetEntities()->GetCount());
  // Joining the world joins the profile; leaving it leaves.
  ASSERT_TRUE(Wayfind::AddEntityToWorld(m_world, a));
  EXPECT_EQ(1u, guards.GetEntities()->GetCount());
  EXPECT_FALSE(a->GetProfileCell().IsEnd());
  // The profile is already full at one member, so this succeeds only because the entity is
  // recognised as that member and not counted again.
  EXPECT_TRUE(a->SetProfile(&guards)) << "already there";
  ASSERT_TRUE(Wayfind::AddEntityToWorld(m_world, b));
  EXPECT_FALSE(b->SetProfile(&guards)) << "a profile of one is full";
  // The refused profile is not kept either, unlike the one set outside a world above.
  EXPECT_EQ(nullptr, b->GetProfile());
  // Another profile moves the entity.
  EXPECT_TRUE(a->SetProfile(&others));
  EXPECT_EQ(&others, a->GetProfile());
  // The move must give back the single place in the first profile; the other entity, refused
  // before, can now take it.
  EXPECT_EQ(0u, guards.GetEntities()->GetCount());
  EXPECT_TRUE(b->SetProfile(&guards));
  EXPECT_EQ(4, others.GetMaxCount());
  // Null leaves the profile and keeps the pointer.
  EXPECT_TRUE(b->SetProfile(nullptr));
  EXPECT_EQ(0u, guards.GetEntities()->GetCount());
  EXPECT_TRUE(b->GetProfileCell().IsEnd());
  // Leaving the world empties the membership but keeps the pointer, and that pointer is what lets
  // the next AddEntityToWorld join the same profile without another SetProfile.
  EXPECT_TRUE(Wayfind::RemoveEntityFromWorld(m_world, a));
  EXPECT_EQ(0u, others.GetEntities()->GetCount());
  EXPECT_EQ(&others, a->GetProfile()) << "rejoined with the world";
  EXPECT_TRUE(Wayfind::AddEntityToWorld(m_world, a));
  EXPECT_EQ(1u, others.GetEntities()->GetCount());
  Wayfind::DestroyEntity(a);
  EXPECT_EQ(0u, others.GetEntities()->GetCount());
  Wayfind::DestroyEntity(b);  // before its profile goes
}

// A null definition is accepted, and so are Class and keys beginning with an underscore. Size is
// refused because the team's size comes from Create and not from the definition. A team created
// without a name reports null, not an empty string.
TEST_F(EntityTest, TeamInitAcceptsOnlyIgnoredKeys) {
  Nav::CTeam* team = Nav::CTeam::Create(3, nullptr);
  EXPECT_EQ(nullptr, team->GetName());
  EXPECT_TRUE(team->Init(nullptr));
  EXPECT_TRUE(team->Init(LoadDefinition("<Team><Class>CTeam</Class><_x/></Team>")));
  EXPECT_FALSE(team->Init(LoadDefinition("<Team><Size>3</Size></Team>")));
  team->SetUserValue(9);
  EXPECT_EQ(9, team->GetUserValue());
  delete team;
}

class BrainTest : public EntityTest {
protected:
  // Null comes back both when the entity was refused and when it was made without a brain, so a
  // null result alone does not tell which happened.
  Nav::CBrain* BrainOf(const std::string& brainChildren) {
    Nav::CEntity* entity = Create("<Brain><Class>CRecordingBrain</Class>" + brainChildren + "</Brain>");
    return entity ? entity->GetBrain() : nullptr;
  }
};

// Of the five agents, "one" and "two" stay; the one with Refuse and the one whose ShareBrainAction
// is no recognised boolean are built and then deleted, hence the count of 2. Of the three services
// only the recording one is made. A companion that fails is dropped without failing the brain.
TEST_F(BrainTest, ServiceAndAgentChildrenBuildCompanionsInNodeOrder) {
  Nav::CBrain* brain = BrainOf(
      "<Agent><Class>CRecordingAgent</Class><Tag>one</Tag></Agent>"
      "<Service><Class>CNoSuchService</Class></Service>"
      "<Service><Class>CPathFinder</Class></Service>"
      "<Service><Class>CRecordingBrainService</Class><Tag>finder</Tag></Service>"
      "<Agent><Class>CRecordingAgent</Class><Tag>two</Tag></Agent>"
      "<Agent><Class>CRecordingAgent</Class><Refuse/></Agent>"
      "<Agent><Class>CRecordingAgent</Class><ShareBrainAction>perhaps</ShareBrainAction></Agent>");
  ASSERT_NE(nullptr, brain);
  ASSERT_EQ(2, brain->GetAgentCount());
  EXPECT_EQ("one", static_cast<RecordingAgent*>(brain->GetAgentAt(0))->m_name);
  EXPECT_EQ("two", static_cast<RecordingAgent*>(brain->GetAgentAt(1))->m_name);
  EXPECT_EQ(2, Recorded().agentsDeleted) << "the refusing agents went at once";
  ASSERT_EQ(1, brain->GetServiceCount());
  EXPECT_EQ(brain->GetServiceAt(0), brain->GetService(&Nav::g_IPathFinderRecord)) << "found through its parent";
  EXPECT_EQ(nullptr, brain->GetService(&Nav::g_CPathFinderRecord));
  EXPECT_EQ(brain->GetAgentAt(0), brain->GetAgent(RecordingAgentRecord()));
  EXPECT_EQ(brain, brain->GetServiceAt(0)->GetBrain());
  EXPECT_EQ(RecordingBrainServiceRecord(), Nav::FindBrainServiceClass("CRecordingBrainService"));
  EXPECT_EQ(nullptr, Nav::FindAgentClass(nullptr));
  EXPECT_EQ(nullptr, BrainOf("<FailInit/>")) << "a refused ordinary child fails the entity";
}

TEST_F(BrainTest, CompanionsBeyondTheRegisteredClassCountsAreSkipped) {
  std::string children;
  // The limit is the number of registered agent classes, applied to the total and not per class:
  // with N records, N + 3 children of one class leave N agents. Reading the count keeps the test
  // valid when classes are added.
  const int agents = Nav::CAgentClass::GetRecordCount() + 3;
  for (int i = 0; i < agents; ++i) children += "<Agent><Class>CRecordingAgent</Class></Agent>";
  const int services = Nav::CBrainServiceClass::GetRecordCount() + 2;
  for (int i = 0; i < services; ++i) children += "<Service><Class>CRecordingBrainService</Class></Service>";
  Nav::CBrain* brain = BrainOf(children);
  ASSERT_NE(nullptr, brain);
  EXPECT_EQ(Nav::CAgentClass::GetRecordCount(), brain->GetAgentCount());
  EXPECT_EQ(Nav::CBrainServiceClass::GetRecordCount(), brain->GetServiceCount());
  EXPECT_EQ(0, Recorded().agentsDeleted) << "skipped children are never made";
}

// "TRUE" and "1" ask for sharing, "no" and "0" for an own action. Sharing means the very same
// object as the brain's; an own action is a separate object of the same class.
TEST_F(BrainTest, AgentsShareTheBrainsActionOrOwnOneOfItsClass) {
  Nav::CBrain* brain = BrainOf(
      "<Agent><Class>CRecordingAgent</Class><ShareBrainAction>TRUE</ShareBrainAction></Agent>"
      "<Agent><Class>CRecordingAgent</Class><ShareBrainAction>no</ShareBrainAction></Agent>");
  ASSERT_NE(nullptr, brain);
  ASSERT_EQ(2, brain->GetAgentCount());
  Nav::CAgent* shared = brain->GetAgentAt(0);
  Nav::CAgent* own = brain->GetAgentAt(1);
  EXPECT_EQ(brain->GetAction(), shared->GetAction());
  EXPECT_TRUE(shared->SharesBrainAction());
  ASSERT_NE(nullptr, own->GetAction());
  EXPECT_NE(brain->GetAction(), own->GetAction());
  EXPECT_EQ(RecordingActionRecord(), own->GetAction()->GetClass());

  // The base Think clears an own action only.
  Nav::CActionAttribute* brainSpeed = brain->GetAction()->CreateAttribute(&Nav::g_CActionSpeedRecord);
  Nav::CActionAttribute* ownSpeed = own->GetAction()->CreateAttribute(&Nav::g_CActionSpeedRecord);
  static_cast<Nav::CActionSpeed*>(brainSpeed)->SetValue(1.0f);
  static_cast<Nav::CActionSpeed*>(ownSpeed)->SetValue(2.0f);
  // If the sharing agent cleared its action too, it would wipe values held in the brain's action,
  // so its Think has to leave the speed set.
  EXPECT_TRUE(shared->Think());
  EXPECT_TRUE(own->Think());
  EXPECT_TRUE(brainSpeed->IsSet());
  EXPECT_FALSE(ownSpeed->IsSet());

  // Without a brain a shared action cannot be had.
  RecordingAgent orphan(nullptr);
  EXPECT_FALSE(orphan.Init(LoadDefinition("<Agent><ShareBrainAction>1</ShareBrainAction></Agent>")));
  EXPECT_TRUE(orphan.Init(LoadDefinition("<Agent><ShareBrainAction>0</ShareBrainAction></Agent>")));
  // An own action takes its class from the brain, so without one Init succeeds but leaves the
  // agent with no action.
  EXPECT_EQ(nullptr, orphan.GetAction());
}

// The definition is written out because Create fixes the action class to one that can be made. The
// failure travels up: no action, so the brain refuses, so the entity is null, and the half-built
// brain is deleted on the way.
TEST_F(BrainTest, ABrainWithoutActionRefusesItsNode) {
  Nav::CData* definition = LoadDefinition(
      "<Entity><Class>CRecordingEntity</Class><ActionClass>WayfindNPCAction</ActionClass>"
      "<Brain><Class>CRecordingBrain</Class></Brain></Entity>");
  Wayfind::SetCurrentWorld(m_world);
  EXPECT_EQ(nullptr, Wayfind::CreateEntity("x", definition, 0, nullptr)) << "the action class has no factory";
  EXPECT_EQ(1, Recorded().brainsDeleted);
}

TEST_F(BrainTest, ActionCopyFromCarriesOnlyTheSetAttributes) {
  RecordingAction from;
  RecordingAction to;
  for (Nav::CAction* action : {static_cast<Nav::CAction*>(&from), static_cast<Nav::CAction*>(&to)}) {
    ASSERT_NE(nullptr, action->CreateAttribute(&Nav::g_CActionSpeedRecord));
    ASSERT_NE(nullptr, action->CreateAttribute(&Nav::g_CActionRotateRecord));
  }
  auto speed = [](Nav::CAction& action) {
    return static_cast<Nav::CActionSpeed*>(action.GetAttribute(&Nav::g_CActionSpeedRecord, true));
  };
  auto rotate = [](Nav::CAction& action) {
    return static_cast<Nav::CActionRotate*>(action.GetAttribute(&Nav::g_CActionRotateRecord, true));
  };
  // Clear drops the set mark but leaves the value, so 45 stays readable. Had CopyFrom also copied
  // the source's unset rotation, this value would have been overwritten.
  rotate(to)->SetValue(45.0f);
  rotate(to)->Clear();
  speed(from)->SetValue(3.0f);
  to.CopyFrom(from);
  EXPECT_EQ(3.0f, speed(to)->GetValue());
  EXPECT_TRUE(speed(to)->IsSet());
  EXPECT_EQ(45.0f, rotate(to)->GetValue());
  EXPECT_FALSE(rotate(to)->IsSet());
  to.Reset();
  EXPECT_FALSE(speed(to)->IsSet());
  EXPECT_EQ(nullptr, to.GetAttribute(&Nav::g_CActionJumpRecord, true));
  EXPECT_EQ(speed(to), to.GetAttribute(&Nav::g_CActionSpeedRecord, false));
}

// A point info of the "CAttachedUID" slot that gives two fixed words.
class UidPointInfo : public Nav::CPointInfo {
public:
  explicit UidPointInfo(bool answer) : m_answer(answer) {}
  // Reporting this record is what places the info in slot 2 of the wrapper.
  const Nav::CPointInfoClass* GetClass() const override { return &Nav::g_CAttachedUIDRecord; }
  bool ComputeResult(int32_t* first, int32_t* second) override {
    *first = 41;
    *second = 7;
    return m_answer;
  }
  bool m_answer;
};

// Attaching calls ComputeResult at once and keeps its two words and its answer in the wrapper. An
// info that answers false makes the attach fail and turns the stored attach result false, even
// though an earlier one had succeeded.
TEST_F(BrainTest, PointInfosAreAttachedInTheirClassSlot) {
  Nav::CPointWrapper wrapper(Nav::CVector(1.0f, 2.0f, 3.0f));
  UidPointInfo info(true);
  EXPECT_EQ(nullptr, wrapper.GetPointInfo(&Nav::g_CAttachedUIDRecord));
  EXPECT_TRUE(wrapper.AttachPointInfo(&info));
  EXPECT_EQ(&info, wrapper.GetPointInfo(&Nav::g_CAttachedUIDRecord));
  EXPECT_EQ(&info, wrapper.GetPointInfoSlot(2));
  EXPECT_EQ(41, wrapper.GetResultWord(0));
  EXPECT_EQ(7, wrapper.GetResultWord(1));
  EXPECT_TRUE(wrapper.GetAttachResult());
  UidPointInfo refusing(false);
  EXPECT_FALSE(wrapper.AttachPointInfo(&refusing));
  EXPECT_FALSE(wrapper.GetAttachResult());
  EXPECT_FALSE(wrapper.AttachPointInfo(nullptr));
  EXPECT_EQ(nullptr, wrapper.GetPointInfo(nullptr));
}

}  // namespace
