// Menu3DSprite (module 83): a sprite that keeps its screen placement but is
// drawn in 3D just in front of the camera of the first player (so that it
// takes part in the 3D scene), at a depth by its drawing layer; without a
// camera it is the plain 2D sprite it was authored as.
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gamemodules.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace menu3dsprite {

// Turns a 2D sprite into one parented to the camera. StateMain measures the sprite's pixel
// rectangle once and converts it to view units, then looks for a camera anew each frame and
// unprojects the stored centre and size through it. The authored sprite size and offset have to be
// saved before the loop, since placement overwrites both and the branch without a camera writes
// them back. The root only starts that state on local initialisation.
struct Menu3DSprite : ScriptModule<Menu3DSprite> {};
using S = Menu3DSprite;

namespace {

constexpr ScriptMessage<Vector(Vector)> kUnproject{"unproject(vector):vector"};
constexpr ScriptMessage<EntityRef()> kGetCurrentCamera{"GetCurrentCamera:entity"};
// Both in pixels: TakeScreenPlacement divides them by the screen resolution.
const ScriptNamedProperty<Vector> kScreenSpacePos{"screenSpacePos:vector"};
const ScriptNamedProperty<Vector> kScreenSpaceSize{"screenSpaceSize:vector"};
const ScriptNamedProperty<EntityRef> kTransformParent{"transformParent:entity"};
const ScriptNamedProperty<float> kNearClip{"nearClip:number"};
const ScriptNamedProperty<int32_t> kPriorityLayer{"priorityLayer:integer"};
const ScriptNamedProperty<Vector> kLocalPos{"localPos:vector"};
const ScriptNamedProperty<Quat> kLocalOrient{"localOrient:quaternion"};
// The nearest layer (63) sits 0.1 past the near clip, each lower one 0.001 further.
const int32_t kTopLayer = 63;
const float kLayerDepth = 0.001f;
const float kPastNearClip = 0.1f;

struct SpriteFunctions : S::Functions<SpriteFunctions> {
  // The z of the result is fixed at 0 and v2.z is never read, so the divisor needs no depth.
  // TakeScreenPlacement counts on that 0 to reach z 1.
  void DotDiv(ScriptReply<Vector> out, Vector v1, Vector v2) { out = Vector(v1.x / v2.x, v1.y / v2.y, 0.0f); }
  void DotMul(ScriptReply<Vector> out, Vector v1, Vector v2) { out = Vector(v1.x * v2.x, v1.y * v2.y, v1.z * v2.z); }
};
constexpr ScriptFunctionRef<&SpriteFunctions::DotDiv> kDotDiv{"DotDiv(v1:vector,v2:vector):vector"};
constexpr ScriptFunctionRef<&SpriteFunctions::DotMul> kDotMul{"DotMul(v1:vector,v2:vector):vector"};

struct StateMain : S::Block<StateMain> {
  SCRIPT_LOCAL(Vector, vresolution);
  SCRIPT_LOCAL(Vector, vorgspriteoffset);
  SCRIPT_LOCAL(Vector, vorgspritesize);
  SCRIPT_LOCAL(Vector, vorgpos);
  SCRIPT_LOCAL(Vector, vorgsize);
  SCRIPT_LOCAL(EntityRef, ecamera);
  SCRIPT_LOCAL(EntityRef, eplayable);
  SCRIPT_LOCAL(float, nz);

  EntityRef Me() { return EntityRef(Self()); }

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_CALL_FOR(vresolution, kGetScreenResolutionBuiltin);
    vorgspriteoffset = PropertyOf(Me(), kSpriteOffsetProperty).Get();
    vorgspritesize = PropertyOf(Me(), kSpriteSizeProperty).Get();
    SCRIPT_DO(TakeScreenPlacement());
    PropertyOf(Me(), kUseRealtimeProperty) = true;
    SCRIPT_WAIT_FRAME();
    while (true) {
      SCRIPT_DO(FindCamera());
      if (ecamera.Get().Get()) {
        SCRIPT_DO(PlaceBeforeCamera());
      } else {
        PropertyOf(Me(), kIs3dProperty) = false;
        PropertyOf(Me(), kSpriteSizeProperty) = vorgspritesize.Get();
        PropertyOf(Me(), kSpriteOffsetProperty) = vorgspriteoffset.Get();
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The centre and size in view units (-1 to 1 across the screen, y up, z 1)
  // of the pixel rectangle, less a quarter pixel.
  void TakeScreenPlacement() {
    Vector at;
    // The rectangle grows by a quarter pixel on each side: the corner moves back by 0.25 and the
    // size gains 0.5.
    HANDLER_CALL_FOR(at, kDotDiv, PropertyOf(Me(), kScreenSpacePos).Get() - Vector(0.25f, 0.25f, 0.0f), vresolution.Get());
    // Maps 0..1 to -1..1 and, as at.z is 0, gives z (0 + 0.5) * 2 = 1. On a 1280 by 720 screen a
    // sprite at (0.25, 0.25) sized (639.5, 359.5) gets the corner (-1, -1, 1) and the size (1, 1,
    // 0), so its centre is (-0.5, -0.5, 1), and (-0.5, 0.5, 1) once y is flipped.
    vorgpos = (at - Vector(0.5f, 0.5f, -0.5f)) * 2.0f;
    Vector size;
    HANDLER_CALL_FOR(size, kDotDiv, PropertyOf(Me(), kScreenSpaceSize).Get() + Vector(0.5f, 0.5f, 0.0f), vresolution.Get());
    vorgsize = size * 2.0f;
    vorgpos = vorgpos.Get() + vorgsize.Get() * 0.5f;
    // y is flipped only after half the size has been added, because up to there the rectangle runs
    // downwards as pixels do.
    vorgpos = Vector(vorgpos.Get().x, -vorgpos.Get().y, vorgpos.Get().z);
  }
  // The first playable character's player control (the second's when the
  // first has none) and its camera; else the camera the scene renders through.
  void FindCamera() {
    eplayable = EntityRef();
    const ScriptList<EntityRef> heroes =
        PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList).Get();
    if (heroes.Size() > 0) eplayable = PropertyOf(heroes[0].Get(), characterroot::p::kPlayerCtrl).Get();
    if (!eplayable.Get().Get() && heroes.Size() > 1) eplayable = PropertyOf(heroes[1].Get(), characterroot::p::kPlayerCtrl).Get();
    ecamera = EntityRef();
    if (eplayable.Get().Get()) {
      // A player control that answers with no camera leaves ecamera empty; the scene's camera is
      // not tried then, and Body draws in 2D.
      HANDLER_ASK(ecamera, eplayable.Get(), playerctrl::kGetCamera);
    } else {
      HANDLER_ASK(ecamera, BuiltinValueOf(kSceneValue), kGetCurrentCamera);
    }
  }
  void PlaceBeforeCamera() {
    const EntityRef camera = ecamera.Get();
    PropertyOf(Me(), kTransformParent) = camera;
    // With a near clip of 0.5, layer 63 lies at 0.6 and layer 60 at 0.003 + 0.6 = 0.603, so a
    // higher layer is nearer to the camera than a lower one.
    nz = static_cast<float>(kTopLayer - PropertyOf(Me(), kPriorityLayer).Get()) * kLayerDepth +
         (PropertyOf(camera, kNearClip).Get() + kPastNearClip);
    PropertyOf(Me(), kIs3dProperty) = true;
    Vector point;
    HANDLER_ASK(point, camera, kUnproject, vorgpos.Get());
    // Local to the camera, which became the parent above. Position and size are multiplied by the
    // same nz, so that the layer alters the depth and not the apparent size.
    PropertyOf(Me(), kLocalPos) = point * nz.Get();
    PropertyOf(Me(), kLocalOrient) = Quat(0.0f, 0.0f, 0.0f, 1.0f);
    Vector extent;
    HANDLER_ASK(extent, camera, kUnproject, vorgsize.Get());
    PropertyOf(Me(), kSpriteSizeProperty) = extent * nz.Get();
    // The centre is already in localPos, so the authored offset would shift the sprite a second
    // time.
    PropertyOf(Me(), kSpriteOffsetProperty) = Vector(0.0f, 0.0f, 0.0f);
  }
};

struct SpriteRoot : S::Block<SpriteRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_ENTER_STATE(StateMain); }
};

}  // namespace

}  // namespace menu3dsprite

Script* RegisterMenu3DSpriteScript(int moduleIndex) {
  using namespace menu3dsprite;
  return RegisterScriptModule<Menu3DSprite>(ScriptModuleHeader("Menu3DSprite", moduleIndex).Base("Sprite"),
                                            {
                                                RootBlock<SpriteRoot>(),                                     // 0
                                                On<&SpriteRoot::OnInitializeLocal>(kInitializeLocalMessage),  // 1
                                                Function(kDotDiv, kAccessPrivate),                            // 2
                                                Function(kDotMul, kAccessPrivate),                            // 3
                                                StateBlock<StateMain>("StateMain", kAccessPrivate),           // 4
                                            });
}
