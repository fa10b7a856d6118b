// CameraAttachPoint (module 110): a placed pivot that carries the settings
// of one fixed camera position for the set-position camera: escape distances
// and attach points, an attach point to ignore, the look-at height, the
// pitch and heading follow speeds and limits, and the per-axis follow speeds
// and travel. It has no behaviour of its own.
#include "game/cameras/cameraattachpoint_qrx.h"

namespace cameraattachpoint {

// The string before the colon is the script name and the one after it the value type, which has to
// agree with the template argument. Then come the default as text, or nullptr where none is given,
// and the editor control. Definitions follow the header's numbering, 0 to 21, so a new one should
// be added at the same place in both files.
const CameraAttachPoint::Property<bool> kIsTrolleyCam{"m_tIsTrolleyCam:truth", nullptr,
                                                      "control=truth|caption=IsTrolleyCam|category=General", 3};
// The 0 to 10 range exists only in the slider text, and kMaxDistance has the same one. Nothing
// here keeps the minimum below the maximum, so a level can hold 6 and 4.
const P kMinDistance{"m_nMinDistance:number", nullptr, "control=slider|min=0.0|max=10.0|caption=MinDistance|category=EscapeCam", 3};
// Entity references have no default text, so an escape target has to be picked for each placed
// point.
const E kMinDistEscapeAttachPoint{"m_eMinDistEscapeAttachPoint:entity", nullptr,
                                  "control=entityref|caption=MinDistEscapeAttachPoint|category=EscapeCam", 3};
const P kMaxDistance{"m_nMaxDistance:number", nullptr, "control=slider|min=0.0|max=10.0|caption=MaxDistance|category=EscapeCam", 3};
const E kMaxDistEscapeAttachPoint{"m_eMaxDistEscapeAttachPoint:entity", nullptr,
                                  "control=entityref|caption=MaxDistEscapeAttachPoint|category=EscapeCam", 3};
const E kIgnoreAttach{"m_eIgnoreAttach:entity", nullptr, "control=entityref|caption=IgnoreCam|category=IgnoreAttach", 3};
// Unlike the other sliders, this one reaches below zero, from -3 to 3, so code using the value
// must accept a negative height.
const P kLookAtHeight{"m_nLookAtHeight:number", "1.200000", "control=slider|min=-3.0|max=3.0|caption=LookAtHeight|category=LookAt", 3};
const P kPitchSpeed{"m_nPitchSpeed:number", "3.000000", "control=slider|min=0.0|max=20.0|caption=PitchSpeed|category=Orient", 3};
// One number stands for both limits here and in kHeadingMaxMin, whereas the travel limits below
// have separate Max and Min properties.
const P kPitchMaxMin{"m_nPitchMaxMin:number", nullptr, "control=slider|min=0.0|max=1.57|caption=PitchMaxMin|category=Orient", 3};
const P kHeadingSpeed{"m_nHeadingSpeed:number", "5.000000", "control=slider|min=0.0|max=20.0|caption=HeadingSpeed|category=Orient", 3};
const P kHeadingMaxMin{"m_nHeadingMaxMin:number", nullptr, "control=slider|min=0.0|max=3.14|caption=HeadingMaxMin|category=Orient", 3};
const P kYMoveSpeed{"m_nYMoveSpeed:number", "15.000000", "control=slider|min=0.0|max=20.0|caption=YMoveSpeed|category=Pos", 3};
const P kYMaxMove{"m_nYMaxMove:number", "1.000000", "control=slider|min=0.0|max=20.0|caption=YMaxMove|category=Pos", 3};
// Both Y limits are non-negative sliders, so the Min value is a size and carries no sign of its
// own.
const P kYMinMove{"m_nYMinMove:number", "1.000000", "control=slider|min=0.0|max=20.0|caption=YMinMove|category=Pos", 3};
// The default of 20 is already the slider's top, so in the editor this speed can only be lowered;
// kZMoveSpeed is the same.
const P kXMoveSpeed{"m_nXMoveSpeed:number", "20.000000", "control=slider|min=0.0|max=20.0|caption=XMoveSpeed|category=Pos", 3};
const P kXMaxMove{"m_nXMaxMove:number", "10.000000", "control=slider|min=0.0|max=20.0|caption=XMaxMove|category=Pos", 3};
const P kXMinMove{"m_nXMinMove:number", "10.000000", "control=slider|min=0.0|max=20.0|caption=XMinMove|category=Pos", 3};
const P kZMoveSpeed{"m_nZMoveSpeed:number", "20.000000", "control=slider|min=0.0|max=20.0|caption=ZMoveSpeed|category=Pos", 3};
const P kZMaxMove{"m_nZMaxMove:number", "10.000000", "control=slider|min=0.0|max=20.0|caption=ZMaxMove|category=Pos", 3};
const P kZMinMove{"m_nZMinMove:number", "10.000000", "control=slider|min=0.0|max=20.0|caption=ZMinMove|category=Pos", 3};
// This slider and the next start at 1, not 0. By default this distance, 10, is smaller than
// kMoveCloserDistance, 12, and nothing here enforces that order.
const P kMoveAwayDistance{"m_nMoveAwayDistance:number", "10.000000",
                          "control=slider|min=1.0|max=20.0|caption=MoveAwayDistance|category=Pos", 3};
const P kMoveCloserDistance{"m_nMoveCloserDistance:number", "12.000000",
                            "control=slider|min=1.0|max=20.0|caption=MoveCloserDistance|category=Pos", 3};

}  // namespace cameraattachpoint

Script* RegisterCameraAttachPointScript(int moduleIndex) {
  using namespace cameraattachpoint;
  // The block table holds just the shared root, so no message handler is added here. PivotNode as
  // the base matters to camerabase::IsPlaced, which accepts that type before reading a world
  // position.
  return RegisterScriptModule<CameraAttachPoint>(ScriptModuleHeader("CameraAttachPoint", moduleIndex).Base("PivotNode"),
                                                 {RootBlock<SharedRoot<CameraAttachPoint>>()});
}
