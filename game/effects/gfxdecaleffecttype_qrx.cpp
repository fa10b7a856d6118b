// GFXDecalEffectType: the decal of a hit. A hit lays one decal per decal
// manager (the node's own, then each child's) at a random rotation, lifted
// off the surface, when all four of its corners lie on the node that was
// hit (a short ray through that node's own geometry at each corner).
#include <cmath>

#include "game/effects/collisionpackages.h"
#include "game/effects/gfxeffects_qrx.h"

namespace gfxdecaleffecttype {

using M = GFXDecalEffectType;

// One value serves both axes: ApplySubEffect hands it over as the x and the y scale, to the corner
// test and to the decal alike. Keep the two uses in step, or the area tested no longer matches the
// decal laid.
const M::Property<float> kDecalScale{"m_nDecalScale:number", "1.000000", "control=slider|min=0.0|max=1.0|caption=Decal Size", 3};
const M::Property<ScriptList<PhysicsCastHitInfo>> kSceneHitList{"scenehitlist:list(PhysicsCastHitInfo)", nullptr, nullptr, 3};

namespace {

const float kPi = 3.1415927f;
// Part of the scale at which the corners are tested. A scale of 1.0 puts them 0.8 out along each
// axis, so the outer rim may overhang an edge a little.
const float kCornerReach = 0.8f;
// The corner ray runs this far to both sides of the surface plane, 0.1 in all. Where the surface
// curves or steps away by more than 0.05 along the normal, the corner misses and no decal is laid.
const float kRayHalfLength = 0.05f;
const float kLiftBase = 0.01f;
const float kLiftSpread = 0.001f;
const ScriptNamedProperty<ScriptText> kTextureProperty{"texture:string"};
constexpr Msg<void(Vector, Vector, float, float, float, float, EntityRef)> kSetDecalEx{
    "SetDecal(vector,vector,number,number,number,number,entity)"};

// The vector part of conj(q) (v, 0) q.
Vector Turned(const Quat& q, const Vector& v) {
  // The product with the conjugate on the left fixes the order of combined turns: in a product a *
  // b, a acts first and b second. CheckDecalValidity relies on this.
  const Quat r = q.GetConjugate() * Quat(v.x, v.y, v.z, 0.0f) * q;
  return Vector(r.x, r.y, r.z);
}

struct Functions : M::Functions<Functions> {
  void LineCheckDecal(ScriptReply<bool> out, TakeAHitStruct hit, Vector vPos, Vector vNormal) {
    // The answer starts as false, so each early return refuses the corner. A hit without a node,
    // or on one that is not a PivotNode, ends that way before a ray is cast.
    out = false;
    const EntityRef node = hit.ePhysInfoNode().Get();
    bool pivot = false;
    if (node.Get()) HANDLER_ASK(pivot, node, kIsOfTypeMessage, ScriptText("PivotNode"));
    if (!pivot) return;
    ScriptFunctionLocal<PhysicsCastHitInfo> result;
    bool hits = false;
    // The ray is asked of the hit node alone, from the outer side of the surface inward, so a
    // neighbour's geometry under the corner does not count.
    HANDLER_ASK(hits, node, kLocalCastRayClosestHitMessage, vPos + vNormal * kRayHalfLength, vPos - vNormal * kRayHalfLength,
                result.Get());
    out = hits;
  }
  void CheckDecalValidity(ScriptReply<bool> out, TakeAHitStruct hit, float nScaleX, float nScaleY, float nRotation);
  void ApplySubEffect(TakeAHitStruct hit, EntityRef eDecalEffect);
};
constexpr ScriptFunctionRef<&Functions::LineCheckDecal> kLineCheckDecal{
    "LineCheckDecal(TakeAHitStruct:takeahitstruct,vPos:vector,vNormal:vector):truth"};
constexpr ScriptFunctionRef<&Functions::CheckDecalValidity> kCheckDecalValidity{
    "CheckDecalValidity(TakeAHitStruct:takeahitstruct,nScaleX:number,nScaleY:number,nRotation:number):truth"};
constexpr ScriptFunctionRef<&Functions::ApplySubEffect> kApplySubEffect{
    "ApplySubEffect(TakeAHitStruct:takeahitstruct,eDecalEffect:entity)"};

void Functions::CheckDecalValidity(ScriptReply<bool> out, TakeAHitStruct hit, float nScaleX, float nScaleY, float nRotation) {
  out = false;
  const Vector normal = hit.vPhysInfoNormal().Get();
  const Quat q1 = Quat::FromRotationArc(Vector(0.0f, 0.0f, 1.0f), normal);
  // A turn about the z axis, written with half the angle as quaternions need: for nRotation =
  // 1.5708, z is about -0.707 and w about 0.707.
  const Quat qr(0.0f, 0.0f, std::sin(-nRotation / 2.0f), std::cos(-nRotation / 2.0f));
  // The spin about z comes first, then the arc that tips z onto the normal. In the other order the
  // spin would be about the world's z axis and not the surface normal.
  const Quat qo = qr * q1;
  const Vector right = Turned(qo, Vector(1.0f, 0.0f, 0.0f)) * (nScaleX * kCornerReach);
  const Vector up = Turned(qo, Vector(0.0f, 1.0f, 0.0f)) * (nScaleY * kCornerReach);
  const Vector point = hit.vPhysInfoPoint().Get();
  // With normal (0, 0, 1), no rotation and scales of 1.0, the corners lie at x and y offsets of
  // plus or minus 0.8 from the hit point.
  const Vector corners[4] = {point + up + right, point + up - right, point - up - right, point - up + right};
  for (const Vector& corner : corners) {
    // Reset for each corner, so an earlier success cannot carry over; the first miss ends the
    // test.
    bool on = false;
    HANDLER_CALL_FOR(on, kLineCheckDecal, hit, corner, normal);
    if (!on) return;
  }
  out = true;
}

void Functions::ApplySubEffect(TakeAHitStruct hit, EntityRef eDecalEffect) {
  // The texture tested is this node's own, also when eDecalEffect is a child.
  if (PropertyOf(Self(), kTextureProperty).Get().IsEmpty()) return;
  float random = 0.0f;
  HANDLER_CALL_FOR(random, kRandNumberBuiltin);
  const float nRotation = random * kPi;
  const float scale = Property(kDecalScale).Get();
  bool valid = false;
  // The same rotation and scale go to SetDecal below, so the square tested is the one laid. Each
  // call draws its own rotation, so one manager may get a decal where another does not.
  HANDLER_CALL_FOR(valid, kCheckDecalValidity, hit, scale, scale, nRotation);
  if (!valid) return;
  HANDLER_CALL_FOR(random, kRandNumberBuiltin);
  const Vector normal = hit.vPhysInfoNormal().Get();
  // A second random number sets the lift: 0.5 gives 0.0105. The small spread keeps overlapping
  // decals from sharing one plane.
  const Vector position = hit.vPhysInfoPoint().Get() + normal * (random * kLiftSpread + kLiftBase);
  bool manager = false;
  // Children of other kinds also reach this point; they leave manager false and are sent nothing.
  if (eDecalEffect.Get()) HANDLER_ASK(manager, eDecalEffect, kIsOfTypeMessage, ScriptText("DecalManager"));
  if (manager) HANDLER_SEND(eDecalEffect, kSetDecalEx, position, normal, nRotation, scale, scale, 1.0f, hit.ePhysInfoNode().Get());
}

}  // namespace

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The node derives from DecalManager, so it names itself as the slot.
  void OnGetDecalSlot(ScriptReply<EntityRef> out) { out = EntityRef(Self()); }
  void OnGetEffectInfo() {}
  void OnApplyEffect(TakeAHitStruct hit) {
    HANDLER_CALL(kApplySubEffect, hit, EntityRef(Self()));
    // Only direct children are walked, in sibling order and after the node itself.
    for (EntityRef child = PropertyOf(Self(), kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      HANDLER_CALL(kApplySubEffect, hit, child);
    }
  }
};

}  // namespace gfxdecaleffecttype

Script* RegisterGFXDecalEffectTypeScript(int moduleIndex) {
  using namespace gfxdecaleffecttype;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<GFXDecalEffectType>(ScriptModuleHeader("GFXDecalEffectType", moduleIndex).Base("DecalManager"),
                                                  {
                                                      RootBlock<Root>(),
                                                      On<&Root::OnGetDecalSlot>(gfxeffecttype::kGetDecalSlot),
                                                      On<&Root::OnGetEffectInfo>(collisionpackages::kGetEffectInfo),
                                                      On<&Root::OnApplyEffect>(kApplyEffect),
                                                      Function(kApplySubEffect, kPrivate),
                                                      Function(kCheckDecalValidity, kPrivate),
                                                      Function(kLineCheckDecal, kPrivate),
                                                  });
}
