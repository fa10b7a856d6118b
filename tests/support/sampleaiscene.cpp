// The sample AI level's files written and its nodes added to the sample
// scene; kept apart from the level's data (sampleaiworld.cpp), which
// programs that play the level without the sample scene link alone.
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/aipathobjectnodes.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/assets/ai/aiasset.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/sequence/propertysequenceasset.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/propertysequence.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "kernel/script/interface/listtype.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "tests/support/sampleaiworld.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"

namespace {

// The asset's source file: the cooked definition the derived file copies.
const char* const kSampleAISourcePath = "/data/levels/sample.aipathdata";
// WriteSampleAIWorld never passes this path on: WriteDerived gets just the asset and the platform.
// It is spelled out for SampleAIFiles, so a change to kSampleAIAssetPath has to be repeated here
// by hand.
const char* const kSampleAIDerivedPath = "/derived_pc/levels/sample.aipathdata_h_z";
const char* const kSampleAIDoorSequenceDerivedPath = "/derived_pc/sequences/aidoor.propertysequenceasset_h_z";

// Succeeds only when the whole string reaches the file and the flush works. Empty bytes count as a
// failure, though the file has been opened by then.
bool WriteSampleAIFile(const char* path, const std::string& bytes) {
  FileBuffer file(path, kFileWrite | kFileBinary);
  const int32_t size = static_cast<int32_t>(bytes.size());
  return file.IsOpen() && size > 0 && file.Write(bytes.data(), size) == size && file.Flush();
}

// Shared by the leaf node and the sequence that moves it, so both keep the same name.
const char* const kSampleAIDoorLeafName = "ai door leaf";

// Only x varies, which keeps the slide on the wall's line. The node's placement and the sequence's
// end points both come from here, so the closed leaf stands exactly where the slide starts.
Vector SampleAIDoorLeafAt(float x) { return Vector(x, kSampleAIFloorHeight + kSampleAIDoorLeafHeight, kSampleAIWallZ); }

// The door's open sequence: once, in one second, the leaf slides from the
// gap into the left wall in a straight line.
bool WriteSampleAIDoorSequence() {
  // The leaf goes from x = 0 to x = -3, the full 3 m width of the gap.
  return WriteSampleSlideSequence(kSampleAIDoorSequencePath, kSampleAIDoorLeafName, 1.0f,
                                  SampleAIDoorLeafAt(kSampleAIDoorLeafClosedX), SampleAIDoorLeafAt(kSampleAIDoorLeafOpenX));
}

// The brain nodes' names, in SampleAINpc order, and their volumes'.
const char* const kSampleAINpcNames[SAMPLE_AI_NPC_COUNT] = {"ai goto", "ai follower", "ai wanderer", "ai hider"};
// Indexed by SampleAINpc like the names above; an enumerator added without an entry in both would
// leave a null name.
const char* const kSampleAIBodyNames[SAMPLE_AI_NPC_COUNT] = {"ai goto body", "ai follower body", "ai wanderer body",
                                                              "ai hider body"};

// The wall: two mock-up boxes either side of the door.
bool AddSampleAIWall(SampleNodeMaker& maker, Node* level) {
  // Boxes are placed by their centres, hence the halves. The left one is -1.5 + 20 = 18.5 m wide
  // and centred at x = -20 + 9.25 = -10.75; the right one mirrors it at 10.75.
  const float y = kSampleAIFloorHeight + kSampleAIWallHeight / 2.0f;
  const float leftWidth = kSampleAIDoorMinX - kSampleAIFloorMinX;
  const float rightWidth = kSampleAIFloorMaxX - kSampleAIDoorMaxX;
  return AddSampleMockupWall(maker, "ai wall left", level,
                             Vector(kSampleAIFloorMinX + leftWidth / 2.0f, y, kSampleAIWallZ),
                             Vector(leftWidth, kSampleAIWallHeight, kSampleAIWallThickness)) &&
         AddSampleMockupWall(maker, "ai wall right", level,
                             Vector(kSampleAIDoorMaxX + rightWidth / 2.0f, y, kSampleAIWallZ),
                             Vector(rightWidth, kSampleAIWallHeight, kSampleAIWallThickness)) != nullptr;
}

// Returns null if either node could not be made; one that was made stays under the level.
AIBrainNode* AddSampleAICharacter(SampleNodeMaker& maker, Node* level, SampleAINpc npc) {
  // The volume's position is its centre, so half a body height lifts it to stand on the floor: the
  // Goto character starts at x = -3, z = -26, 0.9 m up.
  const Vector start(kSampleAINpcStarts[npc][0], kSampleAIFloorHeight + kSampleAIBodyHeight / 2.0f,
                     kSampleAINpcStarts[npc][1]);
  auto* body = static_cast<CollisionCapsuleNode*>(maker.Make("CollisionCapsuleNode", kSampleAIBodyNames[npc], level, start));
  AIBrainNode* brain = AIBrainNode::Cast(maker.Make("WayfindCharacter(AIBrainNode)", kSampleAINpcNames[npc], level));
  if (!body || !brain) return nullptr;
  body->SetHeight(kSampleAIBodyHeight);
  body->SetWidth(kSampleAIBodyWidth);
  body->SetMovementType(1);
  // Body and brain are siblings under the level, so this call is what ties them together.
  brain->SetAIPhysicsVolume(body);
  return brain;
}

}  // namespace

bool WriteSampleAIWorld() {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !AIAsset::s_type) return false;
  const std::string bytes = SampleAIAssetBytes();
  // Stops at the first failure and leaves the files already written in place.
  if (!WriteSampleAIFile(kSampleAIDatabasePath, WriteHierDatabase(SampleAIDatabase())) ||
      !WriteSampleAIFile(kSampleAISourcePath, bytes) || !WriteSampleAIDoorSequence())
    return false;
  Asset* asset = AIAsset::s_type->CreateAsset(nullptr);
  if (!asset) return false;
  // The name has to be set before WriteDerived, which is given no path of its own.
  asset->SetName(kSampleAIAssetPath);
  const bool ok = manager->WriteDerived(asset, PLATFORM_PC);
  // The result is kept first, so the temporary asset is deleted whether or not the write worked.
  DeleteEntity(asset);
  return ok;
}

// A fixed list that checks nothing on disk; a file added to WriteSampleAIWorld must be added here
// too.
std::vector<std::string> SampleAIFiles() {
  return {kSampleAIDatabasePath, kSampleAISourcePath, kSampleAIDoorSequenceDerivedPath, kSampleAIDerivedPath};
}

bool AddSampleAIWorld(SampleNodeMaker& maker, Node* world) {
  Node* level = maker.Make("SampleAIWorld(Group)", "ai level", world);
  AIWorldNode* node = CastToAIWorldNode(maker.Make("AIWorld(AIWorldNode)", "ai world", level));
  // The level's enemy groups and the switch of its enemy faction.
  if (!maker.Make("GroupManager(Node)", "group manager", level) || !maker.Make("OnOffEnemies(Node)", "enemies on off", level))
    return false;
  // x = 0 is the middle of the gap, which runs from -1.5 to 1.5.
  auto* door = static_cast<AIStaticPathObjectNode*>(maker.Make(
      "DoorPathObject(AIStaticPathObjectNode)", "ai door", level, Vector(0.0f, kSampleAIFloorHeight, kSampleAIWallZ)));
  if (!level || !node || !door || !AddSampleAIWall(maker, level)) return false;
  // The same engine path that WriteSampleAIWorld gives the asset.
  node->SetAIWorldAssetName(kSampleAIAssetPath);
  door->SetImpassable(false);
  vec<Entity*> doors;
  doors.PushBack(door);
  FillEntityList(*node->GetStaticPathObjectsAsProperty(), doors);
  AIBrainNode* npcs[SAMPLE_AI_NPC_COUNT] = {};
  for (int npc = 0; npc < SAMPLE_AI_NPC_COUNT; ++npc) {
    npcs[npc] = AddSampleAICharacter(maker, level, static_cast<SampleAINpc>(npc));
    // SetUpSampleAICharacters dereferences every entry, so a missing character has to end the
    // function here.
    if (!npcs[npc]) return false;
  }
  // Waits until all four exist, because the follower and the hider are given the Goto character as
  // their target.
  SetUpSampleAICharacters(npcs);
  return true;
}

const char* const kSampleAIDoorSequencePath = "/sequences/aidoor.sequence";

// Finds its parents by the names AddSampleAIWorld gave them, so that must have run first;
// otherwise, or with a null world, it returns false and adds nothing.
bool AddSampleAIDoorParts(SampleNodeMaker& maker, Node* world) {
  Node* level = world ? world->FindByName("ai level") : nullptr;
  Node* door = level ? level->FindByName("ai door") : nullptr;
  if (!door) return false;
  // Relative to the door node, whose origin is on the floor. The sides end up at z = -23.5 and z =
  // -20.5.
  const float centre = kSampleAIBodyHeight / 2.0f;
  Node* side1 = maker.Make("PivotNode", "doorSide1", door, Vector(0.0f, centre, -kSampleAIDoorSideDistance));
  Node* side2 = maker.Make("PivotNode", "doorSide2", door, Vector(0.0f, centre, kSampleAIDoorSideDistance));
  // A child of the level rather than of the door, since SampleAIDoorLeafAt gives scene
  // coordinates.
  Node* leaf = maker.Make("PivotNode", kSampleAIDoorLeafName, level, SampleAIDoorLeafAt(kSampleAIDoorLeafClosedX));
  PropertySequenceNode* open = CastToPropertySequenceNode(maker.Make("PropertySequenceNode", "ai door open", level));
  if (!side1 || !side2 || !leaf || !open) return false;
  open->SetSequenceByName(kSampleAIDoorSequencePath);
  open->m_autoStart = 0;
  // The first property that cannot be set ends the chain and leaves the later ones untouched. With
  // a time cost of 10, a 1 m lattice edge through the door is priced at 11.
  return SetSampleScriptProperty(door, "eOpenDoorSequence", EntityRef(open)) &&
         SetSampleScriptProperty(door, "tIsDoorLocked", true) &&
         SetSampleScriptProperty(door, "nGoalDist", kSampleAIDoorGoalDist) &&
         SetSampleScriptProperty(door, "nTimeCostOfOpeningDoor", kSampleAIDoorTimeCost);
}
