// CharacterCameraDef: its properties; the node only waits.
#include "game/cameras/charactercameradef_qrx.h"

namespace charactercameradef {

using N = M::Property<float>;
using B = M::Property<bool>;

// Holds the tuning values of the character camera as properties with editor sliders and has no
// behaviour of its own. Other nodes find it through an entity reference and read the values when
// they need them, as the camera AI does with the fall-in settings on each update. Some values are
// also looked up by the text of their declaration, so names and types here are part of a contract
// with those readers. This speed is in rad/s: the default 2 is about 115 degrees a second.
const N kHeadingMaxSpeed{"m_nHeadingMaxSpeed:number", "2.000000",
                         "control=slider|min=1.0|max=10.0|caption=Heading max speed[rad/s]|category=Heading settings", 3};
// The slider reaches 0, so code that divides by this duration has to allow for that; the same goes
// for the other acceleration and deceleration times.
const N kHeadingAccelDuration{"m_nHeadingAccelDuration:number", "1.000000",
                              "control=slider|min=0.0|max=10.0|caption=Heading accel duration [sec]|category=Heading settings", 3};
const N kHeadingDecelDuration{"m_nHeadingDecelDuration:number", "2.000000",
                              "control=slider|min=0.0|max=10.0|caption=Heading decel duration [sec]|category=Heading settings", 3};
const N kHeadingDeadZone{"m_nHeadingDeadZone:number", "0.000000",
                         "control=slider|min=0.0|max=1.0|caption=HeadingDeadZone|category=Heading settings", 3};
const N kPitchMaxSpeed{"m_nPitchMaxSpeed:number", "2.000000",
                       "control=slider|min=1.0|max=10.0|caption=Pitch max speed[rad/s]|category=Pitch settings", 3};
const N kPitchAccelDuration{"m_nPitchAccelDuration:number", "1.000000",
                            "control=slider|min=0.0|max=10.0|caption=Pitch accel duration [sec]|category=Pitch settings", 3};
const N kPitchDecelDuration{"m_nPitchDecelDuration:number", "2.000000",
                            "control=slider|min=0.0|max=10.0|caption=Pitch decel duration [sec]|category=Pitch settings", 3};
// Radians; the slider spans about a quarter turn up and down from level.
const N kStartPitch{"m_nStartPitch:number", "0.000000",
                    "control=slider|min=-1.57|max=1.57|caption=Start pitch|category=Pitch settings", 3};
const N kPitchDeadZone{"m_nPitchDeadZone:number", "0.000000",
                       "control=slider|min=0.0|max=1.0|caption=PitchDeadZone|category=Pitch settings", 3};
const N kUsercontrolstickyduration{
    "m_nUsercontrolstickyduration:number", "1.000000",
    "control=slider|min=0.0|max=5.0|caption=User control sticky duration|category=General settings", 3};
// A diameter, not a radius: the default 0.4 is a sphere of radius 0.2, so code that needs the
// radius must halve it. charactercamera looks this property up by its name and type.
const N kCollisionspherediameter{"m_nCollisionspherediameter:number", "0.400000",
                                 "control=slider|min=0.1|max=1.0|caption=Collision sphere diameter|category=Collision settings", 3};
// charactercamera reads this, the radius maximum and the height below through named lookups, so a
// rename here must be made there too.
const N kCharacterAvoidanceRadius{
    "m_nCharacterAvoidanceRadius:number", "1.500000",
    "control=slider|min=0.1|max=10.0|caption=CharacterAvoidanceRadius[m]|category=Character avoidance", 3};
const N kCharacterAvoidanceRadiusMax{
    "m_nCharacterAvoidanceRadiusMax:number", "0.500000",
    "control=slider|min=0.1|max=10.0|caption=CharacterAvoidanceRadiusMax[m]|category=Character avoidance", 3};
const N kYheight{"m_nYheight:number", "2.100000",
                 "control=slider|min=0.1|max=3.0|caption=Yheight [m]|category=Character avoidance", 3};
const N kXOffSetCollisionSphereDiameter{
    "m_nXOffSetCollisionSphereDiameter:number", "0.400000",
    "control=slider|min=0.0|max=1.0|caption=m_nXOffSetCollisionSphereDiameter|category=XOffSetCollision", 3};
// The fall-in defaults lie below their sliders' minimums and apply unchanged.
const N kFallInConvolution{"m_nFallInConvolution:number", "0.000000",
                           "control=slider|min=0.9|max=0.99|caption=Fall in convolution [perc]|category=AI settings", 3};
// Cosine that the angle between view and run must beat: 0 accepts runs less than 90 degrees off
// the view, 0.5 less than 60, and -1 all but the exact opposite.
const N kFallInStart{"m_nFallInStart:number", "0.000000",
                     "control=slider|min=-1.0|max=1.0|caption=Fall in start [cos(v)]|category=AI settings", 3};
const N kCornerCollisionMaxSpeed{
    "m_nCornerCollisionMaxSpeed:number", "0.000000",
    "control=slider|min=0.5|max=3.0|caption=Corner collision max speed [m/s]|category=AI settings", 3};
const B kLogDebug{"m_tLogDebug:truth", "false", "control=truth|caption= Log debug|category=Debug settings", 3};
// Turns the simulation in the camera AI on. With convolution and start both at 0, a run within 90
// degrees of the view takes the full run direction after a single step; a convolution of 0.9 keeps
// nine tenths of the old direction per step.
const B kUseFallInLogic{"m_tUseFallInLogic:truth", "false", "control=truth|caption= Use fall in logic|category=Debug settings", 3};
const B kUseCornering{"m_tUseCornering:truth", "false", "control=truth|caption= Use cornering|category=Debug settings", 3};
const B kShowcorneringrays{"m_tShowcorneringrays:truth", "false",
                           "control=truth|caption= Show cornering rays|category=Debug settings", 3};
const N kYOffSetCatchUpPower{"m_nYOffSetCatchUpPower:number", "100.000000",
                             "control=slider|min=1.0|max=1000.0|caption=YOffSetCatchUpPower|category=Catch up after coll", 3};
// Also looked up by name from charactercamera, so its name and type must stay the same in both
// places.
const N kDistanceOutCatchUpPower{
    "m_nDistanceOutCatchUpPower:number", "10.000000",
    "control=slider|min=1.0|max=1000.0|caption=DistanceOutCatchUpPower|category=Catch up after coll", 3};

}  // namespace charactercameradef

// Registers nothing but the shared root block: the node answers no messages of its own, and its
// values are reached through property reads.
Script* RegisterCharacterCameraDefScript(int moduleIndex) {
  using namespace charactercameradef;
  return RegisterScriptModule<M>(ScriptModuleHeader("CharacterCameraDef", moduleIndex).Base("Node"),
                                 {RootBlock<SharedRoot<M>>()});
}
