#pragma once
// The sample's underboss, on the AI level's floor east of the fire trap,
// some 12 m from the hero's start where the default runs never take him: in
// the scene's group "boss group" its character definition "boss def"
// (type kSampleBossType of the enemies' faction, with the thugs' model, its
// first child the UnderbossDef "boss base def" naming Underboss as the root
// behaviour and kSampleBossStartPhase as the fight's first phase), the boss
// "underboss" (aggressive), its flight points (two "fleepointlinear" and
// "fleepointcircular1" to 3 about it), the next phase's data node
// "UnderbossPhase3Data" with its "JumpLadder" and "StartPos" (where the
// flight out of phase 2 climbs and lands), its raised floor, the ladders'
// tops, the two ladders (climb use triggers with their teleport actions:
// the boss's and the heroes'), the pipe phase 3 begins by taking up and the
// way the boss then looks, and the boss HUD "UnderBossHUD" (switched off;
// the player manager switches it) with its bar "HealthFillSprite", a 2D
// SpriteBar of kSampleBossBarColour on the white signal texture,
// kSampleBossBarOffset and kSampleBossBarSize of the render buffer, growing
// from its left edge.
// The floor and the ladders' volumes have no body until the game objects
// give them theirs (a static body, triggers) with the group's set-up.
// After those, phase 4's minions: the wave "Wave_phase4_001" (a
// CharacterSpawner, not active from the start: the phase behaviour wakes
// it as the boss sets off for its platform in a single-player game and
// stops it as the boss jumps down) with its group "phase 4 minions", whose
// one enemy slot is a switched-off biker east of the platform's jump point
// (kSampleBossMinionSlot) that never gains health, so that while the wave
// is awake each slots pass finding the last minion fallen spawns a fresh
// aggressive biker there; and the ragdoll admin
// "UnderBossMinionsRagdollsAdmin", with which the game objects list the
// wave as they set the group up and which they ask to remove the fallen
// minions' bodies once the boss is defeated.
// The game objects initialise the group once the hero comes within
// kSampleBossReach of the boss on the ground (samplecharacters_qrx.cpp), so
// that the runs that never go there keep their characters and their seeded
// fight. data/input/boss.input walks the hero there.
#include <cstdint>

#include "libs/toolbox/vector.h"

class Node;

const int32_t kSampleBossType = 25;
// UNDERBOSS_PHASES: the fight's first phase (the flight), and the health
// fractions that end phases 1 to 3.
const int32_t kSampleBossStartPhase = 0;
const float kSampleBossPhaseFractions[3] = {0.7f, 0.4f, 0.2f};
const Vector kSampleBossPosition(7.0f, 0.52f, -10.0f);
const float kSampleBossVisualRange = 20.0f;
// The seconds the boss waits between the starts of two attacks (its
// definition's least and most): a hero its blows have staggered gets up in
// time to strike back, where back-to-back jabs would keep him reeling.
const float kSampleBossMinTimeBetweenAttacks = 1.0f;
const float kSampleBossMaxTimeBetweenAttacks = 1.5f;
// How near (on the ground) the hero comes before the group is initialised.
const float kSampleBossReach = 5.0f;
// The flight points, on the floor about the boss. The flight never runs to
// the first linear one, its start: a hero that comes near sends it to the
// second, north-east of it, and near it there again, round the circular
// points: the first is that same place, the second lies by its start and
// the third west of it, by where the walks to the boss stop the hero, so
// that the third is his nearest and the boss runs back to the second. Then
// no point is left (the definition's default bound on the points counted,
// linear and circular together, leaves one circular flight), and a hero
// within the cornering distance ends the flight.
const Vector kSampleBossLinearFleePoints[2] = {Vector(7.0f, 0.52f, -10.0f), Vector(10.5f, 0.52f, -6.0f)};
const Vector kSampleBossCircularFleePoints[3] = {Vector(10.5f, 0.52f, -6.0f), Vector(6.24f, 0.52f, -10.08f),
                                                 Vector(2.5f, 0.52f, -6.5f)};
// The cornering distance: the walks to the boss stop the hero some 4 m from
// its start.
const float kSampleBossDistanceWhenSurrounded = 6.0f;
// Phase 3's area: the foot of the ladder the flight out of phase 2 climbs,
// on the ground, and south of it the raised floor, a mock-up box whose top
// stands 4.5 m above the ground; the ladder's top on it, where the climb
// use trigger at the ladder's foot (any character, USE_TYPE___CLIMB: the
// boss climbs as it enters, a hero as he uses it) takes the climber, and
// the start position the flight walks on to, 1 m above the ladder's top
// (the flight measures from 1 m above the boss's feet): the raised floor
// has no path data, so the boss lands where the phase begins.
const Vector kSampleBossPhase3Ladder(8.5f, 0.52f, -13.0f);
const Vector kSampleBossPhase3FloorCentre(8.5f, 2.75f, -16.0f);
const Vector kSampleBossPhase3FloorSize(3.0f, 4.5f, 4.0f);
const Vector kSampleBossPhase3LadderTop(8.5f, 5.02f, -15.5f);
const Vector kSampleBossPhase3Start(8.5f, 6.02f, -15.5f);
const Vector kSampleBossPhase3ClimbCentre(8.5f, 1.5f, -13.0f);
const Vector kSampleBossPhase3ClimbSize(1.6f, 2.0f, 1.6f);
// The heroes' ladder (Korvane's, USE_TYPE___CLIMB: he climbs as he uses
// it), west of the boss's place, and its top on the raised floor, away
// from where the boss lands.
const Vector kSampleBossPhase3HeroClimbCentre(3.5f, 1.5f, -9.9f);
const Vector kSampleBossPhase3HeroClimbSize(1.2f, 2.0f, 1.2f);
const Vector kSampleBossPhase3HeroLadderTop(9.3f, 5.02f, -17.3f);
// The pipe the boss takes up as phase 3 begins: "PipeSetup" and beside it
// the "weapon" in a group that stays off until the phase switches it on,
// on the raised floor by the boss's landing; and "LookatPos", the way the
// boss faces with it in its hands, north over the ladder.
const Vector kSampleBossPhase3Pipe(8.0f, 5.02f, -16.4f);
const Vector kSampleBossPhase3LookAt(8.5f, 5.02f, -10.0f);
// The pick-up in the character graph: its state (ANIMATION_STATE 54) and
// the play positions of its support event and its pick-up event.
const int32_t kSampleBossPickUpState = 54;
const float kSampleBossSeizeEvent = 0.3f;
const float kSampleBossPickUpEvent = 0.6f;
// Phase 4's moves in the character graph (ANIMATION_STATE 47, 52, 50, 58
// and 53) and the play positions of their events: the jumps' take-off and
// landing (where the jump clip leaves the ground and lands), the end of the
// jump on the platform, the wobbles and the jump down; the flamer cycle's
// aim, arming, flame start, stop and end of the burst.
const int32_t kSampleBossJumpOnPlatformState = 47;
const int32_t kSampleBossEquipFlamerState = 52;
const int32_t kSampleBossWobbleState = 50;
const int32_t kSampleBossWobbleLeftState = 58;
const int32_t kSampleBossUnequipFlamerState = 53;
const float kSampleBossJumpTakeOffEvent = 0.27f;
const float kSampleBossJumpLandEvent = 0.64f;
const float kSampleBossMoveDoneEvent = 0.95f;
const float kSampleBossAimEvent = 0.05f;
const float kSampleBossArmEvent = 0.1f;
const float kSampleBossFlameStartEvent = 0.2f;
const float kSampleBossFlameStopEvent = 0.8f;
const float kSampleBossFlameDoneEvent = 0.9f;
// The steps of phase 4: one, since each character strikes the platform's
// box once only and the sample fights the boss with one hero.
const int32_t kSampleBossStepsInPhase4 = 1;
// The damage of phase 4's landing shock (the phase behaviour's default,
// which the sample keeps), dealt to every character within its damage
// radius (2.5 m) of where the boss lands.
const float kSampleBossShockDamage = 10.0f;
extern const char* const kSampleBossPhase3FloorName;
extern const char* const kSampleBossPhase3ClimbName;
extern const char* const kSampleBossPhase3HeroClimbName;
// The bar: its colour on the white texture, its top-left corner and its
// full size as shares of the render buffer's width and height.
const Vector kSampleBossBarColour(0.85f, 0.1f, 0.15f);
const float kSampleBossBarOffset[2] = {0.3f, 0.1f};
const float kSampleBossBarSize[2] = {0.4f, 0.04f};
extern const char* const kSampleBossBarTexturePath;
// Phase 4's minion slot, on the AI floor east of the jump point.
const Vector kSampleBossMinionSlot(15.5f, 0.52f, -6.0f);
extern const char* const kSampleBossMinionWaveName;
extern const char* const kSampleBossMinionAdminName;
// The fragment ids of the group's nodes count from here.
const uint32_t kSampleBossIds = 71001;

// The group under the scene, its definition taking the character fragments
// among the game objects; false when a node cannot be made or set.
bool AddSampleBossFight(Node* scene);
