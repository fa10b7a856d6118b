// SpriteUVRotate (module 217): turns the texture of the sprite above it in
// the node tree. Once play starts it finds the sprite (this node or the
// nearest ancestor that is one) and every frame turns the four texture
// corners about their centre by m_nAngle, which runs at m_nUVSpeed radians
// per second on the node's own clock.
#include <cmath>

#include "game/common/enginemessages.h"
#include "game/gamemodules.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/menus/spriteuvrotate_qrx.h"

namespace spriteuvrotate {

using R = SpriteUVRotate;

// Spins a texture by rewriting a sprite's corner coordinates while the sprite itself stays put.
// The start message stores the result of FindSprite in _eSprite and enters StateMain, which then
// advances m_nAngle and calls Update once a frame. Update reads the four corner properties but
// writes only to the sprite, so each frame is worked out from the unturned corners and no rounding
// error builds up. The mirror buttons swap corner properties, and the next Update shows the
// result. The filter message runs one such step by itself, outside the state.
const R::Property<EntityRef> kSprite{"_eSprite:entity", nullptr, nullptr, 3};
const R::Property<float> kAngle{"m_nAngle:number", "0.000000", nullptr, 3};
const R::Property<float> kUVSpeed{"m_nUVSpeed:number", "0.000000", "control=slider|min=-10.0|max=10.0", 3};
// Update takes u from x and v from z; y has no effect on the result. The defaults go round the
// unit square as (0,0), (0,1), (1,1), (1,0), and the mirror handlers rely on that order of
// neighbours.
const R::Property<Vector> kCorner1{"m_v1:vector", "0.000000 0.000000 0.000000", "control=string", 3};
const R::Property<Vector> kCorner2{"m_V2:vector", "0.000000 0.000000 1.000000", "control=string", 3};
const R::Property<Vector> kCorner3{"m_v3:vector", "1.000000 0.000000 1.000000", "control=string", 3};
const R::Property<Vector> kCorner4{"m_v4:vector", "1.000000 0.000000 0.000000", "control=string", 3};
// The msg part must match the message name declared for kMirrorU, and likewise for V, so that the
// button reaches its handler.
const R::Property<bool> kMirrorUButton{"buttonMirrorU:truth", nullptr, "control=button|name=Mirror U|msg=button_mirror_u", 3};
const R::Property<bool> kMirrorVButton{"buttonMirrorV:truth", nullptr, "control=button|name=Mirror V|msg=button_mirror_v", 3};

namespace {

constexpr ScriptMessage<void()> kMirrorU{"button_mirror_u"};
constexpr ScriptMessage<void()> kMirrorV{"button_mirror_v"};

// The sprite's texture coordinates of corners 1 to 4, u then v.
const ScriptNamedProperty<float> kCornerU[4] = {ScriptNamedProperty<float>("v1U:number"),
                                                ScriptNamedProperty<float>("v2U:number"),
                                                ScriptNamedProperty<float>("v3U:number"),
                                                ScriptNamedProperty<float>("v4U:number")};
const ScriptNamedProperty<float> kCornerV[4] = {ScriptNamedProperty<float>("v1V:number"),
                                                ScriptNamedProperty<float>("v2V:number"),
                                                ScriptNamedProperty<float>("v3V:number"),
                                                ScriptNamedProperty<float>("v4V:number")};
// Index k means the same corner here, in kCornerU and in kCornerV, so the three tables must keep
// one order.
const R::Property<Vector>* const kCorners[4] = {&kCorner1, &kCorner2, &kCorner3, &kCorner4};

struct RotateFunctions : R::Functions<RotateFunctions> {
  // Each corner (u in x, v in z) turned by m_nAngle about their centre.
  void Update(EntityRef eSprite) {
    Vector c(0.0f, 0.0f, 0.0f);
    for (const R::Property<Vector>* corner : kCorners) c = c + Property(*corner).Get();
    // The mean of the four corners is the pivot, so a texture window that is not the unit square
    // still turns about its own middle.
    c = c * 0.25f;
    const float a = Property(kAngle).Get();
    const float cosA = std::cos(a), sinA = std::sin(a);
    for (int k = 0; k < 4; ++k) {
      const Vector corner = Property(*kCorners[k]).Get();
      const float du = corner.x - c.x, dv = corner.z - c.z;
      // With the default corners and an angle of pi/2, corner 1 has du = dv = -0.5 and gets u =
      // 0.5 - 0.5 = 0 and v = 0.5 + 0.5 = 1, which is where corner 2 started. At angle 0 each
      // corner keeps its own coordinates.
      PropertyOf(eSprite, kCornerU[k]) = c.x + du * cosA + dv * sinA;
      PropertyOf(eSprite, kCornerV[k]) = c.z - du * sinA + dv * cosA;
    }
  }
  // This node or the nearest ancestor that is a sprite.
  void FindSprite(ScriptReply<EntityRef> out) {
    EntityRef e(Self());
    // The walk starts at this node and ends at the first sprite or above the topmost parent. In
    // the second case e is null and so is the reply, which both callers test before going on.
    while (e.Get()) {
      bool sprite = false;
      HANDLER_ASK(sprite, e, kIsOfTypeMessage, "Sprite");
      if (sprite) break;
      e = PropertyOf(e, kLogicalParentProperty).Get();
    }
    out = e;
  }
};
constexpr ScriptFunctionRef<&RotateFunctions::Update> kUpdate{"Update(eSprite:entity)"};
constexpr ScriptFunctionRef<&RotateFunctions::FindSprite> kFindSprite{"FindSprite():entity"};

// The angle one step further, wrapped into [-pi, pi).
void Advance(const ScriptModuleContext<R>& c, float dt) {
  float angle = 0.0f;
  // Wrapping keeps the angle small, so float steps stay fine however long it runs. From 3.1 at
  // speed 2 with dt 0.05 the sum is 3.2, stored as about -3.083, which is the same direction and
  // shows no jump.
  c.CallFor(angle, mathlib::kNormalizeAngle, c.Property(kAngle).Get() + c.Property(kUVSpeed).Get() * dt);
  c.Property(kAngle) = angle;
}

struct StateMain : R::Block<StateMain> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      // The angle moves before the corners are written, so the sprite shows this frame's angle and
      // not the last one.
      Step();
      SCRIPT_CALL(kUpdate, Property(kSprite).Get());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // On the real clock when the node runs on it.
  void Step() {
    const bool realtime = PropertyOf(EntityRef(Self()), kUseRealtimeProperty).Get();
    Advance(*this, BuiltinValueOf(realtime ? kRealTimePassedValue : kTimePassedValue));
  }
};

struct RotateRoot : R::Block<RotateRoot> {
  SCRIPT_LOCAL(EntityRef, esprite);
  SCRIPT_LOCAL(Vector, v);
  SCRIPT_LOCAL_NAMED(Vector, v2, "v");

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    Advance(*this, BuiltinValueOf(kTimePassedValue));
    // The sprite is searched for afresh because _eSprite is filled only by OnStart. The angle has
    // already advanced by now, even if no sprite is found.
    HANDLER_CALL_FOR(esprite, kFindSprite);
    if (esprite.Get().Get()) HANDLER_CALL(kUpdate, esprite.Get());
  }
  void Swap(const R::Property<Vector>& a, const R::Property<Vector>& b) {
    // Both values are held before either property is written; otherwise the second write would
    // copy back the value just stored.
    v = Property(a).Get();
    v2 = Property(b).Get();
    Property(a) = v2.Get();
    Property(b) = v.Get();
  }
  void OnMirrorU() {
    // Corners 1 and 4, and 2 and 3, differ only in u by default, so swapping them flips u. The
    // centre doesn't move, as the same four points are averaged.
    Swap(kCorner1, kCorner4);
    Swap(kCorner2, kCorner3);
  }
  void OnMirrorV() {
    // These pairs differ only in v by default: (0,0) with (0,1), and (1,1) with (1,0).
    Swap(kCorner1, kCorner2);
    Swap(kCorner3, kCorner4);
  }
  void OnStart() {
    EntityRef sprite;
    HANDLER_CALL_FOR(sprite, kFindSprite);
    Property(kSprite) = sprite;
    // With no sprite above it the node stays in the root's idle loop and does no work per frame.
    if (sprite.Get()) HANDLER_ENTER_STATE(StateMain);
  }
};

}  // namespace

}  // namespace spriteuvrotate

Script* RegisterSpriteUVRotateScript(int moduleIndex) {
  using namespace spriteuvrotate;
  const ScriptLocalDecl kFindLocals[] = {{"e", "entity"}};
  return RegisterScriptModule<SpriteUVRotate>(
      ScriptModuleHeader("SpriteUVRotate", moduleIndex).Base("Node"),
      {
          RootBlock<RotateRoot>(),                                                       // 0
          On<&RotateRoot::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),   // 1
          On<&RotateRoot::OnMirrorU>(kMirrorU),                                          // 2
          On<&RotateRoot::OnMirrorV>(kMirrorV),                                          // 3
          Function(kUpdate, kAccessPrivate),                                             // 4
          On<&RotateRoot::OnStart>(kStartMessage),                                       // 5
          Function(kFindSprite, kFindLocals, kAccessPrivate),                            // 6
          StateBlock<StateMain>("StateMain", kAccessPrivate),                            // 7
      });
}
