// CharacterExpandVolume: a capsule that grows to its full size or shrinks
// to a hundredth of it, smoothly over m_nTime seconds, on command; the box
// "FollowBox" is held at the capsule's start. updateJoint snaps a physics
// joint to a pose given in world space, for callers that hold the volume.
#include <algorithm>

#include "game/gamemodules.h"

namespace characterexpandvolume {

// Animates the size of a capsule node from a single factor. The commands only set a direction
// flag; the Main loop moves the factor a step each frame and multiplies the full width and height
// by it, so a command given halfway turns the motion around from the current size. OnStart looks
// up the joint and the box, records the starting position and then enters Main, which needs that
// position to hold the box. updateJoint is separate from the loop and works on whatever joint its
// caller passes in.
struct CharacterExpandVolume : ScriptModule<CharacterExpandVolume> {};

const CharacterExpandVolume::Property<bool> kDeflateButton{"m_bDeflate:truth", nullptr,
                                                           "control=button|msg=command_deflate", 3};
const CharacterExpandVolume::Property<bool> kInflateButton{"m_bInflate:truth", nullptr,
                                                           "control=button|msg=command_inflate", 3};
// True moves the size toward full and false toward the smallest, so with the default the capsule
// stays small until command_deflate arrives.
const CharacterExpandVolume::Property<bool> kDeflate{"m_tDeflate:truth", "false", nullptr, 3};
const CharacterExpandVolume::Property<float> kTime{"m_nTime:number", "0.200000", nullptr, 3};
// Holds the size factor and not seconds. It starts at 0, but NextSize lifts it to 0.01 or more
// before it is first used.
const CharacterExpandVolume::Property<float> kTimer{"m_nTimer:number", "0.000000", nullptr, 3};
// Adds up the time passed in Main across both directions; the commands do not reset it.
const CharacterExpandVolume::Property<float> kTimerSinceStart{"m_nTimerSinceStart:number", "0.000000", nullptr, 3};
const CharacterExpandVolume::Property<float> kFullWidth{"m_nFullWidth:number", "0.800000", nullptr, 3};
const CharacterExpandVolume::Property<float> kFullHeight{"m_nFullHeight:number", "2.000000", nullptr, 3};
const CharacterExpandVolume::Property<EntityRef> kFollowJoint{"m_eFollowJoint:entity", nullptr, nullptr, 3};
const CharacterExpandVolume::Property<EntityRef> kFollowBox{"m_eFollowBox:entity", nullptr, nullptr, 3};
const CharacterExpandVolume::Property<Vector> kInitPosition{"m_vInitPosition:vector", nullptr, nullptr, 3};

constexpr ScriptMessage<void()> kCommandDeflate{"command_deflate"};
constexpr ScriptMessage<void()> kCommandInflate{"command_inflate"};

// CollisionCapsuleNode's size.
const ScriptNamedProperty<float> kWidthOf{"width:number"};
const ScriptNamedProperty<float> kHeightOf{"height:number"};
// Joint and D6Joint.
constexpr ScriptMessage<void(bool)> kSetEnabled{"SetEnabled(b:truth)"};
constexpr ScriptMessage<void(bool)> kSetBodyEnabled{"SetEnabled(truth)"};
const ScriptNamedProperty<Vector> kChildSpacePosOf{"childSpacePos:vector"};
const ScriptNamedProperty<Quat> kChildSpaceOrientOf{"childSpaceOrient:quaternion"};
const ScriptNamedProperty<Vector> kParentSpacePosOf{"parentSpacePos:vector"};
const ScriptNamedProperty<Quat> kParentSpaceOrientOf{"parentSpaceOrient:quaternion"};
const ScriptNamedProperty<int32_t> kSwing1LimitTypeOf{"swing1LimitType:integer"};
const ScriptNamedProperty<int32_t> kXLimitTypeOf{"xLimitType:integer"};
const ScriptNamedProperty<int32_t> kYLimitTypeOf{"yLimitType:integer"};
const ScriptNamedProperty<int32_t> kZLimitTypeOf{"zLimitType:integer"};
constexpr ScriptMessage<Vector(Vector)> kConvertFromWorldSpace{"convertfromworldspace(vector):vector"};

const float kSmallest = 0.01f;

struct Functions : CharacterExpandVolume::Functions<Functions> {
  // Debug drawing has no output in the game.
  void DrawDebugVolume(float, float, Vector) {}

  // Has no null check of its own; updateJoint returns on a null joint before getting here.
  bool IsOfType(const EntityRef& entity, const char* type) {
    bool is = false;
    Ask(is, entity, kIsOfTypeMessage, type);
    return is;
  }
  // Switches a joint, an articulated body or a physics actor.
  void Enable(const EntityRef& eJoint, bool on) {
    if (IsOfType(eJoint, "Joint")) {
      Send(eJoint, kSetEnabled, on);
    } else if (IsOfType(eJoint, "ArticulatedBody")) {
      Send(eJoint, kSetBodyEnabled, on);
    } else if (IsOfType(eJoint, "Actor")) {
      PropertyOf(eJoint, kEnabledProperty) = on;
    }
  }
  // The joint is switched off while its frames and limit types are rewritten and on again at the
  // end, so it is not active with half of the new values. It ends up enabled even if it was
  // disabled before the call.
  void updateJoint(Vector vPosition, Quat qOrientation, EntityRef eJoint) {
    if (!eJoint.Get()) return;
    Enable(eJoint, false);
    Vector local;
    Ask(local, Self(), kConvertFromWorldSpace, vPosition);
    PropertyOf(eJoint, kChildSpacePosOf) = local;
    // Turns the world orientation into one relative to this volume: the conjugate cancels the
    // volume's own rotation, so passing the volume's own orientation gives identity.
    PropertyOf(eJoint, kChildSpaceOrientOf) = PropertyOf(Self(), kWorldOrientProperty).Get().GetConjugate() * qOrientation;
    PropertyOf(eJoint, kParentSpacePosOf) = Vector(0, 0, 0);
    PropertyOf(eJoint, kParentSpaceOrientOf) = Quat(0, 0, 0, 1);
    PropertyOf(eJoint, kSwing1LimitTypeOf) = 0;
    PropertyOf(eJoint, kXLimitTypeOf) = 0;
    PropertyOf(eJoint, kYLimitTypeOf) = 0;
    PropertyOf(eJoint, kZLimitTypeOf) = 0;
    Enable(eJoint, true);
  }
};
constexpr ScriptFunctionRef<&Functions::DrawDebugVolume> kDrawDebugVolume{
    "DrawDebugVolume(nWidth:number,nHeight:number,vPosition:vector)"};
constexpr ScriptFunctionRef<&Functions::updateJoint> kUpdateJoint{
    "updateJoint(vPosition:vector,qOrientation:quaternion,eJoint:entity)"};

struct Main : CharacterExpandVolume::Block<Main> {
  SCRIPT_LOCAL(float, nscale);
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      // Runs before the factor is read, so the size written in this pass already includes this
      // frame's step.
      NextSize();
      nscale = Property(kTimer).Get();
      SCRIPT_CALL(kDrawDebugVolume, Property(kFullWidth) * nscale, Property(kFullHeight) * nscale,
                  PropertyOf(Self(), kWorldPosProperty).Get());
      PropertyOf(Self(), kWidthOf) = Property(kFullWidth) * nscale;
      PropertyOf(Self(), kHeightOf) = Property(kFullHeight) * nscale;
      // Written every frame, so the box returns to the recorded point even if something else moves
      // it.
      if (Property(kFollowBox).Get().Get()) PropertyOf(Property(kFollowBox).Get(), kWorldPosProperty) = Property(kInitPosition).Get();
      Property(kTimerSinceStart) += BuiltinValueOf(kTimePassedValue);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The size factor moves toward 1 while deflating and toward 0.01 otherwise.
  void NextSize() {
    const float time = Property(kTime);
    // A step is the share of m_nTime that has passed: 0.02 of 0.2 gives 0.1, which takes the
    // factor from 0.01 to 1 in ten frames. A time of zero or less gives a step of 1, which avoids
    // the division and completes the change in one frame.
    const float step = time > 0.0f ? BuiltinValueOf(kTimePassedValue) / time : 1.0f;
    if (Property(kDeflate)) {
      Property(kTimer) = std::min(1.0f, Property(kTimer) + step);
    } else {
      Property(kTimer) = std::max(kSmallest, Property(kTimer) - step);
    }
  }
};

struct Root : CharacterExpandVolume::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    EntityRef found;
    HANDLER_ASK(found, Self(), kFindNodeMessage, "FollowJoint");
    Property(kFollowJoint) = found;
    // Cleared so that the joint cannot be stored as the box if the next lookup leaves the variable
    // untouched.
    found = EntityRef();
    // The box is searched for in the whole scene, while the joint above is searched for from this
    // node.
    HANDLER_ASK(found, BuiltinValueOf(kSceneValue), kFindNodeMessage, "FollowBox");
    Property(kFollowBox) = found;
    Property(kInitPosition) = PropertyOf(Self(), kWorldPosProperty).Get();
    HANDLER_ENTER_STATE(Main);
  }
  // Takes effect at the next NextSize call; repeating the command while it is already set changes
  // nothing.
  void OnDeflate() { Property(kDeflate) = true; }
  void OnInflate() { Property(kDeflate) = false; }
};

}  // namespace characterexpandvolume

Script* RegisterCharacterExpandVolumeScript(int moduleIndex) {
  using namespace characterexpandvolume;
  // Registering updateJoint as a function makes it callable by name from outside the blocks, and
  // the command handlers serve both the editor buttons and other senders.
  return RegisterScriptModule<CharacterExpandVolume>(
      ScriptModuleHeader("CharacterExpandVolume", moduleIndex).Base("CollisionCapsuleNode"),
      {
          RootBlock<Root>(),
          On<&Root::OnStart>(kStartMessage),
          On<&Root::OnDeflate>(kCommandDeflate),
          On<&Root::OnInflate>(kCommandInflate),
          StateBlock<Main>("Main"),
          Function(kDrawDebugVolume),
          Function(kUpdateJoint),
      });
}
