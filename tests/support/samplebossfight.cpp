/*
 * Builds the underboss's whole fight as nodes of one group under the scene, made by one maker
 * whose ids start at kSampleBossIds. AddSampleBossFight makes the definition, then the boss, and
 * hands the group to a helper for each further part. The helpers chain their steps with && or null
 * checks, so the first step that fails skips the rest and false travels up to the caller. Nothing
 * here takes back nodes made before a failure, so a false result can leave a partly built group in
 * the scene.
 */
#include "tests/support/samplebossfight.h"

#include <string>

#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"

const char* const kSampleBossBarTexturePath = "/textures/signalwhite.bmp";
const char* const kSampleBossPhase3FloorName = "phase 3 floor";
const char* const kSampleBossPhase3ClimbName = "ladder use";
const char* const kSampleBossPhase3HeroClimbName = "hero ladder use";
const char* const kSampleBossMinionWaveName = "Wave_phase4_001";
const char* const kSampleBossMinionAdminName = "UnderBossMinionsRagdollsAdmin";

namespace {

// AIAGENTFACTION of the enemies; STATE_OF_MIND___AGGRESSIVE.
const int32_t kEnemyFaction = 1;
const int32_t kAggressive = 1;
const float kFaceTurnSpeed = 8.0f;
// TRIGGER_ACTIVATOR___KORVANE and ___UNDERBOSS, USE_TYPE___CLIMB and
// TRIGGER_ACTION_CATEGORY_CHARACTER___TELEPORT.
const int32_t kKorvaneActivator = 0;
const int32_t kUnderbossActivator = 6;
const int32_t kUseClimb = 3;
const int32_t kTeleport = 0;

// Both fragments must stand in the scene already: they are looked up by name before anything is
// made, so a missing one returns false with no node added. The general character settings go on
// the outer node, the fight's own on its child.
bool AddDefinition(SampleNodeMaker& maker, Node* scene, Node* group) {
  Node* rootFragment = scene->FindByName("root fragment");
  Node* modelFragment = scene->FindByName("thug model fragment");
  Node* def = rootFragment && modelFragment ? maker.Make("CharacterDef(Node)", "boss def", group) : nullptr;
  Node* base = def ? maker.Make("UnderbossDef(Node)", "boss base def", def) : nullptr;
  if (!base) return false;
  // The type, 25, is also set on the boss node in AddSampleBossFight from the same constant, and
  // the two have to agree for the boss to be of this definition's type.
  bool ok = SetSampleScriptProperty(def, "m_icharactertype", kSampleBossType) &&
            SetSampleScriptProperty(def, "m_iplayablecharacter", int32_t(-1)) &&
            SetSampleScriptProperty(def, "m_ifaction", kEnemyFaction) &&
            SetSampleScriptProperty(def, "m_echaracterfragment", EntityRef(rootFragment)) &&
            SetSampleScriptProperty(def, "m_emodelfragment", EntityRef(modelFragment)) &&
            SetSampleScriptProperty(def, "m_nmagicparameter", kSampleCharacterHeightOffset) &&
            SetSampleScriptProperty(def, "m_nmaxfaceheadingspeed", kFaceTurnSpeed);
  // The least target distance and the attack distance are the bikers' own constants, so tuning
  // those for the bikers changes the boss as well.
  ok = ok && SetSampleScriptProperty(base, "m_sMainBehavior", ScriptText("Underboss")) &&
       SetSampleScriptProperty(base, "m_nVisualRange", kSampleBossVisualRange) &&
       SetSampleScriptProperty(base, "m_iStartPhase", kSampleBossStartPhase) &&
       SetSampleScriptProperty(base, "m_iStepsInPhase4", kSampleBossStepsInPhase4) &&
       SetSampleScriptProperty(base, "m_nDistanceWhenSurrounded", kSampleBossDistanceWhenSurrounded) &&
       SetSampleScriptProperty(base, "m_nMinDistanceToTarget", kSampleBikerMinDistanceToTarget) &&
       SetSampleScriptProperty(base, "m_nAttackDistance", kSampleBikerAttackDistance) &&
       SetSampleScriptProperty(base, "m_nMinTimeBetweenAtt", kSampleBossMinTimeBetweenAttacks) &&
       SetSampleScriptProperty(base, "m_nMaxTimeBetweenAtt", kSampleBossMaxTimeBetweenAttacks);
  // Names and kSampleBossPhaseFractions are paired by index, so both must keep the order of the
  // phases: i = 1 sets m_nPhase2HealthFraction to 0.4.
  const char* const fractions[3] = {"m_nPhase1HealthFraction", "m_nPhase2HealthFraction", "m_nPhase3HealthFraction"};
  for (int i = 0; i < 3; ++i) ok = ok && SetSampleScriptProperty(base, fractions[i], kSampleBossPhaseFractions[i]);
  return ok;
}

bool AddFleePoints(SampleNodeMaker& maker, Node* group) {
  bool ok = true;
  for (const Vector& at : kSampleBossLinearFleePoints) ok = ok && maker.Make("PivotNode", "fleepointlinear", group, at);
  // The post-increment hands over the value before raising it, so the names end in 1, 2 and 3 in
  // the order of the array. The joined string is a temporary that lives to the end of the full
  // expression, which keeps c_str() valid during the call.
  int number = 1;
  for (const Vector& at : kSampleBossCircularFleePoints)
    ok = ok && maker.Make("PivotNode", ("fleepointcircular" + std::to_string(number++)).c_str(), group, at);
  return ok;
}

// A ladder: a climb use trigger for the activator (its volume waiting for
// the game objects' set-up for its body) whose activated action takes the
// climber to the top.
bool AddClimb(SampleNodeMaker& maker, Node* area, const char* name, int32_t activator, const Vector& centre,
              const Vector& size, Node* top) {
  // The cast is unchecked and holds only while the type string names CollisionBoxNode in its
  // brackets. A null from Make stays null through it and is caught by the test of lift.
  auto* climb = static_cast<CollisionBoxNode*>(maker.Make("TriggerUse(CollisionBoxNode)", name, area, centre));
  Node* lift = climb ? maker.Make("TriggerActionCharacter(Node)", "ladder climb", climb) : nullptr;
  if (!lift) return false;
  ShapeWaitingVolume(climb, size);
  // The trigger refers to its action and the action to the top, so all three nodes have to exist
  // before these properties are set.
  return SetSampleScriptProperty(climb, "_iActivatorType", activator) &&
         SetSampleScriptProperty(climb, "m_iusetype", kUseClimb) && SetSampleScriptProperty(climb, "m_tallowincombat", true) &&
         SetSampleScriptProperty(climb, "_eActivatedAction", EntityRef(lift)) &&
         SetSampleScriptProperty(lift, "m_iactiontype", kTeleport) && SetSampleScriptProperty(lift, "m_etarget2", EntityRef(top));
}

// The next phase's area below the boss's parent, where the phase behaviour
// looks for it: the ladder's foot and the start position, the raised floor
// with the ladder's top, the heroes' ladder's top, the pipe (switched off)
// and the way the boss looks with it, and the two ladders' climbs.
bool AddPhase3Area(SampleNodeMaker& maker, Node* group) {
  Node* area = maker.Make("Node", "UnderbossPhase3Data", group);
  if (!area || !maker.Make("PivotNode", "JumpLadder", area, kSampleBossPhase3Ladder) ||
      !maker.Make("PivotNode", "StartPos", area, kSampleBossPhase3Start))
    return false;
  // With centre 2.75 and height 4.5 the box spans y 0.5 to 5.0, so the ladder tops at y 5.02 lie
  // 0.02 above its surface. Moving or resizing the floor means moving both tops, the start
  // position and the pipe's points with it.
  MockupBox* floor = AddSampleMockupWall(maker, kSampleBossPhase3FloorName, area, kSampleBossPhase3FloorCentre,
                                         kSampleBossPhase3FloorSize);
  Node* top = floor ? maker.Make("PivotNode", "LadderTop", area, kSampleBossPhase3LadderTop) : nullptr;
  // Its body waits for the game objects' set-up too.
  if (floor) floor->SetPhysicsType(0);
  // Each node is made only if the one before it exists, so a non-null pipe proves that the floor
  // and both tops exist too.
  Node* heroTop = top ? maker.Make("PivotNode", "hero ladder top", area, kSampleBossPhase3HeroLadderTop) : nullptr;
  Node* pipe = heroTop ? maker.Make("Node", "pipe", area) : nullptr;
  if (!pipe || !maker.Make("PivotNode", "PipeSetup", pipe, kSampleBossPhase3Pipe) ||
      !maker.Make("PivotNode", "weapon", pipe, kSampleBossPhase3Pipe) ||
      !maker.Make("PivotNode", "LookatPos", area, kSampleBossPhase3LookAt))
    return false;
  pipe->SetEnabled(false);
  // The climbs come last because each stores a reference to its top. The two tops lie about 2 m
  // apart (0.8 in x, 1.8 in z).
  return AddClimb(maker, area, kSampleBossPhase3ClimbName, kUnderbossActivator, kSampleBossPhase3ClimbCentre,
                  kSampleBossPhase3ClimbSize, top) &&
         AddClimb(maker, area, kSampleBossPhase3HeroClimbName, kKorvaneActivator, kSampleBossPhase3HeroClimbCentre,
                  kSampleBossPhase3HeroClimbSize, heroTop);
}

// The HUD, switched off, and its bar: a 2D sprite laid out in the render
// buffer, every corner of the bar's colour.
bool AddHud(SampleNodeMaker& maker, Node* group) {
  Node* hud = maker.Make("Node", "UnderBossHUD", group);
  Sprite* bar = hud ? CastToSprite(maker.Make("SpriteBar(Sprite)", "HealthFillSprite", hud)) : nullptr;
  if (!bar) return false;
  // Only the parent is switched off and the bar is left as made, so the HUD node is the one switch
  // to turn.
  hud->SetEnabled(false);
  bar->Set3D(false);
  bar->SetTexture(kSampleBossBarTexturePath);
  for (int corner = 0; corner < 4; ++corner) bar->SetColorAsVector(corner, kSampleBossBarColour);
  // Starting at 0.3 with a width of 0.4, the bar ends at 0.7 and so sits centred across the
  // buffer; down the buffer it runs from 0.1 to 0.14.
  bar->SetRelativeOffset(Vector(kSampleBossBarOffset[0], kSampleBossBarOffset[1], 0.0f));
  bar->SetRelativeSize2D(Vector(kSampleBossBarSize[0], kSampleBossBarSize[1], 1.0f));
  bar->SetPriorityLayer(Sprite::kPriorityLayerCount - 1);
  return true;
}

// Phase 4's wave, asleep, with its one slot, and the ragdoll admin.
bool AddPhase4Minions(SampleNodeMaker& maker, Node* group) {
  Node* wave = maker.Make("CharacterSpawner(Folder)", kSampleBossMinionWaveName, group);
  Node* minions = wave ? maker.Make("CharacterGroup(Node)", "phase 4 minions", wave) : nullptr;
  Node* slot = minions ? maker.Make("CharacterRoot(PivotNode)", "minion slot", minions, kSampleBossMinionSlot) : nullptr;
  if (!slot || !maker.Make("UnderbossMinionsRagdollAdmin(Node)", kSampleBossMinionAdminName, group)) return false;
  // Two different switches are used: the slot's node is disabled, while the wave's node stays
  // enabled and only its _tactive property is false.
  slot->SetEnabled(false);
  return SetSampleScriptProperty(wave, "_tactive", false) && SetSampleScriptProperty(slot, "_iCharacterType", kSampleBikerType) &&
         SetSampleScriptProperty(slot, "m_iStateOfMind", kAggressive);
}

}  // namespace

// Meant to run once for a scene, after the character fragments are in it: each call starts a new
// maker at kSampleBossIds, so a second one would count through the same ids again. A null scene
// gives false with nothing made.
bool AddSampleBossFight(Node* scene) {
  SampleNodeMaker maker(kSampleBossIds);
  Node* group = scene ? maker.Make("Group", "boss group", scene) : nullptr;
  if (!group || !AddDefinition(maker, scene, group)) return false;
  Node* boss = maker.Make("CharacterRoot(PivotNode)", "underboss", group, kSampleBossPosition);
  // The chain runs from left to right, and ids are counted on as nodes are made, so reordering the
  // helpers or adding a node in an early one shifts the ids of those that follow.
  return boss && SetSampleScriptProperty(boss, "_iCharacterType", kSampleBossType) &&
         SetSampleScriptProperty(boss, "m_iStateOfMind", kAggressive) && AddFleePoints(maker, group) &&
         AddHud(maker, group) && AddPhase3Area(maker, group) && AddPhase4Minions(maker, group);
}
