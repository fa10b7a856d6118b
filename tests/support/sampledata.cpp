#include "tests/support/sampledata.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/animation/animlayer.h"
#include "kernel/assets/ai/aiasset.h"
#include "kernel/animation/bonenodes.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/animation/animdata.h"
#include "kernel/animation/animpose.h"
#include "kernel/animation/animslot.h"
#include "kernel/assets/animation/animation.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/font/font.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/sequence/propertysequenceasset.h"
#include "kernel/assets/terrain/detailmeshasset/detailmeshasset.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/texture/texture.h"
#include "game/enemyai/aiworld_qrx.h"
#include "game/libraries/scriptresource.h"
#include "kernel/assets/texture/textureanimation.h"
#include "kernel/scenegraph/blockfile.h"
#include "kernel/scenegraph/light.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/fontbuffer.h"
#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/book/pivotsheet.h"
#include "kernel/assets/textres/textres.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/scenegraph/basemodel.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/scenegraph/effects/cubemapnode.h"
#include "kernel/scenegraph/effects/geometryeffect.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/scenegraph/effects/lensflare.h"
#include "kernel/scenegraph/effects/lensflaremanager.h"
#include "kernel/scenegraph/effects/reflectionproxynode.h"
#include "kernel/assets/fragment/fragment.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/input/controlsetup.h"
#include "kernel/scenegraph/movieplayer.h"
#include "kernel/assets/sound/soundasset.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/scenegraph/sound/subtitleslot.h"
#include "kernel/scenegraph/sprite.h"
#include "tests/support/memoryaudiosource.h"
#include "tests/support/sounddatawriter.h"
#include "tests/support/wavewriter.h"
#include "tests/support/samplemusic.h"
#include "tests/support/samplebossplatform.h"
#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/mediastream/mediastreamwriter.h"
#include "kernel/scenegraph/sound/soundcontroller.h"
#include "kernel/scenegraph/sound/soundstreamplayer.h"
#include "tests/support/helpermodels.h"
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/scenegraph/particleemitternode/emitternode.h"
#include "kernel/scenegraph/propertysequence.h"
#include "kernel/scenegraph/terrainnode.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/recordingasset.h"
#include "tests/support/clothgeometry.h"
#include "tests/support/sampleaiworld.h"
#include "tests/support/sampleaudio.h"
#include "tests/support/sampleeffects.h"
#include "tests/support/samplestorm.h"
#include "tests/support/samplecinematic.h"
#include "tests/support/samplepostprocess.h"
#include "tests/support/sampletour.h"
#include "tests/support/samplegate.h"
#include "tests/support/samplelever.h"
#include "tests/support/samplescopes.h"
#include "tests/support/sampleviewports.h"
#include "tests/support/samplehud.h"
#include "tests/support/samplehudeffects.h"
#include "tests/support/samplesessionlog.h"
#include "tests/support/samplelock.h"
#include "tests/support/sampletriggers.h"
#include "tests/support/samplevisualisation.h"
#include "tests/support/sampledebugtools.h"
#include "tests/support/sampleweapons.h"
#include "tests/support/sampleclips.h"
#include "tests/support/samplehumanoid.h"
#include "tests/support/samplenodemaker.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/samplephysics.h"
#include "tests/support/sampleparticles.h"
#include "tests/support/samplescenery.h"
#include "tests/support/samplespecialcut.h"
#include "tests/support/sampleterrain.h"
#include "tests/support/samplebossfight.h"
#include "tests/support/samplefire.h"
#include "tests/support/sampleflame.h"
#include "tests/support/samplewall.h"
#include "tests/support/samplesettings.h"

const char* const kSampleTextPath = "/text/sample.txt";
const char* const kSampleWallTexturePath = "/textures/wall.bmp";
const char* const kSampleFlameTexturePath = "/textures/flame.bmp";
const char* const kSampleCubeTexturePath = "/textures/sky_cubemap.bmp";
const float kSampleTintColour[3] = {1.0f, 0.95f, 0.85f};
const float kSampleTintPower = 0.4f;
const char* const kSampleFontPath = "/fonts/console.font";
const char* const kSampleClipPath = "/anims/walk.animation";
const char* const kSampleStaticModelPath = "/models/pillar.model";
const char* const kSampleSkinnedModelPath = "/models/walker.model";
const char* const kSampleCapedModelPath = "/models/capedwalker.model";
const char* const kSampleHeroModelPath = "/models/hero.model";
const char* const kSampleThugModelPath = "/models/thug.model";
const char* const kSampleHeroTexturePath = "/textures/hero.bmp";
const char* const kSampleThugTexturePath = "/textures/thug.bmp";
const char* const kSampleIdleClipPath = "/anims/idle.animation";
const char* const kSampleJabClipPath = "/anims/jab.animation";
const char* const kSampleWalkCycleClipPath = "/anims/humanwalk.animation";
const char* const kSampleRunClipPath = "/anims/run.animation";
const char* const kSampleRunBackClipPath = "/anims/runback.animation";
const char* const kSampleRunRightClipPath = "/anims/runright.animation";
const char* const kSampleRunLeftClipPath = "/anims/runleft.animation";
const char* const kSampleWalkBackClipPath = "/anims/walkback.animation";
const char* const kSampleWalkRightClipPath = "/anims/walkright.animation";
const char* const kSampleWalkLeftClipPath = "/anims/walkleft.animation";
const char* const kSampleHeavySwingClipPath = "/anims/heavyswing.animation";
const char* const kSampleHitFrontClipPath = "/anims/hitfront.animation";
const char* const kSampleHitBackClipPath = "/anims/hitback.animation";
const char* const kSampleStaggerClipPath = "/anims/stagger.animation";
const char* const kSampleKnockDownClipPath = "/anims/knockdown.animation";
const char* const kSampleGetUpClipPath = "/anims/getup.animation";
const char* const kSampleDeathClipPath = "/anims/death.animation";
const char* const kSampleLyingClipPath = "/anims/lying.animation";
const char* const kSampleBlockClipPath = "/anims/block.animation";
const char* const kSampleTurnClipPath = "/anims/turn.animation";
const char* const kSampleJumpClipPath = "/anims/jump.animation";
const char* const kSampleSequencePath = "/sequences/door.sequence";
const char* const kSampleParticlePath = "/particles/sparks.particle";
const char* const kSampleTextKeys[2] = {"SAMPLE_GREETING", "SAMPLE_FAREWELL"};
const char* const kSampleTexts[2] = {"Welcome to the VelmarMulti sample scene", "Goodbye"};
const char* const kSampleGateSoundPath = "/sounds/gate.wav";
const char* const kSampleSubtitlesPath = "/text/subtitles.txt";
const char* const kSampleMoviePath = "/movies/sample.mkv";
const char* const kSampleCharacterSheetName = "character";

namespace {

const char* const kSampleScenePath = "/scenes/sample.scene";
const char* const kSampleCratePath = "/fragments/crate.fragment";
// A character's root fragment (its four sub-system nodes) and model
// fragment (its visual).
const char* const kSampleCharacterRootPath = "/fragments/characterroot.fragment";
const char* const kSampleCharacterModelPath = "/fragments/charactermodel.fragment";
const char* const kSampleThugCharacterModelPath = "/fragments/thugmodel.fragment";
// The scene's load block files beside its derived file.
const char* const kSampleBlockHeaderPath = "/derived_pc/scenes/sample.block_h";
const char* const kSampleBlockStreamPath = "/derived_pc/scenes/sample.block_s";
// The level scene (the sample scene without its main menu, data/level/'s)
// and its load block files.
const char* const kSampleLevelScenePath = "/scenes/level.scene";
const char* const kSampleLevelBlockHeaderPath = "/derived_pc/scenes/level.block_h";
const char* const kSampleLevelBlockStreamPath = "/derived_pc/scenes/level.block_s";
const char* const kSampleBootScreenPath = "/titledata/PC/bootscreen.bmp";
const char* const kSampleScriptDatabasePath = "/data_baked/qrx/production/Database.bin";
const int kSampleBootScreenWidth = 64, kSampleBootScreenHeight = 36;

// A fragment captured from the subtree below root, written by the asset
// manager as the fragment kind's derived runtime form (with its debug lines
// beside it).
bool WriteSampleFragment(const char* path, Node* root, const char* name, bool reapplyable = false) {
  AssetManager* manager = AssetManager::GetInstance();
  Fragment* fragment = Fragment::s_type ? CastToFragment(Fragment::s_type->CreateAsset(nullptr)) : nullptr;
  if (!manager || !fragment) return false;
  fragment->SetName(path);
  fragment->Capture(root);
  fragment->SetFragmentName(name);
  fragment->SetReapplyable(reapplyable);
  const bool ok = manager->WriteDerived(fragment, PLATFORM_PC);
  DeleteEntity(fragment);
  return ok;
}

// The first id of the visual's animation nodes, far above the scene's.
const uint32_t kSampleHeroAnimationIds = 10001;
// The thugs' model fragment's nodes and its animation nodes.
const uint32_t kSampleThugModelIds = 20001;
const uint32_t kSampleThugAnimationIds = 30001;
const uint32_t kSampleThugFragmentNodeId = 29001;

// The animation value a character's wanted move speed drives (SPEED, 1,
// from 0 to 1): from kSampleWalkSpeedValue a character walks, from
// kSampleRunSpeedValue it runs.
const int32_t kSampleSpeedValue = 1;
const float kSampleWalkSpeedValue = 0.1f;
const float kSampleRunSpeedValue = 0.5f;

// Criteria kinds (0 a value, 1 an action, 2 an enumeration value) and the
// limits of a value criterion (0 within [min, max), 2 at least min).
const int32_t kSampleValueCriterion = 0, kSampleActionCriterion = 1, kSampleEnumCriterion = 2;
// The actions (CONTROL_ACTION_TYPES) and enumerations (ANIMATION_ENUM and
// their values) the graph's criteria test.
const int32_t kSamplePunchAction = 0, kSampleHitTakenAction = 2, kSampleHeavyPunchAction = 7, kSampleBlockAction = 20;
// Every sample character plays the one graph, registered as the first
// character animation class; each character's controller takes the class
// of its own model (the one registered last when it starts).
const int32_t kSampleAnimationClassId = 0;
// What the visual reports of a lying ragdoll (ANIMATION_VALUE): whether
// there is room to get up (1) or not (0), and the pelvis's speed; the
// criterion on the time the state has played (ANIMATION_CRITERIA).
const int32_t kSamplePelvisRagdollFreeValue = 8, kSamplePelvisVelocityValue = 10;
const int32_t kSamplePlayTimeCriterion = 4;
const float kSampleRestingPelvisSpeed = 0.3f;
const int32_t kSampleCharacterModeEnum = 1, kSampleDamagePoseEnum = 4;
const int32_t kSampleModeDead = 2, kSampleModeStunned = 3;
const int32_t kSampleLightUpperStraight = 2, kSampleHeavyUpperStraight = 8, kSampleKnockdownUpperStraight = 14,
              kSampleLightUpperBack = 23;
// The animation types (ANIMATION_TYPE) of the attack, block, damage and
// stun states.
const int32_t kSampleLightAttackType = 4, kSampleHeavyAttackType = 5, kSampleBlockType = 6, kSampleDamageType = 11,
              kSampleStunnedType = 12;

// A criterion under parent of the kind, with its value (an action, an
// enumeration's value, or the lower limit of a value) and, for a value,
// its upper limit (none: at least the lower).
// Tested on entry only when once is set.
bool AddSampleCriterion(SampleNodeMaker& maker, Node* parent, const char* name, int32_t kind, int32_t subject, float low,
                        float high, bool once) {
  Node* c = parent ? maker.Make("AnimationCriteria(Node)", name, parent) : nullptr;
  if (!c || !SetSampleScriptProperty(c, "m_ianimationcriteria", kind)) return false;
  if (once && !SetSampleScriptProperty(c, "m_tentryonly", true)) return false;
  if (kind == kSampleActionCriterion) return SetSampleScriptProperty(c, "m_ianimationaction", subject);
  if (kind == kSampleEnumCriterion)
    return SetSampleScriptProperty(c, "m_ianimationenum", subject) &&
           SetSampleScriptProperty(c, "m_ianimationenumvalue", static_cast<int32_t>(low));
  return SetSampleScriptProperty(c, "m_ianimationvalue", subject) &&
         SetSampleScriptProperty(c, "m_iintervaltype", int32_t(high < 0.0f ? 2 : 0)) &&
         SetSampleScriptProperty(c, "m_nintervalmin", low) && (high < 0.0f || SetSampleScriptProperty(c, "m_nintervalmax", high));
}

// The criteria of a state's entry, written on the state and on the
// transition that leads to it alike.
struct SampleEntry {
  int32_t kind, subject;
  float low, high;
};
// On a state, an action's or a damage pose's criterion is tested on entry
// only (the action is gone the frame after it fired, the pose stays set):
// the state plays on once entered.
bool AddSampleEntry(SampleNodeMaker& maker, Node* parent, const std::vector<SampleEntry>& entry, bool onState = true) {
  bool ok = parent != nullptr;
  for (const SampleEntry& c : entry) {
    const bool once = c.kind == kSampleActionCriterion || (c.kind == kSampleEnumCriterion && c.subject == kSampleDamagePoseEnum);
    ok = ok && AddSampleCriterion(maker, parent, "entry", c.kind, c.subject, c.low, c.high, onState && once);
  }
  return ok;
}

// A transition under from to the state to, on the entry's criteria.
bool AddSampleTransition(SampleNodeMaker& maker, Node* from, Node* to, const std::vector<SampleEntry>& entry) {
  Node* transition = from && to ? maker.Make("AnimationTransition(Node)", (std::string("to ") + to->GetName()).c_str(), from) : nullptr;
  return transition && AddSampleEntry(maker, transition, entry, false) &&
         SetSampleScriptProperty(transition, "m_eToState", EntityRef(to));
}

// A play-position event (ANIMATION_EVENT) under a state.
bool AddSampleEvent(SampleNodeMaker& maker, Node* state, const char* name, int32_t event, float playPos) {
  Node* node = state ? maker.Make("AnimationEvent(Node)", name, state) : nullptr;
  return node && SetSampleScriptProperty(node, "m_ieventtype", int32_t(0)) && SetSampleScriptProperty(node, "m_nplaypos", playPos) &&
         SetSampleScriptProperty(node, "m_ianimationevent", event);
}

// A state under parent playing one clip on layer 0. A state that plays its
// clip once holds while the clip plays (a criterion: not played to its
// end, ANIMATION_CRITERIA 9 negated) and then falls back (to its fallback
// state, else to the class's default).
const int32_t kSamplePlayDoneCriterion = 9;
Node* AddSampleClipState(SampleNodeMaker& maker, Node* parent, const char* name, const char* clip, bool looping) {
  Node* state = parent ? maker.Make("AnimationStateVG(Node)", name, parent) : nullptr;
  Node* blend = state ? maker.Make("AnimationBlend(Node)", (std::string(name) + " blend").c_str(), state) : nullptr;
  AnimSlot* slot = blend ? CastToAnimSlot(maker.Make("AnimationSlot(AnimSlot)", name, blend)) : nullptr;
  if (!slot || !SetSampleScriptProperty(blend, "m_iLayerIndex", int32_t(0)) ||
      !SetSampleScriptProperty(state, "m_tIsLooping", looping))
    return nullptr;
  Node* playing = looping ? nullptr : maker.Make("AnimationCriteria(Node)", "playing", state);
  if (!looping && !(SetSampleScriptProperty(playing, "m_ianimationcriteria", kSamplePlayDoneCriterion) &&
                    SetSampleScriptProperty(playing, "m_tnot", true)))
    return nullptr;
  slot->SetTargetAnimName(clip);
  return state;
}

// The animation value that holds the move heading relative to the face
// heading (DIRECTION, 2, from -pi to pi), and the blend logic that names it.
const int32_t kSampleDirectionValue = 2;
const int32_t kSampleDirectionBlendLogic = 2;
const float kSamplePi = 3.14159265f;

// A gait's looping state in the group stance: its animation defines the
// movement, its blend shares its four clips (forward, back, right, left)
// by the direction value over -pi to pi: back, left, forward, right and
// back again a quarter turn apart, so a character moves where it wants to
// whichever way it faces. Footstep events (ANIMATION_EVENT 6, 44, 40, 43:
// left foot down and up, right foot down and up) where the gait's feet
// land and leave the ground.
Node* AddSampleGaitState(SampleNodeMaker& maker, Node* stance, const char* name, const char* const clips[4],
                         const SampleGait& gait) {
  Node* state = maker.Make("AnimationStateVG(Node)", name, stance);
  Node* blend = state ? maker.Make("AnimationBlend(Node)", (std::string(name) + " blend").c_str(), state) : nullptr;
  const struct {
    const char* name;
    int clip;
    float position;
  } slots[] = {{"back", 1, 0.0f}, {"left", 3, 0.25f}, {"forward", 0, 0.5f}, {"right", 2, 0.75f}, {"back again", 1, 1.0f}};
  bool ok = blend != nullptr;
  for (const auto& entry : slots) {
    AnimSlot* slot = ok ? CastToAnimSlot(maker.Make("AnimationSlot(AnimSlot)", (std::string(name) + " " + entry.name).c_str(), blend))
                        : nullptr;
    ok = slot && SetSampleScriptProperty(slot, "m_nParentBlendPosition", entry.position);
    if (slot) slot->SetTargetAnimName(clips[entry.clip]);
  }
  const SampleFootsteps steps = SampleGaitFootsteps(gait);
  ok = ok && AddSampleEvent(maker, state, "left foot down", 6, steps.leftDown) &&
       AddSampleEvent(maker, state, "left foot up", 44, steps.leftUp) &&
       AddSampleEvent(maker, state, "right foot down", 40, steps.rightDown) &&
       AddSampleEvent(maker, state, "right foot up", 43, steps.rightUp);
  return ok && SetSampleScriptProperty(state, "m_tIsLooping", true) &&
                 SetSampleScriptProperty(state, "m_tAnimationDefinesMovement", true) &&
                 SetSampleScriptProperty(blend, "m_iLayerIndex", int32_t(0)) &&
                 SetSampleScriptProperty(blend, "m_iBlendCtrlParam", kSampleDirectionValue) &&
                 SetSampleScriptProperty(blend, "m_iblendlogic", kSampleDirectionBlendLogic) &&
                 SetSampleScriptProperty(blend, "m_nblendintervalstart", -kSamplePi) &&
                 SetSampleScriptProperty(blend, "m_nblendintervalend", kSamplePi)
             ? state
             : nullptr;
}

// An attack state's impact data and its events, from its clip: the
// impact where the striking hand is at the clip's impact time (its place
// from the game pivot, its forward distance, its way from the frame before
// in the pivot's frame) with the damage pose; the hit window's events at
// the impact analysis's distances from the impact in seconds (clear dead
// zone 0.15 s before it, at least 0.02; pre-impact 0.08 s before; branch
// 0.1 s after and can-go-to-movement 0.4 s after, both at most the end).
bool SetSampleAttack(SampleNodeMaker& maker, Node* state, const SampleClipKeys& keys, float impact, int32_t pose, int32_t type) {
  const int hand = FindSampleHumanoidBone("R Hand");
  const Vector at = SampleClipBonePlace(keys, impact, hand) - SampleClipBonePlace(keys, 0.0f, 0);
  Vector way = at - (SampleClipBonePlace(keys, impact - 1.0f / kSampleClipFrameRate, hand) - SampleClipBonePlace(keys, 0.0f, 0));
  const float length = std::sqrt(way.x * way.x + way.y * way.y + way.z * way.z);
  if (length > 0.0f) way = way * (1.0f / length);
  const float d = keys.length, e = impact / d;
  return SetSampleScriptProperty(state, "m_tisattackstate", true) && SetSampleScriptProperty(state, "m_ianimationtype", type) &&
         SetSampleScriptProperty(state, "m_iNumberOfImpacts", int32_t(1)) && SetSampleScriptProperty(state, "m_nImpactTime", impact) &&
         SetSampleScriptProperty(state, "m_vImpactPos", at) && SetSampleScriptProperty(state, "m_nImpactDistance", at.z) &&
         SetSampleScriptProperty(state, "m_vImpactDirection", way) && SetSampleScriptProperty(state, "m_iDamagePose", pose) &&
         AddSampleEvent(maker, state, "clear dead zone", 23, std::max(0.02f, e - 0.15f / d)) &&
         AddSampleEvent(maker, state, "pre-impact", 16, e - 0.08f / d) && AddSampleEvent(maker, state, "impact", 4, e) &&
         AddSampleEvent(maker, state, "branch", 5, std::min(1.0f, e + 0.1f / d)) &&
         AddSampleEvent(maker, state, "can go to movement", 13, std::min(1.0f, e + 0.4f / d));
}

// The lever pull's state in its own group of the class, which no transition
// leads to: the use trigger forces it (ANIMATION_STATE 15) and holds it
// between its loop events while the use control is down.
const int32_t kSamplePullLeverState = 15;
bool AddSampleLeverAnimation(SampleNodeMaker& maker, Node* animationClass) {
  Node* uses = maker.Make("AnimationStateGroup(Node)", "interactions", animationClass);
  Node* pull = uses ? AddSampleClipState(maker, uses, "pull lever", kSampleBlockClipPath, false) : nullptr;
  return pull && SetSampleScriptProperty(pull, "m_iStateID", kSamplePullLeverState) &&
         AddSampleEvent(maker, pull, "progress", 8, kSampleLeverProgressEvent) &&
         AddSampleEvent(maker, pull, "loop start", 78, kSampleLeverLoopStart) &&
         AddSampleEvent(maker, pull, "loop end", 79, kSampleLeverLoopEnd);
}

// The weapon grab's state in its own group of the class, which no
// transition leads to: the player control forces it (ANIMATION_STATE 12)
// when its hero takes up a weapon, and its pick-up event (PICK_UP_WEAPON,
// 36) puts the weapon in his hand.
bool AddSampleGrabAnimation(SampleNodeMaker& maker, Node* animationClass) {
  Node* grabs = maker.Make("AnimationStateGroup(Node)", "weapon grabs", animationClass);
  Node* grab = grabs ? AddSampleClipState(maker, grabs, "grab weapon", kSampleBlockClipPath, false) : nullptr;
  return grab && SetSampleScriptProperty(grab, "m_iStateID", kSampleGrabWeaponState) &&
         AddSampleEvent(maker, grab, "pick up", 36, kSampleGrabEvent);
}

// The underboss's weapon pick-up in its own group of the class, which no
// transition leads to: phase 3 of the boss fight forces it
// (ANIMATION_STATE___UNDERBOSS_PICKUP_WEAPON), its support event (81) takes
// the weapon out of the world as the boss seizes it and its pick-up event
// (PICK_UP_WEAPON, 36) tells the phase that the boss holds it.
bool AddSampleBossPickUpAnimation(SampleNodeMaker& maker, Node* animationClass) {
  Node* pickUps = maker.Make("AnimationStateGroup(Node)", "boss pick-ups", animationClass);
  Node* pickUp = pickUps ? AddSampleClipState(maker, pickUps, "pick up pipe", kSampleBlockClipPath, false) : nullptr;
  return pickUp && SetSampleScriptProperty(pickUp, "m_iStateID", kSampleBossPickUpState) &&
         AddSampleEvent(maker, pickUp, "seize", 81, kSampleBossSeizeEvent) &&
         AddSampleEvent(maker, pickUp, "pick up", 36, kSampleBossPickUpEvent);
}

// The underboss's phase-four moves in their own group of the class, which
// no transition leads to: the phase forces each, and each is an absolute
// animation (the physics places the body where the phase bends the move)
// that starts where the body stands
// (ANIMATION_SPECIAL_CASE___ABSOLUTE_START_AT_CURRENT_POS), not at the
// interaction point an earlier move left (phase 3's pick-up leaves the
// pipe's):
//   "jump on platform" (ANIMATION_STATE 47, the jump clip): the phase
//   steers the body from the jump point onto the flamer point between the
//   take-off (TRIGGER_START_INTERPOLATING, 66) and the landing
//   (TRIGGER_END_INTERPOLATING, 67); at its end UNDERBOSS_WOBBLE_DONE (71)
//   starts the flamethrower;
//   "equip flamer" (52, the idle loop): each cycle turns the boss to its
//   target (UNDERBOSS_JUMP_OFF_LAND_DONE, 68), arms the flamethrower at the
//   nozzle (71), then starts the flame (63), stops it (64) and ends the
//   burst (65);
//   "wobble" and "wobble left" (50 and 58, the stagger): at their end
//   UNDERBOSS_WOBBLE_DONE (71) sends the boss at a hero;
//   "unequip flamer" (53, the jump clip): the jump down, steered between
//   66 and 67 onto the landing point, and 68 as the boss stands again.
const int32_t kSampleAbsoluteStartAtCurrentPos = 3;
bool AddSampleBossPhaseFourAnimation(SampleNodeMaker& maker, Node* animationClass) {
  Node* moves = maker.Make("AnimationStateGroup(Node)", "boss phase four", animationClass);
  struct Move {
    const char* name;
    const char* clip;
    int32_t state;
    bool looping;
    std::vector<std::pair<int32_t, float>> events;
  };
  const std::vector<Move> table = {
      {"jump on platform", kSampleJumpClipPath, kSampleBossJumpOnPlatformState, false,
       {{66, kSampleBossJumpTakeOffEvent}, {67, kSampleBossJumpLandEvent}, {71, kSampleBossMoveDoneEvent}}},
      {"equip flamer", kSampleIdleClipPath, kSampleBossEquipFlamerState, true,
       {{68, kSampleBossAimEvent}, {71, kSampleBossArmEvent}, {63, kSampleBossFlameStartEvent},
        {64, kSampleBossFlameStopEvent}, {65, kSampleBossFlameDoneEvent}}},
      {"wobble", kSampleStaggerClipPath, kSampleBossWobbleState, false, {{71, kSampleBossMoveDoneEvent}}},
      {"wobble left", kSampleStaggerClipPath, kSampleBossWobbleLeftState, false, {{71, kSampleBossMoveDoneEvent}}},
      {"unequip flamer", kSampleJumpClipPath, kSampleBossUnequipFlamerState, false,
       {{66, kSampleBossJumpTakeOffEvent}, {67, kSampleBossJumpLandEvent}, {68, kSampleBossMoveDoneEvent}}},
  };
  bool ok = moves != nullptr;
  for (const Move& move : table) {
    Node* state = ok ? AddSampleClipState(maker, moves, move.name, move.clip, move.looping) : nullptr;
    ok = state && SetSampleScriptProperty(state, "m_iStateID", move.state) &&
         SetSampleScriptProperty(state, "m_tIsAbsoluteAnimation", true) &&
         SetSampleScriptProperty(state, "m_iSpecialHandling", kSampleAbsoluteStartAtCurrentPos);
    for (const auto& event : move.events)
      ok = ok && AddSampleEvent(maker, state, ("event " + std::to_string(event.first)).c_str(), event.first, event.second);
  }
  return ok;
}

// The visual's animation: its controller (with its data) poses the visual
// by the visual's graph, a class whose default state is the group "stance"
// inside the group "hero moves":
//   stance: "jab" and "heavy swing" (the punch and heavy punch actions,
//   attack states with their hit windows), "block" (the block action),
//   whose group transitions lead to them from any state of the group;
//   "idle" (the idle loop, with a play-position event halfway that no
//   listener takes), the group's choice when a state ends, and "walk" and
//   "run" (the speed value from kSampleWalkSpeedValue and from
//   kSampleRunSpeedValue), reached from idle and from each other; a gait
//   whose speed leaves it fails its own criterion, so the class's default
//   takes the character back to idle;
//   reactions: "hit back" (a hit taken with the light upper back pose),
//   "knock-down" (a hit taken with the knock-down pose; the body falls as
//   its ragdoll and lies until it rests with room to stand, then "get up"
//   plays and hands the body back to the animation), "hit front" (any other hit taken), "stagger" (the character
//   stunned), "death" (the character dead; falling back into "dead", the
//   lying loop; both hand the body to the ragdoll, limp); the transitions of "hero moves" lead to them from every
//   state but the death's two, which test no transitions.
bool AddSampleHeroAnimation(SampleNodeMaker& maker, Node* visual) {
  Node* control = maker.Make("AnimationCtrlVG(Node)", "AnimationCtrl", visual);
  Node* data = control ? maker.Make("AnimationData(Node)", "AnimationData", control) : nullptr;
  Node* animationClass = data ? maker.Make("AnimationClass(Node)", "hero animation class", visual) : nullptr;
  Node* moves = animationClass ? maker.Make("AnimationStateGroup(Node)", "hero moves", animationClass) : nullptr;
  Node* stance = moves ? maker.Make("AnimationStateGroup(Node)", "stance", moves) : nullptr;
  const std::vector<SampleEntry> punch = {{kSampleActionCriterion, kSamplePunchAction, 0.0f, 0.0f}},
                                 heavyPunch = {{kSampleActionCriterion, kSampleHeavyPunchAction, 0.0f, 0.0f}},
                                 block = {{kSampleActionCriterion, kSampleBlockAction, 0.0f, 0.0f}},
                                 walks = {{kSampleValueCriterion, kSampleSpeedValue, kSampleWalkSpeedValue, kSampleRunSpeedValue}},
                                 runs = {{kSampleValueCriterion, kSampleSpeedValue, kSampleRunSpeedValue, -1.0f}};
  Node* jab = AddSampleClipState(maker, stance, "jab", kSampleJabClipPath, false);
  Node* heavy = AddSampleClipState(maker, stance, "heavy swing", kSampleHeavySwingClipPath, false);
  Node* guard = AddSampleClipState(maker, stance, "block", kSampleBlockClipPath, false);
  Node* idle = AddSampleClipState(maker, stance, "idle", kSampleIdleClipPath, true);
  const char* const walkClips[4] = {kSampleWalkCycleClipPath, kSampleWalkBackClipPath, kSampleWalkRightClipPath,
                                    kSampleWalkLeftClipPath};
  const char* const runClips[4] = {kSampleRunClipPath, kSampleRunBackClipPath, kSampleRunRightClipPath, kSampleRunLeftClipPath};
  Node* walk = idle ? AddSampleGaitState(maker, stance, "walk", walkClips, kSampleWalkGait) : nullptr;
  Node* run = walk ? AddSampleGaitState(maker, stance, "run", runClips, kSampleRunGait) : nullptr;
  bool ok = run && jab && heavy && guard && AddSampleEntry(maker, jab, punch) && AddSampleEntry(maker, heavy, heavyPunch) &&
            AddSampleEntry(maker, guard, block) && AddSampleEntry(maker, walk, walks) && AddSampleEntry(maker, run, runs) &&
            SetSampleAttack(maker, jab, MakeSampleJabKeys(), kSampleJabImpact, kSampleLightUpperStraight, kSampleLightAttackType) &&
            SetSampleAttack(maker, heavy, MakeSampleHeavySwingKeys(), kSampleHeavyImpact, kSampleHeavyUpperStraight,
                            kSampleHeavyAttackType) &&
            SetSampleScriptProperty(guard, "m_ianimationtype", kSampleBlockType) &&
            AddSampleEvent(maker, idle, "halfway", 8, 0.5f);
  for (const auto& to : {std::make_pair(jab, punch), std::make_pair(heavy, heavyPunch), std::make_pair(guard, block)})
    ok = ok && AddSampleTransition(maker, stance, to.first, to.second);
  ok = ok && AddSampleTransition(maker, idle, walk, walks) && AddSampleTransition(maker, idle, run, runs) &&
       AddSampleTransition(maker, walk, run, runs) && AddSampleTransition(maker, run, walk, walks);
  // The reactions and the death.
  Node* reactions = ok ? maker.Make("AnimationStateGroup(Node)", "reactions", moves) : nullptr;
  const std::vector<SampleEntry> hitBack = {{kSampleActionCriterion, kSampleHitTakenAction, 0.0f, 0.0f},
                                            {kSampleEnumCriterion, kSampleDamagePoseEnum, float(kSampleLightUpperBack), 0.0f}},
                                 knockDown = {{kSampleActionCriterion, kSampleHitTakenAction, 0.0f, 0.0f},
                                              {kSampleEnumCriterion, kSampleDamagePoseEnum, float(kSampleKnockdownUpperStraight), 0.0f}},
                                 hitFront = {{kSampleActionCriterion, kSampleHitTakenAction, 0.0f, 0.0f}},
                                 stunned = {{kSampleEnumCriterion, kSampleCharacterModeEnum, float(kSampleModeStunned), 0.0f}},
                                 dead = {{kSampleEnumCriterion, kSampleCharacterModeEnum, float(kSampleModeDead), 0.0f}};
  Node* death = AddSampleClipState(maker, reactions, "death", kSampleDeathClipPath, false);
  Node* lying = AddSampleClipState(maker, reactions, "dead", kSampleLyingClipPath, true);
  Node* back = AddSampleClipState(maker, reactions, "hit back", kSampleHitBackClipPath, false);
  Node* down = AddSampleClipState(maker, reactions, "knock-down", kSampleKnockDownClipPath, true);
  Node* up = AddSampleClipState(maker, reactions, "get up", kSampleGetUpClipPath, false);
  Node* front = AddSampleClipState(maker, reactions, "hit front", kSampleHitFrontClipPath, false);
  Node* stagger = AddSampleClipState(maker, reactions, "stagger", kSampleStaggerClipPath, false);
  ok = ok && death && lying && back && down && up && front && stagger && AddSampleEntry(maker, death, dead) &&
       AddSampleEntry(maker, back, hitBack) && AddSampleEntry(maker, down, knockDown) && AddSampleEntry(maker, front, hitFront) &&
       AddSampleEntry(maker, stagger, stunned) && SetSampleScriptProperty(death, "m_eFallbackState", EntityRef(lying)) &&
       SetSampleScriptProperty(death, "m_tNoTransitionTests", true) && SetSampleScriptProperty(lying, "m_tNoTransitionTests", true);
  for (Node* state : {back, down, front}) ok = ok && SetSampleScriptProperty(state, "m_ianimationtype", kSampleDamageType);
  ok = ok && SetSampleScriptProperty(stagger, "m_ianimationtype", kSampleStunnedType);
  for (const auto& to : {std::make_pair(death, dead), std::make_pair(back, hitBack), std::make_pair(down, knockDown),
                         std::make_pair(front, hitFront), std::make_pair(stagger, stunned)})
    ok = ok && AddSampleTransition(maker, moves, to.first, to.second);
  // The knocked-down lie until the ragdoll has come to rest with room to
  // get up, and their least time down at least: the pelvis is slow for a
  // frame where it strikes the floor, before the rest of the body has landed.
  const std::vector<SampleEntry> rested = {{kSampleValueCriterion, kSamplePelvisRagdollFreeValue, 0.5f, -1.0f},
                                           {kSampleValueCriterion, kSamplePelvisVelocityValue, 0.0f, kSampleRestingPelvisSpeed},
                                           {kSamplePlayTimeCriterion, 0, kSampleLeastTimeDown, -1.0f}};
  ok = ok && AddSampleTransition(maker, down, up, rested);
  // The dead and the knocked-down go limp: dying, lying and knocked down,
  // the body is its ragdoll's (a behaviour over every bone, without muscle
  // power).
  for (Node* state : {death, lying, down}) {
    Node* limp = ok ? maker.Make("BehaviorAnimationVG(Node)", "limp", state) : nullptr;
    ok = ok && limp && SetSampleScriptProperty(limp, "m_nDefaultMusclePower", 0.0f);
  }
  return ok && SetSampleScriptProperty(visual, "m_eAnimationCtrl", EntityRef(control)) &&
         SetSampleScriptProperty(visual, "m_eanimationdata", EntityRef(data)) &&
         SetSampleScriptProperty(control, "_eCharacter", EntityRef(visual)) &&
         SetSampleScriptProperty(control, "m_eanimationclass", EntityRef(animationClass)) &&
         SetSampleScriptProperty(control, "m_ianimationclassid", kSampleAnimationClassId) &&
         SetSampleScriptProperty(animationClass, "m_iclassid", kSampleAnimationClassId) &&
         SetSampleScriptProperty(animationClass, "m_edefaultanimstate", EntityRef(stance)) &&
         AddSampleLeverAnimation(maker, animationClass) && AddSampleGrabAnimation(maker, animationClass) &&
         AddSampleSpecialCutMove(maker, animationClass) && AddSampleBossPickUpAnimation(maker, animationClass) &&
         AddSampleBossPhaseFourAnimation(maker, animationClass);
}

// A character model fragment's source under parent: the written
// CharacterVisual on a Character showing the model, with its definition,
// head control and animation (its nodes numbered by animationMaker).
Node* MakeSampleCharacterModel(SampleNodeMaker& maker, SampleNodeMaker& animationMaker, Node* parent, const char* model) {
  Node* group = maker.Make("Group", "character model source", parent);
  Character* visual =
      group ? CastToCharacterNode(maker.Make("CharacterVisual(Character)", "character model", group)) : nullptr;
  if (visual) visual->SetModelResByName(model);
  // The visual's definition and head control; the sample model has no separate head.
  Node* visualDef = visual ? maker.Make("CharacterVisualDef(Node)", "visual def", visual) : nullptr;
  const bool ok = visual && visualDef && SetSampleScriptProperty(visual, "m_eCharacterVisualDef", EntityRef(visualDef)) &&
                  maker.Make("CharacterHeadCtrl(Node)", "HeadCtrl", visual) && AddSampleHeroAnimation(animationMaker, visual);
  if (!ok && group) DeleteEntity(group);
  return ok ? group : nullptr;
}

// The character fragments (reapplyable: characters instantiate them while
// the game runs): the root fragment's four sub-system nodes and a model
// fragment per look (the hero's and the thugs'), whose first child, the
// visual, is the written CharacterVisual (see MakeSampleCharacterModel).
// The capsule is the written CharacterPhysics on a
// controller capsule of the collision volumes' character sheet; the brain is the written CharacterAIBrain, an AI
// brain node whose physics volume is the capsule; the behaviour handler
// holds the character's Perception; the logic is its module's type.
bool WriteSampleCharacterFragments(SampleNodeMaker& maker, Node* scratch) {
  Node* root = maker.Make("Group", "character root source", scratch);
  CollisionCapsuleNode* capsule =
      root ? static_cast<CollisionCapsuleNode*>(maker.Make("CharacterPhysics(CollisionCapsuleNode)", "MovementPhysics", root))
           : nullptr;
  if (capsule) {
    capsule->SetHeight(kSampleCapsuleHeight);
    capsule->SetWidth(kSampleCapsuleWidth);
    capsule->SetPhysicsType(4);
    capsule->SetMovementType(1);
  }
  const bool sheet = capsule && capsule->SetPivotSheetByName(kSampleCharacterSheetName);
  AIBrainNode* brain = root ? AIBrainNode::Cast(maker.Make("CharacterAIBrain(AIBrainNode)", "AIBrain", root)) : nullptr;
  if (brain && capsule) brain->SetAIPhysicsVolume(capsule);
  if (brain) {
    brain->m_endGoalMinDist = kSampleEndGoalMinDist;
    brain->m_endGoalMaxDist = kSampleEndGoalMaxDist;
  }
  Node* handler = root ? maker.Make("BehaviorHandler(Node)", "BehaviorHandler", root) : nullptr;
  bool ok = root && capsule && sheet && brain && handler && maker.Make("CharacterRootLogic(Node)", "CharacterRootLogic", root) &&
            maker.Make("Perception(Node)", "Perception", handler);
  // The visual's animation nodes count their ids apart, from kSampleHeroAnimationIds.
  SampleNodeMaker animationMaker(kSampleHeroAnimationIds);
  Node* model = ok ? MakeSampleCharacterModel(maker, animationMaker, scratch, kSampleHeroModelPath) : nullptr;
  // The thugs' fragment counts all its ids apart, so the scene's stay.
  SampleNodeMaker thugMaker(kSampleThugModelIds), thugAnimationMaker(kSampleThugAnimationIds);
  Node* thug = model ? MakeSampleCharacterModel(thugMaker, thugAnimationMaker, scratch, kSampleThugModelPath) : nullptr;
  ok = ok && thug && WriteSampleFragment(kSampleCharacterRootPath, root, "character root", true) &&
       WriteSampleFragment(kSampleCharacterModelPath, model, "character model", true) &&
       WriteSampleFragment(kSampleThugCharacterModelPath, thug, "thug model", true);
  for (Node* node : {root, model, thug})
    if (node) DeleteEntity(node);
  return ok;
}

// An enemy definition's chase: it gets up to its run speed within a second
// and slows down 2 m from its target.
bool SetSampleChaseTuning(Node* definition) {
  return SetSampleScriptProperty(definition, "m_nAllowedSpeedChange", 1.0f) &&
         SetSampleScriptProperty(definition, "m_nchasedist", 2.0f);
}

// How fast a character turns its face towards where it wants to face
// (radians a second); without it only small turns are ever made.
const float kSampleFaceTurnSpeed = 8.0f;

// How far an opponent may stand for the hero's attacks to keep it as their
// target ("Distance remove attack target" of his definition).
const float kSampleHeroAttackReach = 3.0f;

// The sample's game objects under a group whose script initialises them when
// the scene plays and logs what they made of it: the script-update control,
// the special definition, two character definitions (types 0 and 2, each
// with a child, so both register; the first is the playable KORVANE of the
// player's faction, the second the biker of the enemies' faction, whose
// first child is its base AI definition, naming Enemy as the main
// behaviour that the character root creates), their
// fragments (fragment nodes of a switched-off group: the root's, the hero's
// model and the thugs' model), a combo setup of
// three strings (fast fast heavy, fast heavy, dodge throw), a game-mode
// selector for the second hero only (flags 2), the two character roots, and
// Korvane's override game mode, the player manager and Korvane's controller.
bool AddSampleCharacters(SampleNodeMaker& maker, Node* scene, Node** groupOut) {
  Node* group = maker.Make("SampleCharacters(Group)", "game objects", scene);
  *groupOut = group;
  if (!group) return false;
  bool ok = WriteSampleCharacterFragments(maker, group) &&
            maker.Make("ScriptUpdateCtrl(Node)", "script update control", group) &&
            maker.Make("CharacterSpecialDef(Node)", "special def", group);
  Node* templates = maker.Make("Group", "character fragments", group);
  FragmentNode* rootFragment = CastToFragmentNodeClass(maker.Make("FragmentNode", "root fragment", templates));
  FragmentNode* modelFragment = CastToFragmentNodeClass(maker.Make("FragmentNode", "model fragment", templates));
  // The thugs' model fragment node numbered apart, so the scene's ids stay.
  SampleNodeMaker thugMaker(kSampleThugFragmentNodeId);
  FragmentNode* thugFragment = CastToFragmentNodeClass(thugMaker.Make("FragmentNode", "thug model fragment", templates));
  if (!templates || !rootFragment || !modelFragment || !thugFragment) return false;
  templates->SetEnabled(false);
  rootFragment->ApplyFragment(kSampleCharacterRootPath);
  modelFragment->ApplyFragment(kSampleCharacterModelPath);
  thugFragment->ApplyFragment(kSampleThugCharacterModelPath);
  // AIAGENTFACTION: the player's allies and their enemies.
  const int32_t kAllyFaction = 0, kEnemyFaction = 1;
  const struct {
    const char* name;
    int32_t type, playable, faction;
    const char* child;
    const char* childType;
    FragmentNode* model;
  } definitions[] = {{"korvane def", 0, 0, kAllyFaction, "model slot", "Node", modelFragment},
                     {"biker def", 2, -1, kEnemyFaction, "biker base def", "EnemyDef(Node)", thugFragment}};
  for (const auto& definition : definitions) {
    Node* node = maker.Make("CharacterDef(Node)", definition.name, group);
    Node* child = node ? maker.Make(definition.childType, definition.child, node) : nullptr;
    ok = ok && child && SetSampleScriptProperty(node, "m_icharactertype", definition.type) &&
         SetSampleScriptProperty(node, "m_iplayablecharacter", definition.playable) &&
         SetSampleScriptProperty(node, "m_ifaction", definition.faction) &&
         SetSampleScriptProperty(node, "m_echaracterfragment", EntityRef(rootFragment)) &&
         SetSampleScriptProperty(node, "m_emodelfragment", EntityRef(definition.model)) &&
         SetSampleScriptProperty(node, "m_nmagicparameter", kSampleCharacterHeightOffset) &&
         SetSampleScriptProperty(node, "m_nmaxfaceheadingspeed", kSampleFaceTurnSpeed);
  }
  // The hero's attacks keep an opponent within 3 m as their target (the
  // attack's slide closes the last metre and a half); a farther one is let go.
  ok = ok && SetSampleScriptProperty(group->FindByName("korvane def"), "m_ndistanceremoveattacktarget", kSampleHeroAttackReach);
  Node* bikerBase = group->FindByName("biker base def");
  // The bikers see 20 m about them: the hero, 12 m off, among what they see.
  ok = ok && SetSampleScriptProperty(bikerBase, "m_sMainBehavior", ScriptText("Enemy")) &&
       SetSampleScriptProperty(bikerBase, "m_nVisualRange", 20.0f) && SetSampleChaseTuning(bikerBase) &&
       SetSampleScriptProperty(bikerBase, "m_nMinDistanceToTarget", kSampleBikerMinDistanceToTarget) &&
       SetSampleScriptProperty(bikerBase, "m_nAttackDistance", kSampleBikerAttackDistance);
  const struct {
    const char* name;
    int32_t type;
    Vector position;
    Quat orient;
  } characters[] = {{"hero", 0, kSampleHeroPosition, kSampleHeroOrient}, {"enemy", 2, kSampleEnemyPosition, Quat()}};
  for (const auto& character : characters) {
    // The enemy stands in a character group folder, whose group the level's
    // group manager forms when the enemy starts.
    Node* parent = character.type == kSampleBikerType ? maker.Make("CharacterGroup(Folder)", "enemy group", group) : group;
    Node* node = parent ? maker.Make("CharacterRoot(PivotNode)", character.name, parent, character.position) : nullptr;
    ok = ok && node;
    if (PivotNode* pivot = CastToPivotNode(node)) pivot->GetTransform().SetLocalOrient(character.orient, TRANSFORM_ORIENTATION);
    ok = ok && SetSampleScriptProperty(node, "_iCharacterType", character.type) &&
         (character.type != kSampleBikerType || SetSampleScriptProperty(node, "m_iStateOfMind", kSampleAggressive));
  }
  Node* combos = maker.Make("CharacterComboDatabase(Node)", "combo setup", group);
  const struct {
    const char* name;
    std::vector<int32_t> items;
  } strings[] = {{"fast fast heavy", {1, 1, 4}}, {"fast heavy", {1, 4}}, {"dodge throw", {11, 14}}};
  for (const auto& string : strings) {
    Node* combo = combos ? maker.Make("CharacterComboString(Node)", string.name, combos) : nullptr;
    ok = ok && combo;
    for (int32_t item : string.items) {
      ok = ok && SetSampleScriptProperty(maker.Make("CharacterComboItem(Node)", "item", combo), "m_iComboItem", item);
    }
  }
  // The hero's definition names the combo setup: his attacks take their
  // damage from it and build its combos. His bare-handed blows are strong,
  // four fast ones, or two heavy ones and a fast one, felling a thug of the
  // definitions' 100 health, so that the sample's short fight ends in a
  // death.
  ok = ok && SetSampleScriptProperty(group->FindByName("korvane def"), "m_ecombosetup", EntityRef(combos)) &&
       SetSampleScriptProperty(combos, "m_nFastDamageUnarmed", kSampleHeroFastDamage) &&
       SetSampleScriptProperty(combos, "m_nHeavyDamageUnarmed", kSampleHeroHeavyDamage);
  Node* selector = maker.Make("GameModeSelector(Node)", "brannock only", group);
  ok = ok && SetSampleScriptProperty(selector, "_iGameModeFlags", int32_t(2));
  // The player side: the manager before the controller (it enters itself in
  // PlayerLib first), a controller for playable 0 (its default) and Korvane's
  // game mode.
  Node* mode = maker.Make("OverrideGameMode(Node)", "korvane mode", group);
  return ok && maker.Make("PlayerManager(Node)", "player manager", group) &&
         maker.Make("PlayerCtrl(Node)", "korvane control", group) && SetSampleScriptProperty(mode, "_iGameMode", int32_t(1));
}

// A spawner among the game objects ("Activate from start", one spawn at
// most) with its group, which holds one enemy slot: a switched-off biker
// that never gains health, so the first slots pass spawns a fresh biker
// into the group. Added after the player side, so that the nodes before
// keep their ids.
bool AddSampleSpawner(SampleNodeMaker& maker, Node* scene) {
  Node* objects = scene->FindByName("game objects");
  Node* spawner = objects ? maker.Make("CharacterSpawner(Folder)", "spawner", objects) : nullptr;
  Node* group = spawner ? maker.Make("CharacterGroup(Node)", "spawn group", spawner) : nullptr;
  Node* slot = group ? maker.Make("CharacterRoot(PivotNode)", "spawn slot", group, kSampleSpawnSlotPosition) : nullptr;
  if (!slot) return false;
  slot->SetEnabled(false);
  return SetSampleScriptProperty(spawner, "_tactive", true) && SetSampleScriptProperty(spawner, "_imaxnumofspawn", int32_t(1)) &&
         SetSampleScriptProperty(slot, "_iCharacterType", kSampleBikerType) &&
         SetSampleScriptProperty(slot, "m_iStateOfMind", kSampleAggressive);
}

// The game state and the platform controls among the game objects (after
// every other node, the spawner included, so that those keep their ids):
// the game-state control with its settings state and level progress node,
// the platform control
// with the save-device and signed-in-user companions, the start-up control
// and the achievement control, wired as the level data wires them.
bool AddSampleGameState(SampleNodeMaker& maker, Node* group) {
  Node* state = group ? maker.Make("GameStateCtrl(Node)", "game state", group) : nullptr;
  Node* settings = state ? maker.Make("SettingsState(Node)", "settings state", group) : nullptr;
  Node* progress = settings ? maker.Make("LevelProgressState(Node)", "level progress", group) : nullptr;
  Node* platform = progress ? maker.Make("PlatformCtrl(Node)", "platform control", group) : nullptr;
  Node* device = platform ? maker.Make("SaveDeviceX360Ctrl(Node)", "save device control", group) : nullptr;
  Node* user = device ? maker.Make("SignedInUserChangeX360Ctrl(Node)", "signed-in user control", group) : nullptr;
  Node* startup = user ? maker.Make("PlatformStartupCtrl(Node)", "platform start-up", group) : nullptr;
  Node* achievements = startup ? maker.Make("AchievementCtrl(Node)", "achievements", group) : nullptr;
  return achievements && SetSampleScriptProperty(state, "_ePlatformCtrl", EntityRef(platform)) &&
         SetSampleScriptProperty(state, "_ePlatformStartupCtrl", EntityRef(startup)) &&
         SetSampleScriptProperty(state, "_eLevelProgressState", EntityRef(progress)) &&
         SetSampleScriptProperty(state, "_eSettingsState", EntityRef(settings)) &&
         SetSampleScriptProperty(platform, "_egamestatectrl", EntityRef(state)) &&
         SetSampleScriptProperty(platform, "_esavedevicex360ctrl", EntityRef(device)) &&
         SetSampleScriptProperty(startup, "_eplatformctrl", EntityRef(platform)) &&
         SetSampleScriptProperty(achievements, "m_eLevelProgressState", EntityRef(progress));
}

// The level's physics simulation (collision groups, forces) and its
// level-of-detail control, among the game objects so that they start with
// them; with no player announced, every registered enemy is ranked at
// distance 0 and kept active.
bool AddSampleBodyControls(SampleNodeMaker& maker, Node* group) {
  return group && maker.Make("PhysicsSimulation(PhysicsWorld)", "physics simulation", group) &&
         maker.Make("CharacterLodCtrl(Node)", "level of detail", group);
}

// The AI tuning among the game objects (after every other node, so that
// those keep their ids): the global AI parameters, named by the biker's
// definition, and below that definition, after its base, its leader
// EnemyDef.
bool AddSampleAiDefinitions(SampleNodeMaker& maker, Node* group) {
  Node* biker = group ? group->FindByName("biker def") : nullptr;
  Node* global = biker ? maker.Make("GlobalAiParameters(Node)", "global ai parameters", group) : nullptr;
  Node* leader = global ? maker.Make("EnemyDef(Node)", "biker leader def", biker) : nullptr;
  return leader && SetSampleScriptProperty(biker, "m_eglobalaidef", EntityRef(global)) &&
         SetSampleScriptProperty(leader, "m_iDefType", int32_t(1)) && SetSampleChaseTuning(leader);
}

// The animation graph among the game objects (after every other node, so
// that those keep their ids): project states that take their animation
// types from their criteria when they initialise: "jab" from its group
// "attacks", whose criterion is the punch action (a light attack), "heavy
// swing" in that group from its own heavy punch (a heavy attack), "stagger"
// from the stun value of an enumeration criterion (stunned), with a
// behaviour animation that gives the ragdoll its muscles, and "idle" with
// none.
bool AddSampleAnimationGraph(SampleNodeMaker& maker, Node* group) {
  Node* graph = group ? maker.Make("Group", "animation graph", group) : nullptr;
  Node* attacks = graph ? maker.Make("AnimationStateGroup(Node)", "attacks", graph) : nullptr;
  Node* punch = attacks ? maker.Make("AnimationCriteria(Node)", "punch", attacks) : nullptr;
  Node* jab = punch ? maker.Make("AnimationStateVG(Node)", "jab", attacks) : nullptr;
  Node* heavy = jab ? maker.Make("AnimationStateVG(Node)", "heavy swing", attacks) : nullptr;
  Node* heavyPunch = heavy ? maker.Make("AnimationCriteria(Node)", "heavy punch", heavy) : nullptr;
  Node* stagger = heavyPunch ? maker.Make("AnimationStateVG(Node)", "stagger", graph) : nullptr;
  Node* stunned = stagger ? maker.Make("AnimationCriteria(Node)", "stunned", stagger) : nullptr;
  Node* ragdoll = stunned ? maker.Make("BehaviorAnimationVG(Node)", "stagger ragdoll", stagger) : nullptr;
  Node* idle = ragdoll ? maker.Make("AnimationStateVG(Node)", "idle", graph) : nullptr;
  // Criteria kinds: 1 an action (0 punch, 7 heavy punch), 2 an enumeration value.
  return idle && SetSampleScriptProperty(punch, "m_ianimationcriteria", int32_t(1)) &&
         SetSampleScriptProperty(punch, "m_ianimationaction", int32_t(0)) &&
         SetSampleScriptProperty(heavyPunch, "m_ianimationcriteria", int32_t(1)) &&
         SetSampleScriptProperty(heavyPunch, "m_ianimationaction", int32_t(7)) &&
         SetSampleScriptProperty(stunned, "m_ianimationcriteria", int32_t(2)) &&
         SetSampleScriptProperty(stunned, "m_ianimationenumvalue", int32_t(3)) &&
         SetSampleScriptProperty(ragdoll, "m_nDefaultMusclePower", 5.0f);
}

// The master scene control, made among the game objects (after every other
// node, so that those keep their ids); the scopes move it into the master
// scope with its black screen, load screen and debug text
// (tests/support/samplescopes.h), where it activates the main menu's scope
// and keeps WorldLib's game and real clocks.
bool AddSampleSceneControl(SampleNodeMaker& maker, Node* group) {
  return group && maker.Make("MasterSceneCtrl(Node)", kSampleSceneControlName, group);
}

// The level's combat orchestrator among the game objects (after the master
// scene control, so that the nodes before keep their ids) with its tuning,
// pushed at start: the enemies engage 4 m from the hero, inside the 4.5 m
// melee range, so an enemy that stops chasing faces him in melee range; one
// attack at a time, so both bikers (the first two the hero knows) may stand
// in attack position and circle him.
bool AddSampleCombatOrchestrator(SampleNodeMaker& maker, Node* group) {
  Node* parameters = group && maker.Make("CombatOrchestrator(Node)", "combat orchestrator", group)
                         ? maker.Make("CombatOrchestratorParameters(Node)", "combat tuning", group)
                         : nullptr;
  return SetSampleScriptProperty(parameters, "m_tTrigFromStart", true) &&
         SetSampleScriptProperty(parameters, "m_nEngagementDist", kSampleEngagementDistance) &&
         SetSampleScriptProperty(parameters, "m_iMaxNumberOfAttacks", int32_t(1));
}

// The game-event control among the game objects (after the combat
// orchestrator, so that the nodes before keep their ids), ordered first among
// them: the hierarchy's initialisation starts it, entering it in GameEventLib,
// before any of its listeners registers.
bool AddSampleGameEvents(SampleNodeMaker& maker, Node* group) {
  Node* events = group ? maker.Make("GameEventCtrl(Node)", "game events", group) : nullptr;
  if (!events) return false;
  events->SetSiblingOrder(-1);
  return events->GetParent() && events->GetParent()->GetFirstChild() == events;
}

// A camera controller of the name at the game camera's pose (field of view
// 60) with its three modifiers.
Node* AddSampleCameraControlNode(SampleNodeMaker& maker, Node* group, const char* name) {
  Node* control = group ? maker.Make("CameraCtrl(Camera)", name, group, kSampleCameraPosition) : nullptr;
  if (!control) return nullptr;
  CastToCamera(control)->SetFOVVertical(60.0f);
  const bool ok = maker.Make("CameraModifierSinusShake(Node)", "shake", control) &&
                  maker.Make("CameraModifierHealthEffect(Node)", "health effect", control) &&
                  maker.Make("CameraModifierRecoil(Node)", "recoil", control);
  return ok ? control : nullptr;
}

// The hero's camera controller; the hero's player control shows it once the
// scene is activated (after every other node, so that those keep their ids).
bool AddSampleCameraControl(SampleNodeMaker& maker, Node* group) {
  Node* control = AddSampleCameraControlNode(maker, group, "camera control");
  return control && SetSampleScriptProperty(group->FindByName("korvane control"), "m_eSinglePlayCamera", EntityRef(control));
}

// The partner among the game objects (after every other node, so that those
// keep their ids): Brannock's definition (character type 1, playable 1, the
// player's faction, the hero's fragments) holding a PartnerDef that names
// Partner as his main behaviour, sees 20 m and attacks within
// kSamplePartnerAttackDistance, his character root at
// kSamplePartnerPosition, aggressive (the partner follows only then), and a
// player control for playable 1, which the player manager lists after
// Korvane's. In Korvane's game mode no player takes that control, so the
// computer drives Brannock, and his partner is Korvane, whom the manager
// hands to the first control.
bool AddSamplePartner(SampleNodeMaker& maker, Node* group) {
  Node* templates = group ? group->FindByName("character fragments") : nullptr;
  Node* rootFragment = templates ? templates->FindByName("root fragment") : nullptr;
  Node* modelFragment = templates ? templates->FindByName("model fragment") : nullptr;
  Node* def = rootFragment && modelFragment ? maker.Make("CharacterDef(Node)", "brannock def", group) : nullptr;
  Node* partnerDef = def ? maker.Make("PartnerDef(Node)", "brannock partner def", def) : nullptr;
  Node* root = partnerDef ? maker.Make("CharacterRoot(PivotNode)", "partner", group, kSamplePartnerPosition) : nullptr;
  Node* control = root ? maker.Make("PlayerCtrl(Node)", "brannock control", group) : nullptr;
  const int32_t kBrannockType = 1, kAllyFaction = 0;
  return control && SetSampleScriptProperty(def, "m_icharactertype", kBrannockType) &&
         SetSampleScriptProperty(def, "m_iplayablecharacter", kBrannockType) &&
         SetSampleScriptProperty(def, "m_ifaction", kAllyFaction) &&
         SetSampleScriptProperty(def, "m_echaracterfragment", EntityRef(rootFragment)) &&
         SetSampleScriptProperty(def, "m_emodelfragment", EntityRef(modelFragment)) &&
         SetSampleScriptProperty(def, "m_nmagicparameter", kSampleCharacterHeightOffset) &&
         SetSampleScriptProperty(def, "m_nmaxfaceheadingspeed", kSampleFaceTurnSpeed) &&
         SetSampleScriptProperty(partnerDef, "m_sMainBehavior", ScriptText("Partner")) &&
         SetSampleScriptProperty(partnerDef, "m_nVisualRange", 20.0f) &&
         SetSampleScriptProperty(partnerDef, "m_nAttackDistance", kSamplePartnerAttackDistance) &&
         SetSampleScriptProperty(root, "_iCharacterType", kBrannockType) &&
         SetSampleScriptProperty(root, "m_iStateOfMind", kSampleAggressive) &&
         SetSampleScriptProperty(control, "m_iPlayableChar", kBrannockType);
}

// A character camera of the name under the camera controller: its camera
// AI as its first child, its state manager "manipulator" with the camera
// data collector below it, and its definition.
Node* AddSampleCharacterCameraUnder(SampleNodeMaker& maker, Node* control, const char* name) {
  Node* camera = control ? maker.Make("CharacterCamera(Node)", name, control) : nullptr;
  Node* ai = camera ? maker.Make("CharacterCameraAI(Node)", "camera ai", camera) : nullptr;
  Node* manager = ai ? maker.Make("CharacterCameraStateManager(Node)", "manipulator", camera) : nullptr;
  Node* collector = manager ? maker.Make("CameraDataCollector(Node)", "camera data collector", manager) : nullptr;
  Node* def = collector ? maker.Make("CharacterCameraDef(Node)", "character camera def", camera) : nullptr;
  return def && camera->GetFirstChild() == ai && SetSampleScriptProperty(camera, "_eDef", EntityRef(def)) ? camera : nullptr;
}

// The hero's character camera under the camera controller (after every
// other node, so that those keep their ids).
bool AddSampleCharacterCamera(SampleNodeMaker& maker, Node* group) {
  return AddSampleCharacterCameraUnder(maker, group ? group->FindByName("camera control") : nullptr, "character camera");
}

// A character camera's states: a database under the camera that its state
// manager names, holding DEFAULT (3.5 m, 55 degrees), IDLE (closer, 3 m),
// WALK (DEFAULT's values) and RUN (farther and wider, 4.5 m at 65 degrees),
// DEFAULT with a transition into each of the other three.
bool AddSampleCameraStatesOf(SampleNodeMaker& maker, Node* camera) {
  Node* manager = camera ? camera->FindByName("manipulator") : nullptr;
  Node* db = manager ? maker.Make("Node", "camera states", camera) : nullptr;
  if (!db || !SetSampleScriptProperty(manager, "m_eCharacterCamDB", EntityRef(db))) return false;
  const int32_t kDefault = 0, kRun = 1, kIdle = 3, kWalk = 9;
  const struct {
    const char* name;
    int32_t id;
    bool ownDistance, ownFov;
    float distance, fov;
  } states[] = {{"camera state default", kDefault, true, true, 3.5f, 55.0f},
                {"camera state idle", kIdle, true, false, 3.0f, 60.0f},
                {"camera state walk", kWalk, false, false, 2.0f, 60.0f},
                {"camera state run", kRun, true, true, 4.5f, 65.0f}};
  Node* defaultState = nullptr;
  bool ok = true;
  for (const auto& state : states) {
    Node* node = maker.Make("CharacterCameraDBItem(Node)", state.name, db);
    if (!node) return false;
    if (!defaultState) defaultState = node;
    ok = ok && SetSampleScriptProperty(node, "m_iCharacterCamID", state.id) &&
         SetSampleScriptProperty(node, "m_tDistance", state.ownDistance) &&
         SetSampleScriptProperty(node, "m_tVerticalFOV", state.ownFov) &&
         SetSampleScriptProperty(node, "m_ndistance", state.distance) &&
         SetSampleScriptProperty(node, "m_nverticalfov", state.fov);
  }
  for (const auto& state : states) {
    if (state.id == kDefault) continue;
    const std::string name = std::string("into ") + (state.name + std::strlen("camera state "));
    Node* transition = maker.Make("CameraCharacterTransition(Node)", name.c_str(), defaultState);
    ok = ok && transition && SetSampleScriptProperty(transition, "m_iCharacterCamID", state.id);
  }
  return ok;
}

// The hero's character camera's states (after every other node, so that
// those keep their ids).
bool AddSampleCameraStates(SampleNodeMaker& maker, Node* group) {
  return AddSampleCameraStatesOf(maker, group ? group->FindByName("character camera") : nullptr);
}

// What a co-op game needs, numbered apart so that the scene's ids stay: in
// co-op each player control shows its co-op camera (Korvane's the hero's
// camera controller, Brannock's a controller of his own with its character
// camera and that camera's states), each on its half of the screen; and
// the pad map's right shoulder button is the menus' start, with which a
// second player's pad joins the co-op window (the pad's START and BACK stay
// the debug tools' chord).
const uint32_t kSampleCoopIds = 86001;
bool AddSampleCoopPlay(Node* group, Node* rig) {
  SampleNodeMaker maker(kSampleCoopIds);
  const int32_t kPadRightShoulder = 9, kLogicalMenuStart = 4;  // GAMEPAD_RIGHT_SHOULDER, LOGICAL_INPUT_BUTTON___MENU_START
  Node* padMap = rig ? rig->FindByName("pad map") : nullptr;
  Node* start = padMap ? maker.Make("InputButtonMap(Node)", "start binding", padMap) : nullptr;
  if (!start || !SetSampleScriptProperty(start, "m_ideviceid", kPadRightShoulder) ||
      !SetSampleScriptProperty(start, "m_iPriority", int32_t(0)) ||
      !SetSampleScriptProperty(start, "m_iLogicalId", kLogicalMenuStart))
    return false;
  Node* korvane = group ? group->FindByName("korvane control") : nullptr;
  Node* brannock = group ? group->FindByName("brannock control") : nullptr;
  Node* heroCamera = group ? group->FindByName("camera control") : nullptr;
  Node* control = korvane && brannock && heroCamera ? AddSampleCameraControlNode(maker, group, kSampleCoopCameraName) : nullptr;
  Node* camera = control ? AddSampleCharacterCameraUnder(maker, control, "brannock character camera") : nullptr;
  return camera && AddSampleCameraStatesOf(maker, camera) &&
         SetSampleScriptProperty(korvane, "m_eCoopCamera", EntityRef(heroCamera)) &&
         SetSampleScriptProperty(brannock, "m_eCoopCamera", EntityRef(control));
}

// The pad's menu buttons in the pad map, numbered apart so that the scene's
// ids stay, as the keyboard's are in the keyboard map: the d-pad moves
// through a window, A selects (and skips a movie), B goes back. A player
// whose pad the front end took as theirs walks the menus with it.
const uint32_t kSamplePadMenuIds = 87001;
bool AddSamplePadMenuBindings(Node* rig) {
  SampleNodeMaker maker(kSamplePadMenuIds);
  Node* padMap = rig ? rig->FindByName("pad map") : nullptr;
  if (!padMap) return false;
  const struct {
    int32_t button, logical;
  } bindings[] = {{0, 0},    // GAMEPAD_DPAD_UP: menu up
                  {1, 1},    // GAMEPAD_DPAD_DOWN: menu down
                  {10, 2},   // GAMEPAD_BUTTON_DOWN (A): select
                  {11, 3},   // GAMEPAD_BUTTON_RIGHT (B): back
                  {2, 5},    // GAMEPAD_DPAD_LEFT: menu left
                  {3, 6}};   // GAMEPAD_DPAD_RIGHT: menu right
  for (const auto& b : bindings) {
    Node* binding = maker.Make("InputButtonMap(Node)", "pad menu binding", padMap);
    if (!SetSampleScriptProperty(binding, "m_ideviceid", b.button) ||
        !SetSampleScriptProperty(binding, "m_iPriority", int32_t(0)) ||
        !SetSampleScriptProperty(binding, "m_iLogicalId", b.logical))
      return false;
  }
  return true;
}

// The AI level's waypoint path (after every other node, so that those keep
// their ids): a controller that sees 30 m, with a start, a waypoint for
// every character, a branch of Korvane's, the door's waypoint and an end,
// 3 m above the AI floor (over the characters' heads and the wall).
bool AddSampleWaypointPath(SampleNodeMaker& maker, Node* world) {
  Node* level = world ? world->FindByName("ai level") : nullptr;
  Node* controller = level ? maker.Make("WaypointController(Node)", "waypoint controller", level) : nullptr;
  if (!controller) return false;
  const struct {
    const char* name;
    float x, z;
    int32_t type;
  } points[] = {{"waypoint start", 0.0f, -13.0f, -1},
                {"waypoint hall", 0.0f, -17.0f, -1},
                {"waypoint korvane", -4.0f, -20.0f, 0},
                {"waypoint door", 0.0f, -22.0f, -1},
                {"waypoint end", 0.0f, -27.0f, -1}};
  bool ok = SetSampleScriptProperty(controller, "m_nMaxDistance", 30.0f);
  Node* first = nullptr;
  Node* last = nullptr;
  for (const auto& point : points) {
    auto* w = static_cast<CollisionBoxNode*>(maker.Make("waypoint(CollisionBoxNode)", point.name, controller,
                                                        Vector(point.x, kSampleAIFloorHeight + 3.0f, point.z)));
    if (!w) return false;
    w->SetWidth(0.5f);
    w->SetHeight(0.5f);
    w->SetDepth(0.5f);
    ok = ok && SetSampleScriptProperty(w, "m_tForAll", point.type == -1) &&
         SetSampleScriptProperty(w, "m_iexclusivetocharacter", point.type) &&
         SetSampleScriptProperty(w, "m_tFlyingWaypoint", true);
    if (!first) first = w;
    last = w;
  }
  return ok && SetSampleScriptProperty(controller, "m_eStart", EntityRef(first)) &&
         SetSampleScriptProperty(controller, "m_eEnd", EntityRef(last));
}

// The input rig: a control set-up with "jump" on SPACE and the pad's
// BUTTON_DOWN and "forward" on W and the left stick up, beside a pad, a
// keyboard and a mouse node, under a group whose script logs them.
bool AddSampleInputRig(SampleNodeMaker& maker, Node* scene, Node** rigOut) {
  Node* rig = maker.Make("SampleInputRig(Group)", "input rig", scene);
  *rigOut = rig;
  Node* setup = rig ? maker.Make("ControlSetup", "controls", rig) : nullptr;
  if (!setup) return false;
  const char* const bindings[][2] = {{"jump", "SPACE"}, {"jump", "BUTTON_DOWN"}, {"forward", "W"},
                                     {"forward", "LEFT_STICK_UP"}};
  for (const auto& binding : bindings) {
    Control* control = CastToControl(maker.Make("Control", binding[0], setup));
    if (!control) return false;
    control->SetKeyStr(binding[1]);
  }
  return maker.Make("GamepadNode", "pad", rig) && maker.Make("KeyboardNode", "keyboard", rig) &&
         maker.Make("MouseNode", "mouse", rig);
}

// The game's input control in the input rig (after every other node, so
// that those keep their ids): beside its "Devices" folder, the default maps
// (W, S, A and D on the movement stick's four buttons; the left and right
// mouse buttons on the fast and the heavy attack; the pad's X and Y on the
// same, its left stick on the movement stick and its right one on the
// camera's); the players' tables are kept by the game's settings state
// among the game objects.
bool AddSampleInputControl(SampleNodeMaker& maker, Node* rig) {
  const int32_t kMoveUp = 30, kMoveDown = 31, kMoveLeft = 32, kMoveRight = 33, kAttack0 = 21;
  const int32_t kAttack1 = 22;
  const int32_t kMouseLeft = 1, kMouseRight = 4;  // MOUSE_BUTTON_LEFT, MOUSE_BUTTON_RIGHT
  Node* devices = rig ? maker.Make("Node", "Devices", rig) : nullptr;
  Node* padMap = devices ? maker.Make("InputGamepadMap(Node)", "pad map", rig) : nullptr;
  Node* keyMap = padMap ? maker.Make("InputKeyboardMap(Node)", "keyboard map", rig) : nullptr;
  Node* mouseMap = keyMap ? maker.Make("InputMouseMap(Node)", "mouse map", rig) : nullptr;
  if (!mouseMap) return false;
  const int32_t kPadX = 12, kPadY = 13;  // GAMEPAD_BUTTON_LEFT, GAMEPAD_BUTTON_UP
  const struct {
    Node* map;
    int32_t device, logical;
  } bindings[] = {{keyMap, 17, kMoveUp}, {keyMap, 31, kMoveDown}, {keyMap, 30, kMoveLeft},
                  {keyMap, 32, kMoveRight}, {mouseMap, kMouseLeft, kAttack0},
                  {mouseMap, kMouseRight, kAttack1}, {padMap, kPadX, kAttack0}, {padMap, kPadY, kAttack1}};
  bool ok = true;
  for (const auto& b : bindings) {
    Node* binding = maker.Make("InputButtonMap(Node)", "binding", b.map);
    ok = ok && SetSampleScriptProperty(binding, "m_ideviceid", b.device) &&
         SetSampleScriptProperty(binding, "m_iPriority", int32_t(0)) &&
         SetSampleScriptProperty(binding, "m_iLogicalId", b.logical);
  }
  // The pad's sticks: the left one moves, the right one turns the camera.
  const int32_t kLeftStick = 0, kRightStick = 1, kMovementStick = 0, kCameraStick = 1;
  for (const auto& stick : {std::make_pair(kLeftStick, kMovementStick), std::make_pair(kRightStick, kCameraStick)}) {
    Node* map = maker.Make("InputStickMap(Node)", "stick", padMap);
    ok = ok && SetSampleScriptProperty(map, "m_ifromid", stick.first) && SetSampleScriptProperty(map, "m_iToId", stick.second);
  }
  Node* input = maker.Make("InputCtrl(Node)", "input control", rig);
  Node* keyboard = rig->FindByName("keyboard");
  Node* mouse = rig->FindByName("mouse");
  return ok && input && keyboard && mouse && SetSampleScriptProperty(input, "_eKeyboard", EntityRef(keyboard)) &&
         SetSampleScriptProperty(input, "m_eMouse", EntityRef(mouse)) &&
         SetSampleScriptProperty(input, "_eGamePadInputMap", EntityRef(padMap)) &&
         SetSampleScriptProperty(input, "_eKeyboardInputMap", EntityRef(keyMap)) &&
         SetSampleScriptProperty(input, "_eMouseInputMap", EntityRef(mouseMap));
}

// The sample text resource, written by the asset manager through the kind.
bool WriteSampleText() {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !TextRes::s_type) return false;
  TextRes* text = static_cast<TextRes*>(TextRes::s_type->CreateAsset(nullptr));
  if (!text) return false;
  text->SetName(kSampleTextPath);
  bool ok = true;
  for (int i = 0; i < 2; ++i) ok = ok && text->AddEntry(WideText(kSampleTextKeys[i]).data(), WideText(kSampleTexts[i]).data());
  ok = ok && manager->WriteDerived(text, PLATFORM_PC);
  DeleteEntity(text);
  return ok;
}

// The pivot books the engine loads itself, written by the asset manager
// through the kind, with fixed ids so that the files (and the scene, which
// names a sheet by its id) come out the same each time. The collision
// volumes' book has a "metal" sheet of friction 0.5 beside its "default",
// and the waypoints' "Waypoint" sheet; the models' book's "default" answers
// the ground probes too; the mock-up boxes' book a "wall" sheet for the walls.
const char* const kSamplePivotBookPaths[3] = {"/pivotbooks/collisionprimitives.pb", "/pivotbooks/default.pb",
                                              "/pivotbooks/mockupbox.pb"};
const int64_t kSamplePivotBookIdBase = 0x5341000000000100ll;
const int64_t kSampleMetalSheetId = 0x5341000000000201ll;
const int64_t kSampleWaypointSheetId = 0x5341000000000202ll;
const int64_t kSampleWallSheetId = 0x5341000000000203ll;
const char* const kSampleWallSheetName = "wall";
const int64_t kSampleCharacterSheetId = 0x5341000000000205ll;
// The pivot-sheet bit of the ground probes.
const uint32_t kSampleGroundProbeSheetBit = 0x20u;

bool WriteSamplePivotBooks() {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !PivotBook::s_type) return false;
  bool ok = true;
  for (int i = 0; i < 3 && ok; ++i) {
    PivotBook* book = CastToPivotBook(PivotBook::s_type->CreateAsset(nullptr));
    if (!book) return false;
    book->SetName(kSamplePivotBookPaths[i]);
    book->GetBook()->SetId(kSamplePivotBookIdBase + i);
    book->GetBook()->GetSheet(0)->SetUniqueID(kSamplePivotBookIdBase + 0x10 + i);
    if (i == 0) {
      PivotSheet* metal = CastToPivotSheet(book->GetBook()->AddSheet("metal", false));
      ok = metal != nullptr;
      if (metal) {
        metal->SetUniqueID(kSampleMetalSheetId);
        metal->SetFriction(0.5f);
      }
      // The waypoints' sheet: answers the sight rays (0x200) and the waypoint
      // search (0x4000).
      PivotSheet* waypoint = CastToPivotSheet(book->GetBook()->AddSheet("Waypoint", false));
      ok = ok && waypoint != nullptr;
      if (waypoint) {
        waypoint->SetUniqueID(kSampleWaypointSheetId);
        waypoint->SetCollisionMask(0x200u | 0x4000u);
      }
      ok = ok && AddSampleCullingSheet(book);
      // The characters' capsules' sheet (kSampleCharacterSheetName).
      const PivotSheet* standard = CastToPivotSheet(book->GetBook()->GetSheet(0));
      PivotSheet* character = CastToPivotSheet(book->GetBook()->AddSheet(kSampleCharacterSheetName, false));
      ok = ok && standard && character;
      if (ok) {
        character->SetUniqueID(kSampleCharacterSheetId);
        character->SetCollisionMask(standard->GetCollisionMask() | kSampleCharacterPhysicsSheetBit);
      }
    }
    if (i == 1) {
      // The models' default sheet also answers the ground probes (0x20) that
      // find the floor under a capsule or a lying ragdoll.
      PivotSheet* standard = CastToPivotSheet(book->GetBook()->GetSheet(0));
      ok = standard != nullptr;
      if (ok) standard->SetCollisionMask(standard->GetCollisionMask() | kSampleGroundProbeSheetBit);
    }
    if (i == 2) {
      // The walls' sheet: the default sheet's bit, by which they meet what
      // collides with it, and the AI's sight bit, so that the AI world's
      // sight and ray tests see the walls and characters hide behind them.
      const PivotSheet* standard = CastToPivotSheet(book->GetBook()->GetSheet(0));
      PivotSheet* wall = CastToPivotSheet(book->GetBook()->AddSheet(kSampleWallSheetName, false));
      ok = standard && wall;
      if (ok) {
        wall->SetUniqueID(kSampleWallSheetId);
        wall->SetCollisionMask(standard->GetCollisionMask() | static_cast<uint32_t>(aiworld::kCollisionMask));
      }
    }
    ok = ok && manager->WriteDerived(book, PLATFORM_PC);
    DeleteEntity(book);
  }
  return ok;
}

// The textures: wall.bmp with its own normal and ambient-occlusion maps
// and a "default" (standard) and a "falloff" sheet; flame.bmp, two frames
// stepped by its animation file, with a scrolling sheet. Sources first,
// then the kind builds each texture from them and writes it. The ids are
// fixed so that the files come out the same each time.
const int64_t kSampleTextureIdBase = 0x5341000000000300ll;
const int32_t kSampleFlameAnimationId = 0x53414e31;

bool WriteSampleTextureSources(const std::string& folder) {
  const std::string dir = folder + "/data/textures/";
  bool ok = WriteTestBmp(dir + "wall.bmp", kSampleWallSize, kSampleWallSize, SampleWallTexel);
  ok = ok && WriteTestBmp(dir + "wall_n.bmp", 32, 32, [](int, int y, uint8_t rgb[3]) {
    rgb[0] = 128;
    rgb[1] = y % 8 == 0 ? 200 : 128;
    rgb[2] = 255;
  });
  ok = ok && WriteTestBmp(dir + "wall_am.bmp", 32, 32, [](int, int y, uint8_t rgb[3]) {
    rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(y % 8 == 0 ? 120 : 255);
  });
  // Each flame frame and its alpha image.
  for (int frame = 0; frame < 2 && ok; ++frame) {
    const std::string name = dir + (frame == 0 ? "flame1" : "flame2");
    ok = WriteTestBmp(name + ".bmp", kSampleFlameSize, kSampleFlameSize, [frame](int x, int y, uint8_t rgb[3]) {
      const uint32_t texel = SampleFlameTexel(frame, x, y);
      for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>(texel >> (16 - 8 * c));
    });
    ok = ok && WriteTestBmp(name + "_a.bmp", kSampleFlameSize, kSampleFlameSize, [frame](int x, int y, uint8_t rgb[3]) {
      rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(SampleFlameTexel(frame, x, y) >> 24);
    });
  }
  ok = ok && WriteTestBmp(dir + "flame.bmp", 16, 16, [](int, int, uint8_t rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 255; });
  FILE* file = ok ? std::fopen((dir + "flame.texanim").c_str(), "wb") : nullptr;
  if (!file) return false;
  ok = std::fputs("texture\n{\n1, flame1.bmp\n2, flame2.bmp\n}\ntrack\n{\n1-2,100\n}\nmode loop\n", file) >= 0;
  return std::fclose(file) == 0 && ok;
}

// The animation again with fixed ids: the animation's and its frames' ids
// count what the process made so far. The root cycle's frame records are
// found in the written form by their fields and given ids of their own.
bool FixSampleAnimationIds(Texture* texture) {
  TextureAnimation* animation = texture->GetAnimation();
  if (!animation || !animation->GetRoot()) return false;
  MemoryStreamBuffer bytes;
  NativeStreamWriter writer(PLATFORM_PC, &bytes);
  if (!animation->Write(writer) || bytes.GetSize() < 4) return false;
  std::string copy(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
  std::memcpy(&copy[0], &kSampleFlameAnimationId, 4);
  const TexAnimCycle* root = animation->GetRoot();
  for (int i = 0; i < root->GetFrameCount(); ++i) {
    const TexAnimFrame& frame = root->GetFrame(i);
    const int32_t fields[5] = {frame.firstTexture, frame.lastTexture, frame.shortestMs, frame.longestMs, frame.id};
    const std::string record(reinterpret_cast<const char*>(fields), sizeof(fields));
    const size_t at = copy.find(record, 4);
    if (at == std::string::npos) return false;
    const int32_t id = kSampleFlameAnimationId + 1 + i;
    std::memcpy(&copy[at + 16], &id, 4);
  }
  MemoryStreamBuffer stream(&copy[0], static_cast<uint32_t>(copy.size()), false);
  TextureAnimation* fixed = new TextureAnimation();
  if (!fixed->Read(ALLOCATOR_DEFAULT, stream, texture->GetFrameCount())) {
    delete fixed;
    return false;
  }
  texture->SetAnimation(fixed);
  return true;
}

bool WriteSampleTexture(const char* path, int index) {
  AssetManager* manager = AssetManager::GetInstance();
  Texture* texture = CastToTexture(Texture::s_type->CreateAsset(nullptr));
  if (!texture) return false;
  texture->SetName(path);
  // Uncompressed: the texels of the derived data are the images' own.
  texture->SetCompress(false);
  MemoryStreamBuffer unused;
  bool ok = texture->LoadSource(unused);
  Book* book = texture->GetBook();
  book->SetId(kSampleTextureIdBase + index);
  book->GetSheet(0)->SetUniqueID(kSampleTextureIdBase + 0x10 + index);
  TextureSheet* second = CastToTextureSheet(book->AddSheet(index == 0 ? "falloff" : "scrolling", false));
  ok = ok && second;
  if (second) {
    second->SetUniqueID(kSampleTextureIdBase + 0x20 + index);
    if (index == 0)
      second->SetRenderType(RENDERTYPE_FALLOFF);
    else
      second->SetScrollSpeed(0, 0.5f);
  }
  if (index == 1) ok = ok && texture->GetFrameCount() == 2 && FixSampleAnimationIds(texture);
  ok = ok && manager->WriteDerived(texture, PLATFORM_PC);
  DeleteEntity(texture);
  return ok;
}

// The cube map's texture: each face of the cross one colour (the sky's
// blue above, the ground's brown below, greys around).
bool WriteSampleCubeTexture(const std::string& folder) {
  static const uint8_t kFaces[6][3] = {{150, 150, 160}, {120, 120, 130}, {90, 140, 210},
                                       {110, 80, 50},   {170, 170, 180}, {100, 100, 110}};
  static const int kCells[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}};
  constexpr int side = 8;
  const bool written = WriteTestBmp(folder + "/data" + kSampleCubeTexturePath, 4 * side, 3 * side,
                                    [](int x, int y, uint8_t rgb[3]) {
                                      rgb[0] = rgb[1] = rgb[2] = 0;
                                      for (int face = 0; face < 6; ++face)
                                        if (x / side == kCells[face][0] && y / side == kCells[face][1])
                                          for (int c = 0; c < 3; ++c) rgb[c] = kFaces[face][c];
                                    });
  Texture* texture = written ? CastToTexture(Texture::s_type->CreateAsset(nullptr)) : nullptr;
  if (!texture) return false;
  texture->SetName(kSampleCubeTexturePath);
  texture->SetCompress(false);
  MemoryStreamBuffer unused;
  bool ok = texture->LoadSource(unused);
  texture->GetBook()->SetId(kSampleTextureIdBase + 2);
  texture->GetBook()->GetSheet(0)->SetUniqueID(kSampleTextureIdBase + 0x12);
  ok = ok && AssetManager::GetInstance()->WriteDerived(texture, PLATFORM_PC);
  DeleteEntity(texture);
  return ok;
}

// The scene's look and a cube map beside the pillar.
bool AddSampleEffects(SampleNodeMaker& maker, Node* scene, Node* world) {
  GFXEffect* look = CastToGFXEffect(maker.Make("GFXEffect", "look", scene));
  CubeMapNode* cube = CastToCubeMapNode(maker.Make("CubeMapNode", "pillar cube map", world, Vector(-3, 1.5f, 2)));
  if (!look || !cube) return false;
  look->MutableValues().fog = true;
  look->SetFogEnd(200.0f);
  look->SetFogBegin(40.0f);
  look->MutableValues().fogColor = Vector4(0.6f, 0.65f, 0.7f, 0.0f);
  look->SetTintColorAsVector(Vector(kSampleTintColour[0], kSampleTintColour[1], kSampleTintColour[2]));
  look->MutableValues().tintPower = kSampleTintPower;
  cube->SetTexture(kSampleCubeTexturePath);
  return std::strcmp(cube->GetTexture(), kSampleCubeTexturePath) == 0;
}

// The sun's lens flare: its manager where the game camera sees it, with
// its three elements.
bool AddSampleSunFlare(SampleNodeMaker& maker, Node* sun) {
  LensFlareManager* manager =
      CastToLensFlareManager(maker.Make("LensFlareManager", "sun flare", sun, kSampleFlareSource - kSampleSunPosition));
  if (!manager) return false;
  manager->SetFadeDist(kSampleFlareFadeDistance);
  static const char* const kNames[3] = {"sun flare centre", "sun flare glow", "sun flare mirror"};
  for (int e = 0; e < 3; ++e) {
    LensFlare* element = CastToLensFlare(maker.Make("LensFlare", kNames[e], manager));
    if (!element) return false;
    element->SetTexture(kSampleFlareTexturePath);
    element->SetOffset(kSampleFlareOffsets[e]);
    element->SetSize2D(kSampleFlareSizes[e]);
    element->SetColorAsVector(kSampleFlareColours[e]);
    element->SetMaxDistance(kSampleFlareMaxDistance);
    // No dimming while the camera looks near the source.
    element->SetBlindLevel(1.0f);
  }
  return true;
}

// The ring effect, pulsing between its two scales over its lifetime.
bool AddSampleRingEffect(SampleNodeMaker& maker, Node* world) {
  GeometryEffect* ring = CastToGeometryEffect(maker.Make("GeometryEffect", "ring effect", world, kSampleRingPosition));
  if (!ring) return false;
  ring->SetModelResByName(kSampleRingModelPath);
  ring->SetDuration(kSampleRingLifeTime);
  ring->SetLooping(true);
  ring->SetTriggerAtStart(true);
  const float scales[3] = {kSampleRingScales[0], kSampleRingScales[1], kSampleRingScales[0]};
  for (int k = 0; k < 3; ++k) {
    GEKeyFrame* key = CastToGEKeyFrame(maker.Make("GEKeyFrame", "ring key", ring));
    if (!key) return false;
    GEKeyValues& values = key->MutableValues();
    values.time = 0.5f * kSampleRingLifeTime * static_cast<float>(k);
    values.scaleX = values.scaleY = values.scaleZ = scales[k];
  }
  return true;
}

// The sun's flare, the ring effect, the mirror over the pool's water and
// the post beyond the pool (the pool mirrors the sky and the post), and a
// glossy block by the cube map.
bool AddSampleFlareRingAndMirrors(SampleNodeMaker& maker, Node* scene, Node* world) {
  Node* sun = scene->FindByName("sun");
  PivotNode* sky = CastToPivotNode(world->FindByName("sky box"));
  ReflectionProxyNode* mirror = CastToReflectionProxyNode(maker.Make(
      "ReflectionProxyNode", "pool mirror", world, kSamplePoolPosition + Vector(0, kSamplePoolWaterHeight, 0)));
  BaseModel* post = CastToBaseModel(maker.Make("Model", "pool post", world, kSamplePostPosition));
  BaseModel* glossy = CastToBaseModel(maker.Make("Model", "glossy block", world, kSampleGlossyPosition));
  if (!sun || !sky || !mirror || !post || !glossy) return false;
  glossy->SetModelResByName(kSampleGlossyModelPath);
  mirror->SetWidth(kSamplePoolSize[0]);
  mirror->SetDepth(kSamplePoolSize[1]);
  post->SetModelResByName(kSamplePostModelPath);
  sky->m_includeInReflections = 1;
  post->m_includeInReflections = 1;
  return AddSampleSunFlare(maker, sun) && AddSampleRingEffect(maker, world);
}

// The HUD panel, its badge and a button, and a fading billboard.
bool AddSampleSprites(SampleNodeMaker& maker, Node* scene, Node* world) {
  Sprite* panel = CastToSprite(maker.Make("Sprite", "hud panel", scene));
  Sprite* badge = panel ? CastToSprite(maker.Make("Sprite", "hud badge", panel)) : nullptr;
  Sprite* button = CastToSprite(maker.Make("Sprite", "hud button", scene));
  Sprite* billboard = CastToSprite(maker.Make("Sprite", "fading billboard", world, kSampleBillboardPosition));
  if (!panel || !badge || !button || !billboard) return false;
  for (Sprite* sprite : {panel, badge, button}) {
    sprite->Set3D(false);
    sprite->SetTexture(kSampleWallTexturePath);
  }
  panel->SetAnchor(0, kSampleHudAnchors[0]);
  panel->SetAnchor(2, kSampleHudAnchors[1]);
  panel->SetRelativeSize2D(Vector(kSampleHudSize[0], kSampleHudSize[1], 1));
  panel->SetAngle(kSampleHudAngle);
  const float uv[4][2] = {{kSampleHudUVs[0], kSampleHudUVs[1]}, {kSampleHudUVs[0], kSampleHudUVs[3]},
                          {kSampleHudUVs[2], kSampleHudUVs[3]}, {kSampleHudUVs[2], kSampleHudUVs[1]}};
  for (int k = 0; k < 4; ++k) {
    panel->SetUV(k, 0, uv[k][0]);
    panel->SetUV(k, 1, uv[k][1]);
  }
  badge->SetRelativeSize2D(Vector(0.25f, 0.25f, 1));
  badge->SetRelativeOffset(Vector(0.05f, 0.05f, 0));
  badge->SetAngle(-45.0f);
  badge->SetPriorityLayer(1);
  button->SetAnchor(0, 0.8f);
  button->SetAnchor(2, 0.1f);
  button->SetEnableMouseInput(true);
  billboard->SetTexture(kSampleFlameTexturePath);
  billboard->SetAxisAlign(0);
  billboard->SetSize3D(Vector(1, 1, 0));
  billboard->SetDistFadeStart(10.0f);
  billboard->SetDistFadeEnd(40.0f);
  return std::strcmp(panel->GetTexture(), kSampleWallTexturePath) == 0;
}

// The console font, baked into a font asset.
bool WriteSampleFont() {
  AssetManager* manager = AssetManager::GetInstance();
  Font* font = CastToFont(Font::s_type->CreateAsset(nullptr));
  if (!font) return false;
  font->SetName(kSampleFontPath);
  font->SetFontBuffer(new FontBuffer(FontBuffer::GetDefaultDesc()));
  const bool ok = font->GetFontBuffer()->GetTexture() && manager->WriteDerived(font, PLATFORM_PC);
  DeleteEntity(font);
  return ok;
}

// A clip of 1 s at 30 frames per second: the root bone steps forward and
// back, and two events ("left foot" at 0.25 s, "right foot" at 0.75 s).
bool WriteSampleClip() {
  AssetManager* manager = AssetManager::GetInstance();
  Animation* clip = CastToAnimation(Animation::s_type->CreateAsset(nullptr));
  if (!clip) return false;
  clip->SetName(kSampleClipPath);
  clip->SetTiming(30.0f, 1.0f, 31);
  bool ok = clip->AddEvent(1, 0.25f, 0x5341460Cu) && clip->AddEvent(2, 0.75f, 0x5341460Du);
  CompactSkeletalAnimData* data = new CompactSkeletalAnimData(&clip->GetClipInfo(), ALLOCATOR_DEFAULT);
  AnimTrackConstPose* root = static_cast<AnimTrackConstPose*>(AnimTrack::Create(AnimTrack::CONST_POSE, ALLOCATOR_DEFAULT));
  ok = ok && root && data->AddTrack("root", root);
  clip->SetSkeletalData(data);
  ok = ok && manager->WriteDerived(clip, PLATFORM_PC);
  DeleteEntity(clip);
  return ok;
}

// The humanoid's clips (tests/support/sampleclips.h): the idle loop, the
// walk, and the run with its back, left and right variants, each computed
// from its curves and written by the clip kind.
bool WriteSampleHumanoidClip(const char* path, const SampleClipKeys& keys) {
  Animation* clip = MakeSampleClip(path, keys);
  const bool ok = clip && AssetManager::GetInstance()->WriteDerived(clip, PLATFORM_PC);
  if (clip) DeleteEntity(clip);
  return ok;
}

bool WriteSampleHumanoidClips() {
  return WriteSampleHumanoidClip(kSampleIdleClipPath, MakeSampleIdleKeys()) &&
         WriteSampleHumanoidClip(kSampleJabClipPath, MakeSampleJabKeys()) &&
         WriteSampleHumanoidClip(kSampleWalkCycleClipPath, MakeSampleGaitKeys(kSampleWalkGait, Vector(0, 0, 1))) &&
         WriteSampleHumanoidClip(kSampleRunClipPath, MakeSampleGaitKeys(kSampleRunGait, Vector(0, 0, 1))) &&
         WriteSampleHumanoidClip(kSampleRunBackClipPath, MakeSampleGaitKeys(kSampleRunGait, Vector(0, 0, -1))) &&
         WriteSampleHumanoidClip(kSampleRunRightClipPath, MakeSampleGaitKeys(kSampleRunGait, Vector(1, 0, 0))) &&
         WriteSampleHumanoidClip(kSampleRunLeftClipPath, MakeSampleGaitKeys(kSampleRunGait, Vector(-1, 0, 0))) &&
         WriteSampleHumanoidClip(kSampleWalkBackClipPath, MakeSampleGaitKeys(kSampleWalkGait, Vector(0, 0, -1))) &&
         WriteSampleHumanoidClip(kSampleWalkRightClipPath, MakeSampleGaitKeys(kSampleWalkGait, Vector(1, 0, 0))) &&
         WriteSampleHumanoidClip(kSampleWalkLeftClipPath, MakeSampleGaitKeys(kSampleWalkGait, Vector(-1, 0, 0))) &&
         WriteSampleHumanoidClip(kSampleHeavySwingClipPath, MakeSampleHeavySwingKeys()) &&
         WriteSampleHumanoidClip(kSampleHitFrontClipPath, MakeSampleHitKeys(false)) &&
         WriteSampleHumanoidClip(kSampleHitBackClipPath, MakeSampleHitKeys(true)) &&
         WriteSampleHumanoidClip(kSampleStaggerClipPath, MakeSampleStaggerKeys()) &&
         WriteSampleHumanoidClip(kSampleKnockDownClipPath, MakeSampleKnockDownKeys()) &&
         WriteSampleHumanoidClip(kSampleGetUpClipPath, MakeSampleGetUpKeys()) &&
         WriteSampleHumanoidClip(kSampleDeathClipPath, MakeSampleDeathKeys()) &&
         WriteSampleHumanoidClip(kSampleLyingClipPath, MakeSampleLyingKeys()) &&
         WriteSampleHumanoidClip(kSampleBlockClipPath, MakeSampleBlockKeys()) &&
         WriteSampleHumanoidClip(kSampleTurnClipPath, MakeSampleTurnKeys()) &&
         WriteSampleHumanoidClip(kSampleJumpClipPath, MakeSampleJumpKeys());
}

// ---------------------------------------------------------------- models

// A box of size (w, h, d) with its low corner at (x, y, z): 8 corners, 12
// triangles as a list; skinned boxes weight every corner fully to one bone
// (bone indices count from 1: bone b is pivot b).
}  // namespace

MeshGeometry* MakeSampleModelBox(const Vector& low, const Vector& size, int bone) {
  MeshGeometry* box = new MeshGeometry(1, false, false, false, bone >= 0, false);
  box->AddVertices(8);
  for (int i = 0; i < 8; ++i) {
    const Vector4 corner(low.x + (i & 1 ? size.x : 0.0f), low.y + (i & 2 ? size.y : 0.0f),
                         low.z + (i & 4 ? size.z : 0.0f), 1.0f);
    box->SetVertex(i, corner, Vector4(0, 1, 0, 0), i & 1 ? 1.0f : 0.0f, i & 2 ? 1.0f : 0.0f);
    if (bone < 0) continue;
    box->SetBoneIndex(i, 0, static_cast<uint8_t>(bone));
    box->SetBoneWeight(i, 0, 1.0f);
    box->SetInfluenceCountOf(i, 1);
  }
  const uint16_t faces[] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                            2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
  for (int i = 0; i < 36; ++i) box->SetIndex(i, faces[i]);
  return box;
}

namespace {

ModelSourceMesh SampleModelMesh(const char* material, MeshGeometry* geometry, int lod, int shadowGroup) {
  ModelSourceMesh mesh;
  mesh.materialName = material;
  mesh.geometry = geometry;
  mesh.textureNames.PushBack(Str(kSampleWallTexturePath));
  mesh.lod = lod;
  mesh.shadowGroup = shadowGroup;
  return mesh;
}

// The pillar: pivot "base" (a column in LOD 0, a lower box in LOD 1, shadow
// group 1, a concave collision cube) and pivot "cap" on top of it (a slab
// per LOD and a strip occluder across it); shadow hulls; LOD 1 in the
// header.
bool WriteSampleStaticModel() {
  ModelRes* model = CastToModelRes(ModelRes::s_type->CreateAsset(nullptr));
  if (!model) return false;
  model->SetName(kSampleStaticModelPath);
  ModelSource source;
  source.modelName = kSampleStaticModelPath;
  source.maxLodIndex = 1;
  source.pivots.Resize(2);
  ModelSourcePivot& base = source.pivots[0];
  base.name = "base";
  base.id = 1;
  base.meshes.PushBack(SampleModelMesh("stone", MakeSampleModelBox(Vector(-0.5f, 0, -0.5f), Vector(1, 3, 1)), 0, 1));
  base.meshes.PushBack(SampleModelMesh("stone", MakeSampleModelBox(Vector(-0.5f, 0, -0.5f), Vector(1, 2, 1)), 1, 1));
  ConcaveCollisionMesh* cube = new ConcaveCollisionMesh();
  MeshCollisionData& collision = *cube->GetMeshData();
  collision.SetMeshKind(1);
  for (int i = 0; i < 8; ++i)
    collision.GetVertices().PushBack(Vector(i & 1 ? 0.5f : -0.5f, i & 2 ? 3.0f : 0.0f, i & 4 ? 0.5f : -0.5f));
  const uint32_t faces[] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                            2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  for (uint32_t index : faces) collision.GetIndices().PushBack(index);
  ModelCollisionShape shape;
  shape.volume = cube;
  base.collisionShapes.PushBack(shape);
  ModelSourcePivot& cap = source.pivots[1];
  cap.name = "cap";
  cap.id = 2;
  cap.parentId = 1;
  cap.position = Vector4(0, 3, 0, 0);
  cap.meshes.PushBack(SampleModelMesh("slab", MakeSampleModelBox(Vector(-0.7f, 0, -0.7f), Vector(1.4f, 0.3f, 1.4f)), 0, 1));
  cap.meshes.PushBack(SampleModelMesh("slab", MakeSampleModelBox(Vector(-0.7f, 0, -0.7f), Vector(1.4f, 0.2f, 1.4f)), 1, 1));
  MeshGeometry* occluder = new MeshGeometry(0, false, false, false, false, false);
  occluder->AddVertices(4);
  for (int v = 0; v < 4; ++v)
    occluder->SetVertex(v, Vector4(v & 1 ? 0.7f : -0.7f, 0.15f, v & 2 ? 0.7f : -0.7f, 1.0f), Vector4(0, 1, 0, 0), 0, 0);
  for (int i = 0; i < 4; ++i) occluder->SetIndex(i, static_cast<uint16_t>(i));
  cap.occluder = occluder;
  model->SetShadowMeshType(1);
  model->SetStoreLowestLODInHeader(true);
  bool ok = model->LoadFromSource(source) && model->CountHeaderMeshes() == 2 && model->GetNumShadowVolumes() == 4;
  ok = ok && AssetManager::GetInstance()->WriteDerived(model, PLATFORM_PC);
  DeleteEntity(model);
  return ok;
}

// The walker: a skinned model of three bones, "root" (the walk clip's
// track), "spine" and "head", each with a box weighted to it.
void FillSampleWalkerSource(ModelSource& source) {
  source.skinned = true;
  source.pivots.Resize(4);
  source.pivots[0].id = 1;
  const char* const bones[3] = {"root", "spine", "head"};
  for (int b = 0; b < 3; ++b) {
    ModelSourcePivot& pivot = source.pivots[b + 1];
    pivot.name = bones[b];
    pivot.id = b + 2;
    pivot.parentId = b + 1;
    pivot.position = Vector4(0, b == 0 ? 0.0f : 0.8f, 0, 0);
  }
  // The meshes are the root pivot's, each box weighted to its bone.
  for (int b = 0; b < 3; ++b)
    source.pivots[0].meshes.PushBack(SampleModelMesh(
        bones[b], MakeSampleModelBox(Vector(-0.2f, 0.8f * b, -0.2f), Vector(0.4f, 0.8f, 0.4f), b + 1), 0, 0));
}

// A character model: the humanoid (tests/support/samplehumanoid.h) in a
// kind's texture, whose image and texture are written first, with its
// ragdoll, set up by the ragdoll set-up tool (tests/support/samplephysics.h).
const int64_t kSampleHumanoidTextureIdBase = 0x5341000000000500ll;

bool WriteSampleHumanoidTexture(const std::string& folder, const char* path, int kind) {
  const bool drawn = WriteTestBmp(folder + "/data" + path, kSampleHumanoidTextureSize, kSampleHumanoidTextureSize,
                                  [kind](int x, int y, uint8_t rgb[3]) { SampleHumanoidTexel(kind, x, y, rgb); });
  Texture* texture = drawn ? CastToTexture(Texture::s_type->CreateAsset(nullptr)) : nullptr;
  if (!texture) return false;
  texture->SetName(path);
  texture->SetCompress(false);
  MemoryStreamBuffer unused;
  bool ok = texture->LoadSource(unused);
  texture->GetBook()->SetId(kSampleHumanoidTextureIdBase + kind);
  texture->GetBook()->GetSheet(0)->SetUniqueID(kSampleHumanoidTextureIdBase + 0x10 + kind);
  ok = ok && AssetManager::GetInstance()->WriteDerived(texture, PLATFORM_PC);
  DeleteEntity(texture);
  return ok;
}

bool WriteSampleHumanoidModel(const std::string& folder, const char* path, const char* texturePath, int kind) {
  if (!WriteSampleHumanoidTexture(folder, texturePath, kind)) return false;
  ModelSource source;
  FillSampleHumanoidSource(source, texturePath);
  AddSampleHumanoidRagdoll(source);
  return WriteSampleCharacterModelWithRagdoll(path, source);
}

bool WriteSampleCharacterModels(const std::string& folder) {
  return WriteSampleHumanoidModel(folder, kSampleHeroModelPath, kSampleHeroTexturePath, kSampleHumanoidHero) &&
         WriteSampleHumanoidModel(folder, kSampleThugModelPath, kSampleThugTexturePath, kSampleHumanoidThug);
}

// The walker playing the walk clip.
bool WriteSampleSkinnedModel() {
  ModelRes* model = CastToModelRes(ModelRes::s_type->CreateAsset(nullptr));
  if (!model) return false;
  model->SetName(kSampleSkinnedModelPath);
  ModelSource source;
  source.modelName = kSampleSkinnedModelPath;
  FillSampleWalkerSource(source);
  bool ok = model->LoadFromSource(source) && model->GetSkeleton() && model->GetSkeleton()->GetBoneCount() == 3;
  model->SetAnimation(kSampleClipPath);
  ok = ok && AssetManager::GetInstance()->WriteDerived(model, PLATFORM_PC);
  DeleteEntity(model);
  return ok;
}

// The walker with a 5 x 5 cloth "cape" (0.1 m apart) behind its spine,
// skinned to it, whose top row follows the animation; written with its body,
// which holds the cape's cloth.
bool WriteSampleCapedModel() {
  ModelSource source;
  FillSampleWalkerSource(source);
  source.pivots[0].meshes.PushBack(
      SampleModelMesh("cape", MakeClothGridGeometry(5, 0.1f, Vector(-0.2f, 1.5f, -0.25f), 2), 0, 0));
  return WriteSampleModelWithBody(kSampleCapedModelPath, source, kSampleClipPath);
}

// The two model nodes, each of the SampleModel script that logs its counts:
// the pillar and the walker figure.
bool AddSampleModelNodes(SampleNodeMaker& maker, Node* world) {
  BaseModel* pillar = CastToBaseModel(maker.Make("SampleModel(Model)", "pillar model", world, kSamplePillarPosition));
  BaseModel* figure = CastToBaseModel(maker.Make("SampleModel(Model)", "walker figure", world, Vector(2, 0, 3)));
  if (!pillar || !figure) return false;
  pillar->SetModelResByName(kSampleStaticModelPath);
  figure->SetModelResByName(kSampleSkinnedModelPath);
  return true;
}

// The caped walker as a character: the walk layer and the hand attacher (on
// the head bone) move under it, so its layer poses it, its skinning is drawn
// and its cape is simulated and pulled along.
bool AddSampleCharacter(SampleNodeMaker& maker, Node* world, Node* scene) {
  Character* character = CastToCharacterNode(maker.Make("Character", "walker character", world, Vector(4, 0, 3)));
  Node* layer = scene->FindByName("upper body");
  BoneAttacher* hand = CastToBoneAttacher(scene->FindByName("hand"));
  if (!character || !layer || !hand) return false;
  character->SetModelResByName(kSampleCapedModelPath);
  layer->SetParent(character);
  hand->SetParent(character);
  hand->SetAttachedBone(3);
  return true;
}

// The flag hung on its pole beside the pillar and the ragdoll dropped from
// 3 m above the floor: models whose bodies come from their model resources.
bool AddSamplePhysicsModels(SampleNodeMaker& maker, Node* world) {
  BaseModel* flag = CastToBaseModel(maker.Make("Model", "flag", world, Vector(-3, 4, 0)));
  BaseModel* ragdoll = CastToBaseModel(maker.Make("Model", "ragdoll", world, Vector(-2, 3, 1)));
  if (!flag || !ragdoll) return false;
  flag->SetModelResByName(kSampleFlagModelPath);
  ragdoll->SetModelResByName(kSampleRagdollModelPath);
  ragdoll->SetMovementType(2);
  return true;
}

// The gate posts: a static left post and a dynamic right one, 2 m tall,
// joined by the "gate hinge" (a hinge joint, its type registered by the
// caller) at the right post's centre, which holds that post where it
// stands.
bool AddSampleGatePosts(SampleNodeMaker& maker, Node* world) {
  CollisionBoxNode* left =
      static_cast<CollisionBoxNode*>(maker.Make("CollisionBoxNode", "gate post left", world, Vector(-1, 1, 4)));
  CollisionBoxNode* right =
      static_cast<CollisionBoxNode*>(maker.Make("CollisionBoxNode", "gate post right", world, Vector(1, 1, 4)));
  EmbeddedJointNode* hinge =
      CastToEmbeddedJointNode(maker.Make("EmbeddedJointNode", "gate hinge", world, Vector(1, 1, 4)));
  if (!left || !right || !hinge) return false;
  for (CollisionBoxNode* post : {left, right}) {
    post->SetWidth(0.3f);
    post->SetDepth(0.3f);
    post->SetHeight(2.0f);
    post->SetNodeCollisionMask(1);
  }
  right->SetMovementType(2);
  // The hinge's joint is written into the scene with it.
  EntityType* jointType = Physics::D6Joint::s_type;
  Physics::D6Joint* joint = jointType ? Physics::CastToD6Joint(jointType->CreateInstance(0)) : nullptr;
  if (!joint) return false;
  maker.Number(joint);
  joint->SetMainJointType(Physics::JOINT_HINGE);
  hinge->SetJoint(joint);
  return hinge->SetChildNode(right) && hinge->SetParentNode(left);
}

}  // namespace

Sprite* AddSampleFlatSprite(SampleNodeMaker& maker, const char* type, const char* name, Node* parent,
                            const Vector& colour) {
  Sprite* sprite = CastToSprite(maker.Make(type, name, parent));
  if (!sprite) return nullptr;
  sprite->Set3D(false);
  sprite->SetTexture(kSampleFlareTexturePath);
  for (int corner = 0; corner < 4; ++corner) {
    sprite->SetUV(corner, 0, 0.5f);
    sprite->SetUV(corner, 1, 0.5f);
    sprite->SetColorAsVector(corner, colour);
  }
  return sprite;
}

Sprite* AddSampleBlackScreen(SampleNodeMaker& maker, const char* name, Node* parent) {
  Sprite* fade = AddSampleFlatSprite(maker, "ScreenFadeCtrl(Sprite)", name, parent, Vector(0.0f, 0.0f, 0.0f));
  if (!fade) return nullptr;
  fade->SetRelativeSize2D(Vector(1.0f, 1.0f, 1.0f));
  fade->SetOpacity(0.0f);
  fade->SetVisibleFlag(false);
  return fade;
}

MockupBox* AddSampleMockupWall(SampleNodeMaker& maker, const char* name, Node* parent, const Vector& position,
                               const Vector& size) {
  MockupBox* wall = CastToMockupBox(maker.Make("MockupBox", name, parent, position));
  if (!wall) return nullptr;
  wall->SetWidth(size.x);
  wall->SetHeight(size.y);
  wall->SetDepth(size.z);
  wall->SetTexture(kSampleWallTexturePath);
  wall->SetMetricTextureMode(true);
  // A wall hides what stands behind it from the AI's sight.
  if (!wall->SetPivotSheetByName(kSampleWallSheetName)) return nullptr;
  return wall->GetTextureSheet() ? wall : nullptr;
}

namespace {

// Low mock-up walls along the floor slab's left and right edges, 1 m high
// on its top.
bool AddSampleFloorWalls(SampleNodeMaker& maker, Node* world) {
  return AddSampleMockupWall(maker, "floor wall left", world, Vector(-9.75f, 1.0f, 0), Vector(0.5f, 1.0f, 20.0f)) &&
         AddSampleMockupWall(maker, "floor wall right", world, Vector(9.75f, 1.0f, 0), Vector(0.5f, 1.0f, 20.0f)) !=
             nullptr;
}

// The lit scenery: the floor slab under the sun and the lamp, the crate's
// box at the crate, the sky box around the scene, a puddle on the floor,
// a beacon beside the course and the water pool in its basin.
bool AddSampleScenery(SampleNodeMaker& maker, Node* world) {
  struct SceneryNode {
    const char* name;
    const char* model;
    Vector position;
  } const nodes[] = {{"floor model", kSampleFloorModelPath, Vector(0, 0, 0)},
                     {"crate model", kSampleCrateModelPath, Vector(1, 0.5f, 1)},
                     {"sky box", kSampleSkyModelPath, Vector(0, 0, 0)},
                     {"puddle", kSamplePuddleModelPath, Vector(-1.5f, 0.5f, -3)},
                     {"beacon", kSampleBeaconModelPath, kSampleBeaconPosition},
                     {"basin", kSampleBasinModelPath, kSamplePoolPosition},
                     {"pool", kSamplePoolModelPath, kSamplePoolPosition}};
  for (const SceneryNode& entry : nodes) {
    BaseModel* model = CastToBaseModel(maker.Make("Model", entry.name, world, entry.position));
    if (!model) return false;
    model->SetModelResByName(entry.model);
  }
  return true;
}

// The lights beside the sun (a point light): a directional light, an
// ambient light, a second point light near the pillar and a shadow-casting
// spot light above the course looking down.
bool AddSampleLights(SampleNodeMaker& maker, Node* scene) {
  Light* moon = static_cast<Light*>(maker.Make("Light", "moon", scene, Vector(0, 30, 0)));
  Light* sky = static_cast<Light*>(maker.Make("Light", "sky", scene));
  Light* lamp = static_cast<Light*>(maker.Make("Light", "lamp", scene, Vector(-4, 2, -1)));
  Light* torch = static_cast<Light*>(maker.Make("Light", "torch", scene));
  if (!moon || !sky || !lamp || !torch) return false;
  moon->SetLightTypeAsInt(LIGHT_DIRECTIONAL);
  // Its z axis turned 60 degrees down about x: it lights tops more than
  // the faces turned towards the camera.
  moon->GetTransform().SetLocalPosAndOrient(Vector(0, 30, 0), kSampleMoonOrient,
                                            TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
  sky->SetLightTypeAsInt(LIGHT_AMBIENT);
  sky->SetColor(Vector4(kSampleAmbientColour[0], kSampleAmbientColour[1], kSampleAmbientColour[2], 1.0f));
  // A pool on the floor beside the pillar that does not reach the crate.
  lamp->SetRange(4.0f);
  lamp->SetColor(Vector4(1.0f, 0.8f, 0.5f, 1.0f));
  torch->SetLightTypeAsInt(LIGHT_SPOT);
  torch->SetRange(12.0f);
  torch->m_causeShadows = 1;
  // Right of the pillar, its z axis (the beam) turned down: a quarter turn
  // about x, the way that takes z to -y. The pillar's shadow falls to its
  // left, beyond the lamp's pool.
  torch->GetTransform().SetLocalPosAndOrient(kSampleTorchPosition, Quat(-0.70710678f, 0.0f, 0.0f, 0.70710678f),
                                             TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
  return true;
}

// The door sequence: once, in one second, the node "statue" rises from its
// place (3, 0, 6) to (3, 2, 6) in a straight line.
bool WriteSampleSequence() {
  return WriteSampleSlideSequence(kSampleSequencePath, "statue", 1.0f, kSampleStatueStart, kSampleStatueEnd);
}

// The sparks: a particle system of a fountain, the sparks where it hits the
// floor and a type bouncing off the floor's physics (sampleparticles.h), as
// its XML info file and its derived file.
bool WriteSampleParticles() {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !ParticleSystemAsset::s_type) return false;
  ParticleSystemAsset* sparks = CastToParticleSystemAsset(ParticleSystemAsset::s_type->CreateAsset(nullptr));
  if (!sparks) return false;
  sparks->SetName(kSampleParticlePath);
  sparks->SetDuration(2.0f);
  sparks->SetCullingDistance(40.0f);
  bool ok = AddSampleParticleTypes(sparks, kSampleFlameTexturePath);
  // The derived file first: written after its source it would carry the
  // source's file time, which differs from run to run.
  ok = ok && manager->WriteDerived(sparks, PLATFORM_PC);
  sparks->SaveInfoFile((std::string("/data") + kSampleParticlePath).c_str());
  DeleteEntity(sparks);
  return ok;
}

// ---------------------------------------------------------------- sound

// The gate sound: half a second of a 3D 660 Hz tone at 22,050 Hz with two
// cue points, "open" at 0.1 s and "shut" at 0.4 s. The kind writes only its
// header; the sound data follows it as the tools would write it.
class SampleGateSound : public SoundAsset {
public:
  explicit SampleGateSound(AssetType* type) : SoundAsset(type) {}
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* stream) override {
    SoundAsset::WriteDerived(writer, stream);
    WriteToneSoundData(writer, 11025, 22050, 660.0, 12000.0, true, 22050, {{"open", 2205}, {"shut", 8820}});
  }
};

bool WriteSampleGateSound() {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !SoundAsset::s_type) return false;
  SampleGateSound* sound = new SampleGateSound(SoundAsset::s_type);
  sound->SetName(kSampleGateSoundPath);
  const bool ok = manager->WriteDerived(sound, PLATFORM_PC);
  DeleteEntity(sound);
  return ok;
}

// The movie's subtitles: two timed lines on the unkeyed timeline, both
// within the sample movie's quarter second.
bool WriteSampleSubtitles() {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !TextRes::s_type) return false;
  TextRes* text = static_cast<TextRes*>(TextRes::s_type->CreateAsset(nullptr));
  if (!text) return false;
  text->SetName(kSampleSubtitlesPath);
  const char* const lines[2][2] = {{"00:00:000->00:00:120", "The gate opens."},
                                   {"00:00:120->00:01:000", "Mind the falling box."}};
  bool ok = true;
  for (const auto& line : lines) ok = ok && text->AddEntry(WideText(line[0]).data(), WideText(line[1]).data());
  ok = ok && manager->WriteDerived(text, PLATFORM_PC);
  DeleteEntity(text);
  return ok;
}

// The sound system node (the sound controller's, which the level audio
// takes in: sampleaudio.h); under the course the "effects" group and the
// "gate sound" slot its script plays; the movie's subtitle slot and box.
bool AddSampleSoundNodes(SampleNodeMaker& maker, Node* scene, Node* course, MoviePlayer* movie) {
  bool ok = maker.Make("SoundCtrl(SoundSystemNode)", "sound system", scene) != nullptr;
  ok = ok && maker.Make("SoundGroup", "effects", course) != nullptr;
  SoundSlot* gate = CastToSoundSlot(maker.Make("SoundSlot", "gate sound", course));
  SubtitleSlot* subtitles = CastToSubtitleSlot(maker.Make("SubtitleSlot", "movie subtitles", scene));
  TextBox* box = static_cast<TextBox*>(maker.Make("TextBox", "subtitle box", scene));
  if (!ok || !gate || !subtitles || !box || !movie) return false;
  box->Set3D(false);
  gate->SetSoundName(kSampleGateSoundPath);
  gate->minRange = 2.0f;
  gate->maxRange = 60.0f;
  if (!AddSampleMusicNodes(maker, scene)) return false;
  subtitles->SetTextRes(kSampleSubtitlesPath);
  box->SetTextResMode(true);
  box->SetTextSlot(subtitles);
  box->SetFont(kSampleFontPath);
  movie->SetSubtitleSlot(subtitles);
  movie->SetSubtitleTextBox(box);
  return true;
}

// A crate of two boards; the scene: a world folder of pivots, the game
// camera, the lights, a fragment node showing the crate, an anim slot with a
// layer whose blend source finds the slot by name, a bone attacher, a
// property sequence, a terrain, two collision nodes, a grass collision
// node, the physics world, the physics course (a trigger box the falling box
// passes through, a capsule character controller that walks into a wall),
// the text slot naming the sample text with the text box showing it, and
// the movie player that plays the sample movie, and the two model nodes.
bool WriteSampleScene(Node* scratch) {
  SampleNodeMaker maker;
  Node* crate = maker.Make("Group", "crate source", scratch);
  maker.Make("PivotNode", "board1", crate, Vector(0, 0.5f, 0));
  maker.Make("PivotNode", "board2", crate, Vector(0, 1.0f, 0));
  bool ok = WriteSampleFragment(kSampleCratePath, crate, "crate");
  Node* scene = maker.Make("Group", "scene source", scratch);
  Node* world = maker.Make("Folder", "world", scene);
  maker.Make("PivotNode", "pillar", world, Vector(-4, 0, 2));
  maker.Make("PivotNode", "statue", world, kSampleStatueStart);
  Node* camera = maker.Make("Camera", "gamecamera", scene, kSampleCameraPosition);
  CastToCamera(camera)->SetFOVVertical(60.0f);
  Light* sun = static_cast<Light*>(maker.Make("Light", "sun", scene, kSampleSunPosition));
  ok = ok && sun;
  if (sun) {
    sun->SetTexture(kSampleWallTexturePath);
    sun->SetRange(kSampleSunRange);
    sun->SetAttnStart(kSampleSunAttnStart);
  }
  FragmentNode* shown = CastToFragmentNodeClass(maker.Make("FragmentNode", "crate", world, Vector(1, 0, 1)));
  // The capture writes the path; the node's own children stay out of it.
  shown->ApplyFragment(kSampleCratePath);
  AnimSlot* walk = static_cast<AnimSlot*>(maker.Make("AnimSlot", "walk", scene));
  ok = ok && walk;
  if (walk) walk->SetTargetAnimName(kSampleClipPath);
  Node* layer = maker.Make("AnimLayer", "upper body", scene);
  CastToAnimBlendSource(maker.Make("AnimBlendSource", "walk source", layer))->SetAnimSlotName("walk");
  maker.Make("BoneAttacher", "hand", scene, Vector(0.3f, 1.4f, 0));
  // The door sequence plays when the scene does; its script logs where the
  // statue ends.
  PropertySequenceNode* door =
      CastToPropertySequenceNode(maker.Make("SampleDoor(PropertySequenceNode)", "door sequence", world));
  ok = ok && door;
  if (door) {
    door->SetSequenceByName(kSampleSequencePath);
    door->m_autoStart = 1;
  }
  // A static floor and a box 5 m above it that falls onto it.
  CollisionBoxNode* floor = static_cast<CollisionBoxNode*>(maker.Make("CollisionBoxNode", kSampleFloorNodeName, world));
  floor->SetWidth(20.0f);
  floor->SetDepth(20.0f);
  floor->SetHeight(1.0f);
  floor->SetPivotSheetByName("metal");
  CollisionBoxNode* box =
      static_cast<CollisionBoxNode*>(maker.Make("CollisionBoxNode", "falling box", world, Vector(0, 5.5f, 0)));
  box->SetWidth(1.0f);
  box->SetDepth(1.0f);
  box->SetHeight(1.0f);
  box->SetMovementType(2);
  // Without pivot sheets the node masks are what lets the two collide.
  floor->SetNodeCollisionMask(1);
  box->SetNodeCollisionMask(1);
  maker.Make("PhysicsWorld", "physics world", scene);
  // The course's script subscribes to the gate and walks the walker.
  Node* course = maker.Make("SampleCourse(Group)", "course", world);
  ok = ok && course;
  CollisionBoxNode* gate =
      static_cast<CollisionBoxNode*>(maker.Make("CollisionBoxNode", "gate", course, Vector(0, 3, 0)));
  gate->SetWidth(2.0f);
  gate->SetDepth(2.0f);
  gate->SetHeight(1.0f);
  gate->SetPhysicsType(2);
  gate->SetNodeCollisionMask(1);
  CollisionCapsuleNode* walker =
      static_cast<CollisionCapsuleNode*>(maker.Make("CollisionCapsuleNode", "walker", course, Vector(6, 1.5f, 0)));
  walker->SetHeight(1.8f);
  walker->SetWidth(0.6f);
  walker->SetPhysicsType(4);
  walker->SetMovementType(1);
  walker->SetNodeCollisionMask(1);
  MockupBox* wall = AddSampleMockupWall(maker, "wall", course, Vector(6, 1.5f, 4), Vector(3.0f, 3.0f, 0.5f));
  ok = ok && wall;
  if (wall) wall->SetNodeCollisionMask(1);
  TerrainNode* ground = CastToTerrainNode(maker.Make("TerrainNode", "ground", world));
  ok = ok && ground;
  if (ground) ground->SetTerrainAssetName(kSampleGroundTerrainPath);
  ok = ok && AddSampleGatePosts(maker, world);
  maker.Make("GrassCollisionNode", "grass trail", world, Vector(0, 0, -2));
  // The text slot's script logs the text when the scene plays.
  TextSlot* slot = static_cast<TextSlot*>(maker.Make("SampleText(TextSlot)", "sample text", scene));
  ok = ok && slot;
  if (slot) slot->SetTextRes(kSampleTextPath);
  TextBox* shownText = static_cast<TextBox*>(maker.Make("TextBox", "sample text box", scene));
  ok = ok && shownText;
  if (shownText) {
    shownText->Set3D(false);
    shownText->SetTextResMode(true);
    shownText->SetTextSlot(slot);
    shownText->SetTextSlotIndex(0);
    shownText->SetColor(Vector(1, 1, 0));
    shownText->SetFont(kSampleFontPath);
  }
  MoviePlayer* movie = static_cast<MoviePlayer*>(maker.Make("SampleMovie(MoviePlayer)", "intro movie", scene));
  ok = ok && movie;
  if (movie) {
    movie->SetMovie(kSampleMoviePath);
    movie->SetStopEvent("SampleMovieEnded");
    movie->SetNotificationTextBox(shownText);
  }
  ok = ok && AddSampleModelNodes(maker, world);
  ok = ok && AddSampleScenery(maker, world);
  Node* inputRig = nullptr;
  ok = ok && AddSampleInputRig(maker, scene, &inputRig);
  ok = ok && AddSampleSoundNodes(maker, scene, course, movie);
  ok = ok && AddSampleSprites(maker, scene, world);
  ok = ok && AddSampleLights(maker, scene);
  ok = ok && AddSampleCharacter(maker, world, scene);
  EmitterNode* sparks = CastToEmitterNode(maker.Make("EmitterNode", "sparks", world, kSampleFountainPosition));
  ok = ok && sparks;
  if (sparks) sparks->SetAssetFile(kSampleParticlePath);
  ok = ok && AddSamplePhysicsModels(maker, world);
  ok = ok && AddSampleEffects(maker, scene, world);
  // Last, so that the nodes before them keep the ids they had.
  ok = ok && AddSampleFloorWalls(maker, world);
  ok = ok && AddSampleFlareRingAndMirrors(maker, scene, world);
  ok = ok && AddSampleAIWorld(maker, world);
  Node* gameObjects = nullptr;
  ok = ok && AddSampleCharacters(maker, scene, &gameObjects);
  ok = ok && AddSampleInputControl(maker, inputRig);
  ok = ok && AddSampleSpawner(maker, scene);
  ok = ok && AddSampleGameState(maker, gameObjects);
  ok = ok && AddSampleBodyControls(maker, gameObjects);
  ok = ok && AddSampleAiDefinitions(maker, gameObjects);
  ok = ok && AddSampleWaypointPath(maker, world);
  ok = ok && AddSampleAIDoorParts(maker, world);
  ok = ok && AddSampleAnimationGraph(maker, gameObjects);
  ok = ok && AddSampleSceneControl(maker, gameObjects);
  ok = ok && AddSampleCombatOrchestrator(maker, gameObjects);
  ok = ok && AddSampleGameEvents(maker, gameObjects);
  ok = ok && AddSampleCameraControl(maker, gameObjects);
  ok = ok && AddSamplePartner(maker, gameObjects);
  ok = ok && AddSampleCharacterCamera(maker, gameObjects);
  ok = ok && AddSampleCameraStates(maker, gameObjects);
  ok = ok && AddSampleVisualisation(gameObjects);
  ok = ok && AddSampleDebugTools(gameObjects, kSampleCratePath);
  Node* chime = ok ? AddSampleAudio(maker, scene) : nullptr;
  ok = ok && chime && AddSampleTriggers(maker, scene, world, chime);
  ok = ok && AddSampleLevelEffects(maker, scene);
  ok = ok && AddSampleMusic(maker, scene);
  ok = ok && AddSampleStormHighlightsAndRotor(maker, scene->FindByName("level effects"));
  ok = ok && AddSampleLever(maker, scene, scratch) && AddSampleUseBinding(maker, inputRig);
  ok = ok && AddSampleWeapons(maker, gameObjects);
  ok = ok && AddSampleSpecialCutCamera(maker, gameObjects) && AddSampleCounterBinding(maker, inputRig);
  ok = ok && AddSampleLock(scene, scratch) && AddSampleLockBindings(inputRig);
  ok = ok && AddSampleCinematic(scene);
  ok = ok && AddSamplePostProcess(scene);
  ok = ok && AddSampleFire(scene);
  ok = ok && AddSampleTour(scene);
  ok = ok && AddSampleBossFight(scene);
  ok = ok && AddSampleSessionTools(gameObjects);
  ok = ok && AddSampleBossPlatform(scene);
  ok = ok && AddSampleGate(scene);
  ok = ok && AddSampleCoopPlay(gameObjects, inputRig);
  ok = ok && AddSamplePadMenuBindings(inputRig);
  // Last: the master scope takes the scene's content.
  ok = ok && AddSampleScopes(maker, scene);
  ok = ok && AddSampleCoopHuds(scene);
  ok = ok && WriteSampleFragment(kSampleScenePath, scene, "sample");
  // Then the level scene: the same without the main menu's scope.
  ok = ok && RemoveSampleMainMenuScope(scene) && WriteSampleFragment(kSampleLevelScenePath, scene, "sample");
  DeleteEntity(crate);
  DeleteEntity(scene);
  return ok;
}

// The bytes of a file by its engine path; false when it does not read.
bool ReadSampleBlockSource(const Str& path, std::vector<uint8_t>& out) {
  FileBuffer file(path.CStr(), kFileRead | kFileBinary);
  if (!file.IsOpen()) return false;
  const int32_t size = file.GetSize();
  out.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return size >= 0 && (size == 0 || file.Read(out.data(), size) == size);
}

bool WriteSampleBlockFile(const char* path, const std::vector<uint8_t>& bytes) {
  FileBuffer file(path, kFileWrite | kFileBinary);
  const int32_t size = static_cast<int32_t>(bytes.size());
  return file.IsOpen() && (size == 0 || file.Write(bytes.data(), size) == size) && file.Flush();
}

// The sample scene's asset block, as the load block of the scene reads it:
// every asset the scene loads is a shared header asset whose data is its
// derived body (what its derived file holds after the version and source
// words), and the stream data of a kind that has it is a streamed part of
// the block's stream file (the same in every language). The block has no
// stream blocks. Written after every asset it names.
bool WriteSampleBlock(const char* scenePath, const char* headerPath, const char* streamPath) {
  struct BlockAsset {
    AssetType* type;
    const char* path;
  } const assets[] = {
      {Fragment::s_type, scenePath},
      {Fragment::s_type, kSampleCratePath},
      {Fragment::s_type, kSampleCharacterRootPath},
      {Fragment::s_type, kSampleCharacterModelPath},
      {Fragment::s_type, kSampleThugCharacterModelPath},
      {Fragment::s_type, kSampleLeverPath},
      {Fragment::s_type, kSampleLockPath},
      {TextRes::s_type, kSampleTextPath},
      {PivotBook::s_type, kSamplePivotBookPaths[0]},
      {PivotBook::s_type, kSamplePivotBookPaths[1]},
      {PivotBook::s_type, kSamplePivotBookPaths[2]},
      {Texture::s_type, kSampleWallTexturePath},
      {Texture::s_type, kSampleFlameTexturePath},
      {Font::s_type, kSampleFontPath},
      {Animation::s_type, kSampleClipPath},
      {Animation::s_type, kSampleIdleClipPath},
      {Animation::s_type, kSampleJabClipPath},
      {Animation::s_type, kSampleWalkCycleClipPath},
      {Animation::s_type, kSampleRunClipPath},
      {Animation::s_type, kSampleRunBackClipPath},
      {Animation::s_type, kSampleRunRightClipPath},
      {Animation::s_type, kSampleRunLeftClipPath},
      {Animation::s_type, kSampleWalkBackClipPath},
      {Animation::s_type, kSampleWalkRightClipPath},
      {Animation::s_type, kSampleWalkLeftClipPath},
      {Animation::s_type, kSampleHeavySwingClipPath},
      {Animation::s_type, kSampleHitFrontClipPath},
      {Animation::s_type, kSampleHitBackClipPath},
      {Animation::s_type, kSampleStaggerClipPath},
      {Animation::s_type, kSampleKnockDownClipPath},
      {Animation::s_type, kSampleGetUpClipPath},
      {Animation::s_type, kSampleDeathClipPath},
      {Animation::s_type, kSampleLyingClipPath},
      {Animation::s_type, kSampleBlockClipPath},
      {Animation::s_type, kSampleTurnClipPath},
      {Animation::s_type, kSampleJumpClipPath},
      {ModelRes::s_type, kSampleStaticModelPath},
      {ModelRes::s_type, kSampleSkinnedModelPath},
      {Texture::s_type, kSampleHeroTexturePath},
      {Texture::s_type, kSampleThugTexturePath},
      {ModelRes::s_type, kSampleHeroModelPath},
      {ModelRes::s_type, kSampleThugModelPath},
      {Texture::s_type, kSampleSkyTexturePath},
      {Texture::s_type, kSamplePuddleTexturePath},
      {Texture::s_type, kSampleBeaconTexturePath},
      {ModelRes::s_type, kSampleFloorModelPath},
      {ModelRes::s_type, kSampleCrateModelPath},
      {ModelRes::s_type, kSampleSkyModelPath},
      {ModelRes::s_type, kSamplePuddleModelPath},
      {ModelRes::s_type, kSampleBeaconModelPath},
      {Texture::s_type, kSamplePoolTexturePath},
      {ModelRes::s_type, kSampleBasinModelPath},
      {ModelRes::s_type, kSamplePoolModelPath},
      {ModelRes::s_type, kSampleFlagModelPath},
      {ModelRes::s_type, kSampleRagdollModelPath},
      {ModelRes::s_type, kSampleCapedModelPath},
      {Texture::s_type, "/textures/meadow.bmp"},
      {Texture::s_type, "/textures/sand.bmp"},
      {Texture::s_type, "/textures/gravel.bmp"},
      {Texture::s_type, "/textures/grassblade.bmp"},
      {Texture::s_type, "/textures/pebble.bmp"},
      {GrassAsset::s_type, kSampleGrassPath},
      {ModelRes::s_type, "/models/pebbles.model"},
      {DetailMeshAsset::s_type, kSamplePebblesPath},
      {TerrainAsset::s_type, kSampleGroundTerrainPath},
      {PropertySequenceAsset::s_type, kSampleSequencePath},
      {PropertySequenceAsset::s_type, kSampleAIDoorSequencePath},
      {PropertySequenceAsset::s_type, kSampleTourSequencePath},
      {ParticleSystemAsset::s_type, kSampleParticlePath},
      {SoundAsset::s_type, kSampleGateSoundPath},
      {SoundAsset::s_type, kSampleChimeSoundPaths[0]},
      {SoundAsset::s_type, kSampleChimeSoundPaths[1]},
      {SoundAsset::s_type, kSampleChimeSoundPaths[2]},
      {SoundAsset::s_type, kSampleTauntSoundPath},
      {SoundAsset::s_type, kSampleClickSoundPath},
      {ParticleSystemAsset::s_type, kSampleSparkParticlePath},
      {Texture::s_type, kSampleCrateTexturePath},
      {MediaStreamAsset::s_type, kSampleMusicPath},
      {TextRes::s_type, kSampleSubtitlesPath},
      {Texture::s_type, kSamplePostTexturePath},
      {Texture::s_type, kSampleRingTexturePath},
      {Texture::s_type, kSampleFlareTexturePath},
      {ModelRes::s_type, kSamplePostModelPath},
      {ModelRes::s_type, kSampleRingModelPath},
      {Texture::s_type, kSampleGlossyTexturePath},
      {ModelRes::s_type, kSampleGlossyModelPath},
      {Texture::s_type, kSampleCubeTexturePath},
      {Texture::s_type, kSampleSignalTexturePaths[0]},
      {Texture::s_type, kSampleSignalTexturePaths[1]},
      {Texture::s_type, kSampleSignalTexturePaths[2]},
      {AIAsset::s_type, kSampleAIAssetPath},
      {Fragment::s_type, kSampleVisualisationItemPath},
      {ModelRes::s_type, kSampleWeaponModelPath},
      {ModelRes::s_type, kSampleWeaponTemplateModelPath},
      {Texture::s_type, kSampleSignalTexturePaths[kSampleCinematicMarkerSignal]},
      {ModelRes::s_type, kSampleMarkerModelPath},
      {Texture::s_type, kSampleSignalTexturePaths[kSampleWhiteBoxSignal]},
      {ModelRes::s_type, kSampleWhiteBoxModelPath},
      {Texture::s_type, kSampleLocalisationGridTexturePath},
      {Texture::s_type, kSampleBadgeTexturePath},
      {ModelRes::s_type, kSampleBossChainModelPath},
      {PropertySequenceAsset::s_type, kSampleGateSequencePath},
  };
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager) return false;
  BlockHeaderWriter writer;
  // The physics world the block sets up holds the whole sample.
  writer.SetWorldBox(AABB(Vector4(-64, -16, -64, 0), Vector4(64, 48, 64, 0)));
  std::vector<uint8_t> streamFile;
  for (const BlockAsset& entry : assets) {
    if (!entry.type) return false;
    Asset* asset = manager->FindAsset(entry.path, entry.type);
    const bool temporary = asset == nullptr;
    if (temporary) {
      asset = entry.type->CreateAsset(nullptr);
      if (!asset) return false;
      asset->SetName(entry.path);
    }
    std::vector<uint8_t> derived;
    std::vector<uint8_t> stream;
    const bool streamed = entry.type->GetHasStreamData(PLATFORM_PC);
    bool ok = ReadSampleBlockSource(asset->GetDerivedPath(PLATFORM_PC, true), derived) && derived.size() >= 8;
    ok = ok && (!streamed || ReadSampleBlockSource(asset->GetStreamDataPath(PLATFORM_PC, true), stream));
    if (temporary) DeleteEntity(asset);
    if (!ok) return false;
    writer.AddSharedAsset(entry.type->GetTypeId(), entry.path, std::vector<uint8_t>(derived.begin() + 8, derived.end()));
    if (!streamed) continue;
    BlockHeaderWriter::StreamedPart parts[kBlockLanguageCount];
    for (BlockHeaderWriter::StreamedPart& part : parts)
      part = {static_cast<uint32_t>(streamFile.size()), static_cast<uint32_t>(stream.size())};
    writer.SetStreamedParts(parts);
    streamFile.insert(streamFile.end(), stream.begin(), stream.end());
  }
  return WriteSampleBlockFile(headerPath, writer.Build()) && WriteSampleBlockFile(streamPath, streamFile);
}

// A dark blue screen with a lighter band across the middle.
// The script database the game libraries read, from their own table.
bool WriteSampleScriptDatabase(const std::string& folder) {
  for (const char* sub : {"/data_baked", "/data_baked/qrx", "/data_baked/qrx/production"})
    mkdir((folder + sub).c_str(), 0755);
  return WriteBakedScriptDatabase((folder + kSampleScriptDatabasePath).c_str());
}

bool WriteSampleBootScreen(const std::string& folder) {
  return WriteTestBmp(folder + kSampleBootScreenPath, kSampleBootScreenWidth, kSampleBootScreenHeight,
                      [](int, int y, uint8_t rgb[3]) {
                        const bool band = y >= kSampleBootScreenHeight / 3 && y < 2 * kSampleBootScreenHeight / 3;
                        rgb[0] = band ? 90 : 10;
                        rgb[1] = band ? 120 : 20;
                        rgb[2] = band ? 200 : 60;
                      });
}

}  // namespace

Node* AddSampleHeroEntryVolume(SampleNodeMaker& maker, const char* name, const char* enterName, Node* parent,
                               const Vector& position, const Vector& size) {
  // TRIGGER_ACTIVATOR (the volume's) and TRIGGER_CONDITION (the condition's).
  const int32_t kVolumeKorvane = 0, kConditionKorvane = 2, kConditionEnter = 0;
  auto* volume = static_cast<CollisionBoxNode*>(maker.Make("TriggerCharacter(CollisionBoxNode)", name, parent, position));
  if (!volume) return nullptr;
  ShapeWaitingVolume(volume, size);
  Node* enter = maker.Make("TriggerConditionCollision(Node)", enterName, volume);
  const bool set = enter && SetSampleScriptProperty(volume, "_iActivatorType", kVolumeKorvane) &&
                   SetSampleScriptProperty(enter, "m_itrueon", kConditionEnter) &&
                   SetSampleScriptProperty(enter, "m_iactivator", kConditionKorvane);
  return set ? enter : nullptr;
}

bool WriteSampleSequenceAsset(const char* path, float seconds, const std::function<bool(PropertySequenceAsset&)>& fill) {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !PropertySequenceAsset::s_type) return false;
  auto* sequence = static_cast<PropertySequenceAsset*>(PropertySequenceAsset::s_type->CreateAsset(nullptr));
  if (!sequence) return false;
  sequence->SetName(path);
  sequence->SetDuractionSec(seconds);
  sequence->SetLoopMode(1);  // once
  const bool ok = fill(*sequence) && manager->WriteDerived(sequence, PLATFORM_PC);
  DeleteEntity(sequence);
  return ok;
}

namespace {

// The track and its two keyframes, each value written by set.
bool AddLinearTrack(PropertySequenceAsset& sequence, const char* node, const char* property, float seconds,
                    const std::function<void(ValueCell*, bool)>& set) {
  SequenceEntityTrack* moved = sequence.AddEntityTrack();
  PropertyTrack* track = moved ? sequence.AddPropertyTrack(moved, property) : nullptr;
  if (!track) return false;
  moved->ref.name = node;
  track->interpolation = SEQUENCE_INTERPOLATION_LINEAR;
  for (const bool end : {false, true}) {
    PropertyKeyframe* frame = track->AddKeyframe();
    if (!frame) return false;
    frame->time = end ? seconds : 0.0f;
    frame->interpolation = SEQUENCE_INTERPOLATION_LINEAR;
    set(frame->value, end);
  }
  return true;
}

}  // namespace

bool AddSampleLinearTrack(PropertySequenceAsset& sequence, const char* node, const char* property, float seconds,
                          const Vector& from, const Vector& to) {
  return AddLinearTrack(sequence, node, property, seconds,
                        [&](ValueCell* value, bool end) { SetCellVector(value, end ? to : from); });
}

bool AddSampleLinearTrack(PropertySequenceAsset& sequence, const char* node, const char* property, float seconds,
                          float from, float to) {
  return AddLinearTrack(sequence, node, property, seconds,
                        [&](ValueCell* value, bool end) { SetCellFloat(value, end ? to : from); });
}

bool WriteSampleSlideSequence(const char* path, const char* node, float seconds, const Vector& from, const Vector& to) {
  return WriteSampleSequenceAsset(path, seconds, [&](PropertySequenceAsset& sequence) {
    return AddSampleLinearTrack(sequence, node, "localPos", seconds, from, to);
  });
}

std::vector<std::string> WriteSampleData(const std::string& folder, Node* scratch) {
  InitDirectoryRoots(folder.c_str(), nullptr, nullptr, nullptr);
  for (const char* sub : {"/titledata", "/titledata/PC", "/data", "/data/textures", "/data/particles", "/data/models",
                          "/data/levels"})
    mkdir((folder + sub).c_str(), 0755);
  // The texture data needs a graphics device: a small one while writing
  // when there is none.
  Gfx* ownGfx = Gfx::GetInstance() ? nullptr : CreateGfx(64, 64, 64, 64, 0);
  // The assets first: the scene's nodes load them when the scene is built.
  // The bodies of the physics models and the caped walker do not read
  // without a physics system: the nodes keep the names of these missing
  // models, and the block carries their derived files.
  std::vector<std::string> helperModels;
  const bool ok = WriteSampleText() && WriteSamplePivotBooks() && WriteSampleTextureSources(folder) &&
                  WriteSampleTexture(kSampleWallTexturePath, 0) && WriteSampleTexture(kSampleFlameTexturePath, 1) && WriteSampleCubeTexture(folder) &&
                  WriteSampleFont() && WriteSampleClip() && WriteSampleHumanoidClips() && WriteSampleStaticModel() &&
                  WriteSampleSkinnedModel() && WriteSampleCharacterModels(folder) &&
                  WriteSamplePhysicsModels() && WriteSampleBossChainModel() && WriteSampleCapedModel() &&
                  WriteSampleSceneryImages(folder) && WriteSampleSceneryAssets() && WriteSampleWeaponModels() && WriteSampleWhiteBoxModel() && WriteSampleTourSequence() && WriteSampleGateSequence() &&
                  WriteSampleGroundImages(folder) && WriteSampleGroundAssets() &&
                  !(helperModels = WriteHelperModels()).empty() && WriteSampleSequence() && WriteSampleParticles() &&
                  WriteSampleGateSound() && WriteSampleAudioSounds() && WriteSampleEffectAssets(folder) && WriteSampleMusic(folder) && WriteSampleSubtitles() && WriteSampleAIWorld() &&
                  WriteSampleSessionToolFiles(folder) && WriteSampleHudEffectFiles(folder) && WriteSampleScene(scratch) &&
                  WriteSampleBlock(kSampleScenePath, kSampleBlockHeaderPath, kSampleBlockStreamPath) &&
                  WriteSampleBlock(kSampleLevelScenePath, kSampleLevelBlockHeaderPath, kSampleLevelBlockStreamPath) &&
                  WriteSampleScopeBlocks() &&
                  WriteSampleBootScreen(folder) && WriteSampleScriptDatabase(folder);
  if (ownGfx) {
    // The sheets' pooled gradient textures and the mock-up boxes' meshes
    // belong to that device.
    ReleaseGradientPool();
    MockupBox::DestroyMeshPool();
    delete ownGfx;
  }
  if (!ok) return std::vector<std::string>();
  std::vector<std::string> written = {"/derived_pc/text/sample.textres_h_z",
          "/derived_pc/pivotbooks/collisionprimitives.pivotbook_h_z",
          "/derived_pc/pivotbooks/default.pivotbook_h_z",
          "/derived_pc/pivotbooks/mockupbox.pivotbook_h_z",
          "/data/textures/wall.bmp",
          "/data/textures/wall_n.bmp",
          "/data/textures/wall_am.bmp",
          "/data/textures/flame.bmp",
          "/data/textures/flame1.bmp",
          "/data/textures/flame1_a.bmp",
          "/data/textures/flame2.bmp",
          "/data/textures/flame2_a.bmp",
          "/data/textures/flame.texanim",
          "/derived_pc/textures/wall.texture_h_z",
          "/derived_pc/textures/wall.texture_s_z",
          "/derived_pc/textures/flame.texture_h_z",
          "/derived_pc/textures/flame.texture_s_z",
          "/data/textures/sky_cubemap.bmp",
          "/derived_pc/textures/sky_cubemap.texture_h_z",
          "/derived_pc/textures/sky_cubemap.texture_s_z",
          "/derived_pc/fonts/console.font_h_z",
          "/derived_pc/anims/walk.animation_h_z",
          "/derived_pc/anims/idle.animation_h_z",
          "/derived_pc/anims/jab.animation_h_z",
          "/derived_pc/anims/humanwalk.animation_h_z",
          "/derived_pc/anims/run.animation_h_z",
          "/derived_pc/anims/runback.animation_h_z",
          "/derived_pc/anims/runright.animation_h_z",
          "/derived_pc/anims/runleft.animation_h_z",
          "/derived_pc/anims/walkback.animation_h_z",
          "/derived_pc/anims/walkright.animation_h_z",
          "/derived_pc/anims/walkleft.animation_h_z",
          "/derived_pc/anims/heavyswing.animation_h_z",
          "/derived_pc/anims/hitfront.animation_h_z",
          "/derived_pc/anims/hitback.animation_h_z",
          "/derived_pc/anims/stagger.animation_h_z",
          "/derived_pc/anims/knockdown.animation_h_z",
          "/derived_pc/anims/getup.animation_h_z",
          "/derived_pc/anims/death.animation_h_z",
          "/derived_pc/anims/lying.animation_h_z",
          "/derived_pc/anims/block.animation_h_z",
          "/derived_pc/anims/turn.animation_h_z",
          "/derived_pc/anims/jump.animation_h_z",
          "/derived_pc/models/pillar.modelres_h_z",
          "/derived_pc/models/pillar.modelres_s_z",
          "/derived_pc/models/walker.modelres_h_z",
          "/derived_pc/models/walker.modelres_s_z",
          "/data/textures/hero.bmp",
          "/derived_pc/textures/hero.texture_h_z",
          "/derived_pc/textures/hero.texture_s_z",
          "/derived_pc/models/hero.modelres_h_z",
          "/derived_pc/models/hero.modelres_s_z",
          "/data/textures/thug.bmp",
          "/derived_pc/textures/thug.texture_h_z",
          "/derived_pc/textures/thug.texture_s_z",
          "/derived_pc/models/thug.modelres_h_z",
          "/derived_pc/models/thug.modelres_s_z",
          "/derived_pc/models/flag.modelres_h_z",
          "/derived_pc/models/flag.modelres_s_z",
          kSampleRagdollInfoPath,
          "/derived_pc/models/ragdoll.modelres_h_z",
          "/derived_pc/models/ragdoll.modelres_s_z",
          "/derived_pc/models/capedwalker.modelres_h_z",
          "/derived_pc/models/capedwalker.modelres_s_z",
          "/derived_pc/sequences/door.propertysequenceasset_h_z",
          "/data/particles/sparks.particle",
          "/derived_pc/particles/sparks.particlesystemasset_h_z",
          "/derived_pc/sounds/gate.sound_h_z",
          "/data/sounds/music_track0.wav",
          "/data/sounds/music_track1.wav",
          "/derived_pc/sounds/music_track0.mediastream_h",
          kSampleMusicDataPath,
          "/derived_pc/text/subtitles.textres_h_z",
          "/derived_pc/fragments/crate.fragment_h_z",
          "/derived_pc/fragments/crate.fragment_h_z.debug_info",
          "/derived_pc/fragments/characterroot.fragment_h_z",
          "/derived_pc/fragments/characterroot.fragment_h_z.debug_info",
          "/derived_pc/fragments/charactermodel.fragment_h_z",
          "/derived_pc/fragments/charactermodel.fragment_h_z.debug_info",
          "/derived_pc/fragments/thugmodel.fragment_h_z",
          "/derived_pc/fragments/thugmodel.fragment_h_z.debug_info",
          "/derived_pc/fragments/lever.fragment_h_z",
          "/derived_pc/fragments/lever.fragment_h_z.debug_info",
          "/derived_pc/fragments/lock.fragment_h_z",
          "/derived_pc/fragments/lock.fragment_h_z.debug_info",
          "/derived_pc/scenes/sample.fragment_h_z",
          "/derived_pc/scenes/sample.fragment_h_z.debug_info",
          kSampleBlockHeaderPath,
          kSampleBlockStreamPath,
          "/derived_pc/scenes/level.fragment_h_z",
          "/derived_pc/scenes/level.fragment_h_z.debug_info",
          kSampleLevelBlockHeaderPath,
          kSampleLevelBlockStreamPath,
          kSampleBootScreenPath,
          kSampleScriptDatabasePath};
  written.insert(written.end(), helperModels.begin(), helperModels.end());
  const std::vector<std::string> scenery = SampleSceneryFiles();
  written.insert(written.end(), scenery.begin(), scenery.end());
  const std::vector<std::string> weaponModels = SampleWeaponModelFiles();
  written.insert(written.end(), weaponModels.begin(), weaponModels.end());
  const std::vector<std::string> ground = SampleGroundFiles();
  written.insert(written.end(), ground.begin(), ground.end());
  const std::vector<std::string> ai = SampleAIFiles();
  written.insert(written.end(), ai.begin(), ai.end());
  const std::vector<std::string> audio = SampleAudioFiles();
  written.insert(written.end(), audio.begin(), audio.end());
  const std::vector<std::string> effects = SampleEffectFiles();
  written.insert(written.end(), effects.begin(), effects.end());
  const std::vector<std::string> visualisation = SampleVisualisationFiles();
  written.insert(written.end(), visualisation.begin(), visualisation.end());
  const std::vector<std::string> tour = SampleTourFiles();
  written.insert(written.end(), tour.begin(), tour.end());
  const std::vector<std::string> sessionTools = SampleSessionToolFiles();
  written.insert(written.end(), sessionTools.begin(), sessionTools.end());
  const std::vector<std::string> hudEffects = SampleHudEffectFiles();
  written.insert(written.end(), hudEffects.begin(), hudEffects.end());
  const std::vector<std::string> scopes = SampleScopeFiles();
  written.insert(written.end(), scopes.begin(), scopes.end());
  const std::vector<std::string> settingsTexts = SampleSettingsFiles();
  written.insert(written.end(), settingsTexts.begin(), settingsTexts.end());
  const std::vector<std::string> bossPlatform = SampleBossPlatformFiles();
  written.insert(written.end(), bossPlatform.begin(), bossPlatform.end());
  const std::vector<std::string> gate = SampleGateFiles();
  written.insert(written.end(), gate.begin(), gate.end());
  return written;
}

bool WriteSampleLeverFragment(Node* root) { return WriteSampleFragment(kSampleLeverPath, root, "lever"); }
bool WriteSampleLockFragment(Node* root) { return WriteSampleFragment(kSampleLockPath, root, "lock"); }
bool WriteSampleScopeFragment(const char* path, Node* root, const char* name) { return WriteSampleFragment(path, root, name); }
