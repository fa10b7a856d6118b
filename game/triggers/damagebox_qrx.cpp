// DamageBox (module 189): a developer test object on a mock-up box. Every
// frame, while the "Fire" control of the scene's control setup is pressed, it
// casts a ray of m_nLength from its position along its own z axis into the
// physics world ("Physicsworld"). The hits are kept, not used; the ray is
// drawn as a debug line (editor only).
#include "game/triggers/collisionowner.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace damagebox {

// On start, the root runs Init once, which looks up two scene nodes and a control id by name and
// stores them in properties. It then enters the Main state, whose loop reads those properties
// every frame without searching again. Init therefore has to come before Main, and a node that
// joins the scene later is not picked up.
struct DamageBox : ScriptModule<DamageBox> {};
using M = DamageBox;

const M::Property<float> kLength{"m_nLength:number", "2.000000",
                                 "control=slider|min=0.0|max=10.0|caption=Ray Length|category=General", 3};  // 0
const M::Property<float> kImpulse{"m_nImpulse:number", "100.000000",
                                  "control=slider|min=0.0|max=1000.0|caption=Impulse|category=General", 3};  // 1 not used
const M::Property<EntityRef> kPhysicsworld{"_ePhysicsworld:entity", nullptr, nullptr, 3};                   // 2
const M::Property<EntityRef> kControlsetup{"_eControlsetup:entity", nullptr, nullptr, 3};                   // 3
const M::Property<int32_t> kFireId{"_iFireId:integer", nullptr, nullptr, 3};                                // 4
const M::Property<EntityRef> kObject{"_eObject:entity", nullptr, nullptr, 3};                               // 5 not used
const M::Property<EntityRef> kCharacter{"_eCharacter:entity", nullptr,
                                        "control=entityref|caption=Character|category=General", 3};  // 6 not used

const int32_t kAllSheets = -1;
const int32_t kRayColour = 1;  // COLORS: red
const float kOneFrame = 0.0f;

using collisionowner::IsOfType;

struct Functions : M::Functions<Functions> {
  void Init() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    EntityRef found;
    HANDLER_ASK(found, scene, kFindNodeMessage, ScriptText("Physicsworld"));
    Property(kPhysicsworld) = found;
    // Cleared so that a second search without an answer cannot leave the physics world in
    // kControlsetup.
    found = EntityRef();
    HANDLER_ASK(found, scene, kFindNodeMessage, ScriptText("ControlSetup"));
    Property(kControlsetup) = found;
    // IsOfType also gives false for an empty reference, so a missing node ends Init here and
    // kFireId keeps its value.
    if (!IsOfType(*this, Property(kControlsetup).Get(), "ControlSetup")) return;
    int32_t id = Property(kFireId).Get();
    HANDLER_ASK(id, Property(kControlsetup).Get(), kGetControlIdMessage, ScriptText("Fire"));
    Property(kFireId) = id;
  }
};
constexpr ScriptFunctionRef<&Functions::Init> kInit{"init()"};

struct Main : M::Block<Main> {
  // Not cleared when the control is released: the hits of the last cast stay until another cast
  // replaces them.
  SCRIPT_LOCAL(ScriptList<PhysicsCastHitInfo>, lhits);
  bool m_fire = false;

  Vector From() { return PropertyOf(Self(), kWorldPosProperty).Get(); }
  Vector To() {
    const Quat orient = PropertyOf(Self(), kWorldOrientProperty).Get();
    // Rotating the offset first makes the ray turn with the box. Unrotated at (1, 2, 3) with the
    // default length 2, it ends at (1, 2, 5).
    return From() + orient.Rotate(Vector(0.0f, 0.0f, Property(kLength).Get()));
  }
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      // m_fire outlives the frame, so without this reset an unanswered ask would repeat the last
      // press.
      m_fire = false;
      SCRIPT_ASK(m_fire, Property(kControlsetup).Get(), kIsControlPressedMessage, Property(kFireId).Get());
      // The type is asked only while the control is pressed, and an empty kPhysicsworld fails it,
      // so no cast is sent then.
      if (m_fire && IsOfType(*this, Property(kPhysicsworld).Get(), "PhysicsWorld")) {
        SCRIPT_ASK(lhits, Property(kPhysicsworld).Get(), kCastRayClosestHitMessage, From(), To(), kAllSheets);
      }
      // Outside the condition, so the line is sent whether or not the control is pressed.
      SCRIPT_SEND(BuiltinValueOf(kSceneValue), kAnnotateLineMessage, From(), To(), kOneFrame, kRayColour);
      // Ends this frame's pass; without it the loop would never give up control.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct Root : M::Block<Root> {
  int Body() {
    // The root's body only waits; the work begins in OnStart.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    HANDLER_CALL(kInit);
    HANDLER_ENTER_STATE(Main);
  }
};

}  // namespace damagebox

Script* RegisterDamageBoxScript(int moduleIndex) {
  using namespace damagebox;
  return RegisterScriptModule<DamageBox>(ScriptModuleHeader("DamageBox", moduleIndex).Base("MockupBox"),
                                         {
                                             RootBlock<Root>(),
                                             On<&Root::OnStart>(kStartMessage),
                                             Function(kInit, kAccessPrivate),
                                             StateBlock<Main>("main", kAccessPrivate),
                                         });
}
