// The modifier families of the hierarchical path finder: instances from
// parameters, the active member, the completion with default classes,
// reset and destruction orders, and the trivial goto; then the path
// finder's settings, buffers and shared A* pools.
#include "kernel/ai/wayfind/hierarchical/hpfmodifier.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/hierarchical/gototrivial.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "tests/kernel/ai/wayfind/hierarchical/graphtestkit.h"
#include "tests/kernel/ai/wayfind/worldtestkit.h"
#include "tests/support/hierdatabasewriter.h"

namespace {

// Shared by all the doubles below, which append a line when made, reset or destroyed. Tests
// compare the whole list, so order and number both count, and they clear it whenever only the
// lines from that point on matter.
std::vector<std::string> g_hpfLog;

// The path finder's configuration without a brain, and nothing of the
// path computation.
class ModifierTestPathFinder : public Nav::CHierarchicalPathFinder {
public:
  // No brain is given, so this path finder has no entity either. The steering test sees that as a
  // null entity.
  ModifierTestPathFinder() : CHierarchicalPathFinder(nullptr) {}
  // Gives out the state by reference, so a test can put the path finder into the middle of a
  // search or at its end without running one.
  int32_t& ComputationState() { return m_computationState; }
  const Nav::CBrainServiceClass* GetClass() const override { return nullptr; }
  // Reads the children in order and stops at the first one refused. Keys after it are not looked
  // at, which the test of refused nodes makes use of.
  bool ReadAll(Nav::CData* node) {
    for (uint32_t i = 0; i < node->GetChildCount(); ++i)
      if (!ReadParam(node->GetChild(i))) return false;
    return true;
  }
  // This and the overrides after it answer with fixed values, so the class can be instantiated
  // while nothing is searched or moved.
  bool FindNearestVertex(const Nav::CVector&, Nav::CPointWrapper&) override { return false; }
  bool FindNextMove(const Nav::CVector&) override { return false; }
  bool HasReachedGoal() override { return false; }
  float GetRemainingDistance() override { return 0.0f; }
  int32_t GetPathStatus() override { return 0; }
  Nav::CHierarchicalGraph* GetHierarchicalGraph() override { return nullptr; }
};

// Every test modifier logs its factory call, resets and destruction, and
// accepts the key "ok" besides comment keys.
#define HPF_TEST_MODIFIER_COMMON(Name, Interface, Record)                                             \
  Name(Nav::CHierarchicalPathFinder* pathFinder, const char* name, const Record* record)             \
      : Interface(pathFinder, name), m_record(record) {                                               \
    g_hpfLog.push_back(std::string("new ") + #Interface + " " + name);                              \
  }                                                                                                   \
  ~Name() override { g_hpfLog.push_back(std::string("delete ") + #Interface + " " + GetName()); }    \
  const Record* GetClass() const override { return m_record; }                                        \
  void Reset() override { g_hpfLog.push_back(std::string("reset ") + #Interface + " " + GetName()); } \
  bool ReadParam(const Nav::CData* node) override {                                                   \
    return Nav::CHpfModifier::ReadParam(node) || Nav::KeysEqual(node->GetKey(), "ok");              \
  }                                                                                                   \
  const Record* m_record;

// The doubles from here on share the logging constructor, destructor and reset from the macro and
// add only the calls their interface demands. Each carries the record it was made for, so one
// double class can stand for several records.
class TestRefineGoal : public Nav::IRefineGoal {
public:
  HPF_TEST_MODIFIER_COMMON(TestRefineGoal, IRefineGoal, Nav::CRefineGoalClass)
  void RefineGoal(const Nav::CPointWrapper&, Nav::CPointWrapper&) override {}
};
class TestGoalReached : public Nav::IDetectGoalReached {
public:
  HPF_TEST_MODIFIER_COMMON(TestGoalReached, IDetectGoalReached, Nav::CDetectGoalReachedClass)
  bool IsGoalReached(const Nav::CPointWrapper&, const Nav::CPointWrapper&) override { return false; }
};
class TestGoalChanged : public Nav::IDetectGoalChanged {
public:
  HPF_TEST_MODIFIER_COMMON(TestGoalChanged, IDetectGoalChanged, Nav::CDetectGoalChangedClass)
  bool HasGoalChanged(const Nav::CPointWrapper&, const Nav::CPointWrapper&) override { return false; }
};
class TestAccident : public Nav::IDetectAccident {
public:
  HPF_TEST_MODIFIER_COMMON(TestAccident, IDetectAccident, Nav::CDetectAccidentClass)
  bool DetectAccident() override { return false; }
  void RecordMove() override {}
};
class TestCandidate : public Nav::ISelectPathNodeCandidate {
public:
  HPF_TEST_MODIFIER_COMMON(TestCandidate, ISelectPathNodeCandidate, Nav::CSelectPathNodeCandidateClass)
  Nav::CHpfPathNode* GetNextCandidate(Nav::CHpfPathBuffer&, Nav::CHpfPathNode*) override { return nullptr; }
  bool IsCandidateCostAcceptable(const Nav::CPointWrapper&, Nav::CHpfPathNode*, Nav::CHpfPathNode*) override {
    return true;
  }
  bool IsCandidateReachable(const Nav::CPointWrapper&, Nav::CHpfPathNode*, Nav::CHpfPathNode*) override {
    return true;
  }
};
class TestNodeReached : public Nav::IDetectPathNodeReached {
public:
  HPF_TEST_MODIFIER_COMMON(TestNodeReached, IDetectPathNodeReached, Nav::CDetectPathNodeReachedClass)
  bool IsPathNodeReached(const Nav::CPointWrapper&, const Nav::CHpfPathNode&) override { return false; }
};
class TestCanGo : public Nav::ICanGo {
public:
  HPF_TEST_MODIFIER_COMMON(TestCanGo, ICanGo, Nav::CCanGoClass)
  // Only moves towards +x are straight.
  bool CanGo(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, Nav::CEntity*) override {
    // The answer depends on the direction, so a caller that mixed up the two ends would be
    // noticed: from 0 to 2 is allowed, from 2 to 0 is not.
    return from.GetPoint().x <= to.GetPoint().x;
  }
  bool CanGo(const Nav::CPointWrapper&, const Nav::CPointWrapper&, float) override { return true; }
  void TraceLine(const Nav::CPointWrapper&, const Nav::CPointWrapper&, Nav::CEntity*, Nav::CPointWrapper&) override {}
  void TraceLine(const Nav::CPointWrapper&, const Nav::CPointWrapper&, float, Nav::CPointWrapper&) override {}
};
class TestTargetPoint : public Nav::IComputeTargetPoint {
public:
  HPF_TEST_MODIFIER_COMMON(TestTargetPoint, IComputeTargetPoint, Nav::CComputeTargetPointClass)
  bool ComputeTargetPoint(const Nav::CPointWrapper&, Nav::CPointWrapper&) override { return false; }
};
class TestGoto : public Nav::IGoto {
public:
  HPF_TEST_MODIFIER_COMMON(TestGoto, IGoto, Nav::CGotoClass)
  bool Goto(const Nav::CPointWrapper&, Nav::CAction&) override { return false; }
};
// One record for each call of Steer. It keeps the address of the action, so a test can check that
// the very object it passed in came through.
struct SteerCall {
  Nav::CEntity* entity;
  float speed;
  Nav::CVector target;
  float targetSpeed;
  uint32_t flags;
  Nav::CAction* action;
};
// Filled by TestSteering and cleared for each test by RegisterHpfTestModifiers; the goto test also
// clears it between its rows.
std::vector<SteerCall> g_steerCalls;
class TestSteering : public Nav::ISteering {
public:
  HPF_TEST_MODIFIER_COMMON(TestSteering, ISteering, Nav::CSteeringClass)
  bool Steer(Nav::CEntity* entity, float speed, const Nav::CPointWrapper& target, float targetSpeed, uint32_t flags,
             Nav::CAction& action) override {
    g_steerCalls.push_back({entity, speed, target.GetPoint(), targetSpeed, flags, &action});
    // The result depends on the speed, so the goto test can tell that Goto returns the steering's
    // answer and not a constant.
    return speed > 1.0f;
  }
  bool SteerEx(Nav::CEntity*, float, const Nav::CPointWrapper&, float, const Nav::CVector&, float, float, uint32_t,
               Nav::CAction&) override {
    return false;
  }
};
class TestFindNodes : public Nav::IFindNodesFromPositions {
public:
  HPF_TEST_MODIFIER_COMMON(TestFindNodes, IFindNodesFromPositions, Nav::CFindNodesFromPositionsClass)
  bool FindNodes(const Nav::CPointWrapper&, const Nav::CPointWrapper&, Nav::CHierarchicalGraph*, uint8_t*, int32_t*,
                 int32_t*) override {
    return true;
  }
};

#undef HPF_TEST_MODIFIER_COMMON

// A double record per family under its default class's name, and two goto
// records and a goal-reached subclass under test names.
Nav::CRefineGoalClass g_testRefineGoalRecord;
Nav::CDetectGoalReachedClass g_testGoalReachedRecord;
// It makes the same C++ class as the record above. Only the parent given at registration turns it
// into a subclass, and that link is what IsKindOf follows.
Nav::CDetectGoalReachedClass g_testGoalReachedChildRecord;
Nav::CDetectGoalChangedClass g_testGoalChangedRecord;
Nav::CDetectAccidentClass g_testAccidentRecord;
Nav::CSelectPathNodeCandidateClass g_testCandidateRecord;
Nav::CDetectPathNodeReachedClass g_testNodeReachedRecord;
Nav::CCanGoClass g_testCanGoRecord;
Nav::CComputeTargetPointClass g_testTargetPointRecord;
Nav::CGotoClass g_testGotoRecord;
// A goto under a name that is no family's default, for tests that need an instance the completion
// does not accept as the default class.
Nav::CGotoClass g_testOtherGotoRecord;
Nav::CSteeringClass g_testSteeringRecord;
Nav::CFindNodesFromPositionsClass g_testFindNodesRecord;

// A factory takes only the path finder and the name, so the record has to be a template argument.
// Each record thereby gets a function of its own that knows which record to hand to the double.
template <class Double, class Interface, class Record, Record* record>
Interface* MakeHpfTestModifier(Nav::CHierarchicalPathFinder* pathFinder, const char* name) {
  // The instance is made with new and its ownership goes to the caller; the log of deletes shows
  // the modifiers freeing theirs.
  return new Double(pathFinder, name, record);
}

// Registers a record once more with the values it already holds. Since a later registration takes
// the place of an earlier one with the same name, this pushes a double out of the registry again.
template <class Record>
void ReRegisterLibraryRecord(Record* record) {
  record->Register(record->GetName(), record->GetFactory(), record->GetParent());
}

// The doubles under the default class names and the test names.
void RegisterHpfTestModifiers() {
  // The lists are globals and would otherwise start with lines from the test before.
  g_hpfLog.clear();
  g_steerCalls.clear();
  // Registering under the library's own class name makes FindClass, and with it the completion,
  // find the double instead of the library's modifier.
  g_testRefineGoalRecord.Register(
      "CRefineGoal_Trivial",
      MakeHpfTestModifier<TestRefineGoal, Nav::IRefineGoal, Nav::CRefineGoalClass, &g_testRefineGoalRecord>,
      nullptr);
  g_testGoalReachedRecord.Register("CDetectGoalReached_Distance2D5",
                                   MakeHpfTestModifier<TestGoalReached, Nav::IDetectGoalReached,
                                                       Nav::CDetectGoalReachedClass, &g_testGoalReachedRecord>,
                                   nullptr);
  // The parent is given by address and not by name, so it is the double's record that counts as
  // the base here, not the library's record of the same name.
  g_testGoalReachedChildRecord.Register(
      "TestGoalReachedChild",
      MakeHpfTestModifier<TestGoalReached, Nav::IDetectGoalReached, Nav::CDetectGoalReachedClass,
                          &g_testGoalReachedChildRecord>,
      &g_testGoalReachedRecord);
  g_testGoalChangedRecord.Register("CDetectGoalChanged_Distance3D",
                                   MakeHpfTestModifier<TestGoalChanged, Nav::IDetectGoalChanged,
                                                       Nav::CDetectGoalChangedClass, &g_testGoalChangedRecord>,
                                   nullptr);
  g_testAccidentRecord.Register(
      "CDetectAccident_PredictMove",
      MakeHpfTestModifier<TestAccident, Nav::IDetectAccident, Nav::CDetectAccidentClass, &g_testAccidentRecord>,
      nullptr);
  g_testCandidateRecord.Register("CSelectPathNodeCandidate_NextPathNode",
                                 MakeHpfTestModifier<TestCandidate, Nav::ISelectPathNodeCandidate,
                                                     Nav::CSelectPathNodeCandidateClass, &g_testCandidateRecord>,
                                 nullptr);
  g_testNodeReachedRecord.Register(
      "CDetectPathNodeReached_Distance2D5",
      MakeHpfTestModifier<TestNodeReached, Nav::IDetectPathNodeReached, Nav::CDetectPathNodeReachedClass,
                          &g_testNodeReachedRecord>,
      nullptr);
  g_testCanGoRecord.Register("CCanGo_AiMesh",
                             MakeHpfTestModifier<TestCanGo, Nav::ICanGo, Nav::CCanGoClass, &g_testCanGoRecord>,
                             nullptr);
  g_testTargetPointRecord.Register("CComputeTargetPoint_Queue",
                                   MakeHpfTestModifier<TestTargetPoint, Nav::IComputeTargetPoint,
                                                       Nav::CComputeTargetPointClass, &g_testTargetPointRecord>,
                                   nullptr);
  // This name is the default goto class. The record after it uses a test name and no parent, so it
  // is unrelated to the default.
  g_testGotoRecord.Register("CGoto_GapDynamicAvoidance_v2",
                            MakeHpfTestModifier<TestGoto, Nav::IGoto, Nav::CGotoClass, &g_testGotoRecord>, nullptr);
  g_testOtherGotoRecord.Register(
      "TestOtherGoto", MakeHpfTestModifier<TestGoto, Nav::IGoto, Nav::CGotoClass, &g_testOtherGotoRecord>, nullptr);
  g_testSteeringRecord.Register(
      "CSteering_SimpleBiped",
      MakeHpfTestModifier<TestSteering, Nav::ISteering, Nav::CSteeringClass, &g_testSteeringRecord>, nullptr);
  g_testFindNodesRecord.Register("CFindNodesFromPositions_NearestReachable",
                                 MakeHpfTestModifier<TestFindNodes, Nav::IFindNodesFromPositions,
                                                     Nav::CFindNodesFromPositionsClass, &g_testFindNodesRecord>,
                                 nullptr);
}

// The library's records back in their registries.
void RestoreHpfLibraryModifiers() {
  // The registries are global and outlive a test. Each default name that was taken over by a
  // double needs its line here, or later tests in the same program would go on getting the double.
  ReRegisterLibraryRecord(&Nav::g_CRefineGoal_TrivialRecord);
  ReRegisterLibraryRecord(&Nav::g_CDetectGoalReached_Distance2D5Record);
  ReRegisterLibraryRecord(&Nav::g_CDetectGoalChanged_Distance3DRecord);
  ReRegisterLibraryRecord(&Nav::g_CDetectAccident_PredictMoveRecord);
  ReRegisterLibraryRecord(&Nav::g_CSelectPathNodeCandidate_NextPathNodeRecord);
  ReRegisterLibraryRecord(&Nav::g_CDetectPathNodeReached_Distance2D5Record);
  ReRegisterLibraryRecord(&Nav::g_CCanGo_AiMeshRecord);
  ReRegisterLibraryRecord(&Nav::g_CComputeTargetPoint_QueueRecord);
  ReRegisterLibraryRecord(&Nav::g_CGoto_GapDynamicAvoidance_v2Record);
  ReRegisterLibraryRecord(&Nav::g_CSteering_SimpleBipedRecord);
  ReRegisterLibraryRecord(&Nav::g_CFindNodesFromPositions_NearestReachableRecord);
}

// Each test runs with the doubles in the registries. Most of them work on a path finder that has
// only read its parameters, and call the completion themselves to look at the state before and
// after it.
class HpfModifierTest : public WayfindWorldTest {
protected:
  void SetUp() override {
    WayfindWorldTest::SetUp();
    // The doubles go in after the world fixture is ready, and in TearDown the library's records
    // come back before the world goes, so the two are undone in reverse order.
    RegisterHpfTestModifiers();
  }
  void TearDown() override {
    RestoreHpfLibraryModifiers();
    WayfindWorldTest::TearDown();
  }
  // The path finder reads the children of the text's root element.
  bool Read(ModifierTestPathFinder& finder, const std::string& children) {
    // The wrapping element is needed because ReadAll walks the children of one root; its own name
    // is not looked at.
    return finder.ReadAll(LoadDefinition("<PathFinder>" + children + "</PathFinder>"));
  }
};

TEST_F(HpfModifierTest, WithoutKeysEachFamilyGetsOneActiveDefaultMadeInTheCompletionOrder) {
  // Declared outside the block, because the deletes are logged when the path finder dies at the
  // block's end and have to be compared after that.
  std::vector<std::string> expectedDeletes;
  {
    ModifierTestPathFinder finder;
    ASSERT_TRUE(Read(finder, ""));
    // Reading alone makes no default. The completion does that, and it needs the path finder to
    // hand to each factory.
    ASSERT_TRUE(finder.GetModifiers().Complete(&finder));
    // The completion makes the steering before the goto and the target point after it. The storage
    // order further down differs in just these three, where the target point comes first and the
    // steering last.
    const std::vector<std::string> made = {
        "new IRefineGoal default",        "new IDetectGoalReached default",     "new IDetectGoalChanged default",
        "new IDetectAccident default",    "new ISelectPathNodeCandidate default", "new IDetectPathNodeReached default",
        "new ICanGo default",             "new ISteering default",              "new IGoto default",
        "new IComputeTargetPoint default", "new IFindNodesFromPositions default"};
    EXPECT_EQ(made, g_hpfLog);
    Nav::CHpfModifiers& modifiers = finder.GetModifiers();
    EXPECT_EQ(1u, modifiers.gotoFamily.GetCount());
    // The active member is one of the stored instances and not a separate object.
    EXPECT_EQ(modifiers.gotoFamily.GetItem(0), modifiers.gotoFamily.GetActive());
    EXPECT_EQ(&g_testGotoRecord, modifiers.gotoFamily.GetActive()->GetClass());
    EXPECT_STREQ("default", modifiers.steering.GetActive()->GetName());
    EXPECT_EQ(1u, modifiers.findNodesFromPositions.GetCount());

    g_hpfLog.clear();
    modifiers.ResetAll();
    std::vector<std::string> resets;
    // Cutting off the first three letters drops "new" and keeps the rest, so "new ICanGo default"
    // becomes "reset ICanGo default".
    for (const std::string& line : made) resets.push_back("reset" + line.substr(3));
    EXPECT_EQ(resets, g_hpfLog) << "resets follow the completion order";
    g_hpfLog.clear();
    // Built by hand and not from the list above, since it follows a different order. The lines are
    // only expected here; they are written when the block ends.
    for (const char* family : {"IRefineGoal", "IDetectGoalReached", "IDetectGoalChanged", "IDetectAccident",
                               "ISelectPathNodeCandidate", "IDetectPathNodeReached", "ICanGo", "IComputeTargetPoint",
                               "IGoto", "ISteering", "IFindNodesFromPositions"})
      expectedDeletes.push_back(std::string("delete ") + family + " default");
  }
  EXPECT_EQ(expectedDeletes, g_hpfLog) << "destruction follows the storage order";
}

TEST_F(HpfModifierTest, TheDefaultNameChoosesTheActiveGotoAndOtherwiseTheFirstIsActive) {
  // The rows show that the name is compared without regard to case, that a name no instance has
  // falls back to the first, as a missing key does, and that the last of several default keys
  // wins.
  const struct {
    const char* defaultChild;
    const char* active;
  } rows[] = {{"<default>SECOND</default>", "second"},
              {"<default>third</default>", "first"},
              {"", "first"},
              {"<default>first</default><default>second</default>", "second"}};
  for (const auto& row : rows) {
    ModifierTestPathFinder finder;
    // The first instance has a class other than the family's default and the second has the
    // default class, so the rows tell that the choice goes by name and position and not by class.
    ASSERT_TRUE(Read(finder, std::string("<Modifiers_IGoto><IGoto>first<Class>TestOtherGoto</Class></IGoto>") +
                                 "<IGoto>second<Class>CGoto_GapDynamicAvoidance_v2</Class><ok/></IGoto>" +
                                 row.defaultChild + "</Modifiers_IGoto>"))
        << row.defaultChild;
    ASSERT_TRUE(finder.GetModifiers().Complete(&finder));
    const Nav::CHpfModifierFamily<Nav::IGoto>& gotos = finder.GetModifiers().gotoFamily;
    EXPECT_EQ(2u, gotos.GetCount()) << "no default instance besides them";
    EXPECT_STREQ(row.active, gotos.GetActive()->GetName()) << row.defaultChild;
  }
}

TEST_F(HpfModifierTest, AnInstanceOfASubclassOfTheDefaultBecomesActiveWithoutADefaultInstance) {
  ModifierTestPathFinder finder;
  ASSERT_TRUE(Read(finder, "<IGoto>g<Class>TestOtherGoto</Class></IGoto>"
                           "<IDetectGoalReached>mine<Class>TestGoalReachedChild</Class></IDetectGoalReached>"));
  Nav::CHpfModifiers& modifiers = finder.GetModifiers();
  // Leaves the family with an instance but no active member, so the completion has to look for one
  // of the default class. TestOtherGoto is none, and a default instance is added beside it.
  modifiers.gotoFamily.SetActive(nullptr);
  ASSERT_TRUE(modifiers.Complete(&finder));
  // Here the only instance is of a class whose parent is the default class. That is good enough,
  // so it becomes active and the count stays at one.
  ASSERT_EQ(1u, modifiers.detectGoalReached.GetCount());
  EXPECT_STREQ("mine", modifiers.detectGoalReached.GetActive()->GetName());
  ASSERT_EQ(2u, modifiers.gotoFamily.GetCount()) << "a goto of another class does not stand for the default";
  EXPECT_STREQ("default", modifiers.gotoFamily.GetActive()->GetName());
  // The relation runs from child to parent only: the child is a kind of its parent and not the
  // other way round.
  EXPECT_TRUE(Nav::IsKindOf<Nav::CDetectGoalReachedClass>(&g_testGoalReachedChildRecord, &g_testGoalReachedRecord));
  EXPECT_FALSE(Nav::IsKindOf<Nav::CDetectGoalReachedClass>(&g_testGoalReachedRecord, &g_testGoalReachedChildRecord));
}

TEST_F(HpfModifierTest, RefusedNodesRejectTheKeyAndTheirInstanceIsDeleted) {
  // An instance needs a name as its text and a class found with its exact spelling, so
  // CGoto_trivial fails although element keys may be written in any case. The first four rows fail
  // before a factory is called and leave the log empty. With a bad key the instance already exists
  // and is deleted at once, without reading the ok after it. In the row with the class Nope the
  // first instance stays, and d, which comes later, is never made.
  const struct {
    const char* xml;
    bool accepted;
    std::vector<std::string> log;
  } rows[] = {
      {"<IGoto>g<Class>CGoto_trivial</Class></IGoto>", false, {}},
      {"<IGoto><Class>TestOtherGoto</Class></IGoto>", false, {}},
      {"<IGoto>g</IGoto>", false, {}},
      {"<IGoto>g<Class/></IGoto>", false, {}},
      {"<igoto>g<Class>TestOtherGoto</Class><_note>x</_note><OK/></igoto>", true, {"new IGoto g"}},
      {"<IGoto>g<Class>TestOtherGoto</Class><bad/><ok/></IGoto>", false, {"new IGoto g", "delete IGoto g"}},
      {"<Modifiers_ICanGo><ICanGo>c<Class>CCanGo_AiMesh</Class></ICanGo><IGoto>g<Class>Nope</Class></IGoto>"
       "<ICanGo>d<Class>CCanGo_AiMesh</Class></ICanGo></Modifiers_ICanGo>",
       false,
       {"new ICanGo c"}},
      {"<MODIFIERS_igoto><ICanGo>c<Class>CCanGo_AiMesh</Class></ICanGo></MODIFIERS_igoto>", true, {"new ICanGo c"}},
      {"<Modifiers_IUnknown/>", false, {}},
  };
  for (const auto& row : rows) {
    // The path finder of the row before was destroyed at the end of its block and logged its own
    // deletes, which do not belong to this row.
    g_hpfLog.clear();
    {
      ModifierTestPathFinder finder;
      EXPECT_EQ(row.accepted, Read(finder, row.xml)) << row.xml;
      // Compared while the path finder is still alive, so a delete in the list is that of a
      // refused instance and not of the normal destruction.
      EXPECT_EQ(row.log, g_hpfLog) << row.xml;
    }
  }
  ModifierTestPathFinder finder;
  // The surrounding element is for gotos, but the instance inside is a can-go. It is stored by its
  // own element name, and the goto family stays empty.
  ASSERT_TRUE(Read(finder, "<Modifiers_IGoto><ICanGo>c<Class>CCanGo_AiMesh</Class></ICanGo></Modifiers_IGoto>"));
  EXPECT_EQ(1u, finder.GetModifiers().canGo.GetCount()) << "an instance joins the family its node names";
  EXPECT_EQ(nullptr, finder.GetModifiers().canGo.GetActive()) << "until the completion";
  EXPECT_EQ(nullptr, finder.GetModifiers().gotoFamily.GetActive());
}

TEST_F(HpfModifierTest, ASecondRecordOfANameReplacesTheFirstAndADefaultWithoutFactoryFailsTheCompletion) {
  // The number of records is taken beforehand, so the test does not depend on how many gotos the
  // library registers.
  const int32_t count = Nav::CGotoClass::GetRecordCount();
  // The registry keeps the address of this local record, as the lookup below shows. The static
  // record therefore has to be registered again under the name before the function ends.
  Nav::CGotoClass replacement;
  replacement.Register("TestOtherGoto", MakeHpfTestModifier<TestGoto, Nav::IGoto, Nav::CGotoClass, &g_testGotoRecord>,
                       nullptr);
  EXPECT_EQ(count, Nav::CGotoClass::GetRecordCount());
  EXPECT_EQ(&replacement, Nav::FindClass<Nav::CGotoClass>("TestOtherGoto"));
  // Class names are compared exactly, unlike the element keys, and a null name finds nothing
  // instead of being compared.
  EXPECT_EQ(nullptr, Nav::FindClass<Nav::CGotoClass>("testothergoto"));
  EXPECT_EQ(nullptr, Nav::FindClass<Nav::CGotoClass>(nullptr));
  g_testOtherGotoRecord.Register("TestOtherGoto", g_testOtherGotoRecord.GetFactory(), nullptr);

  // Takes over the default goto's name with a record that cannot make anything. It is a local too,
  // and the library's record takes the name back further down, before it goes out of scope.
  Nav::CGotoClass withoutFactory;
  withoutFactory.Register("CGoto_GapDynamicAvoidance_v2", nullptr, nullptr);
  ModifierTestPathFinder finder;
  EXPECT_FALSE(finder.GetModifiers().Complete(&finder)) << "the default goto's record has no factory";
  ReRegisterLibraryRecord(&Nav::g_CGoto_GapDynamicAvoidance_v2Record);
  // A new path finder, so that it has no leftovers of the failed completion. With the library's
  // record in place, the real default goto is made and reports that record.
  ModifierTestPathFinder completed;
  ASSERT_TRUE(completed.GetModifiers().Complete(&completed));
  EXPECT_EQ(&Nav::g_CGoto_GapDynamicAvoidance_v2Record, completed.GetModifiers().gotoFamily.GetActive()->GetClass())
      << "the library's default goto";
}

TEST_F(HpfModifierTest, TheTrivialGotoSteersStraightAtTheTargetThroughTheActiveSteering) {
  ModifierTestPathFinder finder;
  // Both steerings have the same class, and only the default key picks b. The goto is the
  // library's own class, which has not been replaced by a double, and its underscore key shows
  // that it takes comment keys as well.
  ASSERT_TRUE(Read(finder, "<Modifiers_ISteering><ISteering>a<Class>CSteering_SimpleBiped</Class></ISteering>"
                           "<ISteering>b<Class>CSteering_SimpleBiped</Class></ISteering><default>b</default>"
                           "</Modifiers_ISteering><Modifiers_IGoto><IGoto>t<Class>CGoto_Trivial</Class><_c/></IGoto>"
                           "</Modifiers_IGoto>"));
  ASSERT_TRUE(finder.GetModifiers().Complete(&finder));
  Nav::IGoto* trivial = finder.GetModifiers().gotoFamily.GetActive();
  ASSERT_NE(nullptr, trivial);
  EXPECT_EQ(&Nav::g_CGoto_TrivialRecord, trivial->GetClass());
  // CAction is abstract, so a small local class stands in. Only its address matters here, and
  // neither override is called by the test.
  class : public Nav::CAction {
  public:
    const Nav::CActionClass* GetClass() const override { return nullptr; }
    void Apply(Nav::CEntity*) override {}
  } action;
  const struct {
    float speed;
    bool answer;
  } rows[] = {{3.0f, true}, {0.5f, false}};
  for (const auto& row : rows) {
    // Cleared for each row, so the size check proves that one Goto leads to one call of Steer.
    g_steerCalls.clear();
    // The two speeds lie on either side of the 1.0 at which TestSteering changes its answer: 3
    // gives true and 0.5 gives false.
    finder.SetSpeed(row.speed);
    Nav::CPointWrapper target;
    target.SetPoint(Nav::CVector(4, 0, 7));
    EXPECT_EQ(row.answer, trivial->Goto(target, action));
    ASSERT_EQ(1u, g_steerCalls.size());
    // The path finder has no brain and so no entity. The trivial goto passes the null on and does
    // not refuse to steer.
    EXPECT_EQ(nullptr, g_steerCalls[0].entity);
    EXPECT_EQ(row.speed, g_steerCalls[0].speed);
    // The speed at the target equals the present one, so this goto does not ask for slowing down
    // on the way.
    EXPECT_EQ(row.speed, g_steerCalls[0].targetSpeed);
    EXPECT_EQ(0u, g_steerCalls[0].flags);
    EXPECT_EQ(&action, g_steerCalls[0].action);
    EXPECT_FALSE(Nav::VectorsDiffer(Nav::CVector(4, 0, 7), g_steerCalls[0].target));
  }
  // Steer does not log which instance it was called on, so the test checks separately that b is
  // the active one.
  EXPECT_STREQ("b", finder.GetModifiers().steering.GetActive()->GetName());
}

// ---- settings and lifecycle

class HpfSettingsTest : public HpfModifierTest {
protected:
  bool InitWith(ModifierTestPathFinder& finder, const std::string& children) {
    // The Class element is among the children Init reads, so it has to be accepted as a key along
    // with the settings.
    return finder.Init(LoadDefinition("<Service><Class>CHierarchicalPathFinder</Class>" + children + "</Service>"));
  }
};

TEST_F(HpfSettingsTest, WithoutKeysThePathFinderIsHierarchicalWithItsDefaultBuffersAndOneDefaultPerFamily) {
  // The getters are only meaningful after Init, which turns the read settings into buffers and
  // clamped values.
  ModifierTestPathFinder finder;
  ASSERT_TRUE(InitWith(finder, ""));
  EXPECT_EQ(Nav::CHierarchicalPathFinder::kHierarchicalMode, finder.GetDataMode());
  Nav::CHpfPathBuffer& buffer = finder.GetPathBuffer();
  EXPECT_EQ(14336u, buffer.GetBlockSize(Nav::CHpfPathBuffer::kRecordArea));
  EXPECT_EQ(10240u, buffer.GetBlockSize(Nav::CHpfPathBuffer::kRefinementArea));
  EXPECT_EQ(327680u, buffer.GetBlockSize(Nav::CHpfPathBuffer::kNodeArray));
  EXPECT_EQ(32u, finder.GetMaxConsideredSubGraphs());
  ASSERT_NE(nullptr, finder.GetSectorIds());
  // There is one id for each of the 32 considered subgraphs, and all have to start at 0, since the
  // array is made by Init and nothing has been selected yet.
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(0, finder.GetSectorIds()[i]);
  ASSERT_NE(nullptr, finder.GetSearchContext());
  uint32_t contextSize = 0;
  // Copying the bytes reads the word without assuming anything about the type or the alignment of
  // the pointer the context is given out as.
  std::memcpy(&contextSize, finder.GetSearchContext(), sizeof(contextSize));
  EXPECT_EQ(1024u, contextSize) << "the context's first word holds its size";
  Nav::CHpfModifiers& modifiers = finder.GetModifiers();
  EXPECT_EQ(1u, modifiers.refineGoal.GetCount());
  EXPECT_EQ(1u, modifiers.gotoFamily.GetCount());
  // Init has run the completion as well, so each family already has its default instance.
  EXPECT_STREQ("default", modifiers.findNodesFromPositions.GetActive()->GetName());
  EXPECT_EQ(64u, finder.GetSolverBufferLength());
  EXPECT_EQ(1.0f, finder.GetCpuPrudence());
  EXPECT_FALSE(finder.AvoidsCpuPeaks());
  EXPECT_TRUE(finder.ConstraintsCanBlock());
  EXPECT_FALSE(finder.PathObjectsCanBlock());
  EXPECT_TRUE(finder.ReplansOnAccident());
  EXPECT_EQ(0.1f, finder.GetCandidateSelectionPeriod());
  EXPECT_EQ(1.0f, finder.GetAccidentCheckPeriod());
  EXPECT_NE(nullptr, finder.GetConstraint()) << "the built-in shortest-path constraint";
}

TEST_F(HpfSettingsTest, NumbersAreClampedAndTruthsReadAsTheKeysSay) {
  // Each row names its getter as a function, and a lambda without captures converts to the plain
  // pointer. All answers go through uint32_t, so fractions are scaled by 100 and the negative
  // count is shifted by 10: -3 is stored as it is and comes out as 7. The solver length is held
  // between 8 and 2048; -1 ends at the upper bound and not at the lower one, and an empty element
  // keeps 64. Of the two AvoidCPUPeaks keys, the later false does not undo the true.
  const struct {
    const char* xml;
    uint32_t (*read)(const ModifierTestPathFinder&);
    uint32_t expected;
  } rows[] = {
      {"<SolverBufferLength>3</SolverBufferLength>", [](const ModifierTestPathFinder& f) { return f.GetSolverBufferLength(); }, 8},
      {"<SolverBufferLength>5000</SolverBufferLength>", [](const ModifierTestPathFinder& f) { return f.GetSolverBufferLength(); }, 2048},
      {"<SolverBufferLength>-1</SolverBufferLength>", [](const ModifierTestPathFinder& f) { return f.GetSolverBufferLength(); }, 2048},
      {"<SolverBufferLength/>", [](const ModifierTestPathFinder& f) { return f.GetSolverBufferLength(); }, 64},
      {"<MaxConsideredSubGraphsForAStar>0</MaxConsideredSubGraphsForAStar>", [](const ModifierTestPathFinder& f) { return f.GetMaxConsideredSubGraphs(); }, 1},
      {"<MaxConsideredSubGraphsForAStar>10000</MaxConsideredSubGraphsForAStar>", [](const ModifierTestPathFinder& f) { return f.GetMaxConsideredSubGraphs(); }, 4096},
      {"<SearchNodeUIDFromPositionContextSize>100</SearchNodeUIDFromPositionContextSize>", [](const ModifierTestPathFinder& f) { return f.GetSearchContextSize(); }, 1024},
      {"<SearchNodeUIDFromPositionContextSize>999999</SearchNodeUIDFromPositionContextSize>", [](const ModifierTestPathFinder& f) { return f.GetSearchContextSize(); }, 262144},
      {"<SearchNodeUIDFromPositionMaxTypeCheckedCandidates>-3</SearchNodeUIDFromPositionMaxTypeCheckedCandidates>", [](const ModifierTestPathFinder& f) { return static_cast<uint32_t>(f.GetMaxTypeCheckedCandidates() + 10); }, 7},
      {"<CpuPrudence>1.5</CpuPrudence>", [](const ModifierTestPathFinder& f) { return static_cast<uint32_t>(f.GetCpuPrudence() * 100.0f); }, 100},
      {"<CpuPrudence>0.25</CpuPrudence>", [](const ModifierTestPathFinder& f) { return static_cast<uint32_t>(f.GetCpuPrudence() * 100.0f); }, 25},
      {"<AvoidCPUPeaks>true</AvoidCPUPeaks><avoidcpupeaks>false</avoidcpupeaks>", [](const ModifierTestPathFinder& f) { return f.AvoidsCpuPeaks() ? 1u : 0u; }, 1},
      {"<AvoidCPUPeaks>no</AvoidCPUPeaks>", [](const ModifierTestPathFinder& f) { return f.AvoidsCpuPeaks() ? 1u : 0u; }, 0},
      {"<ConstraintsGetCostCanBlock>0</ConstraintsGetCostCanBlock><PathObjectsGetCostCanBlock>YES</PathObjectsGetCostCanBlock>", [](const ModifierTestPathFinder& f) { return (f.ConstraintsCanBlock() ? 1u : 0u) + (f.PathObjectsCanBlock() ? 2u : 0u); }, 2},
      {"<DataMode>flat</DataMode>", [](const ModifierTestPathFinder& f) { return static_cast<uint32_t>(f.GetDataMode()); }, 1},
      {"<_comment>x</_comment>", [](const ModifierTestPathFinder& f) { return static_cast<uint32_t>(f.GetDataMode()); }, 2},
  };
  for (const auto& row : rows) {
    ModifierTestPathFinder finder;
    // The values in the table are out of range at worst and not errors, so Init has to succeed for
    // each row.
    ASSERT_TRUE(InitWith(finder, row.xml)) << row.xml;
    EXPECT_EQ(row.expected, row.read(finder)) << row.xml;
  }
}

TEST_F(HpfSettingsTest, LengthsAreInMetresAndBadValuesFailInit) {
  // The world is made with 100 units to a metre, so lengths from the keys come out a hundred times
  // larger: 2.5 becomes 250.
  Nav::CWorld* world = MakeWorld(WorldXml("", "10", "16", "100"));
  ASSERT_NE(nullptr, world);
  // The path finder asks the current world for its unit, so the world has to be set before Init
  // runs.
  Wayfind::SetCurrentWorld(world);
  {
    // The inner blocks end each path finder's life before the world is destroyed at the end of the
    // test.
    ModifierTestPathFinder finder;
    ASSERT_TRUE(InitWith(finder, "<MaxEdgeLength>2.5</MaxEdgeLength><FlatDataModeSearchRadius>-1</FlatDataModeSearchRadius>"));
    EXPECT_FLOAT_EQ(250.0f, finder.GetMaxEdgeLength());
    EXPECT_FLOAT_EQ(5000.0f, finder.GetFlatSearchRadius()) << "a negative radius is ignored";
  }
  {
    ModifierTestPathFinder finder;
    ASSERT_TRUE(InitWith(finder, "<MaxEdgeLength>-1</MaxEdgeLength>"));
    // A negative length is ignored and the default of 10 m stays, which is 1000 in this world's
    // units.
    EXPECT_FLOAT_EQ(1000.0f, finder.GetMaxEdgeLength());
  }
  // Unlike a number out of range, these values make Init fail: a word that is neither a mode nor a
  // truth, a truth of 2, an unknown key, or an element without text. An empty SolverBufferLength
  // is accepted in the test above, but an empty length or prudence is not.
  for (const char* refused : {"<DataMode>Other</DataMode>", "<DataMode/>", "<AvoidCPUPeaks>maybe</AvoidCPUPeaks>",
                              "<MaxEdgeLength/>", "<CpuPrudence/>", "<Colour>red</Colour>",
                              "<Database>DB</Database>", "<ConstraintsGetCostCanBlock>2</ConstraintsGetCostCanBlock>"}) {
    ModifierTestPathFinder finder;
    EXPECT_FALSE(InitWith(finder, refused)) << refused;
  }
  Wayfind::DestroyWorld(world);
}

TEST_F(HpfSettingsTest, FlatModeSizesItsBuffersFromTheSolverLength) {
  ModifierTestPathFinder finder;
  // With a solver length of 8 the refinement area has 8 * 24 = 192 bytes and the node array 8 * 20
  // = 160. The record area shrinks to a single byte, since flat mode keeps no hierarchical
  // records.
  ASSERT_TRUE(InitWith(finder, "<DataMode>Flat</DataMode><SolverBufferLength>8</SolverBufferLength>"));
  Nav::CHpfPathBuffer& buffer = finder.GetPathBuffer();
  EXPECT_EQ(1u, buffer.GetBlockSize(Nav::CHpfPathBuffer::kRecordArea));
  EXPECT_EQ(8u * 24u, buffer.GetBlockSize(Nav::CHpfPathBuffer::kRefinementArea));
  EXPECT_EQ(8u * 20u, buffer.GetBlockSize(Nav::CHpfPathBuffer::kNodeArray));
}

TEST_F(HpfSettingsTest, AnExternalPathTakesNodesUntilItsNodeArrayIsFull) {
  ModifierTestPathFinder finder;
  // The smallest solver length gives the smallest node array, so the end of it is reached after a
  // few nodes.
  ASSERT_TRUE(InitWith(finder, "<DataMode>Flat</DataMode><SolverBufferLength>8</SolverBufferLength>"));
  // The room is derived from the size of a node and not written as a number, because the node
  // holds a pointer and its size depends on the platform.
  const uint32_t room = 8u * 20u / static_cast<uint32_t>(sizeof(Nav::CHpfPathNode));
  ASSERT_TRUE(finder.BeginExternalPath());
  EXPECT_TRUE(finder.IsExternalPath());
  for (uint32_t i = 0; i < room; ++i) {
    Nav::CHierarchicalPathNode node;
    // Ids and positions both depend on the index, so a node stored in the wrong place or
    // overwritten by a later one would be found in the loop below.
    node.nodeId = static_cast<int32_t>(100 + i);
    node.position = Nav::CVector(static_cast<float>(i), 0, 1);
    ASSERT_TRUE(finder.AppendExternalPathNode(node)) << i;
  }
  Nav::CHierarchicalPathNode extra;
  extra.nodeId = 999;
  extra.position = Nav::CVector();
  EXPECT_FALSE(finder.AppendExternalPathNode(extra)) << "nothing is written past the node array";
  // The refused node must not have raised the count either, as a reader would otherwise run past
  // the end of the array.
  ASSERT_EQ(room, finder.GetPathNodeCount());
  for (uint32_t i = 0; i < room; ++i) {
    EXPECT_EQ(static_cast<int32_t>(100 + i), finder.GetPathNodes()[i].nodeId);
    EXPECT_EQ(static_cast<float>(i), finder.GetPathNodes()[i].position[0]);
    EXPECT_EQ(nullptr, finder.GetPathNodes()[i].pathObject);
  }
  // The state is 9 from the start of the external path until FollowExternalPath ends the handover
  // and sets 8.
  EXPECT_EQ(9, finder.GetComputationState()) << "being handed over";
  ASSERT_TRUE(finder.FollowExternalPath(false));
  EXPECT_EQ(8, finder.GetComputationState()) << "done: the nodes are the path";
  // The flag handed to FollowExternalPath becomes the answer of ReplansOnAccident, so false here
  // and true further down.
  EXPECT_FALSE(finder.ReplansOnAccident());
  EXPECT_EQ(-1, finder.GetCurrentNode());
  EXPECT_EQ(-1, finder.GetPreviousNodeId());
  EXPECT_FALSE(finder.IsTargetValid());
  // FLT_MAX marks a point that has not been set. Following puts the goals and the target back to
  // that, so nothing from an earlier path is mistaken for the present one.
  EXPECT_EQ(FLT_MAX, finder.GetRequestedGoal().GetPoint().x);
  EXPECT_EQ(FLT_MAX, finder.GetPlannedGoal().GetPoint().z);
  EXPECT_EQ(FLT_MAX, finder.GetTarget().GetPoint().y);
  // The smallest float as the last time makes the next selection and the next accident check due
  // at once, whatever the date is.
  EXPECT_EQ(-FLT_MAX, finder.GetLastCandidateSelectionTime());
  EXPECT_EQ(-FLT_MAX, finder.GetLastAccidentCheckTime());
  EXPECT_EQ(room, finder.GetPathNodeCount()) << "following keeps the nodes";
  // Following can be started again on the same nodes, without handing them over a second time.
  ASSERT_TRUE(finder.FollowExternalPath(true));
  EXPECT_TRUE(finder.ReplansOnAccident());
  ASSERT_TRUE(finder.BeginExternalPath());
  EXPECT_EQ(0u, finder.GetPathNodeCount()) << "a new external path starts empty";
  // Reset takes the path finder out of external mode, so it can plan for itself again.
  finder.Reset();
  EXPECT_FALSE(finder.IsExternalPath());
}

TEST_F(HpfSettingsTest, CanGoAsksTheActiveCanGoModifier) {
  ModifierTestPathFinder finder;
  ASSERT_TRUE(InitWith(finder, ""));
  // The double allows only moves whose x does not fall, so the pair of calls shows that both ends
  // arrive in the right order.
  EXPECT_TRUE(finder.CanGo(Nav::CVector(0, 0, 0), Nav::CVector(2, 0, 0)));
  EXPECT_FALSE(finder.CanGo(Nav::CVector(2, 0, 0), Nav::CVector(0, 0, 0)));
  Nav::CPointWrapper from, to;
  from.SetPoint(Nav::CVector(1, 0, 0));
  to.SetPoint(Nav::CVector(3, 0, 0));
  // The overload for point wrappers has to give the same answers as the one for plain vectors, so
  // the test repeats both directions.
  EXPECT_TRUE(finder.CanGo(from, to));
  EXPECT_FALSE(finder.CanGo(to, from));
  float cost = 0.0f;
  // Only the success is checked; the amount is left open.
  EXPECT_TRUE(finder.EstimateCost(&cost, from, to));
}

TEST_F(HpfSettingsTest, PathFindersShareOneSetOfAstarPoolsThatTheLastOneFrees) {
  // The pools and the count of live path finders are static, so this also requires that no path
  // finder of an earlier test is still alive.
  EXPECT_EQ(nullptr, Nav::CHierarchicalPathFinder::GetSharedAstarPools());
  // Made with new because the order in which the two are destroyed is the point of the test. The
  // constructor raises the count, but the pools come only with Init.
  auto* first = new ModifierTestPathFinder();
  auto* second = new ModifierTestPathFinder();
  EXPECT_EQ(2, Nav::CHierarchicalPathFinder::GetLivePathFinderCount());
  EXPECT_EQ(nullptr, Nav::CHierarchicalPathFinder::GetSharedAstarPools()) << "made by the first Init";
  ASSERT_TRUE(InitWith(*first, ""));
  Nav::CHpfAstarPools* pools = Nav::CHierarchicalPathFinder::GetSharedAstarPools();
  ASSERT_NE(nullptr, pools);
  ASSERT_TRUE(InitWith(*second, ""));
  EXPECT_EQ(pools, Nav::CHierarchicalPathFinder::GetSharedAstarPools());
  // The path finder whose Init made the pools goes first. They have to stay for the other one, so
  // their life hangs on the count and not on their maker.
  delete first;
  EXPECT_EQ(pools, Nav::CHierarchicalPathFinder::GetSharedAstarPools());
  delete second;
  EXPECT_EQ(nullptr, Nav::CHierarchicalPathFinder::GetSharedAstarPools());
  EXPECT_EQ(0, Nav::CHierarchicalPathFinder::GetLivePathFinderCount());
}

// ---- graph selection

class HpfGraphTest : public HierarchicalGraphWorldTest {
protected:
  void SetUp() override {
    HierarchicalGraphWorldTest::SetUp();
    RegisterHpfTestModifiers();
  }
  void TearDown() override {
    RestoreHpfLibraryModifiers();
    HierarchicalGraphWorldTest::TearDown();
  }
};

TEST_F(HpfGraphTest, ALocalGraphIsRebuiltOnlyWhenThePositionMovesFourMetresFromItsCentre) {
  Nav::CHierarchicalGraphManagerContext* context = MakeReady(MakeHierSquare(3, 1.3f));
  ASSERT_TRUE(context && context->IsReady());
  // The number before any path finder exists. The test ends by comparing with it, which proves
  // that each graph handle taken in between was given back.
  const uint32_t freeHandles = context->CountFreeHandles();
  {
    ModifierTestPathFinder finder;
    // The small search radius keeps the local graph to the surroundings of the position and not
    // the whole square.
    ASSERT_TRUE(finder.Init(LoadDefinition("<Service><Database>db</Database>"
                                           "<FlatDataModeSearchRadius>1</FlatDataModeSearchRadius></Service>")));
    EXPECT_EQ(context, finder.GetDatabase());
    EXPECT_EQ(nullptr, finder.GetCurrentGraph()) << "reference position 0 is inactive";

    // The square has three sectors of 5 m on a side, so this is the centre of the middle one.
    const Nav::CVector start(7.5f, 0, 7.5f);
    finder.UseLocalGraph(start);
    Nav::CGraphHandle* first = finder.GetGraphBeingBuilt();
    ASSERT_NE(nullptr, first);
    // The graph just requested counts as the current one at once, even while it is still being
    // built.
    EXPECT_EQ(first, finder.GetCurrentGraph());
    EXPECT_FALSE(Nav::VectorsDiffer(start, finder.GetLocalGraphCentre()));
    const uint32_t used = freeHandles - context->CountFreeHandles();
    EXPECT_GT(used, 0u);

    const Nav::CVector near(7.5f + 3.0f, 0, 7.5f);
    finder.UseLocalGraph(near);
    // The distance is measured from the centre the graph was built around, and not from the last
    // position asked about. The centre must therefore stay at the start when the graph is kept.
    EXPECT_EQ(first, finder.GetGraphBeingBuilt()) << "3 m from the centre keeps the graph";
    EXPECT_FALSE(Nav::VectorsDiffer(start, finder.GetLocalGraphCentre()));
    EXPECT_EQ(freeHandles - used, context->CountFreeHandles());

    // 5 m from the recorded centre, which is still the start and not the position 3 m off, so the
    // 4 m limit is passed and the centre moves here.
    const Nav::CVector far(7.5f + 5.0f, 0, 7.5f);
    finder.UseLocalGraph(far);
    EXPECT_FALSE(Nav::VectorsDiffer(far, finder.GetLocalGraphCentre())) << "5 m builds a second graph";
    ASSERT_NE(nullptr, finder.GetGraphBeingBuilt());
    EXPECT_LT(context->CountFreeHandles(), freeHandles);

    // Graphs are built over several updates of the context, so it has to run before one can be
    // expected to be ready.
    Run(context, 8);
    Nav::CGraphHandle* built = finder.GetGraphBeingBuilt();
    ASSERT_TRUE(built && context->IsGraphReady(built));
    // Set by hand to 8, the finished state, to see what the loss of a sector does to it. Nothing
    // has been searched here.
    finder.ComputationState() = 8;
    ASSERT_TRUE(context->ReleaseSector(built->record->id, false));
    Run(context, 2);
    EXPECT_EQ(8, finder.ComputationState()) << "a finished computation stays finished";
    // The graph used before has lost a sector, so a new one is built elsewhere for the second half
    // of the check.
    finder.UseLocalGraph(Nav::CVector(1.5f, 0, 1.5f));
    Run(context, 8);
    built = finder.GetCurrentGraph();
    ASSERT_TRUE(built && context->IsGraphReady(built));
    // State 7 stands for a search under way. It falls back to 4, waiting for the graph, whereas
    // the finished one above kept its 8.
    finder.ComputationState() = 7;
    ASSERT_TRUE(context->ReleaseSector(built->record->id, false));
    Run(context, 2);
    EXPECT_EQ(4, finder.ComputationState()) << "a search waits for its graph again when a sector of it leaves";

    finder.UseReferencePosition(1);
    EXPECT_EQ(context->GetReferencePositionGraph(1), finder.GetCurrentGraph());
    // Back to a local graph first, because the Reset after it is meant to be checked in that mode
    // and not with a reference position.
    finder.UseLocalGraph(far);
    finder.Reset();
    EXPECT_EQ(nullptr, finder.GetGraphBeingBuilt()) << "a reset in local-graph mode gives the graphs back";
    // All handles are back while the path finder is still alive. The same check after the block
    // shows that its destructor neither keeps a handle nor returns one twice.
    EXPECT_EQ(freeHandles, context->CountFreeHandles());
  }
  EXPECT_EQ(freeHandles, context->CountFreeHandles());
}

}  // namespace
