// FxRotateMockupbox: the rotator on a mock-up box, which can also show the
// textures of its child nodes in turn, each for a while. A box set to cycle
// without children does nothing at all.
#include "game/effects/fxrotatebase_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace fxrotatemockupbox {

using namespace fxrotatebase;

// Adds a texture slideshow to the inherited rotation. At start Init gathers the child nodes into
// _eTextureList and replies false if cycling is on but there are none; the active state is then
// not entered, so the box does not rotate either. Otherwise BoxActive calls the base's rotation
// routine and counts _nStayTimer down each frame, and GetNextTexture copies the next child's
// texture once the time has run out.
struct FxRotateMockupbox : ScriptModule<FxRotateMockupbox, FxRotateBase> {};
using B = FxRotateMockupbox;

const B::Property<bool> kDummy2{"Dummy2:truth", nullptr, "control=drawline|name=CYCLE TEXTURES", 3};       // 14
const B::Property<bool> kCycleTextures{"_tCycleTextures:truth", "false", "control=truth|caption=Cycle Textures", 3};  // 15
const B::Property<float> kTextureStayTimer{"_nTextureStayTimer:number", "0.000000",
                                           "control=slider|min=1.0|max=50.0|caption=Texture Stay Timer", 3};  // 16
const B::Property<int32_t> kTextureIndex{"_iTextureIndex:integer", "0", "", 3};                            // 17
const B::Property<ScriptList<EntityRef>> kTextureList{"_eTextureList:list(entity)", nullptr, "", 3};        // 18
const B::Property<float> kStayTimer{"_nStayTimer:number", "0.000000", "", 0};                               // 19

const ScriptNamedProperty<ScriptText> kTextureOf{"texture:string"};

struct BoxFunctions : B::Functions<BoxFunctions> {
  void Init(ScriptReply<bool> out) {
    const EntityRef self(Self());
    // Starting with a full stay time lets the box's own texture show for one interval before the
    // first child's replaces it.
    Property(kStayTimer) = Property(kTextureStayTimer).Get();
    if (Property(kCycleTextures).Get()) {
      const ScriptList<EntityRef> list = Property(kTextureList);
      // Emptied first, so that a second start does not append the same children again.
      list.Clear();
      for (EntityRef child = PropertyOf(self, kFirstLogicalChildProperty).Get(); child.Get();
           child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
        list.PushBack(child);
      }
      if (list.Size() == 0) {
        out = false;
        return;
      }
    }
    Property(kRotateYStartOrient) = PropertyOf(self, kLocalOrientOf).Get();
    out = true;
  }
  void GetNextTexture() {
    const ScriptList<EntityRef> list = Property(kTextureList);
    const int32_t index = Property(kTextureIndex).Get();
    // An index outside the list, which includes any index into an empty list, changes neither the
    // texture nor the index.
    if (index < 0 || index >= list.Size()) return;
    const EntityRef source = list[index].Get();
    // A null entry keeps the current texture, but the index still moves on, so the next call gets
    // past it.
    if (source.Get()) PropertyOf(EntityRef(Self()), kTextureOf) = PropertyOf(source, kTextureOf).Get();
    // With three children the index runs 0, 1, 2 and then 0 again.
    Property(kTextureIndex) = index + 1 >= list.Size() ? 0 : index + 1;
  }
};
constexpr ScriptFunctionRef<&BoxFunctions::Init> kBoxInit{"Init():truth"};
constexpr ScriptFunctionRef<&BoxFunctions::GetNextTexture> kGetNextTexture{"GetNextTexture()"};

struct BoxActive : B::Block<BoxActive> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      if (Property(kRotateYActive).Get()) SCRIPT_CALL(kCalcRotateY, EntityRef(Self()));
      if (Property(kCycleTextures).Get()) {
        // The timer has to fall below 0, and the change follows one frame later. With a stay time
        // of 1.0 and frames of 0.4 it runs 1.0, 0.6, 0.2, -0.2; the next frame changes the texture
        // and reloads 1.0, dropping the overshoot.
        if (Property(kStayTimer).Get() >= 0.0f) {
          Property(kStayTimer) = Property(kStayTimer).Get() - BuiltinValueOf(kTimePassedValue);
        } else {
          SCRIPT_CALL(kGetNextTexture);
          Property(kStayTimer) = Property(kTextureStayTimer).Get();
        }
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct BoxRoot : B::Block<BoxRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    HANDLER_CALL_FOR(Property(kRotateYInitOk), kBoxInit);
    // Unlike the base's start handler, this one honours the reply: a false one leaves the box in
    // its root block, which only waits.
    if (Property(kRotateYInitOk).Get()) HANDLER_ENTER_STATE(BoxActive);
  }
};

}  // namespace fxrotatemockupbox

Script* RegisterFxRotateMockupboxScript(int moduleIndex) {
  using namespace fxrotatemockupbox;
  // Number 3, CalcRotateY, has no override here, so the box uses the base's routine.
  return RegisterScriptModule<FxRotateMockupbox>(
      ScriptModuleHeader("FxRotateMockupbox", moduleIndex).Base("MockupBox").Parent("FxRotateBase"),
      {
          Override(RootBlock<BoxRoot>()),                        // 0
          Override(On<&BoxRoot::OnStart>(kStartMessage)),        // 1
          Override(StateBlock<BoxActive>("StateActive")),        // 2
          Override(Function(kBoxInit)),                          // 4
          Function(kGetNextTexture),                             // 5
      });
}
