// AnimationVisualisationCtrl (323) and AnimationVisualisationCtrlVG (392)
// against their tables, and at work on the written animation graph (a state
// in a group in a group, plain and fallback transitions, group targets,
// layers, criteria) with boxes made from a real template fragment: the
// start-up, the two columns and the box kinds, the requests (highlight,
// rebuild, retired boxes, override boxes), the layer display, and clicks on
// the boxes' sprites through the sprite layer's mouse messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/devtools/animationvisualisationctrl_qrx.h"
#include "kernel/assets/fragment/fragment.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/sprite.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "platform/dinput/dinput.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "tests/game/devtools/visualisationproperties.h"
#include "tests/support/assetkit.h"
#include "tests/support/fakemouse.h"
#include "tests/support/registrationcheck.h"

namespace avisctrltest {

using Lines = std::vector<std::string>;

std::vector<ExpectedProperty> CtrlProperties() {
  return {
      {"_titemlist", "list(AnimationItemStruct)", nullptr, nullptr, 3, 0x8f733237u},
      {"_tactionitemlist", "list(AnimationItemStruct)", nullptr, nullptr, 3, 0x49f1dd17u},
      {"_trequesteritem", "AnimationItemStruct", nullptr, nullptr, 3, 0xf2f449cfu},
      {"_erequester", "Entity", nullptr, nullptr, 3},
      {"_ewaitingfordeletelist", "list(Entity)", nullptr, nullptr, 3, 0x2a2b00a2u},
      {"_bstopmodeinit", "truth", nullptr, "control=button|name=Init|msg=command_stopmode_init|caption=Stopmode Init", 3,
       0x82a7bf56u},
      {"_bstop", "truth", nullptr, "control=button|name=Stop|msg=command_stop_visualization|caption=Stop", 3, 0x22bb3a89u},
      {"_eanimationitemfragment", "Entity", nullptr, nullptr, 1},
      {"_vextraposition", "vector", "365.000000 20.000000 0.000000", nullptr, 1, 0x7bf53522u},
      {"_vrequesterposition", "vector", "361.000000 15.000000 0.000000", nullptr, 1, 0xf367c5feu},
      {"_vitemposition", "vector", "8.000000 50.000000 0.000000", nullptr, 1, 0x055d68fau},
      {"_vactionposition", "vector", "698.000000 50.000000 0.000000", nullptr, 1},
      {"_eexitbuttonspr", "Entity", nullptr, nullptr, 1},
      {"_ifirsthiddenaction", "integer", "1000", nullptr, 1, 0x3361bbadu},
      {"_ehighlighteditem", "Entity", nullptr, nullptr, 1},
      {"_nlastrequesterweight", "number", nullptr, nullptr, 1},
      {"_eoverriderequester", "Entity", nullptr, nullptr, 1},
      {"_eactiveanimationctrl", "Entity", nullptr, nullptr, 1, 0x1b482a78u},
  };
}

// The members of both types; the variant's root and its one handler are its own.
std::vector<ExpectedMember> CtrlMembers(int rootOwner) {
  const auto root = [](const char* name, std::vector<std::string> params) {
    return ExpectedMember{name, EXPECT_HANDLER, 3, params, 0, 0, 323};
  };
  const auto active = [](const char* name, std::vector<std::string> params) {
    return ExpectedMember{name, EXPECT_HANDLER, 3, params, 10, 0, 323};
  };
  const auto fn = [](const char* name, std::vector<std::string> params) {
    return ExpectedMember{name, EXPECT_FUNCTION, 1, params, -1, 0, 323};
  };
  const std::string loop = "_forinlistvarindex0_:integer";
  return {
      {"_root", EXPECT_ROOT, 3,
       {"eclosestfragment:Entity", "ecurnode:Entity", "tsaveclosestfragment:truth", "tmakessence:truth"}, -1, 0, rootOwner},
      root("initialize_local", {}),
      root("command_stopmode_init", {}),
      root("command_set_active_AnimationCtrl(entity)", {"eCharAnimCtrl:Entity"}),
      root("command_set_active_animation_ctrl_soft(entity)", {"eAnimationCtrl:Entity"}),
      root("command_get_active_AnimationCtrl", {"<return>:Entity"}),
      root("command_save_fragment", {}),
      root("command_show_animation_debug", {}),
      {"StateInactive", EXPECT_STATE, 1, {}, -1, 0, 323},
      {"command_start_visualization(entity)", EXPECT_HANDLER, 3, {"eRequester:Entity"}, 8, 0, 323},
      {"StateActive", EXPECT_STATE, 1, {"i:integer", "e2:Entity", "edisplayitem:Entity"}, -1, 0, 323},
      active("command_goto_inactive", {}),
      active("command_stop_visualization", {}),
      active("command_visualize_override_animstates(entity)", {"eRequester:Entity"}),
      active("command_start_visualization_AnimationState(entity,number,truth,entity)",
             {"eRequester:Entity", "nWeight:number", "tAlways:truth", "eRequesterAnimCtrl:Entity"}),
      active("command_update_all_layouts", {}),
      active("command_update_Layout", {}),
      active("command_on_mouse_click(entity,integer)", {"eItemClicked:Entity", "iMouseClickAction:integer"}),
      active("command_update_in_focus(entity)", {"eRequester:Entity"}),
      active("command_update_status(entity,integer)", {"eItemToUpdate:Entity", "iStatus:integer"}),
      active("command_start_pending_delaytimer(entity,number)", {"e:Entity", "_nDelay:number"}),
      fn("GetDisplayItemForState", {"e:Entity", "i:integer", "<return>:Entity"}),
      fn("UpdateStatus", {"eItemToUpdate:Entity", "iStatus:integer", "i:integer"}),
      fn("ClearResetAll", {"i:integer", "e1:Entity", "e2:Entity", "e3:Entity"}),
      fn("AnalyzeDataStructureAnimationState", {"erequesteritem:Entity", "ishowdata:integer"}),
      fn("SetupOverrideAnimationLayers", {"eRequestingAnimstate:Entity", "t:AnimationItemStruct"}),
      fn("SetAnimlayerStates", {"t:AnimationItemStruct", "e:list(Entity)", loop}),
      fn("SetTransitionStates",
         {"t:AnimationItemStruct", "nlastpos:number", "tmpitemactionstructlist:list(AnimationItemStruct)", "tuseaction:truth",
          "eusedstateslist:list(Entity)", "etransition:Entity", "etmp:Entity", "tovershoot:truth", loop, loop}),
      fn("GetEmptyDefaultItemFragment", {"_eitem:Entity", "<return>:Entity"}),
      fn("HandleMouseClick", {"eItemClicked:Entity", "iMouseClickAction:integer"}),
      fn("ShowAll", {"i:integer"}),
      fn("PositionCurrent", {"t:AnimationItemStruct", "nPos:number", "tovershoot:truth", "<return>:truth"}),
      fn("PostitonAll", {"i:integer", "tovershoot:truth", "nlastpos:number"}),
      fn("Init", {"etempcurr:Entity", "<return>:truth"}),
  };
}

REGISTRATION_TABLE(323) {
  return {{"AnimationVisualisationCtrl", 323, "Node", nullptr, false, false}, CtrlProperties(), CtrlMembers(323)};
}
REGISTRATION_TABLE(392) {
  std::vector<ExpectedMember> members = CtrlMembers(392);
  members.push_back({"command_fix_dangling_ref", EXPECT_HANDLER, 3, {}, 0, 0, 392});
  return {{"AnimationVisualisationCtrlVG", 392, "Node", "AnimationVisualisationCtrl", false, false}, CtrlProperties(),
          members};
}

const int32_t kShiftKey = 42;
const int32_t kControlKey = 29;

// The engine's keyboard over a virtual device whose held keys the test sets.
class HeldKeys {
public:
  HeldKeys() : m_device(AttachVirtualKeyboard()), m_keyboard(CreateKeyboard()) {}
  ~HeldKeys() {
    DeleteKeyboard();
    DetachAllVirtualInputDevices();
  }
  void Hold(std::vector<int32_t> codes) {
    for (uint8_t& key : m_device->keys) key = 0;
    for (int32_t code : codes) m_device->keys[code] = 0x80;
    m_keyboard->Update();
  }

private:
  VirtualInputDevice* m_device;
  Keyboard* m_keyboard;
};

// One entry of a column as the test reads it.
struct Shown {
  std::string root;     // the node the box stands for
  std::string holder;   // the box's parent node
  int32_t status;
  Vector bar;           // the title bar's top-left corner (its pixel offset)
  float bottom;         // the box's lower edge
  bool enabled;         // the box is enabled
};

class VisCtrlTest : public AnimationFixture {
protected:
  void RegisterExtraModules() override { m_kit->UseAnimationNodeTypes(); }
  void SetUp() override {
    AnimationFixture::SetUp();
    m_assets.reset(new AssetKit());
    m_template = MakeTemplateFragment("/visualisation/box.fragment", 8);
    ASSERT_NE(nullptr, m_template);
    // The controller's debugger shows the transitions.
    Set(m_data, "m_ianimationdebugvisualization", 1);
  }
  void TearDown() override {
    // The fragment nodes hold the fragment assets: they go first.
    for (EntityRef& e : m_controllers) {
      if (e.Get()) Kit().DeleteEntity(e.Get());
    }
    m_controllers.clear();
    m_assets.reset();
    AnimationFixture::TearDown();
  }

  Entity* Mouse(const char* name, const char* base, Entity* parent) {
    Entity* e = m_kit->Make("AnimationVisualisationMouseInput", name, base, CastToNodeClass(parent));
    Kit().SetPropertyValue(e, "is3D", false);
    Kit().SetPropertyValue(e, "enableMouseInput", true);
    return e;
  }
  // The box template's content: the box with its five parts and lineCount
  // text lines under the panel (placed on it), captured into a fragment;
  // a negative count gives a fragment without content.
  Fragment* MakeTemplateFragment(const char* path, int lineCount) {
    Entity* holder = m_kit->MakeNode("Node", "holder");
    if (lineCount >= 0) {
      Entity* box = m_kit->Make("AnimationVisualizationItem", "Box", "Node", CastToNodeClass(holder));
      Mouse("BoxSpr", "Sprite", box);
      m_kit->MakeNode("TextBox", "BoxText", CastToNodeClass(box));
      m_kit->MakeNode("TextBox", "BoxTextBg", CastToNodeClass(box));
      Mouse("MoreToShowSpr", "Sprite", box);
      Entity* panel = m_kit->MakeNode("Sprite", "InfoDisplaySpr", CastToNodeClass(box));
      Kit().SetPropertyValue(panel, "is3D", false);
      for (int i = 0; i < lineCount; ++i) Mouse(("Line" + std::to_string(i)).c_str(), "TextBox", panel);
    }
    MemoryStreamBuffer out;
    const bool written = WriteFragmentFile(CastToNodeClass(holder), out, "", false, false);
    Kit().DeleteEntity(holder);
    if (!written) return nullptr;
    std::vector<uint8_t> body(out.GetData(), out.GetData() + out.GetSize());
    return m_assets->MakeFragment(path, body);
  }
  // A controller of the script with the template fragment node (none when
  // withTemplate is false) and an exit button, started with initialize_local.
  Entity* Visualiser(const char* script = "AnimationVisualisationCtrl", bool withTemplate = true, Fragment* templ = nullptr) {
    Entity* viz = m_kit->Make(script, "visualiser", "Node", m_kit->Scene());
    m_controllers.push_back(EntityRef(viz));
    if (withTemplate) {
      Entity* node = m_kit->MakeNode("FragmentNode", "AnimationVisualisationItem", CastToNodeClass(viz));
      CastToFragmentNodeClass(node)->SetFragment(templ ? templ : m_template);
    }
    Entity* exit = Mouse("ExitButtonSpr", "Sprite", viz);
    Kit().SetPropertyValue(exit, "spriteSize", Vector(40.0f, 20.0f, 0.0f));
    Kit().SetPropertyValue(exit, "spriteOffset", Vector(1200.0f, 680.0f, 0.0f));
    Kit().Send(viz, "initialize_local");
    return viz;
  }
  std::vector<std::string> ChildNames(Entity* node) {
    std::vector<std::string> out;
    for (::Node* c = CastToNodeClass(node)->GetFirstChild(); c; c = c->GetNextSibling()) out.push_back(NameOf(EntityRef(c)));
    return out;
  }

  template <typename T>
  T VGet(Entity* e, const char* name) {
    return VisualisationGet<T>(Kit(), e, name);
  }
  template <typename T>
  void VSet(Entity* e, const char* name, const T& value) {
    VisualisationSet(Kit(), e, name, value);
  }
  static std::string NameOf(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
  Entity* BoxPart(Entity* box, const char* part) { return VGet<EntityRef>(box, part).Get(); }
  Shown Read(const AnimationItemStruct& entry) {
    Shown s;
    Entity* box = entry.eDisplayItem().Get().Get();
    s.root = NameOf(entry.eItemRootEntity().Get());
    s.holder = box ? NameOf(EntityRef(CastToNodeClass(box)->GetParent())) : "none";
    s.status = entry.iItemStatus();
    Entity* bar = box ? BoxPart(box, "_eboxspr") : nullptr;
    s.bar = bar ? VGet<Vector>(bar, "spriteOffset") : Vector(-1, -1, -1);
    s.bottom = box ? VGet<float>(box, "_nbottompos") : -1.0f;
    s.enabled = box ? VGet<bool>(box, "enabled") : false;
    return s;
  }
  std::vector<Shown> Column(Entity* viz, const char* name) {
    std::vector<Shown> out;
    const ScriptList<AnimationItemStruct> list = VGet<ScriptList<AnimationItemStruct>>(viz, name);
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(Read(list[i].Get()));
    return out;
  }
  AnimationItemStruct Requester(Entity* viz) { return VGet<AnimationItemStruct>(viz, "_trequesteritem"); }
  Entity* RequesterBox(Entity* viz) { return Requester(viz).eDisplayItem().Get().Get(); }
  Entity* BoxAt(Entity* viz, const char* column, int index) {
    const ScriptList<AnimationItemStruct> list = VGet<ScriptList<AnimationItemStruct>>(viz, column);
    return index < list.Size() ? list[index].Get().eDisplayItem().Get().Get() : nullptr;
  }
  void Request(Entity* viz, Entity* state, float weight, bool always = false, Entity* ctrl = nullptr) {
    Kit().SendValues(viz, "command_start_visualization_AnimationState(entity,number,truth,entity)", EntityRef(state), weight,
                     always, EntityRef(ctrl));
  }
  static void ExpectColour(const Vector& expected, const Vector& actual, const std::string& what) {
    EXPECT_NEAR(expected.x, actual.x, 1e-5f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-5f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-5f) << what;
  }
  Vector Bar(Entity* box) { return VGet<Vector>(BoxPart(box, "_eboxspr"), "color1RGB"); }
  // A transition with the criteria (each appears in its criteria list).
  Entity* TransitionWith(const char* name, Entity* from, Entity* to, bool fallback, const std::vector<Entity*>& criteria) {
    Entity* t = Transition(name, from, to, fallback);
    for (Entity* c : criteria) List(t, "m_eCriteriaList").PushBack(EntityRef(c));
    return t;
  }

  std::unique_ptr<AssetKit> m_assets;
  Fragment* m_template = nullptr;
  std::vector<EntityRef> m_controllers;
};

TEST_F(VisCtrlTest, RegistrationMatchesItsTables) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(323));
  EXPECT_EQ(Lines(), CheckRegisteredModule(392));
}

// Start-up: the controller enters itself in AnimationLib, finds its template
// and its exit button (which stops the display); a box is an
// AnimationVisualizationItem made from the template under a node of its own.
// Both types.
TEST_F(VisCtrlTest, StartUpEntersTheControllerAndBoxesComeFromTheTemplate) {
  for (const char* script : {"AnimationVisualisationCtrlVG", "AnimationVisualisationCtrl"}) {
    SCOPED_TRACE(script);
    Entity* viz = Visualiser(script);
    EXPECT_EQ(viz, Get<EntityRef>(Game().Library(kAnimationLib), "g_eanimationvisualizationctrl").Get());
    EXPECT_EQ("AnimationVisualisationItem", NameOf(VGet<EntityRef>(viz, "_eanimationitemfragment")));
    Entity* exit = VGet<EntityRef>(viz, "_eexitbuttonspr").Get();
    ASSERT_NE(nullptr, exit);
    EXPECT_EQ("ExitButtonSpr", NameOf(EntityRef(exit)));
    EXPECT_EQ(2, VGet<ScriptList<int32_t>>(exit, "_imouseclickactionlist")[0].Get());
    EXPECT_EQ(viz, VGet<ScriptList<EntityRef>>(exit, "_eclickentitylist")[0].Get().Get());
    Entity* state = State("Idle");
    Request(viz, state, 1.0f, true);
    Entity* box = RequesterBox(viz);
    ASSERT_NE(nullptr, box);
    EXPECT_TRUE(box->GetType()->GetScript()->IsA(GetScriptHandle(317)));
    EXPECT_EQ("Requester Item", NameOf(EntityRef(CastToNodeClass(box)->GetParent())));
    EXPECT_EQ(viz, CastToNodeClass(box)->GetParent()->GetParent());
    EXPECT_EQ("BoxSpr", NameOf(VGet<EntityRef>(box, "_eboxspr")));
    EXPECT_EQ(8, VGet<ScriptList<EntityRef>>(box, "_einfotextlist").Size());
    EXPECT_EQ(state, VGet<EntityRef>(box, "_eitem").Get());
    EXPECT_TRUE(VGet<bool>(exit, "enabled"));
    const Shown shown = Read(Requester(viz));
    EXPECT_EQ(5, shown.status);
    EXPECT_FLOAT_EQ(361.0f, shown.bar.x);
    EXPECT_FLOAT_EQ(15.0f, shown.bar.y);
  }
}

// Without a template, and with a template that instantiates nothing, a
// rebuild sends the controller to StateInactive: later requests are
// ignored until "command_stopmode_init"; the empty holder of a template
// without content does not stay behind.
TEST_F(VisCtrlTest, AMissingOrEmptyTemplateSendsTheControllerInactive) {
  Fragment* empty = MakeTemplateFragment("/visualisation/empty.fragment", -1);
  ASSERT_NE(nullptr, empty);
  const struct {
    const char* what;
    bool withTemplate;
    Fragment* templ;
  } cases[] = {{"no template", false, nullptr}, {"empty template", true, empty}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Entity* viz = Visualiser("AnimationVisualisationCtrl", c.withTemplate, c.templ);
    const std::vector<std::string> before = ChildNames(viz);
    Entity* first = State("first");
    Entity* second = State("second");
    Request(viz, first, 1.0f, true);
    EXPECT_EQ(first, VGet<EntityRef>(viz, "_erequester").Get());
    EXPECT_EQ(nullptr, RequesterBox(viz));
    EXPECT_EQ(before, ChildNames(viz));
    Request(viz, second, 1.0f, true);
    EXPECT_EQ(first, VGet<EntityRef>(viz, "_erequester").Get()) << "inactive";
    Kit().Send(viz, "command_stopmode_init");
    Request(viz, second, 1.0f, true);
    EXPECT_EQ(second, VGet<EntityRef>(viz, "_erequester").Get()) << "active again";
  }
}

// The fixture graph: S in group G1 in group G2. Eight plain transitions of
// S (one more to a target already used, one without a target), a fallback
// of S; G1 a transition to a used target and a fallback into a group; G2 a
// plain transition into a group. Each transition box shows four criteria:
// 25 + (57 + 10) = 92 pixels, stacked 97 apart from y 50.
TEST_F(VisCtrlTest, TransitionBoxesFillTwoColumnsOnePerTarget) {
  Entity* g2 = Group("G2");
  Entity* g1 = Group("G1", g2);
  Entity* s = State("S", g1);
  std::vector<Entity*> crits;
  for (const char* name : {"c0", "c1", "c2", "c3"}) crits.push_back(Fixed(name, true));
  std::vector<Entity*> targets;
  for (int i = 0; i < 8; ++i) {
    targets.push_back(State(("A" + std::to_string(i)).c_str()));
    TransitionWith(("t" + std::to_string(i)).c_str(), s, targets.back(), false, crits);
  }
  TransitionWith("tdup", s, targets[0], false, crits);
  TransitionWith("tnone", s, nullptr, false, crits);
  TransitionWith("fb0", s, State("F0"), true, crits);
  Entity* tg = Group("TG");
  Entity* tg2 = Group("TG2");
  TransitionWith("g1a", g1, targets[1], false, crits);
  TransitionWith("g1b", g1, tg, true, crits);
  TransitionWith("g2a", g2, tg2, false, crits);

  for (const char* script : {"AnimationVisualisationCtrl", "AnimationVisualisationCtrlVG"}) {
    SCOPED_TRACE(script);
    Entity* viz = Visualiser(script);
    Request(viz, s, 1.0f, true, m_ctrl);
    const std::vector<Shown> first = Column(viz, "_titemlist");
    ASSERT_EQ(5u, first.size());
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ("t" + std::to_string(i), first[i].root);
      EXPECT_EQ("A" + std::to_string(i), first[i].holder);
      EXPECT_EQ(3, first[i].status);
      EXPECT_FLOAT_EQ(8.0f, first[i].bar.x) << i;
      EXPECT_FLOAT_EQ(50.0f + 97.0f * i, first[i].bar.y) << i;
      EXPECT_FLOAT_EQ(50.0f + 97.0f * i + 92.0f, first[i].bottom) << i;
      EXPECT_TRUE(first[i].enabled) << i;
    }
    const struct {
      const char* root;
      const char* holder;
      int32_t status;
      Vector bar;
    } second[] = {
        {"t5", "A5", 3, {1, 0.6f, 0}},       {"t6", "A6", 3, {1, 0.6f, 0}}, {"t7", "A7", 3, {1, 0.6f, 0}},
        {"g2a", "TG2", 3, {1, 0.45f, 0.45f}}, {"fb0", "F0", 4, {1, 0.4f, 0.2f}}, {"g1b", "TG", 4, {1, 0.35f, 0.35f}},
    };
    const std::vector<Shown> shown = Column(viz, "_tactionitemlist");
    ASSERT_EQ(6u, shown.size());
    // A box into a group has one line more ("POSSIBLE STATES/GROUPS:").
    const float heights[] = {92, 92, 92, 110, 92, 110};
    float y = 50.0f;
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(second[i].root, shown[i].root) << i;
      EXPECT_EQ(second[i].holder, shown[i].holder) << i;
      EXPECT_EQ(second[i].status, shown[i].status) << i;
      EXPECT_FLOAT_EQ(698.0f, shown[i].bar.x) << i;
      EXPECT_FLOAT_EQ(y, shown[i].bar.y) << i;
      EXPECT_FLOAT_EQ(y + heights[i], shown[i].bottom) << i;
      y += heights[i] + 5.0f;
      // The sixth starts at 553 and ends at 663, below 600: hidden.
      EXPECT_EQ(i < 5, shown[i].enabled) << i;
      ExpectColour(second[i].bar, Bar(BoxAt(viz, "_tactionitemlist", i)), second[i].root);
    }
    EXPECT_EQ(5, VGet<int32_t>(viz, "_ifirsthiddenaction"));
    ExpectColour(Vector(1, 0.6f, 0), Bar(BoxAt(viz, "_titemlist", 0)), "t0");
    // The boxes carry the active control: the criteria show as met.
    Entity* line = VGet<ScriptList<EntityRef>>(BoxAt(viz, "_titemlist", 0), "_einfotextlist")[0].Get().Get();
    ExpectColour(Vector(0, 0, 1), VGet<Vector>(line, "textColor"), "met criterion");
    EXPECT_EQ(m_ctrl, VGet<EntityRef>(BoxAt(viz, "_titemlist", 0), "_eanimationctrl").Get());

    // A display without the second column's overflow: 1000. The retired
    // boxes wait, disabled and renamed, and go at the next clear.
    std::vector<EntityRef> retired;
    for (const char* column : {"_titemlist", "_tactionitemlist"}) {
      const ScriptList<AnimationItemStruct> list = VGet<ScriptList<AnimationItemStruct>>(viz, column);
      for (int32_t i = 0; i < list.Size(); ++i) retired.push_back(EntityRef(CastToNodeClass(list[i].Get().eDisplayItem().Get().Get())->GetParent()));
    }
    Request(viz, targets[0], 1.0f, true, m_ctrl);
    EXPECT_EQ(1000, VGet<int32_t>(viz, "_ifirsthiddenaction"));
    EXPECT_TRUE(Column(viz, "_titemlist").empty());
    EXPECT_EQ(12, VGet<ScriptList<EntityRef>>(viz, "_ewaitingfordeletelist").Size());
    for (const EntityRef& holder : retired) {
      ASSERT_NE(nullptr, holder.Get());
      EXPECT_EQ("Waiting_for_delete", NameOf(holder));
      EXPECT_FALSE(Get<bool>(holder.Get(), "enabled"));
    }
    Request(viz, s, 1.0f, true, m_ctrl);
    for (const EntityRef& holder : retired) EXPECT_EQ(nullptr, holder.Get());
    EXPECT_EQ(1, VGet<ScriptList<EntityRef>>(viz, "_ewaitingfordeletelist").Size()) << "the box of A0";
  }
}

// While the control blends: a shown target is highlighted with the
// requester, the next target takes the highlight, weight 1 rebuilds; the
// shown state below 1 does nothing, again at 1 nothing; an unreachable
// state rebuilds at once.
TEST_F(VisCtrlTest, RequestsHighlightWhileBlendingAndRebuildWhenDone) {
  Entity* s = State("S");
  Entity* a = State("A");
  Entity* b = State("B");
  Transition("toA", s, a);
  Transition("toB", s, b);
  Entity* viz = Visualiser();
  Request(viz, s, 1.0f, false, m_ctrl);
  Entity* requesterBox = RequesterBox(viz);
  ASSERT_NE(nullptr, requesterBox);
  Entity* boxA = BoxAt(viz, "_titemlist", 0);
  Entity* boxB = BoxAt(viz, "_titemlist", 1);
  const Vector orange(1, 0.6f, 0), green(0.2f, 1, 0.4f), blue(0.2f, 0.9f, 1);
  ExpectColour(green, Bar(requesterBox), "requester");

  Request(viz, a, 0.5f, false, m_ctrl);
  EXPECT_EQ(requesterBox, RequesterBox(viz)) << "kept";
  ExpectColour(green, Bar(boxA), "A highlighted");
  ExpectColour(blue, Bar(requesterBox), "requester highlighted");
  EXPECT_EQ(boxA, VGet<EntityRef>(viz, "_ehighlighteditem").Get());
  EXPECT_EQ(a, VGet<EntityRef>(viz, "_erequester").Get());

  Request(viz, b, 0.3f, false, m_ctrl);
  ExpectColour(orange, Bar(boxA), "A back");
  ExpectColour(green, Bar(boxB), "B highlighted");
  EXPECT_FLOAT_EQ(0.3f, VGet<float>(viz, "_nlastrequesterweight"));

  Request(viz, b, 1.0f, false, m_ctrl);
  Entity* rebuilt = RequesterBox(viz);
  ASSERT_NE(requesterBox, rebuilt);
  EXPECT_EQ(b, Requester(viz).eItemRootEntity().Get().Get());
  EXPECT_TRUE(Column(viz, "_titemlist").empty());
  EXPECT_EQ(nullptr, VGet<EntityRef>(viz, "_ehighlighteditem").Get());

  Request(viz, b, 0.5f, false, m_ctrl);
  Request(viz, b, 1.0f, false, m_ctrl);
  EXPECT_EQ(rebuilt, RequesterBox(viz)) << "the shown state: below 1, then 1 after 1";
  EXPECT_FLOAT_EQ(1.0f, VGet<float>(viz, "_nlastrequesterweight"));

  // S is not reached from B: rebuilt at once, below 1 too.
  Request(viz, s, 0.4f, false, m_ctrl);
  EXPECT_NE(rebuilt, RequesterBox(viz));
  EXPECT_EQ(s, Requester(viz).eItemRootEntity().Get().Get());
  EXPECT_EQ(2u, Column(viz, "_titemlist").size());
  EXPECT_FLOAT_EQ(0.4f, VGet<float>(viz, "_nlastrequesterweight"));
  // Always: rebuilt whatever the weight.
  Entity* before = RequesterBox(viz);
  Request(viz, s, 0.1f, true, m_ctrl);
  EXPECT_NE(before, RequesterBox(viz));
}

// Override boxes join the second column; a request without a state retires
// every second-column box and keeps the entries, which ShowAll then skips.
TEST_F(VisCtrlTest, OverrideRequestsAddAndRetireSecondColumnBoxes) {
  Entity* s = State("S");
  Transition("toA", s, State("A"));
  Entity* over = State("Over");
  Entity* viz = Visualiser();
  Request(viz, s, 1.0f, true, m_ctrl);
  const char* const kOverride = "command_visualize_override_animstates(entity)";
  Kit().SendValues(viz, kOverride, EntityRef(over));
  std::vector<Shown> second = Column(viz, "_tactionitemlist");
  ASSERT_EQ(1u, second.size());
  EXPECT_EQ("Over", second[0].root);
  EXPECT_EQ("Override Layer", second[0].holder);
  EXPECT_EQ(5, second[0].status);
  EXPECT_FLOAT_EQ(698.0f, second[0].bar.x);
  EXPECT_FLOAT_EQ(50.0f, second[0].bar.y);
  EXPECT_EQ(over, VGet<EntityRef>(viz, "_eoverriderequester").Get());
  Kit().SendValues(viz, kOverride, EntityRef(over));
  EXPECT_EQ(1u, Column(viz, "_tactionitemlist").size()) << "the same state again";

  Kit().SendValues(viz, kOverride, EntityRef());
  second = Column(viz, "_tactionitemlist");
  ASSERT_EQ(1u, second.size());
  EXPECT_EQ("Over", second[0].root);
  EXPECT_EQ("none", second[0].holder) << "retired";
  EXPECT_EQ(1, VGet<ScriptList<EntityRef>>(viz, "_ewaitingfordeletelist").Size());
  EXPECT_EQ(nullptr, VGet<EntityRef>(viz, "_eoverriderequester").Get());
  Kit().Send(viz, "command_update_all_layouts");
  EXPECT_EQ(1u, Column(viz, "_titemlist").size());
}

// The layer display: one box per layer list that is not empty, named after
// its ANIMATION_LAYER, grey below weight 0.001.
TEST_F(VisCtrlTest, TheLayerDisplayShowsOneBoxPerLayer) {
  Entity* s = State("S");
  Entity* base = m_kit->Make("AnimationBlend", "Base", "Node", CastToNodeClass(s));
  Entity* arms = m_kit->Make("AnimationBlend", "Arms", "Node", CastToNodeClass(s));
  Set(base, "m_iLayerIndex", 0);
  Set(arms, "m_iLayerIndex", 1);
  NamedPropertyRef<float>(base, 0x95270b49u, true) = 0.6f;
  NamedPropertyRef<float>(arms, 0x95270b49u, true) = 0.0005f;
  auto layers = Kit().Property<ScriptList<ScriptList<EntityRef>>>(s, "m_eLayerListList");
  for (Entity* head : {base, static_cast<Entity*>(nullptr), arms}) {
    ScriptFunctionLocal<ScriptList<EntityRef>> layer;
    if (head) layer.Get().PushBack(EntityRef(head));
    layers.PushBack(layer.Get());
  }
  Set(m_data, "m_ianimationdebugvisualization", 2);
  Entity* viz = Visualiser();
  Request(viz, s, 1.0f, true, m_ctrl);
  const std::vector<Shown> shown = Column(viz, "_titemlist");
  ASSERT_EQ(2u, shown.size());
  EXPECT_EQ("Base", shown[0].root);
  EXPECT_EQ("MOTION_LAYER_1", shown[0].holder);
  EXPECT_EQ("Arms", shown[1].root);
  EXPECT_EQ("MOTION_LAYER_2", shown[1].holder);
  EXPECT_EQ(6, shown[0].status);
  EXPECT_FLOAT_EQ(50.0f, shown[0].bar.y);
  EXPECT_FLOAT_EQ(shown[0].bottom + 5.0f, shown[1].bar.y);
  ExpectColour(Vector(0.2f, 0.9f, 1), Bar(BoxAt(viz, "_titemlist", 0)), "layer");
  ExpectColour(Vector(0.4f, 0.4f, 0.4f), Bar(BoxAt(viz, "_titemlist", 1)), "inactive layer");
  // Neither transitions nor layers: the requester box alone.
  Set(m_data, "m_ianimationdebugvisualization", 0);
  Request(viz, s, 1.0f, true, m_ctrl);
  EXPECT_TRUE(Column(viz, "_titemlist").empty());
  EXPECT_NE(nullptr, RequesterBox(viz));
}

// The root handlers: the active control, hard and soft, asked back, the
// debugger switched on and off, the variant's dangling reference; the
// focus on a transition shows its target, on a state nothing.
TEST_F(VisCtrlTest, RootHandlersAndTheFocusRequest) {
  Entity* other = MakeController("AnimationCtrl", "other");
  for (const char* script : {"AnimationVisualisationCtrl", "AnimationVisualisationCtrlVG"}) {
    SCOPED_TRACE(script);
    Entity* viz = Visualiser(script);
    Kit().SendValues(viz, "command_set_active_animation_ctrl_soft(entity)", EntityRef(m_ctrl));
    Kit().SendValues(viz, "command_set_active_animation_ctrl_soft(entity)", EntityRef(other));
    EXPECT_EQ(m_ctrl, VGet<EntityRef>(viz, "_eactiveanimationctrl").Get());
    ValueCell answer[2] = {};
    Kit().Send(viz, "command_get_active_AnimationCtrl:entity", answer);
    EXPECT_EQ(m_ctrl, CellTraits<EntityRef>::Read(answer).Get());
    Kit().SendValues(viz, "command_set_active_AnimationCtrl(entity)", EntityRef(other));
    EXPECT_EQ(other, VGet<EntityRef>(viz, "_eactiveanimationctrl").Get());
    Kit().SendValues(viz, "command_set_active_AnimationCtrl(entity)", EntityRef(m_ctrl));
    GameModuleKit::EditorSelections().clear();
    Kit().Send(viz, "command_show_animation_debug");
    EXPECT_TRUE(Get<bool>(m_data, "m_tdebugenable"));
    EXPECT_EQ(Lines{"AnimationData true"}, GameModuleKit::EditorSelections());
    Kit().Send(viz, "command_stop_visualization");
    EXPECT_FALSE(Get<bool>(m_data, "m_tdebugenable"));
    EXPECT_FALSE(Get<bool>(VGet<EntityRef>(viz, "_eexitbuttonspr").Get(), "enabled"));
    Kit().Send(viz, "command_fix_dangling_ref");
    EXPECT_EQ(std::string(script) == "AnimationVisualisationCtrlVG" ? nullptr : m_ctrl,
              VGet<EntityRef>(viz, "_eactiveanimationctrl").Get());
  }
  Entity* s = State("S");
  Entity* target = State("Target");
  Entity* t = Transition("t", s, target);
  Transition("onwards", target, State("Beyond"));
  Entity* viz = Visualiser();
  GameModuleKit::EditorSelections().clear();
  Kit().SendValues(viz, "command_update_in_focus(entity)", EntityRef(t));
  EXPECT_EQ(target, Requester(viz).eItemRootEntity().Get().Get());
  EXPECT_EQ(Lines{"Target true"}, GameModuleKit::EditorSelections());
  EXPECT_EQ(1u, Column(viz, "_titemlist").size());
  Kit().SendValues(viz, "command_update_in_focus(entity)", EntityRef(s));
  EXPECT_EQ(nullptr, RequesterBox(viz));
  EXPECT_EQ(s, VGet<EntityRef>(viz, "_erequester").Get());
  EXPECT_TRUE(Column(viz, "_titemlist").empty());
}

// Clicks on the boxes' sprites through the sprite layer: an info line of
// the requester box selects its criterion; a transition's FORCE_ANIM
// criterion line forces the target on a control-click and selects on a
// plain one; the title bar selects the target, the tab the transition;
// the exit button stops the display.
TEST_F(VisCtrlTest, ClicksOnTheSpritesReachTheController) {
  Entity* s = State("S");
  Entity* met = Fixed("standing", true);
  CastToNodeClass(met)->SetParent(CastToNodeClass(s));
  List(s, "m_eCriteriaList").PushBack(EntityRef(met));
  Entity* a = State("A");
  Entity* t = Transition("t", s, a);
  Entity* force = Criterion("force", 10);
  CastToNodeClass(force)->SetParent(CastToNodeClass(t));
  List(t, "m_eCriteriaList").PushBack(EntityRef(force));
  Entity* viz = Visualiser();
  Request(viz, s, 1.0f, true, m_ctrl);
  // The debugger refreshes the requester box every frame.
  Kit().Send(viz, "command_update_Layout");

  FakeMouse mouse;
  HeldKeys keys;
  // The centre of what a sprite shows on the screen (a text box: its text).
  auto centre = [](Entity* e) {
    Sprite* sprite = static_cast<Sprite*>(CastToNodeClass(e));
    sprite->ComputeQuad();
    const Vector* quad = sprite->GetQuad();
    return (quad[0] + quad[2]) * 0.5f;
  };
  auto click = [&](Entity* e, std::vector<int32_t> held) {
    const Vector at = centre(e);
    keys.Hold(held);
    mouse.SetCursorClientPos(static_cast<int32_t>(at.x), static_cast<int32_t>(at.y), false);
    mouse.OnWindowMessage(WM_LBUTTONDOWN, 0);
    Sprite::UpdateMouseInput();
    mouse.OnWindowMessage(WM_LBUTTONUP, 0);
    mouse.ResetEdges();
    keys.Hold({});
  };
  auto line = [&](Entity* box, int index) { return VGet<ScriptList<EntityRef>>(box, "_einfotextlist")[index].Get().Get(); };
  Entity* requester = RequesterBox(viz);
  Entity* transitionBox = BoxAt(viz, "_titemlist", 0);
  ASSERT_EQ("  standing", std::string(VGet<ScriptText>(line(requester, 1), "text").CStr()));
  ASSERT_EQ("  force", std::string(VGet<ScriptText>(line(transitionBox, 0), "text").CStr()));

  const struct {
    const char* what;
    Entity* sprite;
    std::vector<int32_t> keys;
    Lines selected;
    Entity* forced;
  } cases[] = {
      {"requester criterion", line(requester, 1), {}, {"standing true"}, nullptr},
      {"requester criterion, control", line(requester, 1), {kControlKey}, {}, nullptr},
      {"transition criterion", line(transitionBox, 0), {}, {"force true"}, nullptr},
      {"transition criterion, control", line(transitionBox, 0), {kControlKey}, {"force true"}, a},
      {"transition criterion, shift", line(transitionBox, 0), {kShiftKey}, {}, nullptr},
      {"title bar", BoxPart(transitionBox, "_eboxspr"), {}, {"A true"}, nullptr},
      {"tab", BoxPart(transitionBox, "_emoretoshowspr"), {}, {"t true"}, nullptr},
  };
  for (const auto& c : cases) {
    GameModuleKit::EditorSelections().clear();
    Set(m_data, "m_eforceanimation", static_cast<Entity*>(nullptr));
    click(c.sprite, c.keys);
    EXPECT_EQ(c.selected, GameModuleKit::EditorSelections()) << c.what;
    EXPECT_EQ(c.forced, Get<EntityRef>(m_data, "m_eforceanimation").Get()) << c.what;
  }
  click(VGet<EntityRef>(viz, "_eexitbuttonspr").Get(), {});
  EXPECT_FALSE(Get<bool>(VGet<EntityRef>(viz, "_eexitbuttonspr").Get(), "enabled"));
  EXPECT_EQ(nullptr, RequesterBox(viz));
  EXPECT_FALSE(Get<bool>(CastToNodeClass(requester)->GetParent(), "enabled"));
}

}  // namespace avisctrltest
