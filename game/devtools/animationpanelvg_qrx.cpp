// AnimationPanelVG (module 381): the project's animation panel. Its buttons
// create the project's script variants (members 25 and 26 of its own), it
// adds a branch transition button, and while the scene is stopped and the
// editor shows its properties it previews the selected animation node:
//   - the preview: a camera of its own far away from the scene (narrow, two
//     degrees at a distance of 80 by default), a white backdrop and one
//     preview character per animation shown (three for a transition), each
//     a copy of the class's reference character on a time ruler with a
//     slider, a readout, a title and a floor grid that slides and turns by
//     the animation's root motion while the character stays in place;
//   - the pages: each plays one state on a character through a layer and a
//     blend source of its own, steps its play position by the game clock,
//     samples the "GamePivot" track for the root motion and fires the
//     state's events as the position passes them.
// A page of a state without an animation (duration 0) does not step and
// has no root motion.
#include <algorithm>
#include <cmath>
#include <string>

#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationslot_qrx.h"
#include "game/animationcontrol/animationstatevg_qrx.h"
#include "game/audio/characterspeakdefinitionupdate_qrx.h"
#include "game/characters/characterdef_qrx.h"
#include "game/characters/charactereffectdef_qrx.h"
#include "game/characters/charactersounddef_qrx.h"
#include "game/devtools/animationpanel_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"

namespace animationpanelvg {

using V = AnimationPanelVG;

// The panel's 17 first, then these (all flags 3); most known by id.
const V::Property<bool> kCreateBranchTransButton{
    "_bcreatebranchtrans:truth", nullptr,
    "control=button|category=Animation vigilor scripts|name=Branch transition|msg=button_create_branch_transition|caption= ", 3};  // 17
// While true, pages take their position from the play position slider below instead of stepping by
// the clock, which lets the user scrub the animation by hand.
const V::Property<bool> kOverridePlayPos{"_toverrideplaypos:truth", nullptr, "control=truth|category=Animation debug|caption=Override Play Pos ", 3};  // 18
// Works in both directions: a running page writes its position here after each step, and with the
// override on the page reads it from here. The slider spans 0 to 1, but the code also stores
// values outside that, such as -0.25 during the pause before a state that does not loop.
const V::Property<float> kPlayPos{"_nplaypos:number", nullptr, "control=slider|min=0.0|max=1.0|category=Animation debug|caption=Play Pos ", 3};  // 19
// Position in the source state at which the test transition starts. OnFilterExposedProperties
// finds this property by the text "_ntransitionpoint", so a rename has to be made there too.
const V::Property<float> kTransitionPoint{"_ntransitionpoint:number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Test transition pos", 3};  // 20
// Distance from the camera to the characters. Other depths are derived from it: with 80 the near
// and far clips are 70 and 90, the rulers stand at 72, the characters at 80 and the backdrop at
// 86. A new offset must stay within 10 either way or it is clipped.
const V::Property<float> kPreviewDistance{ScriptPropertyId{0x1698c07bu}, "80.000000", nullptr, 3};  // 21 nPreviewDistance
const V::Property<float> kCameraFov{ScriptPropertyId{0xd8616bc6u}, "2.000000", nullptr, 3};  // 22 nCameraFov
// The editor's own camera, kept while a preview is up. Build stores it on the step from no preview
// to a preview, and TearDown puts it back on the step to none; changing from one preview to
// another must leave it alone, or the preview camera would be saved over it.
const V::Property<EntityRef> kSavedEditorCamera{ScriptPropertyId{0x3bf2b8e3u}, "", nullptr, 3};  // 23 eSavedEditorCamera
// A signal that lasts for one update: the property filter sets it, and OnStopModeUpdate clears it
// at its end. If the filter does not run again in between, the next update finds it false and
// takes the preview down.
const V::Property<bool> kPanelShown{ScriptPropertyId{0x575e47fbu}, "false", nullptr, 3};  // 24 tPanelShown
// The mode that is built now, whereas the local ipreviewmode holds the mode wanted by the current
// update. TearDown needs both: this one says what to remove, the other whether a preview follows.
const V::Property<int32_t> kPreviewMode{ScriptPropertyId{0xa0928257u}, "0", nullptr, 3};  // 25 iPreviewMode
const V::Property<EntityRef> kPreviewSelection{ScriptPropertyId{0x41f4d06du}, "", nullptr, 3};  // 26 ePreviewSelection
// Parent of the backdrop and the characters. Deleting this one node is how TearDown removes the
// stage, so new stage nodes should be created under it.
const V::Property<EntityRef> kPreviewRoot{ScriptPropertyId{0x14c0aec1u}, "", nullptr, 3};  // 27 ePreviewRoot
// Each mode has its own characters and pages. They stay apart because TearDown picks what to drop
// by the mode that was built.
const V::Property<PreviewCharacter> kSlotCharacter{ScriptPropertyId{0xf5835cceu}, nullptr, nullptr, 3};  // 28 pSlotCharacter
const V::Property<MicroPage> kSlotPage{ScriptPropertyId{0xb560859cu}, nullptr, nullptr, 3};  // 29 pSlotPage
const V::Property<PreviewCharacter> kFromCharacter{ScriptPropertyId{0x1753a203u}, nullptr, nullptr, 3};  // 30 pFromCharacter
const V::Property<MicroPage> kFromPage{ScriptPropertyId{0xbc0c6594u}, nullptr, nullptr, 3};  // 31 pFromPage
const V::Property<PreviewCharacter> kToCharacter{ScriptPropertyId{0x1753a2c3u}, nullptr, nullptr, 3};  // 32 pToCharacter
const V::Property<MicroPage> kToPage{ScriptPropertyId{0xbc0c6554u}, nullptr, nullptr, 3};  // 33 pToPage
// The blend character carries two pages, each with its own layer, so that the source and the
// target state can play on the same body and be mixed by layer weight.
const V::Property<PreviewCharacter> kBlendCharacter{ScriptPropertyId{0x2598b57fu}, nullptr, nullptr, 3};  // 34 pBlendCharacter
const V::Property<MicroPage> kBlendFromPage{ScriptPropertyId{0xc928f081u}, nullptr, nullptr, 3};  // 35 pBlendFromPage
const V::Property<MicroPage> kBlendToPage{ScriptPropertyId{0x845720e8u}, nullptr, nullptr, 3};  // 36 pBlendToPage
// Stage of the looping transition preview: 0 plays the source state, 1 blends, 2 plays the target.
// Build resets it to 0, and UpdateTransition moves it on.
const V::Property<int32_t> kTransitionStage{ScriptPropertyId{0xe7ecfb05u}, "0", nullptr, 3};  // 37 iTransitionStage
const V::Property<PreviewCharacter> kStateCharacter{ScriptPropertyId{0x1be72b9au}, nullptr, nullptr, 3};  // 38 pStateCharacter
const V::Property<MicroPage> kStatePage{ScriptPropertyId{0x017f19c7u}, nullptr, nullptr, 3};  // 39 pStatePage
const V::Property<PreviewCharacter> kEventCharacter{ScriptPropertyId{0x3c39464fu}, nullptr, nullptr, 3};  // 40 pEventCharacter
const V::Property<MicroPage> kEventPage{ScriptPropertyId{0x1db7beacu}, nullptr, nullptr, 3};  // 41 pEventPage
// Class for which the two references below were fetched. ChoosePreview asks the class again only
// when the selection moves under a different one, so a change to the reference of the same class
// is not picked up until then.
const V::Property<EntityRef> kRefClass{ScriptPropertyId{0x204c0246u}, "", nullptr, 3};  // 42 eRefClass
const V::Property<EntityRef> kRefCharDef{ScriptPropertyId{0x83244971u}, "", nullptr, 3};  // 43 eRefCharDef
const V::Property<EntityRef> kRefCharacter{ScriptPropertyId{0x9e501d35u}, "", nullptr, 3};  // 44 eRefCharacter

namespace {

using namespace animationnodecreator;

// ANIMATION_PANEL_PREVIEW_MODE.
enum PreviewMode { kModeNone = 0, kModeSlot = 1, kModeTransition = 2, kModeState = 3, kModeEvent = 4 };
// ANIMATION_EVENT_TYPES and the ANIMATION_EVENT values the pages act on.
enum EventType { kPlayPosEvent = 0, kEnterStateEvent = 1, kLeaveStateEvent = 2, kPlayTimeEvent = 3 };
// The numbers are compared with the ids stored in event nodes, so they must stay as they are. An
// id not listed here falls to the default branch of FireEvent and does nothing.
enum AnimationEvent { kImpactEvent = 4, kLeftFootDown = 6, kSoundEvent = 9, kSpeakEvent = 37, kRightFootDown = 40, kImpactEffects = 56 };
// The footstep's collision effect pair.
const int32_t kFootstepMaterial = 33;
const int32_t kFootstepSurface = 6;

const float kPi = 3.14159265f;
// Pause, in seconds, before the start and after the end of a state that does not loop.
// MicroPageStep turns it into a share of the animation, so the pause takes the same time whatever
// the length: 0.25 of a 2 second animation at speed 1.
const float kHoldSeconds = 0.5f;
// Sideways offset of the source and target characters from the blend character in the middle. The
// rulers are 1.0 wide, so at 1.4 from centre to centre there is a gap of 0.4 between them.
const float kSideShift = 1.4f;
const Vector kPreviewCameraPos(10000.0f, 10000.0f, 10000.0f);
const char* const kTextures = "/QRX/Production/SharedGameCode/Assets/Textures/";
const char* const kFont = "/QRX/Production/SharedGameCode/Assets/fonts/default.font";
const float kFloorScale = 3.0f;

constexpr ScriptMessage<void()> kButtonCreateBranchTransition{"button_create_branch_transition"};
constexpr ScriptMessage<void(int32_t, int32_t)> kCollisionDebugPlay{"debug_play(iEffectType1:integer,iEffectType2:integer)"};
constexpr ScriptMessage<void()> kButtonTestPlayPos{"button_TestPlayPos"};
constexpr ScriptMessage<void()> kUpdateAnimation{"UpdateAnimation"};
constexpr ScriptMessage<int32_t(ScriptText)> kGetTrackIndexFromName{"GetTrackIndexFromName(string):integer"};
constexpr ScriptMessage<float()> kGetDuration{"GetDuration:number"};
constexpr ScriptMessage<float()> kGetFrameRate{"GetFrameRate:number"};
// The second argument is a time in seconds, not a relative position. Sample does the conversion,
// so call it instead of sending this message with a position from 0 to 1.
constexpr ScriptMessage<Vector(int32_t, float)> kGetTrackPos{"GetTrackPosAtGivenTime(integer,number):vector"};
constexpr ScriptMessage<Quat(int32_t, float)> kGetTrackOrient{"GetTrackOrientAtGivenTime(integer,number):quaternion"};
constexpr ScriptMessage<Vector(int32_t)> kGetBoneModelPos{"GetBoneControlledModelPos(integer):vector"};
constexpr ScriptMessage<Quat(int32_t)> kGetBoneModelOrient{"GetBoneControlledModelOrient(integer):quaternion"};

const ScriptNamedProperty<EntityRef> kAnimSlot{"animSlot:entity"};
const ScriptNamedProperty<float> kBlendSourceWeight{"blendSourceWeight:number"};
const ScriptNamedProperty<float> kSpeedFactor{"speedFactor:number"};
const ScriptNamedProperty<EntityRef> kTransformParent{"transformParent:entity"};
const ScriptNamedProperty<Vector> kLocalPos{"localPos:vector"};
const ScriptNamedProperty<Quat> kLocalOrient{"localOrient:quaternion"};
const ScriptNamedProperty<float> kFovVertical{"fovVertical:number"};
const ScriptNamedProperty<float> kNearClip{"nearClip:number"};
const ScriptNamedProperty<float> kFarClip{"farClip:number"};
const ScriptNamedProperty<ScriptText> kTextProperty{"text:string"};
const ScriptNamedProperty<int32_t> kPhysicsType{"physicsType:integer"};
const ScriptNamedProperty<float> kWidth{"width:number"};
const ScriptNamedProperty<float> kHeight{"height:number"};
const ScriptNamedProperty<float> kDepth{"depth:number"};
const ScriptNamedProperty<ScriptText> kTexture{"texture:string"};
const ScriptNamedProperty<bool> kMetricTextureMode{"metricTextureMode:truth"};
const ScriptNamedProperty<float> kMetricTextureMultiplier{"metricTextureMultiplier:number"};
const ScriptNamedProperty<int32_t> kHorizontalAlignment{"horizontalAlignment:integer"};
const ScriptNamedProperty<ScriptText> kModelRes{"modelRes:string"};
const ScriptNamedProperty<float> kGeometryLodFactor{"geometryLodFactor:number"};
const ScriptNamedProperty<int32_t> kCullMode{"cullMode:integer"};
const ScriptNamedProperty<float> kLayerWeight{"animLayerWeight:number"};
// The blend source's own position, with the slot's offset included. It differs from the page's
// nPlayPos, which has no offset and may lie outside 0 to 1 during a pause.
const ScriptNamedProperty<float> kPlayPosOf{"playPos:number"};
// The event nodes' fields, by name (any of the event scripts).
const ScriptNamedProperty<int32_t> kEventType{"m_ieventtype:integer"};
// One field with two units: for play position events it is compared with the relative position,
// for play time events with the seconds the page has played.
const ScriptNamedProperty<float> kEventPlayPos{"m_nplaypos:number"};
const ScriptNamedProperty<int32_t> kEventId{"m_ianimationevent:integer"};
const ScriptNamedProperty<EntityRef> kEventTarget{"_etarget00:entity"};
const ScriptNamedProperty<int32_t> kEventValue{"m_ivalue00:integer"};
const ScriptNamedProperty<Vector> kEventVector1{"m_vvalue1:vector"};
const ScriptNamedProperty<Vector> kEventVector2{"m_vvalue2:vector"};

// The corners' texture coordinates of a sprite, u then v.
const ScriptNamedProperty<float> kCornerU[4] = {ScriptNamedProperty<float>("v1U:number"), ScriptNamedProperty<float>("v2U:number"),
                                                ScriptNamedProperty<float>("v3U:number"), ScriptNamedProperty<float>("v4U:number")};
// The index runs v1 to v4, in the same order as the corners table in UpdatePreviewCharacter.
// Changing one order without the other would twist the grid.
const ScriptNamedProperty<float> kCornerV[4] = {ScriptNamedProperty<float>("v1V:number"), ScriptNamedProperty<float>("v2V:number"),
                                                ScriptNamedProperty<float>("v3V:number"), ScriptNamedProperty<float>("v4V:number")};
// The character's auxiliary model resources, by file name.
const int kAuxModels = 12;
const ScriptNamedProperty<ScriptText> kAuxModelRes[kAuxModels] = {
    ScriptNamedProperty<ScriptText>("auxModelRes00:string"), ScriptNamedProperty<ScriptText>("auxModelRes01:string"),
    ScriptNamedProperty<ScriptText>("auxModelRes02:string"), ScriptNamedProperty<ScriptText>("auxModelRes03:string"),
    ScriptNamedProperty<ScriptText>("auxModelRes04:string"), ScriptNamedProperty<ScriptText>("auxModelRes05:string"),
    ScriptNamedProperty<ScriptText>("auxModelRes06:string"), ScriptNamedProperty<ScriptText>("auxModelRes07:string"),
    ScriptNamedProperty<ScriptText>("auxModelRes08:string"), ScriptNamedProperty<ScriptText>("auxModelRes09:string"),
    ScriptNamedProperty<ScriptText>("auxModelRes10:string"), ScriptNamedProperty<ScriptText>("auxModelRes11:string")};

// A turn about the vertical axis, in radians. For a quarter turn it gives (0, 0.707, 0, 0.707),
// and ForwardAxis of that is (-1, 0, 0): with the convention used here, a positive angle turns
// forward from +z towards -x.
Quat YawQuat(float angle) { return Quat(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f)); }
// A quaternion of length 0 has no direction, so it becomes the identity instead of dividing by
// zero.
Quat Normalised(const Quat& q) {
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return length > 0.0f ? Quat(q.x / length, q.y / length, q.z / length, q.w / length) : Quat(0.0f, 0.0f, 0.0f, 1.0f);
}
// The three axes turned by an orientation (q⁻¹ · v · q with q normalised).
Vector SideAxis(const Quat& r) {
  // The formulas below hold for unit length only, hence the normalising first. The result equals
  // Turned applied to (1, 0, 0), written out to save the two products; the other two axes do the
  // same for (0, 1, 0) and (0, 0, 1).
  const Quat q = Normalised(r);
  return Vector(1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y - q.w * q.z), 2 * (q.x * q.z + q.w * q.y));
}
Vector UpAxis(const Quat& r) {
  const Quat q = Normalised(r);
  return Vector(2 * (q.x * q.y + q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z - q.w * q.x));
}
Vector ForwardAxis(const Quat& r) {
  // Heading is measured from this axis, so its signs must agree with Turned. The identity gives
  // (0, 0, 1).
  const Quat q = Normalised(r);
  return Vector(2 * (q.x * q.z - q.w * q.y), 2 * (q.y * q.z + q.w * q.x), 1 - 2 * (q.x * q.x + q.y * q.y));
}
// The Hamilton product a · b.
Quat Product(const Quat& a, const Quat& b) {
  // Since vectors are turned as q⁻¹ · v · q, the product a · b applies a first and b second.
  // Callers therefore put the local turn on the left and the parent's on the right, as with the
  // bone and the character in UpdatePreviewCharacter.
  return Quat(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
              a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
// v turned by q: q⁻¹ · v · q.
Vector Turned(const Vector& v, const Quat& r) {
  const Quat q = Normalised(r);
  // Negating the vector part gives the inverse only at unit length, so this must use the
  // normalised quaternion and not r.
  const Quat inverse(-q.x, -q.y, -q.z, q.w);
  const Quat t = Product(Product(inverse, Quat(v.x, v.y, v.z, 0.0f)), q);
  return Vector(t.x, t.y, t.z);
}

struct Functions : V::Functions<Functions> {
  // --- Members 25 and 26: the project's names, for every inherited button.
  void TestAnimSlotScript(ScriptReply<ScriptText> out, EntityRef e);
  void ConvertScriptName(ScriptReply<ScriptText> out, ScriptText sIn) { out = ScriptText(ProjectScriptName(sIn.CStr()).c_str()); }
  // --- Pages.
  void NewMicroPage(ScriptReply<MicroPage> out, EntityRef eState, EntityRef eCharacter);
  void AddEvents(MicroPage p, EntityRef eWhere);
  void DeleteMicroPage(MicroPage p);
  void FindAnimSlot(ScriptReply<EntityRef> out, EntityRef e);
  void MicroPageStep(ScriptReply<float> out, MicroPage p, float nTime);
  void AdvanceMicroPage(MicroPage p, float nTime);
  void FireEvents(ScriptList<EntityRef> eEventList, MicroPage p);
  void FireEvent(EntityRef eEvent, MicroPage p);
  void UpdateMicroPage(MicroPage p, bool tNoClamp);
  // --- The stage.
  void NewPreviewCharacter(ScriptReply<PreviewCharacter> out, EntityRef eRefChar, EntityRef eRoot);
  void DeletePreviewCharacter(PreviewCharacter p);
  void UpdatePreviewCharacter(PreviewCharacter p, float nPlayPos);
  void NewBackground(EntityRef eRoot);
  void AdvanceBlendSource(EntityRef) {}
  void StripAnimName(ScriptReply<ScriptText> out, ScriptText s);

private:
  // What the page's blend source plays: its slot (or the blend source).
  EntityRef PageSlot(const MicroPage& p) const;
  float Duration(const MicroPage& p);
  bool IsLooping(const EntityRef& state) const { return PropertyOf(state, animationgraph::kIsLooping).Get(); }
  EntityRef Create(const char* type, const EntityRef& parent);
  void EffectOf(int32_t value);
  float Heading(const Quat& q);
  float Fmod(float n);
  // The position and orientation of the "GamePivot" track at a relative
  // position of the page's animation.
  void Sample(const MicroPage& p, int32_t track, float duration, float relative, Vector* pos, Quat* orient);
  void Accumulate(MicroPage p, const Vector& p0, const Quat& q0, const Vector& p1, const Quat& q1);
  void Arrows(const Vector& at, const Quat& orient);
  Vector ToWorld(const EntityRef& node, const Vector& local);
};

// This text and the next name the two functions that replace the parent's members. The signature
// of ConvertScriptName is the same text as PanelTag's kConvertScriptNameSignature in the header,
// so the two have to be edited together.
constexpr ScriptFunctionRef<&Functions::TestAnimSlotScript> kVGTestAnimSlotScript{"TestAnimSlotScript(e:entity):string"};
constexpr ScriptFunctionRef<&Functions::ConvertScriptName> kVGConvertScriptName{"ConvertScriptName(sIn:string):string"};
constexpr ScriptFunctionRef<&Functions::NewMicroPage> kNewMicroPage{"NewMicroPage(eState:entity,eCharacter:entity):MicroPage"};
constexpr ScriptFunctionRef<&Functions::AddEvents> kAddEvents{"AddEvents(p:MicroPage,eWhere:entity)"};
constexpr ScriptFunctionRef<&Functions::DeleteMicroPage> kDeleteMicroPage{"DeleteMicroPage(p:MicroPage)"};
constexpr ScriptFunctionRef<&Functions::FindAnimSlot> kFindAnimSlot{"FindAnimSlot(e:entity):entity"};
constexpr ScriptFunctionRef<&Functions::MicroPageStep> kMicroPageStep{"MicroPageStep(p:MicroPage,nTime:number):number"};
constexpr ScriptFunctionRef<&Functions::AdvanceMicroPage> kAdvanceMicroPage{"AdvanceMicroPage(p:MicroPage,nTime:number)"};
constexpr ScriptFunctionRef<&Functions::FireEvents> kFireEvents{"FireEvents(eEventList:list(entity),p:MicroPage)"};
constexpr ScriptFunctionRef<&Functions::FireEvent> kFireEvent{"FireEvent(eEvent:entity,p:MicroPage)"};
constexpr ScriptFunctionRef<&Functions::UpdateMicroPage> kUpdateMicroPage{"UpdateMicroPage(p:MicroPage,tNoClamp:truth)"};
constexpr ScriptFunctionRef<&Functions::NewPreviewCharacter> kNewPreviewCharacter{
    "NewPreviewCharacter(eRefChar:entity,eRoot:entity):PreviewCharacter"};
constexpr ScriptFunctionRef<&Functions::DeletePreviewCharacter> kDeletePreviewCharacter{"DeletePreviewCharacter(p:PreviewCharacter)"};
constexpr ScriptFunctionRef<&Functions::UpdatePreviewCharacter> kUpdatePreviewCharacter{
    "UpdatePreviewCharacter(p:PreviewCharacter,nPlayPos:number)"};
constexpr ScriptFunctionRef<&Functions::NewBackground> kNewBackground{"NewBackground(eRoot:entity)"};
constexpr ScriptFunctionRef<&Functions::AdvanceBlendSource> kAdvanceBlendSource{"AdvanceBlendSource(eBlendSource:entity)"};
constexpr ScriptFunctionRef<&Functions::StripAnimName> kStripAnimName{"StripAnimName(s:string):string"};

// These tables list the script locals of each function, one row per declaration. A name declared
// in two scopes therefore stands twice, such as the two loop counters "i" of AdvanceMicroPage or
// the three "vgp1" of UpdateMicroPage.
const ScriptLocalDecl kNewPageLocals[] = {{"p", "MicroPage"}, {"eanimslot", "entity"}};
const ScriptLocalDecl kAddEventsLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kFindAnimSlotLocals[] = {{"echild", "entity"}, {"efound", "entity"}};
const ScriptLocalDecl kAdvanceLocals[] = {{"nplaypos0", "number"},  {"nplaytime0", "number"}, {"nplaypos1", "number"},
                                          {"nplaytime1", "number"}, {"i", "integer"},        {"i", "integer"}};
const ScriptLocalDecl kFireEventsLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kFireEventLocals[] = {{"ipose", "integer"}, {"ipose", "integer"}, {"ecollisioneffectdb", "entity"}};
const ScriptLocalDecl kUpdatePageLocals[] = {{"itrackindex", "integer"}, {"nduration", "number"}, {"vgp0", "vector"},
                                             {"qgp0", "quaternion"},     {"vgp1", "vector"},    {"qgp1", "quaternion"},
                                             {"vgp1", "vector"},         {"qgp1", "quaternion"}, {"vgp1", "vector"},
                                             {"qgp1", "quaternion"}};
const ScriptLocalDecl kNewCharacterLocals[] = {{"p", "PreviewCharacter"}};
const ScriptLocalDecl kUpdateCharacterLocals[] = {
    {"nscale", "number"}, {"vpos", "vector"}, {"qorient", "quaternion"}, {"vpos1", "vector"},
    {"vpos2", "vector"},  {"vpos3", "vector"}, {"vpos4", "vector"},       {"iinteract", "integer"},
    {"vinteract", "vector"}, {"qinteract", "quaternion"}, {"vpos", "vector"}};
const ScriptLocalDecl kBackgroundLocals[] = {{"ebackground", "entity"}};
const ScriptLocalDecl kStripLocals[] = {{"sname", "string"}};

// ---------------------------------------------------------------- names

void Functions::TestAnimSlotScript(ScriptReply<ScriptText> out, EntityRef e) {
  // Returns an empty text for a slot with the right script and a warning otherwise. The warning
  // begins with a space, so it can be put straight after other text.
  bool correct = false;
  HANDLER_ASK(correct, e, kHasScriptMessage, ScriptText("AnimationSlotVG"));
  if (correct) {
    out = ScriptText("");
    return;
  }
  std::string script = PropertyOf(e, kScriptProperty).Get().CStr();
  // A node with no script would leave a gap in the sentence, so it is reported as "blank".
  if (script.empty()) script = "blank";
  out = ScriptText((" WARNING: Not using correct script. Script is " + script + ", should be AnimationSlotVG.").c_str());
}

// Makes a title from an animation path: the library call deals with the folders, then the last 10
// characters, the length of ".animation", are cut. "walk.animation" has 14 characters and gives
// "walk". The ending itself is not compared, so a longer name with another ending loses 10
// characters too, while one of 10 or fewer is kept whole.
void Functions::StripAnimName(ScriptReply<ScriptText> out, ScriptText s) {
  ScriptFunctionLocal<ScriptText> stripped;
  HANDLER_CALL_FOR(stripped, stringlib::kDebugStripToLastSlash, s);
  std::string sname = stripped.Get().CStr();
  // ".animation"
  if (sname.size() > 10) sname = sname.substr(0, sname.size() - 10);
  out = ScriptText(sname.c_str());
}

// ---------------------------------------------------------------- pages

EntityRef Functions::Create(const char* type, const EntityRef& parent) {
  // Uses the plain call, so each caller checks Abandoned() before it touches the new node.
  EntityRef e;
  CallFor(e, kCreateNodeBuiltin, ScriptText(type), parent);
  return e;
}

// Reads the slot through the blend source and not from the page, so that the slot Build swaps in
// for the slot preview counts at once in the speed and length calculations.
EntityRef Functions::PageSlot(const MicroPage& p) const { return PropertyOf(p.eBlendSource().Get(), kAnimSlot).Get(); }

float Functions::Duration(const MicroPage& p) {
  // Stays 0 without an answer, and 0 is what MicroPageStep treats as no animation. MicroPageStep
  // tests Abandoned() after this call.
  float duration = 0.0f;
  Ask(duration, p.eBlendSource().Get(), kGetDuration);
  return duration;
}

// Builds the playing chain from the outside in: a layer under the character, a blend source under
// the layer, then the slot on the source. MicroPageStep reads speed and length through that chain,
// so the position can be worked out only after the slot is set. The result is handed out on the
// last line, so a page that was broken off is not returned.
void Functions::NewMicroPage(ScriptReply<MicroPage> out, EntityRef eState, EntityRef eCharacter) {
  ScriptFunctionLocal<MicroPage> p;
  p->eState() = eState;
  p->eCharacter() = eCharacter;
  const EntityRef layer = Create("AnimLayer", eCharacter);
  if (Abandoned()) return;
  p->eLayer() = layer;
  const EntityRef source = Create("AnimBlendSource", layer);
  if (Abandoned()) return;
  p->eBlendSource() = source;
  // The state's runtime slot is preferred. When it has none, the first AnimationSlotVG found in
  // the state's subtree is used.
  EntityRef eanimslot = PropertyOf(eState, animationstate::kRuntimeSlot).Get();
  if (!eanimslot.Get()) HANDLER_CALL_FOR(eanimslot, kFindAnimSlot, eState);
  PropertyOf(source, kAnimSlot) = eanimslot;
  PropertyOf(source, kBlendSourceWeight) = 1.0f;
  const float frame = BuiltinValueOf(kTimePassedValue);
  float step = 0.0f;
  HANDLER_CALL_FOR(step, kMicroPageStep, p.Get(), frame);
  // Starts one step early, because the first AdvanceMicroPage adds a step before anything is
  // shown. With a start of 0, a 2 second animation at speed 1 and a frame of 0.02 s, the page
  // begins at -0.01 and reaches 0 on its first update. Being below 0 first is also what makes the
  // enter events fire.
  p->nPlayPos() = PropertyOf(eState, animationgraph::kStartPlayPos).Get() - step;
  // Begins at minus one frame for the same reason: the first advance brings the play time to 0.
  p->nPlayTime() = -frame;
  // A state that does not loop also gets the half second pause in front. In the example above the
  // start moves from -0.01 to -0.26, and UpdateMicroPage shows the start pose until the position
  // catches up.
  if (!IsLooping(eState)) {
    float hold = 0.0f;
    HANDLER_CALL_FOR(hold, kMicroPageStep, p.Get(), kHoldSeconds);
    p->nPlayPos() = p->nPlayPos().Get() - hold;
  }
  // With the override on, the slider decides where the page begins. Otherwise the slider is set to
  // follow the page.
  if (Property(kOverridePlayPos).Get()) {
    p->nPlayPos() = Property(kPlayPos).Get();
  } else {
    Property(kPlayPos) = p->nPlayPos().Get();
  }
  // The lists must be empty before AddEvents, which only appends; leftovers would fire twice.
  p->ePlayPosEventList().Get().Clear();
  p->ePlayTimeEventList().Get().Clear();
  p->eEnterStateEventList().Get().Clear();
  p->eLeaveStateEventList().Get().Clear();
  HANDLER_CALL(kAddEvents, p.Get(), eState);
  out = p.Get();
}

// Walks the subtree depth first, taking a node before its children, and sorts each event into the
// list of its trigger kind. The lists thus keep tree order, which is the order in which events due
// in the same frame fire.
void Functions::AddEvents(MicroPage p, EntityRef eWhere) {
  bool isEvent = false;
  // Tests for the property and not for a script name, so any event script with this field is
  // taken.
  HANDLER_ASK(isEvent, eWhere, kHasPropertyMessage, ScriptText("m_ieventtype"));
  if (isEvent) {
    switch (PropertyOf(eWhere, kEventType).Get()) {
      case kPlayPosEvent: p.ePlayPosEventList().Get().PushBack(eWhere); break;
      case kPlayTimeEvent: p.ePlayTimeEventList().Get().PushBack(eWhere); break;
      case kEnterStateEvent: p.eEnterStateEventList().Get().PushBack(eWhere); break;
      case kLeaveStateEvent: p.eLeaveStateEventList().Get().PushBack(eWhere); break;
      default: break;
    }
  }
  for (EntityRef echild = PropertyOf(eWhere, kFirstLogicalChildProperty).Get(); echild.Get();
       echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get()) {
    HANDLER_CALL(kAddEvents, p, echild);
  }
}

// Drops the page's references but deletes no node. The layer and blend source sit under the
// character, and TearDown removes them with the preview root afterwards.
void Functions::DeleteMicroPage(MicroPage p) {
  p.eState() = EntityRef();
  p.eCharacter() = EntityRef();
  p.eLayer() = EntityRef();
  p.eBlendSource() = EntityRef();
}

void Functions::FindAnimSlot(ScriptReply<EntityRef> out, EntityRef e) {
  // Set to empty first, so that a subtree without a slot gives an empty result.
  out = EntityRef();
  bool isSlot = false;
  HANDLER_ASK(isSlot, e, kHasScriptMessage, ScriptText("AnimationSlotVG"));
  // The node itself counts before its children, and the search stops at the first hit. With
  // several slots under a state, the first in depth-first order is the one previewed.
  if (isSlot) {
    out = e;
    return;
  }
  for (EntityRef echild = PropertyOf(e, kFirstLogicalChildProperty).Get(); echild.Get();
       echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get()) {
    EntityRef efound;
    HANDLER_CALL_FOR(efound, kFindAnimSlot, echild);
    if (efound.Get()) {
      out = efound;
      return;
    }
  }
}

// A page without an animation (duration 0) does not step.
void Functions::MicroPageStep(ScriptReply<float> out, MicroPage p, float nTime) {
  // Converts seconds into a share of the animation: 0.5 s at speed 1 of a 2 second animation is
  // 0.25, and at speed 2 it is 0.5.
  const float duration = Duration(p);
  if (Abandoned()) return;
  const float speed = PropertyOf(PageSlot(p), kSpeedFactor).Get();
  out = duration > 0.0f ? nTime * speed / duration : 0.0f;
}

// Moves the page on by one frame and fires what was passed on the way. The old and new values are
// kept side by side, because the tests below ask whether a mark lies between them. The pose is not
// touched here; UpdateMicroPage must follow to show the new position.
void Functions::AdvanceMicroPage(MicroPage p, float nTime) {
  const float nplaypos0 = p.nPlayPos(), nplaytime0 = p.nPlayTime();
  if (Property(kOverridePlayPos).Get()) {
    p.nPlayPos() = Property(kPlayPos).Get();
  } else {
    float step = 0.0f;
    HANDLER_CALL_FOR(step, kMicroPageStep, p, nTime);
    p.nPlayPos() = nplaypos0 + step;
  }
  const float nplaypos1 = p.nPlayPos();
  // Written back even with the override on, where it stores the same value it was read from.
  Property(kPlayPos) = nplaypos1;
  p.nPlayTime() = nplaytime0 + nTime;
  const float nplaytime1 = p.nPlayTime();
  // Fires when the position crosses 0 upwards. A looping page wraps from 1.02 to 0.02 without
  // going below 0, so its enter events fire on the first pass only, while a state that does not
  // loop restarts below 0 and fires them each time.
  if (nplaypos0 < 0.0f && nplaypos1 >= 0.0f) HANDLER_CALL(kFireEvents, p.eEnterStateEventList().Get(), p);
  // Crossing 1 counts as leaving. In a looping state this happens on each pass, since
  // UpdateMicroPage wraps the position afterwards.
  if (nplaypos0 < 1.0f && nplaypos1 >= 1.0f) HANDLER_CALL(kFireEvents, p.eLeaveStateEventList().Get(), p);
  // Dragging the slider back, or leaving it still, fires nothing; dragging it forward fires the
  // events it passes.
  if (nplaypos1 > nplaypos0) {
    for (int32_t i = 0; i < p.ePlayPosEventList().Get().Size(); ++i) {
      const EntityRef ev = p.ePlayPosEventList().Get()[i];
      const float at = PropertyOf(ev, kEventPlayPos).Get();
      // The lower end is left out and the upper end included, so an event on a frame's edge fires
      // once. Going from 0.40 to 0.42 fires an event at 0.42, and the next frame, which begins at
      // 0.42, does not fire it again.
      if (at > nplaypos0 && at <= nplaypos1) HANDLER_CALL(kFireEvent, ev, p);
    }
  }
  if (nplaytime1 > nplaytime0) {
    for (int32_t i = 0; i < p.ePlayTimeEventList().Get().Size(); ++i) {
      const EntityRef ev = p.ePlayTimeEventList().Get()[i];
      // Here the field is read as seconds of play time. That time keeps growing across loops and
      // is not tied to the position.
      const float at = PropertyOf(ev, kEventPlayPos).Get();
      if (at > nplaytime0 && at <= nplaytime1) HANDLER_CALL(kFireEvent, ev, p);
    }
  }
}

void Functions::FireEvents(ScriptList<EntityRef> eEventList, MicroPage p) {
  for (int32_t i = 0; i < eEventList.Size(); ++i) HANDLER_CALL(kFireEvent, eEventList[i].Get(), p);
}

// The reference character's effect definition fires the effect number.
void Functions::EffectOf(int32_t value) {
  const EntityRef def = Property(kRefCharDef).Get();
  const EntityRef effects = PropertyOf(def, characterdef::kCharacterEffectDef).Get();
  // The definition is both the way to the effects and an argument of the message, so without
  // either of the two nothing is sent.
  if (def.Get() && effects.Get()) Send(effects, charactereffectdef::kDebugFireEffect, value, def);
}

// Maps an event to a debug action in the editor, chosen by the event's id. The targets are looked
// up at each firing, and the sound, speak, footstep and effect cases quietly do nothing when
// theirs is not set or found.
void Functions::FireEvent(EntityRef eEvent, MicroPage p) {
  switch (PropertyOf(eEvent, kEventId).Get()) {
    case kSoundEvent: {
      const EntityRef target = PropertyOf(eEvent, kEventTarget).Get();
      if (target.Get()) Send(target, kButtonTestPlayPos);
      return;
    }
    case kImpactEvent:
      // The effect number comes from the state's damage pose here, not from the event, and so it
      // applies to attack states only.
      if (PropertyOf(p.eState().Get(), animationstatevg::kIsAttackState).Get()) {
        EffectOf(PropertyOf(p.eState().Get(), animationstatevg::kDamagePose).Get());
      }
      return;
    case kImpactEffects:
      // Unlike the impact case above, the event carries its own effect number.
      EffectOf(PropertyOf(eEvent, kEventValue).Get());
      return;
    case kLeftFootDown:
    case kRightFootDown: {
      EntityRef db;
      // The database is looked up by node name in the scene, and a scene without it plays no
      // footstep. Both feet share this branch, so left and right sound alike.
      Ask(db, BuiltinValueOf(kSceneValue), kFindNodeMessage, ScriptText("CollisionEffectDB"));
      if (db.Get() && !Abandoned()) Send(db, kCollisionDebugPlay, kFootstepMaterial, kFootstepSurface);
      return;
    }
    case kSpeakEvent: {
      // Goes from the reference character's definition to its sound definition and on to the speak
      // definition, which plays the line numbered in the event.
      const EntityRef sound = PropertyOf(Property(kRefCharDef).Get(), characterdef::kCharacterSoundDef).Get();
      const EntityRef speech = PropertyOf(sound, charactersounddef::kSpeakRef).Get();
      if (speech.Get()) Send(speech, characterspeakdefinitionupdate::kDebugPlay, PropertyOf(eEvent, kEventValue).Get());
      return;
    }
    default:
      return;
  }
}

float Functions::Heading(const Quat& q) {
  float heading = 0.0f;
  // The heading is taken from where the forward axis points, so pitch and roll of the pivot do not
  // count as turning by themselves.
  CallFor(heading, mathlib::kToHeading, ForwardAxis(q));
  return heading;
}

float Functions::Fmod(float n) {
  float wrapped = 0.0f;
  // Wraps a position into the range from 0 to 1, so that 1.25 becomes 0.25. It is needed wherever
  // a slot's offset can push a position past the end.
  CallFor(wrapped, mathlib::kfmod, n, 0.0f, 1.0f);
  return wrapped;
}

void Functions::Sample(const MicroPage& p, int32_t track, float duration, float relative, Vector* pos, Quat* orient) {
  const EntityRef source = p.eBlendSource();
  // The tracks are read by time, so a relative position of 0.25 in a 2 second animation is asked
  // for at 0.5 s. The orientation is asked for only if the first question did not end the handler.
  Ask(*pos, source, kGetTrackPos, track, relative * duration);
  if (!Abandoned()) Ask(*orient, source, kGetTrackOrient, track, relative * duration);
}

void Functions::Accumulate(MicroPage p, const Vector& p0, const Quat& q0, const Vector& p1, const Quat& q1) {
  // Adds to the totals instead of setting them, because an update that crosses a loop boundary
  // calls this twice. UpdateMicroPage clears them first.
  p.vLinearMoved() = p.vLinearMoved().Get() + (p1 - p0);
  float turn = 0.0f;
  // Normalised so that a small turn across the heading's wrap is not taken for a nearly full one:
  // from 3.1 to -3.1 radians the plain difference is -6.2, and the normalised turn is about 0.08.
  CallFor(turn, mathlib::kNormalizeAngle, Heading(q1) - Heading(q0));
  p.nAngularMoved() = p.nAngularMoved().Get() + turn;
}

// Moves the blend source to the page's position and measures the root
// motion since the last position (across a loop boundary in two parts).
void Functions::UpdateMicroPage(MicroPage p, bool tNoClamp) {
  // The totals cover a single update. Clearing them before the early return also means that a page
  // without an animation reports no motion.
  p.vLinearMoved() = Vector(0.0f, 0.0f, 0.0f);
  p.nAngularMoved() = 0.0f;
  const EntityRef source = p.eBlendSource();
  const EntityRef slot = PageSlot(p);
  int32_t track = -1;
  HANDLER_ASK(track, slot, kGetTrackIndexFromName, ScriptText("GamePivot"));
  float nduration = 0.0f;
  HANDLER_ASK(nduration, slot, kGetDuration);
  if (nduration <= 0.0f) return;
  Vector vgp0(0.0f, 0.0f, 0.0f), vgp1(0.0f, 0.0f, 0.0f);
  Quat qgp0(0.0f, 0.0f, 0.0f, 1.0f), qgp1(0.0f, 0.0f, 0.0f, 1.0f);
  // The source still holds the position of the last update, so the old pivot has to be sampled
  // before the source is moved.
  HANDLER_DO(Sample(p, track, nduration, PropertyOf(source, kPlayPosOf).Get(), &vgp0, &qgp0));
  const float offset = PropertyOf(slot, animationslot::kOffset).Get();
  const float at = p.nPlayPos();
  // The page may stand before 0 or after 1 during a pause, but the pose must come from inside the
  // animation.
  const float clamped = at < 0.0f ? 0.0f : (at > 1.0f ? 1.0f : at);
  float position = 0.0f;
  // UpdateEvent passes true here, the other callers false. The position is still clamped to 0..1;
  // what the flag skips is the loop handling and the lower limit at the state's start position.
  if (tNoClamp) {
    position = Fmod(offset + clamped);
  } else if (IsLooping(p.eState().Get()) && (at < 0.0f || at > 1.0f)) {
    // Across the loop's boundary: up to it, then on from the other end.
    const float first = at < 0.0f ? Fmod(offset + 0.0f) : Fmod(offset + 1.0f);
    // For a page at 1.02 with offset 0, the first part runs to the end of the animation and the
    // second begins at its start. For a position below 0 the two ends change places.
    const float second = at < 0.0f ? Fmod(offset + 1.0f) : Fmod(offset + 0.0f);
    PropertyOf(source, kPlayPosOf) = first;
    HANDLER_DO(Sample(p, track, nduration, first, &vgp1, &qgp1));
    HANDLER_DO(Accumulate(p, vgp0, qgp0, vgp1, qgp1));
    PropertyOf(source, kPlayPosOf) = second;
    // Samples again at the far end, so that the old pivot for the last part is the one after the
    // jump. Without this, the jump from the last frame back to the first would count as motion and
    // throw the floor back at each loop.
    HANDLER_DO(Sample(p, track, nduration, second, &vgp0, &qgp0));
    // The page itself is wrapped here, 1.02 becoming 0.02, so the next frame's event tests begin
    // from the new pass. The slider follows.
    p.nPlayPos() = Fmod(at);
    Property(kPlayPos) = p.nPlayPos().Get();
    const float wrapped = p.nPlayPos();
    // Clamped once more before the offset is added, in case the wrapped value falls just outside
    // the range.
    position = Fmod((wrapped < 0.0f ? 0.0f : (wrapped > 1.0f ? 1.0f : wrapped)) + offset);
  } else if (IsLooping(p.eState().Get())) {
    position = Fmod(clamped + offset);
  } else if (at >= 1.0f && offset <= 0.0f) {
    // Holds the last frame.
    position = offset + 1.0f;
  } else {
    // In the pause before the start, the page stands below the start position and this holds the
    // start pose: with a start of 0.1 a page at -0.2 is shown at 0.1, plus the slot's offset.
    const float start = PropertyOf(p.eState().Get(), animationgraph::kStartPlayPos).Get();
    position = Fmod(std::min(std::max(at, start), 1.0f) + offset);
  }
  // All branches but the early return end here. The source is moved to the final position, then
  // the motion from the old pivot, or from the far end of a loop, is added.
  PropertyOf(source, kPlayPosOf) = position;
  HANDLER_DO(Sample(p, track, nduration, position, &vgp1, &qgp1));
  HANDLER_DO(Accumulate(p, vgp0, qgp0, vgp1, qgp1));
}

// ---------------------------------------------------------------- stage

void Functions::NewBackground(EntityRef eRoot) {
  const EntityRef ebackground = Create("MockupBox", eRoot);
  if (Abandoned()) return;
  PropertyOf(ebackground, kPhysicsType) = 0;
  // Six behind the characters, so at 86 by default, which still lies in front of the far clip at
  // 90.
  PropertyOf(ebackground, kLocalPos) = Vector(0.0f, 0.0f, Property(kPreviewDistance).Get() + 6.0f);
  PropertyOf(ebackground, kWidth) = 7.5f;
  PropertyOf(ebackground, kHeight) = 6.0f;
  PropertyOf(ebackground, kDepth) = 0.1f;
  PropertyOf(ebackground, kTexture) = ScriptText((std::string(kTextures) + "white100.bmp").c_str());
}

// Builds one preview column with the ruler as the parent of the slider, the texts and the
// character, and the floor under the character. Moving the ruler thus moves the whole column,
// which BuildCharacter uses to set characters side by side. The result is handed out only after
// the last part exists.
void Functions::NewPreviewCharacter(ScriptReply<PreviewCharacter> out, EntityRef eRefChar, EntityRef eRoot) {
  ScriptFunctionLocal<PreviewCharacter> p;
  const float distance = Property(kPreviewDistance).Get();
  const EntityRef ruler = Create("MockupBox", eRoot);
  if (Abandoned()) return;
  p->eTimeRuler() = ruler;
  PropertyOf(ruler, kPhysicsType) = 0;
  // Eight in front of the characters, at 72 by default, just behind the near clip at 70.
  PropertyOf(ruler, kLocalPos) = Vector(0.0f, -1.1f, distance - 8.0f);
  PropertyOf(ruler, kWidth) = 1.0f;
  PropertyOf(ruler, kHeight) = 0.07f;
  PropertyOf(ruler, kDepth) = 0.0001f;
  PropertyOf(ruler, kTexture) = ScriptText((std::string(kTextures) + "black100.bmp").c_str());
  PropertyOf(ruler, kMetricTextureMode) = true;
  PropertyOf(ruler, kMetricTextureMultiplier) = 0.4f;
  const float w = PropertyOf(ruler, kWidth).Get(), d = PropertyOf(ruler, kDepth).Get();

  const EntityRef slider = Create("MockupBox", ruler);
  if (Abandoned()) return;
  p->eTimeSlider() = slider;
  PropertyOf(slider, kPhysicsType) = 0;
  PropertyOf(slider, kWidth) = 0.03f;
  PropertyOf(slider, kHeight) = 0.07f;
  // Deeper than the ruler's 0.0001, so the slider's front face stands out from the ruler and does
  // not lie in the same plane.
  PropertyOf(slider, kDepth) = 0.0005f;
  PropertyOf(slider, kTexture) = ScriptText((std::string(kTextures) + "white100.bmp").c_str());

  // The two texts: a readout at the ruler's left end and the title above.
  const struct {
    // Positions are relative to the ruler. With w = 1.0 the readout starts at x = -0.5, the left
    // end, and sits 0.01 in front of the ruler's face so the box does not cover it.
    Vector pos;
    Vector colour;
    float scaling;
    float width;
  } texts[2] = {{Vector(-w / 2.0f, 0.025f, -d / 2.0f - 0.01f), PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAnnotationYellow).Get(), 0.08f, w},
                {Vector(-2.0f, 2.2f, 0.0f), PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAnnotationBlack).Get(), 0.1f, 4.0f}};
  for (int k = 0; k < 2; ++k) {
    const EntityRef text = Create("TextBox", ruler);
    if (Abandoned()) return;
    if (k == 0) p->eTimeText() = text;
    if (k == 1) p->eTitleText() = text;
    PropertyOf(text, kFontProperty) = ScriptText(kFont);
    PropertyOf(text, kIs3dProperty) = true;
    PropertyOf(text, kLocalPos) = texts[k].pos;
    PropertyOf(text, kLocalOrient) = Quat(0.0f, 0.0f, 0.0f, 1.0f);
    PropertyOf(text, kTextColorProperty) = texts[k].colour;
    PropertyOf(text, kTextScalingProperty) = Vector(texts[k].scaling, texts[k].scaling, texts[k].scaling);
    const float s = PropertyOf(text, kSpriteSizeProperty).Get().x;
    // The text's current size is the divisor, so a size of 0 leaves the width as it is.
    if (s != 0.0f) PropertyOf(text, kSpriteSizeProperty) = Vector(texts[k].width / s, 0.0f, 0.0f);
    PropertyOf(text, kHorizontalAlignment) = 2;
  }

  const EntityRef character = Create("Character", ruler);
  if (Abandoned()) return;
  p->eCharacter() = character;
  PropertyOf(character, kPhysicsType) = 0;
  PropertyOf(character, kModelRes) = PropertyOf(eRefChar, kModelRes).Get();
  // The auxiliary models are copied as well as the main one, so that a body made of several models
  // looks complete.
  for (const ScriptNamedProperty<ScriptText>& aux : kAuxModelRes) PropertyOf(character, aux) = PropertyOf(eRefChar, aux).Get();
  // The depth of 8 cancels the ruler's offset of -8, which puts the character at the preview
  // distance. The height of 1.2 above a ruler at -1.1 comes to 0.1.
  PropertyOf(character, kLocalPos) = Vector(0.0f, 1.2f, 8.0f);
  // Undoes the preview camera's quarter turn, so the character's world orientation comes to the
  // identity, the same value the update methods write each frame. It is therefore seen from the
  // side.
  PropertyOf(character, kLocalOrient) = YawQuat(-kPi / 2.0f);
  PropertyOf(character, kGeometryLodFactor) = 0.00001f;

  const EntityRef floor = Create("Sprite", character);
  if (Abandoned()) return;
  p->eFloor() = floor;
  PropertyOf(floor, kIs3dProperty) = true;
  // One below the character's origin. As a child of the character the floor stays with it, and the
  // walking is shown by moving the texture alone.
  PropertyOf(floor, kLocalPos) = Vector(0.0f, -1.0f, 0.0f);
  // A quarter turn about the side axis, which lays the upright sprite flat.
  PropertyOf(floor, kLocalOrient) = Quat(std::sin(-kPi / 4.0f), 0.0f, 0.0f, std::cos(-kPi / 4.0f));
  PropertyOf(floor, kCullMode) = 2;
  PropertyOf(floor, kTexture) = ScriptText((std::string(kTextures) + "Grids/gray.bmp").c_str());
  PropertyOf(floor, kSpriteSizeProperty) = Vector(1.0f, 1.0f, 1.0f);
  // The motion starts from zero with each new character, so the grid begins unshifted and
  // unturned.
  p->vVirtualPos() = Vector(0.0f, 0.0f, 0.0f);
  p->nVirtualHeading() = 0.0f;
  out = p.Get();
}

void Functions::DeletePreviewCharacter(PreviewCharacter p) {
  // Only the references are dropped; the nodes go with the preview root that TearDown deletes
  // next.
  p.eTitleText() = EntityRef();
  p.eCharacter() = EntityRef();
  p.eTimeRuler() = EntityRef();
  p.eTimeSlider() = EntityRef();
  p.eTimeText() = EntityRef();
  p.eFloor() = EntityRef();
}

Vector Functions::ToWorld(const EntityRef& node, const Vector& local) {
  // Starts from the local point and uses a plain question, so the caller has to check Abandoned()
  // before using the result.
  Vector world = local;
  Ask(world, node, kConvertToWorldSpaceMessage, local);
  return world;
}

void Functions::Arrows(const Vector& at, const Quat& orient) {
  const EntityRef annotator = BuiltinValueOf(kAnnotateValue);
  Entity* lib = ProjectLib::GetLibraryEntity();
  const struct {
    Vector axis;
    Vector colour;
  } axes[3] = {{SideAxis(orient), PropertyOf(lib, projectlib::kAnnotationRed).Get()},
               {UpAxis(orient), PropertyOf(lib, projectlib::kAnnotationGreen).Get()},
               {ForwardAxis(orient), PropertyOf(lib, projectlib::kAnnotationBlue).Get()}};
  for (const auto& a : axes) {
    Send(annotator, kSolidArrowMessage, ScriptText("Debug"), at, at + a.axis * 0.1f, 0.01f, 0.0f, a.colour);
    if (Abandoned()) return;
  }
}

// Shows a character after its pages have been updated. The animation is refreshed first, because
// the bone questions further down should see the pose of this frame; then the slider, the readout,
// the floor and the annotations follow.
void Functions::UpdatePreviewCharacter(PreviewCharacter p, float nPlayPos) {
  const EntityRef character = p.eCharacter();
  bool isCharacter = false;
  HANDLER_ASK(isCharacter, character, kIsOfTypeMessage, ScriptText("Character"));
  if (isCharacter) HANDLER_SEND(character, kUpdateAnimation);
  const float w = PropertyOf(p.eTimeRuler().Get(), kWidth).Get();
  // The ruler's middle is its origin, so 0.25 on a ruler 1.0 wide lands at x = -0.25. During a
  // pause the slider runs past the ends: -0.25 lands at -0.75.
  PropertyOf(p.eTimeSlider().Get(), kLocalPos) = Vector((nPlayPos - 0.5f) * w, 0.0f, 0.0f);
  ScriptFunctionLocal<ScriptText> readout;
  // Rounds to two decimals: 0.4567 becomes 45.67, then 46 after adding a half and rounding down,
  // and shows as 0.46.
  HANDLER_CALL_FOR(readout, stringlib::kFormatNum, std::floor(nPlayPos * 100.0f + 0.5f) / 100.0f);
  PropertyOf(p.eTimeText().Get(), kTextProperty) = readout.Get();
  // The floor's grid: each base corner turned by the heading and shifted by
  // the virtual position, three grid cells across.
  const float h = p.nVirtualHeading();
  const Vector virtualPos = p.vVirtualPos();
  const float corners[4][2] = {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}};
  const EntityRef floor = p.eFloor();
  for (int k = 0; k < 4; ++k) {
    // With no heading and a shift of 0.1, the first corner gives 3 * (-0.5 + 0.1) = -1.2. All four
    // corners get the same shift, so the grid slides without being stretched.
    PropertyOf(floor, kCornerU[k]) = kFloorScale * (corners[k][0] * std::cos(h) + corners[k][1] * std::sin(h) + virtualPos.x);
  }
  for (int k = 0; k < 4; ++k) {
    // The second half of the same rotation, hence the minus sign on the sine here. The depth z of
    // the motion drives v, and height is ignored.
    PropertyOf(floor, kCornerV[k]) = kFloorScale * (-corners[k][0] * std::sin(h) + corners[k][1] * std::cos(h) + virtualPos.z);
  }
  const Vector at = PropertyOf(character, kWorldPosProperty).Get();
  const Quat orient = PropertyOf(character, kWorldOrientProperty).Get();
  HANDLER_DO(Arrows(at, orient));
  int32_t iinteract = -1;
  HANDLER_ASK(iinteract, character, kGetBoneIndexMessage, ScriptText("interact"));
  // A negative index means that the model has no bone of that name, and the second set of arrows
  // is left out.
  if (iinteract >= 0) {
    Vector vinteract(0.0f, 0.0f, 0.0f);
    Quat qinteract(0.0f, 0.0f, 0.0f, 1.0f);
    HANDLER_ASK(vinteract, character, kGetBoneModelPos, iinteract);
    HANDLER_ASK(qinteract, character, kGetBoneModelOrient, iinteract);
    // The bone's values are relative to the model. Its position is turned by the character's
    // orientation and added to its place; its orientation is the left factor, so it applies before
    // the character's.
    HANDLER_DO(Arrows(at + Turned(vinteract, orient), Product(qinteract, orient)));
  }
  // The state page's impact point, against the virtual motion (the
  // annotator's spheres draw nothing in this runtime).
  const EntityRef state = Property(kStatePage).Get().eState();
  bool hasImpacts = false;
  // The property is tested first, because the state may be of a kind that has no impacts.
  if (state.Get()) HANDLER_ASK(hasImpacts, state, kHasPropertyMessage, ScriptText("m_iNumberOfImpacts"));
  if (hasImpacts && PropertyOf(state, animationstatevg::kNumberOfImpacts).Get() > 0) {
    const Vector impact = PropertyOf(state, animationstatevg::kImpactPos).Get();
    // The depth is the sum of the two distance fields; the z of the impact position is not used.
    const float z = PropertyOf(state, animationstatevg::kImpactDistance).Get() + PropertyOf(state, animationstatevg::kAddImpactDist).Get();
    // The character is drawn standing still, so its travel is taken off the target instead. A
    // point 1.5 ahead is drawn 1.0 ahead once the character has virtually walked 0.5.
    const Vector local = Vector(impact.x, impact.y, z) - virtualPos;
    const Vector world = ToWorld(character, local);
    if (Abandoned()) return;
    HANDLER_SEND(BuiltinValueOf(kAnnotateValue), kSphereMessage, ScriptText("Debug"), world, 0.1f, 0.0f, Vector(1.0f, 0.0f, 1.0f));
  }
}

// ---------------------------------------------------------------- the root

// The panel's 33 cells, then the preview's 23.
struct VGRoot : V::Block<VGRoot> {
  // The panel's own cells must come first, since the inherited handlers use them. The 19 locals
  // after them make up the 23 cells when each of the two vectors counts as three: 17 + 2 * 3.
  ANIMATION_PANEL_ROOT_CELLS;
  // The script repeats some local names, which C++ members cannot. SCRIPT_LOCAL_NAMED gives each
  // its own member name and keeps the script's name as text.
  SCRIPT_LOCAL_NAMED(ScriptText, s15, "s");
  SCRIPT_LOCAL_NAMED(int32_t, i1, "i");
  SCRIPT_LOCAL(int32_t, ipreviewmode);
  SCRIPT_LOCAL(EntityRef, eselected);
  SCRIPT_LOCAL_NAMED(EntityRef, eclass2, "eclass");
  SCRIPT_LOCAL(EntityRef, erefchar);
  SCRIPT_LOCAL_NAMED(EntityRef, estate3, "estate");
  SCRIPT_LOCAL(EntityRef, ecam);
  SCRIPT_LOCAL_NAMED(EntityRef, edelete1, "edelete");
  SCRIPT_LOCAL_NAMED(EntityRef, edelete2, "edelete");
  SCRIPT_LOCAL_NAMED(EntityRef, edelete3, "edelete");
  SCRIPT_LOCAL_NAMED(EntityRef, edelete4, "edelete");
  SCRIPT_LOCAL(float, neasein);
  SCRIPT_LOCAL(float, nfromplaypos);
  SCRIPT_LOCAL(float, ntoplaypos);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL(float, nblend);
  SCRIPT_LOCAL(Vector, vpos);
  SCRIPT_LOCAL(Vector, vdir);

  int Body() {
    // The block only waits, again and again. The module's work is done in its message handlers.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  // The parent's filter first; the transition point's slider shows only
  // with a transition preview, stepping by one frame of the source's
  // animation.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    HANDLER_SEND_PARENT(kFilterExposedPropertiesMessage, p);
    // Tells the next stop mode update that the editor is showing this panel's properties; without
    // it ChoosePreview gives no preview.
    Property(kPanelShown) = true;
    for (int32_t i = 0; i < p.Size(); ++i) {
      ScriptPropertyInstance entry = p[i].Get();
      if (std::string(entry.propertyname().Get().CStr()) != "_ntransitionpoint") continue;
      const bool shown = Property(kPreviewMode).Get() == kModeTransition;
      entry.enabled() = shown;
      // The step is worked out from the source page, which is built for the transition mode only.
      if (!shown) continue;
      const EntityRef source = Property(kFromPage).Get().eBlendSource();
      const EntityRef slot = PropertyOf(source, kAnimSlot).Get();
      float duration = 0.0f, rate = 0.0f;
      HANDLER_ASK(duration, source, kGetDuration);
      HANDLER_ASK(rate, slot, kGetFrameRate);
      // At 30 frames per second and 2 seconds the animation has 60 frames, so the slider steps by
      // 1/60. If either value is missing, the step keeps its former value and nothing is divided
      // by 0.
      if (duration > 0.0f && rate > 0.0f) entry.delta() = 1.0f / (rate * duration);
    }
  }
  void OnButtonCreateBranchTransition() {
    EntityRef e;
    HANDLER_CALL_FOR(e, animationpanel::Refs::kCreateNodeHere, ScriptText("AnimationBranchTransitionVG(node)"), kNoSearch);
  }

  void OnStopModeUpdate();
  int32_t ChoosePreview();
  void TearDown();
  void Build();
  void BuildCharacter(const V::Property<PreviewCharacter>& character, const V::Property<MicroPage>& page, const EntityRef& state,
                      bool titled, float shift);
  void UpdateSingle(const V::Property<PreviewCharacter>& character, const V::Property<MicroPage>& page);
  void UpdateTransition();
  void UpdateEvent();
  void Title(const V::Property<PreviewCharacter>& character, const char* text) {
    PropertyOf(Property(character).Get().eTitleText().Get(), kTextProperty) = ScriptText(text);
  }
  void Move(const V::Property<PreviewCharacter>& character, const Vector& by, float turn) {
    PreviewCharacter c = Property(character).Get();
    // Root motion is collected here and not applied to the node, so the character stays in front
    // of the camera while the floor moves under it.
    c.vVirtualPos() = c.vVirtualPos().Get() + by;
    c.nVirtualHeading() = c.nVirtualHeading().Get() + turn;
  }
  // Valid for the transition mode, where the selection that was built is the transition itself.
  EntityRef Transition() const { return Property(kPreviewSelection).Get(); }
  EntityRef Target() const { return PropertyOf(Transition(), animationgraph::kToState).Get(); }
};

// Phase 1: what the selection previews (ANIMATION_PANEL_PREVIEW_MODE).
int32_t VGRoot::ChoosePreview() {
  // Decides from the selection what should be previewed, without building anything. It leaves the
  // selection, class, state and reference character in the root's locals, which Build reads. They
  // are cleared first so that an early return leaves nothing from the last update.
  ipreviewmode = kModeNone;
  CallFor(eselected, kEditorGetSelectedNodeBuiltin, 0);
  eclass2 = EntityRef();
  erefchar = EntityRef();
  estate3 = EntityRef();
  if (!Property(kPanelShown).Get() || !eselected.Get().Get()) return kModeNone;
  CallFor(eclass2, animationlib::kFindAncestor, eselected.Get(), kClassType);
  if (Abandoned()) return kModeNone;
  // Asks the class for its references only when it has changed, as this runs on each stop mode
  // update.
  if (eclass2.Get().Get() && eclass2.Get().Get() != Property(kRefClass).Get().Get()) {
    Property(kRefClass) = eclass2.Get();
    Ask(Property(kRefCharacter), eclass2.Get(), animationclass::kGetReferenceCharacter);
    if (Abandoned()) return kModeNone;
    Ask(Property(kRefCharDef), eclass2.Get(), animationclass::kGetReferenceChardef);
    if (Abandoned()) return kModeNone;
  }
  // Without a class above the selection this stays empty, even if the cache still holds a
  // character, and all four modes below then refuse.
  if (eclass2.Get().Get()) erefchar = Property(kRefCharacter).Get();
  CallFor(estate3, animationlib::kFindAncestor, eselected.Get(), kStateType);
  if (Abandoned()) return kModeNone;
  const EntityRef sel = eselected.Get();
  const bool character = erefchar.Get().Get() != nullptr;
  // Treats an empty node as not having the script, so a transition without a target can be tested
  // directly.
  auto has = [&](const EntityRef& e, const char* script) {
    bool yes = false;
    if (e.Get()) Ask(yes, e, kHasScriptMessage, ScriptText(script));
    return yes;
  };
  if (has(sel, "AnimationSlotVG") && character) return kModeSlot;
  // A transition needs both ends: an enclosing state to leave and a target that is itself an
  // AnimationStateVG.
  if (has(sel, "AnimationTransitionVG") && character && estate3.Get().Get() &&
      has(PropertyOf(sel, animationgraph::kToState).Get(), "AnimationStateVG")) {
    return kModeTransition;
  }
  if (has(sel, "AnimationStateVG") && character) return kModeState;
  // Other trigger kinds have no play position at which a pose could be shown.
  if (has(sel, "AnimationEventVG") && character && PropertyOf(sel, kEventType).Get() == kPlayPosEvent) return kModeEvent;
  return kModeNone;
}

// Phase 2: the old preview goes (and its camera when nothing follows).
void VGRoot::TearDown() {
  PropertyOf(StringLib::GetLibraryEntity(), stringlib::kStringLibFlag) = true;
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  // The camera is given back only when no preview follows. Going from one preview to another keeps
  // it, and the view does not jump.
  if (Property(kPreviewMode).Get() != kModeNone && ipreviewmode.Get() == kModeNone) {
    ecam = PropertyOf(scene, kEditorCameraProperty).Get();
    // The old camera is put back before the preview camera is deleted, so the scene does not point
    // at a deleted node.
    PropertyOf(scene, kEditorCameraProperty) = Property(kSavedEditorCamera).Get();
    Property(kSavedEditorCamera) = EntityRef();
    HANDLER_CALL(kDeleteNodeBuiltin, ecam.Get());
  }
  switch (Property(kPreviewMode).Get()) {
    case kModeSlot:
      HANDLER_CALL(kDeleteMicroPage, Property(kSlotPage).Get());
      HANDLER_CALL(kDeletePreviewCharacter, Property(kSlotCharacter).Get());
      break;
    case kModeState:
      HANDLER_CALL(kDeleteMicroPage, Property(kStatePage).Get());
      HANDLER_CALL(kDeletePreviewCharacter, Property(kStateCharacter).Get());
      break;
    case kModeTransition:
      HANDLER_CALL(kDeleteMicroPage, Property(kFromPage).Get());
      HANDLER_CALL(kDeletePreviewCharacter, Property(kFromCharacter).Get());
      HANDLER_CALL(kDeleteMicroPage, Property(kToPage).Get());
      HANDLER_CALL(kDeletePreviewCharacter, Property(kToCharacter).Get());
      HANDLER_CALL(kDeleteMicroPage, Property(kBlendFromPage).Get());
      HANDLER_CALL(kDeleteMicroPage, Property(kBlendToPage).Get());
      HANDLER_CALL(kDeletePreviewCharacter, Property(kBlendCharacter).Get());
      break;
    case kModeEvent:
      HANDLER_CALL(kDeleteMicroPage, Property(kEventPage).Get());
      HANDLER_CALL(kDeletePreviewCharacter, Property(kEventCharacter).Get());
      break;
    default:
      // With no mode built there is no root either, so the deletion below is skipped.
      return;
  }
  // Takes the backdrop and the characters, with their layers and blend sources, in one go.
  HANDLER_CALL(kDeleteNodeBuiltin, Property(kPreviewRoot).Get());
  Property(kPreviewRoot) = EntityRef();
}

void VGRoot::BuildCharacter(const V::Property<PreviewCharacter>& character, const V::Property<MicroPage>& page,
                            const EntityRef& state, bool titled, float shift) {
  // The character has to exist before the page, because the page's layer is created under it.
  HANDLER_CALL_FOR(Property(character), kNewPreviewCharacter, erefchar.Get(), Property(kPreviewRoot).Get());
  HANDLER_CALL_FOR(Property(page), kNewMicroPage, state, Property(character).Get().eCharacter().Get());
  if (titled) {
    // Uses the slot the page settled on, so the title names the animation that is really playing.
    const EntityRef slot = PropertyOf(Property(page).Get().eBlendSource().Get(), kAnimSlot).Get();
    ScriptFunctionLocal<ScriptText> title;
    HANDLER_CALL_FOR(title, kStripAnimName, PropertyOf(slot, animationnodecreator::kTargetAnimation).Get());
    Title(character, title.Get().CStr());
  }
  if (shift != 0.0f) {
    const EntityRef ruler = Property(character).Get().eTimeRuler();
    // Shifting the ruler is enough, as the rest of the column hangs under it.
    PropertyOf(ruler, kLocalPos) = PropertyOf(ruler, kLocalPos).Get() + Vector(shift, 0.0f, 0.0f);
  }
}

// Phase 3: the camera (coming from no preview), the root, the backdrop, the
// characters and their pages.
void VGRoot::Build() {
  // Must run after TearDown: it tests the old mode to see whether a camera is needed and replaces
  // the root, and it records the new mode at its end.
  const int32_t mode = ipreviewmode;
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  if (mode != kModeNone && Property(kPreviewMode).Get() == kModeNone) {
    // Saved before the scene's camera is replaced, and only when coming from no preview, when that
    // camera is still the user's own.
    Property(kSavedEditorCamera) = PropertyOf(scene, kEditorCameraProperty).Get();
    HANDLER_CALL_FOR(ecam, kCreateNodeBuiltin, ScriptText("EditorCamera"), EntityRef(Self()));
    const EntityRef cam = ecam.Get();
    PropertyOf(scene, kEditorCameraProperty) = cam;
    PropertyOf(cam, kTransformParent) = scene;
    PropertyOf(cam, kFovVertical) = Property(kCameraFov).Get();
    // Far from the origin on all three axes, so that the level is out of the narrow view.
    PropertyOf(cam, kWorldPosProperty) = kPreviewCameraPos;
    PropertyOf(cam, kWorldOrientProperty) = YawQuat(kPi / 2.0f);
    // A slab of 20 around the characters, 70 to 90 by default, which takes in the ruler at 72 and
    // the backdrop at 86.
    PropertyOf(cam, kNearClip) = Property(kPreviewDistance).Get() - 10.0f;
    PropertyOf(cam, kFarClip) = Property(kPreviewDistance).Get() + 10.0f;
    PropertyOf(StringLib::GetLibraryEntity(), stringlib::kStringLibFlag) = false;
  }
  if (mode != kModeNone) {
    HANDLER_CALL_FOR(Property(kPreviewRoot), kCreateNodeBuiltin, ScriptText("PivotNode"), EntityRef(Self()));
    HANDLER_CALL(kNewBackground, Property(kPreviewRoot).Get());
  }
  const EntityRef state = estate3.Get();
  switch (mode) {
    case kModeSlot:
      HANDLER_CALL_FOR(Property(kSlotCharacter), kNewPreviewCharacter, erefchar.Get(), Property(kPreviewRoot).Get());
      HANDLER_CALL_FOR(Property(kSlotPage), kNewMicroPage, state, Property(kSlotCharacter).Get().eCharacter().Get());
      // The page was made for the enclosing state and so took that state's slot. The selected slot
      // replaces it here, which is what lets a slot be previewed that the state is not using.
      PropertyOf(Property(kSlotPage).Get().eBlendSource().Get(), kAnimSlot) = eselected.Get();
      {
        ScriptFunctionLocal<ScriptText> title;
        HANDLER_CALL_FOR(title, kStripAnimName, PropertyOf(eselected.Get(), animationnodecreator::kTargetAnimation).Get());
        Title(kSlotCharacter, title.Get().CStr());
      }
      break;
    case kModeState:
      HANDLER_DO(BuildCharacter(kStateCharacter, kStatePage, state, true, 0.0f));
      break;
    case kModeEvent:
      HANDLER_DO(BuildCharacter(kEventCharacter, kEventPage, state, true, 0.0f));
      break;
    case kModeTransition: {
      const EntityRef target = PropertyOf(eselected.Get(), animationgraph::kToState).Get();
      // The source stands at -1.4 and the target at +1.4, with the blend character between them
      // unshifted.
      HANDLER_DO(BuildCharacter(kFromCharacter, kFromPage, state, true, -kSideShift));
      HANDLER_DO(BuildCharacter(kToCharacter, kToPage, target, true, kSideShift));
      HANDLER_CALL_FOR(Property(kBlendCharacter), kNewPreviewCharacter, erefchar.Get(), Property(kPreviewRoot).Get());
      // Both pages are created on the same character, the source's first, so that character gets
      // two layers whose weights UpdateTransition sets.
      HANDLER_CALL_FOR(Property(kBlendFromPage), kNewMicroPage, state, Property(kBlendCharacter).Get().eCharacter().Get());
      HANDLER_CALL_FOR(Property(kBlendToPage), kNewMicroPage, target, Property(kBlendCharacter).Get().eCharacter().Get());
      Title(kBlendCharacter, "");
      Property(kTransitionStage) = 0;
      break;
    }
    default:
      break;
  }
  // Recorded after the building, together with the selection. OnStopModeUpdate compares both on
  // the next update to decide whether to rebuild.
  Property(kPreviewMode) = mode;
  Property(kPreviewSelection) = eselected.Get();
}

// Modes 1 and 3: the page plays on; a state that does not loop holds half a
// second past its end and starts again half a second before its start.
void VGRoot::UpdateSingle(const V::Property<PreviewCharacter>& character, const V::Property<MicroPage>& page) {
  // The preview shows root motion through the floor, so the body is set back to a fixed
  // orientation each frame.
  PropertyOf(Property(character).Get().eCharacter().Get(), kWorldOrientProperty) = Quat(0.0f, 0.0f, 0.0f, 1.0f);
  // The order matters: the advance sets the new position and fires events, the update then poses
  // the source there and measures the motion that Move adds.
  HANDLER_CALL(kAdvanceMicroPage, Property(page).Get(), BuiltinValueOf(kTimePassedValue));
  HANDLER_CALL(kUpdateMicroPage, Property(page).Get(), false);
  MicroPage g = Property(page).Get();
  float hold = 0.0f;
  HANDLER_CALL_FOR(hold, kMicroPageStep, g, kHoldSeconds);
  // For 2 seconds at speed 1 the hold is 0.25, so the page runs on to 1.25 and restarts at -0.25.
  // The motion needs no reset: the next update measures from the last pose back to the start pose,
  // and that carries the floor back.
  if (!PropertyOf(g.eState().Get(), animationgraph::kIsLooping).Get() && g.nPlayPos().Get() >= 1.0f + hold) {
    g.nPlayPos() = -hold;
    Property(kPlayPos) = -hold;
  } else {
    Move(character, g.vLinearMoved(), g.nAngularMoved());
  }
  HANDLER_CALL(kUpdatePreviewCharacter, Property(character).Get(), g.nPlayPos().Get());
}

// Mode 2: the source state up to the transition point, the blend over the
// target's ease-in, the target for two seconds, and again.
void VGRoot::UpdateTransition() {
  const EntityRef transition = Transition(), target = Target();
  // The target state supplies the ease-in and the start position, and the transition may override
  // each of them separately.
  neasein = PropertyOf(target, animationgraph::kEaseInDuration).Get();
  if (PropertyOf(transition, animationgraph::kOverrideEaseIn).Get()) neasein = PropertyOf(transition, animationgraph::kEaseInDuration).Get();
  nfromplaypos = Property(kTransitionPoint).Get();
  ntoplaypos = PropertyOf(target, animationgraph::kStartPlayPos).Get();
  if (PropertyOf(transition, animationgraph::kOverrideStartPlayPos).Get()) {
    ntoplaypos = PropertyOf(transition, animationgraph::kTransitionStartPlayPos).Get();
  }
  const ScriptList<float> local = PropertyOf(transition, animationgraph::kSuperSyncLocal).Get();
  const ScriptList<float> remote = PropertyOf(transition, animationgraph::kSuperSyncRemote).Get();
  // Pairs of positions in the two states that belong together. The lists are used only if each
  // local entry has a remote partner; otherwise the plain values above stand.
  if (PropertyOf(transition, animationgraph::kSuperSyncPos).Get() && local.Size() > 0 && remote.Size() >= local.Size()) {
    const int32_t size = local.Size();
    // Finds the first local position beyond the transition point, which presumes that the list is
    // in rising order.
    int32_t i = 0;
    while (i < size && !(local[i].Get() > nfromplaypos.Get())) ++i;
    if (i > 0 && i < size) {
      // Interpolates between the neighbouring pairs. With local 0.2 and 0.6, remote 0.1 and 0.5, a
      // point of 0.3 lies a quarter of the way along and gives a target position of 0.2.
      HANDLER_CALL_FOR(ntoplaypos, mathlib::kMapIntervalToInterval, nfromplaypos.Get(), local[i - 1].Get(), local[i].Get(),
                       remote[i - 1].Get(), remote[i].Get());
    } else if (i == size) {
      // Past the last pair both positions snap to it: in the same example a point of 0.8 becomes
      // 0.6 in the source and 0.5 in the target. Before the first pair the branch below does the
      // same, and 0.1 becomes 0.2 and 0.1.
      nfromplaypos = local[size - 1].Get();
      ntoplaypos = remote[size - 1].Get();
    } else {
      nfromplaypos = local[0].Get();
      ntoplaypos = remote[0].Get();
    }
  }
  const float frame = BuiltinValueOf(kTimePassedValue);
  const EntityRef fromLayer = Property(kBlendFromPage).Get().eLayer(), toLayer = Property(kBlendToPage).Get().eLayer();
  const int32_t stage = Property(kTransitionStage).Get();
  if (stage == 0) {
    Title(kBlendCharacter, "1");
    // Full weight for the source and none for the target, which also undoes the weights left by
    // the last round.
    PropertyOf(fromLayer, kLayerWeight) = 1.0f;
    PropertyOf(toLayer, kLayerWeight) = 0.0f;
    HANDLER_CALL(kAdvanceMicroPage, Property(kBlendFromPage).Get(), frame);
    HANDLER_CALL(kUpdateMicroPage, Property(kBlendFromPage).Get(), false);
    const MicroPage from = Property(kBlendFromPage).Get();
    Move(kBlendCharacter, from.vLinearMoved(), from.nAngularMoved());
    // Tested after the advance, so the source may pass the point by part of a frame before the
    // stage changes.
    if (nfromplaypos.Get() <= from.nPlayPos().Get()) {
      // Without an ease-in there is nothing to blend, and the blending stage is skipped.
      Property(kTransitionStage) = neasein.Get() <= 0.0f ? 2 : 1;
      Property(kBlendToPage).Get().nPlayPos() = ntoplaypos.Get();
      // The target's play time restarts with the transition, since both the blend weight and the
      // length of the last stage are measured by it.
      Property(kBlendToPage).Get().nPlayTime() = 0.0f;
    }
  } else if (stage == 1) {
    Title(kBlendCharacter, "2");
    HANDLER_CALL(kAdvanceMicroPage, Property(kBlendFromPage).Get(), frame);
    HANDLER_CALL(kUpdateMicroPage, Property(kBlendFromPage).Get(), false);
    HANDLER_CALL(kAdvanceMicroPage, Property(kBlendToPage).Get(), frame);
    HANDLER_CALL(kUpdateMicroPage, Property(kBlendToPage).Get(), false);
    const MicroPage from = Property(kBlendFromPage).Get(), to = Property(kBlendToPage).Get();
    // The share of the ease-in that has passed: 0.1 s into 0.4 s gives 0.25. The test for 0
    // protects the division, as the duration is read afresh each update and may have been edited
    // since the stage began.
    float blend = neasein.Get() > 0.0f ? to.nPlayTime().Get() / neasein.Get() : 1.0f;
    blend = blend < 0.0f ? 0.0f : (blend > 1.0f ? 1.0f : blend);
    nblend = blend;
    // The source layer stays at full weight while the target's layer, created after it, fades in.
    PropertyOf(fromLayer, kLayerWeight) = 1.0f;
    PropertyOf(toLayer, kLayerWeight) = blend;
    // Root motion has no layers, so it is mixed by hand: at a blend of 0.25 the floor moves by
    // 0.75 of the source's motion and 0.25 of the target's.
    Move(kBlendCharacter, from.vLinearMoved().Get() * (1.0f - blend) + to.vLinearMoved().Get() * blend,
         (1.0f - blend) * from.nAngularMoved().Get() + blend * to.nAngularMoved().Get());
    if (blend >= 1.0f) Property(kTransitionStage) = 2;
  } else {
    Title(kBlendCharacter, "3");
    PropertyOf(fromLayer, kLayerWeight) = 0.0f;
    PropertyOf(toLayer, kLayerWeight) = 1.0f;
    HANDLER_CALL(kAdvanceMicroPage, Property(kBlendToPage).Get(), frame);
    HANDLER_CALL(kUpdateMicroPage, Property(kBlendToPage).Get(), false);
    const MicroPage to = Property(kBlendToPage).Get();
    // The time runs from the start of the blend, so the ease-in is added to give two full seconds
    // after it.
    if (to.nPlayTime().Get() >= neasein.Get() + 2.0f) {
      Property(kTransitionStage) = 0;
      // The source goes back to its start position for the next round. No motion is added in this
      // frame.
      Property(kBlendFromPage).Get().nPlayPos() = PropertyOf(Property(kBlendFromPage).Get().eState().Get(), animationgraph::kStartPlayPos).Get();
    } else {
      Move(kBlendCharacter, to.vLinearMoved(), to.nAngularMoved());
    }
  }
  // The side characters are posed and never advanced: the source at the slider's point, the target
  // at the position where it would start. They fire no events, and as Move is not called for them
  // their floors stay still.
  Property(kFromPage).Get().nPlayPos() = Property(kTransitionPoint).Get();
  Property(kToPage).Get().nPlayPos() = ntoplaypos.Get();
  for (const auto* c : {&kFromCharacter, &kToCharacter, &kBlendCharacter}) {
    PropertyOf(Property(*c).Get().eCharacter().Get(), kWorldOrientProperty) = Quat(0.0f, 0.0f, 0.0f, 1.0f);
  }
  HANDLER_CALL(kUpdateMicroPage, Property(kFromPage).Get(), false);
  HANDLER_CALL(kUpdateMicroPage, Property(kToPage).Get(), false);
  HANDLER_CALL(kUpdatePreviewCharacter, Property(kFromCharacter).Get(), Property(kFromPage).Get().nPlayPos().Get());
  HANDLER_CALL(kUpdatePreviewCharacter, Property(kToCharacter).Get(), Property(kToPage).Get().nPlayPos().Get());
  // The readout of the blend character marks the position at which the transition begins, not the
  // running one.
  HANDLER_CALL(kUpdatePreviewCharacter, Property(kBlendCharacter).Get(), nfromplaypos.Get());
}

// Mode 4: the event's pose, held still; events are not fired.
void VGRoot::UpdateEvent() {
  const EntityRef event = Property(kPreviewSelection).Get();
  const EntityRef character = Property(kEventCharacter).Get().eCharacter();
  PropertyOf(character, kWorldOrientProperty) = Quat(0.0f, 0.0f, 0.0f, 1.0f);
  const float at = PropertyOf(event, kEventPlayPos).Get();
  // The position is set directly and AdvanceMicroPage is not called, which is why no event fires.
  Property(kEventPage).Get().nPlayPos() = at;
  Property(kPlayPos) = at;
  HANDLER_CALL(kUpdateMicroPage, Property(kEventPage).Get(), true);
  const MicroPage g = Property(kEventPage).Get();
  // While the event's position stays the same, the source does not move and this adds nothing.
  // When the position is edited, the floor follows by the motion in between.
  Move(kEventCharacter, g.vLinearMoved(), g.nAngularMoved());
  HANDLER_CALL(kUpdatePreviewCharacter, Property(kEventCharacter).Get(), g.nPlayPos().Get());
  if (PropertyOf(event, kEventId).Get() != kImpactEffects) return;
  // The event's two vectors are in the character's space: the first is a point, the second a
  // direction, and they need different conversions so that the character's place is not added to
  // the direction.
  HANDLER_ASK(vpos, character, kConvertToWorldSpaceMessage, PropertyOf(event, kEventVector1).Get());
  HANDLER_ASK(vdir, character, kConvertDirectionToWorldSpaceMessage, PropertyOf(event, kEventVector2).Get());
  const EntityRef annotator = BuiltinValueOf(kAnnotateValue);
  Entity* lib = ProjectLib::GetLibraryEntity();
  HANDLER_SEND(annotator, kSolidArrowMessage, ScriptText("Debug"), vpos.Get(), vpos.Get() + vdir.Get(), 0.04f, 0.0f,
               PropertyOf(lib, projectlib::kAnnotationGreen).Get());
  HANDLER_SEND(annotator, kSphereMessage, ScriptText("Debug"), vpos.Get(), 0.2f, 0.0f, PropertyOf(lib, projectlib::kAnnotationRed).Get());
}

// Drives the preview once per update while the scene is stopped: choose a mode, rebuild if the
// mode or the selection has changed, attach the stage to the camera, then run the update of the
// built mode.
void VGRoot::OnStopModeUpdate() {
  const int32_t mode = ChoosePreview();
  if (Abandoned()) return;
  // ChoosePreview leaves kModeNone in this local and returns its choice, so it has to be stored
  // before TearDown and Build read it.
  ipreviewmode = mode;
  // Comparing the selection too makes a move from one state to another rebuild, although the mode
  // stays the same.
  if (mode != Property(kPreviewMode).Get() || eselected.Get().Get() != Property(kPreviewSelection).Get().Get()) {
    HANDLER_DO(TearDown());
    HANDLER_DO(Build());
  }
  if (Property(kPreviewMode).Get() != kModeNone) {
    const EntityRef root = Property(kPreviewRoot).Get();
    // Attached anew on each update, so the stage stays in front of whichever camera the scene is
    // using.
    PropertyOf(root, kTransformParent) = PropertyOf(BuiltinValueOf(kSceneValue), kEditorCameraProperty).Get();
    PropertyOf(root, kLocalPos) = Vector(0.0f, 0.0f, 0.0f);
    PropertyOf(root, kLocalOrient) = Quat(0.0f, 0.0f, 0.0f, 1.0f);
  }
  switch (Property(kPreviewMode).Get()) {
    case kModeSlot: HANDLER_DO(UpdateSingle(kSlotCharacter, kSlotPage)); break;
    case kModeState: HANDLER_DO(UpdateSingle(kStateCharacter, kStatePage)); break;
    case kModeTransition: HANDLER_DO(UpdateTransition()); break;
    case kModeEvent: HANDLER_DO(UpdateEvent()); break;
    default: break;
  }
  // Cleared after use, so the preview lasts only as long as the editor keeps filtering this
  // panel's properties.
  Property(kPanelShown) = false;
}

}  // namespace
}  // namespace animationpanelvg

// The module names AnimationPanel as its parent, so rows marked Override replace the parent's
// members at the numbers shown, and new members follow from 27. The inherited create buttons keep
// their handlers and pick up the project's names through members 25 and 26.
Script* RegisterAnimationPanelVGScript(int moduleIndex) {
  using namespace animationpanelvg;
  const int kPrivate = kAccessPrivate;
  // Functions registered without a locals table declare no script locals. If one gains a local, it
  // needs a table like its neighbours.
  return RegisterScriptModule<AnimationPanelVG>(
      ScriptModuleHeader("AnimationPanelVG", moduleIndex).Base("Node").Parent("AnimationPanel"),
      {
          Override(RootBlock<VGRoot>()),                                                           // 0
          Override(On<&VGRoot::OnFilterExposedProperties>(kFilterExposedPropertiesMessage)),       // 3
          Override(Function(kVGTestAnimSlotScript, animationnodecreator::kTestAnimSlotScriptLocals, kPrivate)),  // 25
          Override(Function(kVGConvertScriptName, animationnodecreator::kConvertScriptNameLocals, kPrivate)),    // 26
          On<&VGRoot::OnButtonCreateBranchTransition>(kButtonCreateBranchTransition),              // 27
          Function(kNewMicroPage, kNewPageLocals, kPrivate),                                       // 28
          Function(kAddEvents, kAddEventsLocals, kPrivate),                                        // 29
          Function(kDeleteMicroPage, kPrivate),                                                    // 30
          Function(kFindAnimSlot, kFindAnimSlotLocals, kPrivate),                                  // 31
          Function(kMicroPageStep, kPrivate),                                                      // 32
          Function(kAdvanceMicroPage, kAdvanceLocals, kPrivate),                                   // 33
          Function(kFireEvents, kFireEventsLocals, kPrivate),                                      // 34
          Function(kFireEvent, kFireEventLocals, kPrivate),                                        // 35
          Function(kUpdateMicroPage, kUpdatePageLocals, kPrivate),                                 // 36
          Function(kNewPreviewCharacter, kNewCharacterLocals, kPrivate),                           // 37
          Function(kDeletePreviewCharacter, kPrivate),                                             // 38
          Function(kUpdatePreviewCharacter, kUpdateCharacterLocals, kPrivate),                     // 39
          Function(kNewBackground, kBackgroundLocals, kPrivate),                                   // 40
          On<&VGRoot::OnStopModeUpdate>(kStopModeUpdateMessage),                                   // 41
          Function(kAdvanceBlendSource, kPrivate),                                                 // 42
          Function(kStripAnimName, kStripLocals, kPrivate),                                        // 43
      });
}
