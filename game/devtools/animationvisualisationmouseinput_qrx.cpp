// AnimationVisualisationMouseInput (module 313): eight (action, entity)
// entries indexed by the modifier mask (shift 1, control 2, alt 4). A click
// looks up the entry of the keys held, presses the sprite in (2 pixels
// narrower and lower, moved by (2, 2)) for 0.2 s of game time while the
// scene plays, and forwards (entity, action) to the visualisation
// controller. While the press lasts, clicks and action changes are not
// served (they belong to StateActive).
#include "game/devtools/animationvisualisationmouseinput_qrx.h"

#include "game/animationcontrol/animationlib_qrx.h"

namespace animationvisualisationmouseinput {

using M = AnimationVisualisationMouseInput;

const M::Property<ScriptList<int32_t>> kMouseClickActionList{"_imouseclickactionlist:list(integer)", nullptr, nullptr, 0};  // 0
const M::Property<ScriptList<EntityRef>> kClickEntityList{"_eclickentitylist:list(entity)", nullptr, nullptr, 0};       // 1
const M::Property<Vector> kOriginalSize{"_voriginalsize:vector", nullptr, nullptr, 0};                                   // 2
const M::Property<Vector> kOriginalPos{"_voriginalpos:vector", nullptr, nullptr, 0};                                     // 3
// Known by id.
const M::Property<bool> kClickEnabled{ScriptPropertyId{0xc160e24eu}, "true", nullptr, 0};  // 4 _tclickenabled

namespace {

constexpr ScriptMessage<void()> kOnMouseEnter{"OnMouseEnter"};
constexpr ScriptMessage<void()> kOnMouseExit{"OnMouseExit"};
constexpr ScriptMessage<void()> kOnMouseClicked{"OnMouseClicked"};
constexpr ScriptMessage<void(bool, bool, bool)> kOnMouseClick{"OnMouseClick(tShift:truth,tControl:truth,tAlt:truth)"};

const ScriptNamedProperty<Vector> kLocalPos{"localPos:vector"};

const int32_t kMaskCount = 8;
const float kPressPixels = 2.0f;
const float kPressSeconds = 0.2f;
const int32_t kPlayModePlaying = 0;

struct Functions : M::Functions<Functions> {
  void Reset() {
    auto actions = Property(kMouseClickActionList);
    auto entities = Property(kClickEntityList);
    actions.Clear();
    entities.Clear();
    for (int32_t i = 0; i < kMaskCount; ++i) {
      actions.PushBack(0);
      entities.PushBack(EntityRef());
    }
  }
  void Mask(ScriptReply<int32_t> out, bool tShift, bool tControl, bool tAlt) {
    out = (tShift ? 1 : 0) + (tControl ? 2 : 0) + (tAlt ? 4 : 0);
  }
};
constexpr ScriptFunctionRef<&Functions::Reset> kReset{"Reset()"};
constexpr ScriptFunctionRef<&Functions::Mask> kMask{"Mask(tShift:truth,tControl:truth,tAlt:truth):integer"};
const ScriptLocalDecl kResetLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kMaskLocals[] = {{"imask", "integer"}};

// The sprite layer sends "OnMouseClick(truth,truth,truth)" and then
// "OnMouseClicked" for one click. The second is the plain click of senders
// that know no modifiers; taken after the first it would act on the click
// again, as a click without modifiers (a control-click would fire the plain
// action too). The last modifier click, by entity id and frame, lets
// "OnMouseClicked" tell its companion (which uses the record up) from a
// click of its own.
struct LastModifierClick {
  int32_t entityId = -1;
  int32_t frame = -1;
};
LastModifierClick g_lastModifierClick;

struct StateActive;

struct StateClick : M::Block<StateClick> {
  SCRIPT_ARG(int32_t, iAction);
  SCRIPT_ARG(EntityRef, eEntity);

  int Body() {
    SCRIPT_BEGIN;
    Property(kClickEnabled) = false;
    PressIn();
    // Nothing is forwarded while no controller is registered.
    SCRIPT_SEND(Controller(), kOnMouseClickAction, eEntity.Get(), iAction.Get());
    if (PlayMode() == kPlayModePlaying) SCRIPT_WAIT(kPressSeconds);
    PropertyOf(EntityRef(Self()), kSpriteSizeProperty) = Property(kOriginalSize).Get();
    PropertyOf(EntityRef(Self()), kWorldPosProperty) = Property(kOriginalPos).Get();
    SCRIPT_ENTER_STATE(StateActive);
    SCRIPT_END;
  }
  void OnExit() { Property(kClickEnabled) = true; }

  EntityRef Controller() {
    return PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationVisualizationCtrl).Get();
  }
  int32_t PlayMode() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    return scene.Get() ? PropertyOf(scene, kPlayModeProperty).Get() : kPlayModePlaying;
  }

  // Narrower, then lower; moved right, then down.
  void PressIn() {
    const EntityRef self(Self());
    Vector size = PropertyOf(self, kSpriteSizeProperty).Get();
    PropertyOf(self, kSpriteSizeProperty) = Vector(size.x - kPressPixels, size.y, size.z);
    size = PropertyOf(self, kSpriteSizeProperty).Get();
    PropertyOf(self, kSpriteSizeProperty) = Vector(size.x, size.y - kPressPixels, size.z);
    Vector pos = PropertyOf(self, kLocalPos).Get();
    PropertyOf(self, kWorldPosProperty) = Vector(pos.x + kPressPixels, pos.y, pos.z);
    pos = PropertyOf(self, kLocalPos).Get();
    PropertyOf(self, kWorldPosProperty) = Vector(pos.x, pos.y + kPressPixels, pos.z);
  }
};

struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(int32_t, imask);
  SCRIPT_LOCAL_NAMED(int32_t, imask2, "imask");

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnMouseEnter() {}
  void OnMouseExit() {}
  void OnMouseClicked() {
    if (g_lastModifierClick.entityId == SelfId() && g_lastModifierClick.frame == Frame()) {
      g_lastModifierClick = LastModifierClick();
      return;
    }
    HANDLER_SEND(Self(), kOnMouseClick, false, false, false);
  }
  void OnMouseClick(bool tShift, bool tControl, bool tAlt) {
    g_lastModifierClick.entityId = SelfId();
    g_lastModifierClick.frame = Frame();
    HANDLER_CALL_FOR(imask, kMask, tShift, tControl, tAlt);
    Property(kOriginalSize) = PropertyOf(EntityRef(Self()), kSpriteSizeProperty).Get();
    Property(kOriginalPos) = PropertyOf(EntityRef(Self()), kLocalPos).Get();
    const int32_t action = Property(kMouseClickActionList)[imask.Get()].Get();
    if (action != 0 && Property(kClickEnabled).Get()) {
      HANDLER_ENTER_STATE(StateClick, action, Property(kClickEntityList)[imask.Get()].Get());
    }
  }
  int32_t SelfId() { return PropertyOf(EntityRef(Self()), kEntityIdProperty).Get(); }
  int32_t Frame() { return Builtin(kGetFrameNumberBuiltin); }
  void OnSetMouseAction(int32_t iAction, EntityRef eClickEntity) {
    HANDLER_SEND(Self(), kSetMouseAction2, iAction, eClickEntity, false, false, false);
  }
  void OnSetMouseAction2(int32_t iAction, EntityRef eClickEntity, bool tShift, bool tControl, bool tAlt) {
    HANDLER_CALL_FOR(imask2, kMask, tShift, tControl, tAlt);
    if (imask2.Get() == 0) HANDLER_CALL(kReset);
    Property(kMouseClickActionList)[imask2.Get()] = iAction;
    Property(kClickEntityList)[imask2.Get()] = eClickEntity;
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit() {
    Property(kClickEnabled) = true;
    HANDLER_CALL(kReset);
    HANDLER_ENTER_STATE(StateActive);
  }
};

}  // namespace

}  // namespace animationvisualisationmouseinput

Script* RegisterAnimationVisualisationMouseInputScript(int moduleIndex) {
  using namespace animationvisualisationmouseinput;
  return RegisterScriptModule<AnimationVisualisationMouseInput>(
      ScriptModuleHeader("AnimationVisualisationMouseInput", moduleIndex).Base("Sprite"),
      {
          RootBlock<Root>(),                                                       // 0
          On<&Root::OnInit>(kInit),                                                // 1
          Function(kReset, kResetLocals, kAccessPrivate),                          // 2
          StateBlock<StateActive>("StateActive", kAccessPrivate),                  // 3
          On<&StateActive::OnMouseEnter>(kOnMouseEnter),                           // 4
          On<&StateActive::OnMouseExit>(kOnMouseExit),                             // 5
          On<&StateActive::OnMouseClicked>(kOnMouseClicked),                       // 6
          On<&StateActive::OnMouseClick>(kOnMouseClick),                           // 7
          On<&StateActive::OnSetMouseAction>(kSetMouseAction),                     // 8
          On<&StateActive::OnSetMouseAction2>(kSetMouseAction2),                   // 9
          Function(kMask, kMaskLocals, kAccessPrivate),                            // 10
          StateBlock<StateClick>("StateClick", kAccessPrivate),                    // 11
      });
}
