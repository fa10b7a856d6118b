// DebugScreenSpace (module 34): keeps the last m_iNumLines lines printed
// through DebugLib and every frame has the annotator draw them as text
// floating one unit in front of the current camera, the oldest at the
// anchor and each newer one m_nTextScale lower. The annotator's text is
// editor drawing: it shows nothing in this runtime.
#include "game/devtools/debuglib_qrx.h"
#include "game/common/enginemessages.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace debugscreenspace {

struct DebugScreenSpace : ScriptModule<DebugScreenSpace> {};
using M = DebugScreenSpace;

// Four of them are registered under ids of their own, not their names' hashes.
const M::Property<int32_t> kNumLines{ScriptPropertyId{0x850d3d40u}, "10", "control=spinner|caption=Number of lines", 3};                 // 0 m_iNumLines
const M::Property<float> kTextScale{"m_nTextScale:number", "0.050000", "control=slider|min=0.0|max=1.0|caption=Textscale", 3};  // 1
const M::Property<float> kAlpha{"m_nAlpha:number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Alpha", 3};             // 2
const M::Property<float> kXOffset{ScriptPropertyId{0x912f7064u}, "0.000000", "control=slider|min=-2.0|max=2.0|caption=X offset", 3};     // 3 m_nXOffset
const M::Property<float> kYOffset{ScriptPropertyId{0xed8df4c5u}, "0.000000", "control=slider|min=-2.0|max=2.0|caption=Y offset", 3};     // 4 m_nYOffset
const M::Property<Vector> kColor{"m_vColor:vector", "0.000000 0.500000 1.000000", "control=string|caption=Color", 3};          // 5
const M::Property<ScriptList<ScriptText>> kTextList{ScriptPropertyId{0x8dede7b0u}, nullptr, nullptr, 0};                           // 6 _sTextList
const M::Property<ScriptList<ScriptText>> kChannelList{"_sChannelList:list(string)", nullptr, nullptr, 0};                     // 7

constexpr ScriptMessage<void(ScriptText, Vector, Quat, ScriptText, float, Vector)> kAnnotateText{
    "Text(channel:string, pos:vector, orient:quaternion, text:string, duration:number, color:vector)"};
const ScriptNamedProperty<float> kAnnotatorTextScale{"textScale:number"};
const ScriptNamedProperty<float> kAnnotatorSolidAlpha{"solidAlpha:number"};
const float kOneFrame = 0.0f;

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart();
};

struct Main : M::Block<Main> {
  SCRIPT_LOCAL(int32_t, ierasenumber);
  SCRIPT_LOCAL(Vector, vlastframepos);
  SCRIPT_LOCAL(Quat, qlastframeorient);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(Vector, voffset);

  int Body() {
    SCRIPT_BEGIN;
    qlastframeorient = Quat(0.0f, 0.0f, 0.0f, 1.0f);
    vlastframepos = Vector(0.0f, 0.0f, 0.0f);
    while (true) {
      if (Property(kNumLines).Get() < 1) Property(kNumLines) = 1;
      SCRIPT_DO(PlaceAnchor());
      for (i = 0; i.Get() < Property(kTextList).Size(); i = i.Get() + 1) {
        voffset = qlastframeorient.Get().Rotate(Vector(0.0f, -1.0f, 0.0f)) * (static_cast<float>(i.Get()) * Property(kTextScale).Get());
        SCRIPT_SEND(BuiltinValueOf(kAnnotateValue), kAnnotateText, Property(kChannelList)[i.Get()].Get(),
                    vlastframepos.Get() + voffset.Get(), qlastframeorient.Get(), Property(kTextList)[i.Get()].Get(), kOneFrame,
                    Property(kColor).Get());
        PropertyOf(BuiltinValueOf(kAnnotateValue), kAnnotatorTextScale) = Property(kTextScale).Get();
        PropertyOf(BuiltinValueOf(kAnnotateValue), kAnnotatorSolidAlpha) = Property(kAlpha).Get();
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // One unit before the camera, moved by the offsets along its up and left axes.
  void PlaceAnchor() {
    EntityRef camera;
    HANDLER_ASK(camera, BuiltinValueOf(kSceneValue), kGetCurrentCameraMessage);
    const Vector c = PropertyOf(camera, kWorldPosProperty).Get();
    const Quat q = PropertyOf(camera, kWorldOrientProperty).Get().GetNormalized();
    vlastframepos = c + q.Rotate(Vector(0.0f, 0.0f, 1.0f)) + q.Rotate(Vector(0.0f, 1.0f, 0.0f)) * Property(kYOffset).Get() +
                    q.Rotate(Vector(-1.0f, 0.0f, 0.0f)) * Property(kXOffset).Get();
    qlastframeorient = q;
  }
  // Drops the oldest lines until there is room for one more.
  void OnPrint(ScriptText sChannel, ScriptText sText) {
    auto texts = Property(kTextList);
    auto channels = Property(kChannelList);
    for (ierasenumber = texts.Size() - Property(kNumLines).Get(); ierasenumber.Get() >= 0; ierasenumber = ierasenumber.Get() - 1) {
      texts.Erase(0);
      channels.Erase(0);
    }
    channels.PushBack(sChannel);
    texts.PushBack(sText);
  }
};

void Root::OnStart() {
  PropertyOf(DebugLib::GetLibraryEntity(), debuglib::kScreenSpace) = EntityRef(Self());
  HANDLER_ENTER_STATE(Main);
}

}  // namespace debugscreenspace

Script* RegisterDebugScreenSpaceScript(int moduleIndex) {
  using namespace debugscreenspace;
  return RegisterScriptModule<M>(ScriptModuleHeader("DebugScreenSpace", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                             // 0
                                     On<&Root::OnStart>(kStartMessage),             // 1
                                     StateBlock<Main>("Main", kAccessPrivate),      // 2
                                     On<&Main::OnPrint>(debuglib::kScreenPrint),    // 3
                                 });
}
