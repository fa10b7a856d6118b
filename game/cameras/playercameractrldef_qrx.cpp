// PlayerCameraCtrlDef (module 309): a definition node, passive data for the
// character camera, with four maps kept in a property sequence: moving the
// sequence to a relative position writes the mapped values into the last
// four properties, which the map messages then answer. A map that is off
// passes its argument through (the acceleration map answers 1).
#include "game/cameras/playercameractrldef_qrx.h"

#include <cmath>

namespace playercameractrldef {

// Holds the tuning numbers for camera heading, pitch and view, and answers four mapping requests
// from curves kept in a separate sequence entity. A request sets that sequence's relative play
// position, then reads the result property which the sequence has just written back here. The
// handlers share that one sequence, so each plays it before reading its own result. Three of them
// first check a switch property and skip the sequence when it is off.
const N kHeadingMaxSpeed{"m_nHeadingMaxSpeed:number", "2.000000",
                         "control=slider|min=1.0|max=10.0|caption=Heading max speed[rad/s]", 3};
const N kHeadingAccelDuration{"m_nHeadingAccelDuration:number", "1.000000",
                              "control=slider|min=0.0|max=10.0|caption=Heading accel duration [sec]", 3};
const N kHeadingDecelDuration{"m_nHeadingDecelDuration:number", "2.000000",
                              "control=slider|min=0.0|max=10.0|caption=Heading decel duration [sec]", 3};
const N kPitchMaxSpeed{"m_nPitchMaxSpeed:number", "2.000000", "control=slider|min=1.0|max=10.0|caption=Pitch max speed[rad/s]",
                       3};
const N kPitchAccelDuration{"m_nPitchAccelDuration:number", "1.000000",
                            "control=slider|min=0.0|max=10.0|caption=Pitch accel duration [sec]", 3};
const N kPitchDecelDuration{"m_nPitchDecelDuration:number", "2.000000",
                            "control=slider|min=0.0|max=10.0|caption=Pitch decel duration [sec]", 3};
// The defaults put the start pitch of 0 between the limits of -0.5 and 1.0.
const N kPitchMin{"m_npitchmin:number", "-0.500000", "control=slider|min=-1.57|max=1.57.0|caption=Min pitch [-pi;pi]", 3};
const N kPitchMax{"m_npitchmax:number", "1.000000", "control=slider|min=-1.57|max=1.57.0|caption=Max pitch [-pi;pi]", 3};
const N kStartPitch{"m_nStartPitch:number", "0.000000", "control=slider|min=-1.57|max=1.57.0|caption=Start pitch", 3};
const N kLookAtOffsetY{"m_nlookatoffsety:number", "1.200000", "control=slider|min=0.0|max=2.0|caption=Cam root height", 3};
// The two spares have no default or caption, yet they hold positions 10 and 11 in
// NumberAtPosition; taking them out would move kVerticalFov from 12 to 10.
const N kSpare1{"m_nSpare1:number", nullptr, nullptr, 3};
const N kSpare2{"m_nSpare2:number", nullptr, nullptr, 3};
const N kVerticalFov{"m_nverticalfov:number", "60.000000", "control=slider|min=10.0|max=100.0|caption=FOV vertical", 3};
// One switch for each map that can be bypassed; kRotVel has none, so OnGetRotVel plays the
// sequence on every call.
const M::Property<bool> kMapRotVel{"_tMapRotVel:truth", "true", "control=truth", 3};
const M::Property<bool> kMapRotAccel{"_tMapRotAccel:truth", "true", "control=truth", 3};
const M::Property<bool> kMapRotPrefVel{"_tMapRotPrefVel:truth", "true", "control=truth", 3};
const M::Property<EntityRef> kPropertySeq{"_ePropertySeq:entity", nullptr, "control=entityref|caption=Property seq", 3};
// These four are outputs of the sequence, not settings: a value matches a request only right after
// the play position was set for it.
const N kRotVel{"_nRotVel:number", nullptr, "control=string", 3};
const N kRotVelMap{"_nRotVelMap:number", nullptr, "control=string|caption=Vel map", 3};
const N kRotAccelMap{"_nRotAccelMap:number", nullptr, "control=string|caption=Accel map", 3};
const N kRotPrefVelMap{"_nRotPrefVelMap:number", nullptr, "control=string|caption=Pref vel map", 3};

// Looks a number property up by its place in the table, so the order of the entries is part of the
// contract. Position 7 gives kPitchMax; -1 or 13 gives nullptr, which callers must check for.
const N* NumberAtPosition(int position) {
  static const N* const kNumbers[] = {&kHeadingMaxSpeed, &kHeadingAccelDuration, &kHeadingDecelDuration, &kPitchMaxSpeed,
                                      &kPitchAccelDuration, &kPitchDecelDuration, &kPitchMin, &kPitchMax,
                                      &kStartPitch, &kLookAtOffsetY, &kSpare1, &kSpare2, &kVerticalFov};
  const int count = static_cast<int>(sizeof(kNumbers) / sizeof(kNumbers[0]));
  return position >= 0 && position < count ? kNumbers[position] : nullptr;
}

namespace {

struct Root : M::Block<Root> {
  // The block does no work of its own: the loop returns to waiting whenever a wait ends, and the
  // message handlers do the rest.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The sequence writes its values at the relative position into this
  // definition at once.
  void PlaySequenceAt(float relative) { PropertyOf(Property(kPropertySeq).Get(), kRelPlayPosProperty) = relative; }

  void OnGetRotVel(ScriptReply<float> out, float nTime) {
    PlaySequenceAt(nTime);
    out = Property(kRotVel).Get();
  }
  // The curve is looked up by magnitude and the sign is put back afterwards, so one curve serves
  // both directions. With -0.5 the sequence is played at 0.5; if it writes 0.3, the answer is
  // -0.3.
  void OnMapRotVel(ScriptReply<float> out, float nVelFactor) {
    if (!Property(kMapRotVel)) {
      out = nVelFactor;
      return;
    }
    PlaySequenceAt(std::fabs(nVelFactor));
    const float mapped = Property(kRotVelMap);
    out = nVelFactor < 0.0f ? -mapped : mapped;
  }
  void OnMapRotAccel(ScriptReply<float> out, float nNormDist) {
    if (!Property(kMapRotAccel)) {
      out = 1.0f;
      return;
    }
    PlaySequenceAt(nNormDist);
    out = Property(kRotAccelMap).Get();
  }
  // Unlike OnMapRotVel, this hands the argument to the sequence with its sign and returns the
  // mapped value as it stands.
  void OnMapPrefVel(ScriptReply<float> out, float nPrefVel) {
    if (!Property(kMapRotPrefVel)) {
      out = nPrefVel;
      return;
    }
    PlaySequenceAt(nPrefVel);
    out = Property(kRotPrefVelMap).Get();
  }
};

}  // namespace
}  // namespace playercameractrldef

Script* RegisterPlayerCameraCtrlDefScript(int moduleIndex) {
  using namespace playercameractrldef;
  // The names ending in Message are the requests; kMapRotVel and kMapRotAccel without that ending
  // are the switch properties.
  return RegisterScriptModule<M>(ScriptModuleHeader("PlayerCameraCtrlDef", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                             // 0
                                     On<&Root::OnGetRotVel>(kGetRotVel),            // 1
                                     On<&Root::OnMapRotVel>(kMapRotVelMessage),     // 2
                                     On<&Root::OnMapRotAccel>(kMapRotAccelMessage),  // 3
                                     On<&Root::OnMapPrefVel>(kMapPrefVelMessage),   // 4
                                 });
}
