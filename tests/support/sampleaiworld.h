#pragma once
// The sample AI world: a 40 x 40 m floor on the sample ground, from behind
// the game camera (which stands at (0, 2, -8) looking towards +z) to past
// the hero's start, split behind the camera by a wall across it with a door
// in the middle, and four characters walking on it. Positions are the
// scene's world coordinates; the AI middleware sees the same floor with x
// negated (the floor and the door are symmetric in x, so only the
// characters' and the goal's x change sign).
//
// The level's path data is a hierarchical database of one sector over the
// floor, a lattice of 1 m at the characters' centre height
// (kSampleAILatticeHeight) without the lattice nodes inside the wall (the
// door's nodes stay), carrying the floor's navigation mesh: cells of
// kSampleAIMeshCell, 4 x 4 over the floor, walled round the floor and along
// the wall (a line between two rows of cells), linked to their neighbours
// elsewhere and through the door. The door's edges carry the static path
// object 1, the door's AIStaticPathObjectNode.
#include <string>
#include <vector>

#include "libs/toolbox/vector.h"
#include "tests/support/hierdatabasewriter.h"

class Node;
class SampleNodeMaker;

// The floor's corners (x and z); its height is the sample ground's.
constexpr float kSampleAIFloorMinX = -20.0f, kSampleAIFloorMaxX = 20.0f;
constexpr float kSampleAIFloorMinZ = -32.0f, kSampleAIFloorMaxZ = 8.0f;
extern const float kSampleAIFloorHeight;
// The wall runs along x across the whole floor, centred on this z, from the
// floor up; the door is the gap from kSampleAIDoorMinX to kSampleAIDoorMaxX.
constexpr float kSampleAIWallZ = -22.0f;
const float kSampleAIWallThickness = 0.4f;
const float kSampleAIWallHeight = 2.5f;
const float kSampleAIDoorMinX = -1.5f, kSampleAIDoorMaxX = 1.5f;
// The lattice: sectors per side, sector size and intervals per sector side
// (1 m apart).
constexpr int kSampleAISectorsPerSide = 1;
constexpr float kSampleAISectorSize = 40.0f;
constexpr int kSampleAILatticeSteps = 40;
// The navigation mesh's cells (square, one local map each) and their
// count along x and along z.
constexpr float kSampleAIMeshCell = 10.0f;
constexpr int kSampleAIMeshCellsX = static_cast<int>((kSampleAIFloorMaxX - kSampleAIFloorMinX) / kSampleAIMeshCell);
constexpr int kSampleAIMeshCellsZ = static_cast<int>((kSampleAIFloorMaxZ - kSampleAIFloorMinZ) / kSampleAIMeshCell);
// The row of cells whose low side (z) is the wall's line.
constexpr int kSampleAIMeshWallRow = static_cast<int>((kSampleAIWallZ - kSampleAIFloorMinZ) / kSampleAIMeshCell);
static_assert(kSampleAIMeshCellsX * kSampleAIMeshCell == kSampleAIFloorMaxX - kSampleAIFloorMinX &&
                  kSampleAIMeshCellsZ * kSampleAIMeshCell == kSampleAIFloorMaxZ - kSampleAIFloorMinZ,
              "the floor is a whole number of mesh cells");
static_assert(kSampleAIMeshWallRow > 0 && kSampleAIMeshWallRow < kSampleAIMeshCellsZ &&
                  kSampleAIFloorMinZ + kSampleAIMeshWallRow * kSampleAIMeshCell == kSampleAIWallZ,
              "the wall runs between two rows of mesh cells");
static_assert(kSampleAISectorsPerSide * kSampleAISectorSize == kSampleAIFloorMaxX - kSampleAIFloorMinX &&
                  kSampleAISectorsPerSide * kSampleAISectorSize == kSampleAIFloorMaxZ - kSampleAIFloorMinZ,
              "the sectors cover the floor");
static_assert(kSampleAILatticeSteps == static_cast<int>(kSampleAISectorSize), "the lattice is 1 m");

// The characters in the order the scene makes them.
enum SampleAINpc { SAMPLE_AI_GOTO, SAMPLE_AI_FOLLOWER, SAMPLE_AI_WANDERER, SAMPLE_AI_HIDER, SAMPLE_AI_NPC_COUNT };
// Where each stands on the floor (x, z); the height is the floor's.
const float kSampleAINpcStarts[SAMPLE_AI_NPC_COUNT][2] = {{-3, -26}, {-5, -28}, {6, -28}, {-4, -15}};
// The height of a character's body; its volume's position is the body's
// centre.
const float kSampleAIBodyHeight = 1.8f;
// The width of a character's body (a capsule).
const float kSampleAIBodyWidth = 0.6f;
// The height of the lattice's nodes: where a character's position (its
// body's centre) lies while it stands on the floor. A node search reaches a
// lattice step (1 m) above and below them, so that a goal up to a body's
// height above the floor finds its node.
extern const float kSampleAILatticeHeight;
// Where the Goto character walks, through the door, and how far behind it
// the follower keeps.
const float kSampleAIGotoPos[2] = {3, -18};
const float kSampleAIFollowDistance = 2.5f;
// The Goto character walks (its brain node's maxSpeed, metres a second);
// the others keep the brain node's default.
const float kSampleAIGotoSpeed = 2.0f;

// A point of the floor in world coordinates.
Vector SampleAIFloorPoint(float x, float z);
// True for a point (x, z, world coordinates) inside the wall, not in the
// door.
bool SampleAIInWall(float x, float z);

// The level's hierarchical database (format 1.3, box layout) with its mesh,
// in the middleware's coordinates (x negated), with one path-object
// descriptor.
HierGenDatabase SampleAIDatabase();

// The path-data asset (engine path) and the database file it names.
extern const char* const kSampleAIAssetPath;
extern const char* const kSampleAIDatabasePath;
// The path-data asset's bytes: the level's world definition in the cooked
// form (its time manager on cost estimates, not the clock), with the
// characters' "AICharacter" (a WayfindNPCEntity thinking
// with a WayfindNPCBrain of two hierarchical path finders and six
// hierarchical agents) in the perception profile "AICharacterProfile", the
// fake targets' "AIFakeTarget" and the door's static path object; the
// hierarchical graph manager over the database file with its traversal
// pools, and the path-object, gap, point-lock, mesh-layer and
// entity-information managers. The database's concrete slots hold
// concreteSlotKb KB each: the level's own hold its one sector, lattice and
// mesh.
constexpr int kSampleAIConcreteSlotKb = 256;
std::string SampleAIAssetBytes(int concreteSlotKb = kSampleAIConcreteSlotKb);

// Writes the database file and the asset's derived file (needs the AI
// asset type and an asset manager whose project folder is the sample's).
bool WriteSampleAIWorld();
// The files written, in order (engine paths).
std::vector<std::string> SampleAIFiles();
// Adds the level's nodes under world: the AI world node, the wall with its
// door and the door's path-object node, and the four characters.
bool AddSampleAIWorld(SampleNodeMaker& maker, Node* world);
// The AI door's parts (after every other node, so that those keep their
// ids): its sides "doorSide1" (the start's side of the wall) and "doorSide2"
// kSampleAIDoorSideDistance either side of the wall at a body's centre
// height, the leaf "ai door leaf" in the gap and the open sequence "ai door
// open", which slides the leaf into the left wall in one second. The door
// is locked, prices an edge across it at its length plus
// kSampleAIDoorTimeCost and lets an agent through within
// kSampleAIDoorGoalDist of the far side.
extern const char* const kSampleAIDoorSequencePath;
const float kSampleAIDoorSideDistance = 1.5f;
const float kSampleAIDoorTimeCost = 10.0f;
const float kSampleAIDoorGoalDist = 0.5f;
// The leaf's height above the floor and its x, closed and open (its z is
// the wall's).
const float kSampleAIDoorLeafHeight = 1.25f;
const float kSampleAIDoorLeafClosedX = 0.0f, kSampleAIDoorLeafOpenX = -3.0f;
bool AddSampleAIDoorParts(SampleNodeMaker& maker, Node* world);

// The characters' behaviours, in SampleAINpc order: the Goto character
// walks to kSampleAIGotoPos at kSampleAIGotoSpeed, the follower follows it,
// the wanderer wanders and the hider hides from the Goto character.
class AIBrainNode;
void SetUpSampleAICharacters(AIBrainNode* const (&npcs)[SAMPLE_AI_NPC_COUNT]);
