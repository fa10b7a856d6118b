/*
 * Writes the model of a hanging chain and builds the platform group that uses it. The two halves
 * meet only in kSampleBossChainModelPath: WriteSampleBossChainModel writes the asset under that
 * path, and each grab point made by AddSampleBossPlatform names it for its chain, so the model has
 * to be written for the chains to find it. In the group, the load carries the platform's box and
 * its grab points, while the jump point, lights and side walls hang under a separate data node.
 */
#include "tests/support/samplebossplatform.h"

#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/basemodel.h"
#include "kernel/scenegraph/light.h"
#include "libs/toolbox/quat.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplephysics.h"

const char* const kSampleBossPlatformName = "boss platform";
const char* const kSampleBossChainModelPath = "/models/bosschain.model";

namespace {

// The chain: kSampleBossChainLinks pivots, each a box actor, the first at
// the model's origin and each next one kSampleBossChainLinkSpacing below
// the last (articulated: the model's default set-up joins each to the one
// above).
void FillSampleBossChainSource(ModelSource& source) {
  source.articulated = true;
  source.pivots.Resize(kSampleBossChainLinks);
  const float half = 0.5f * kSampleBossChainLinkSide;
  for (int i = 0; i < kSampleBossChainLinks; ++i) {
    ModelSourcePivot& link = source.pivots[i];
    link.name = ("link" + std::to_string(i)).c_str();
    // Ids count from 1, so the id of the link above equals this link's index: link 2 has id 3 and
    // parent id 2, which is link 1. The first link has no parent, marked by -1.
    link.id = i + 1;
    link.parentId = i == 0 ? -1 : i;
    // The offset is from the parent link, not the model's origin, so it is the same for each link
    // after the first and adds up down the chain.
    link.position = Vector4(0.0f, i == 0 ? 0.0f : -kSampleBossChainLinkSpacing, 0.0f, 0.0f);
    ModelCollisionShape shape;
    shape.volume = new CollisionBox(kSampleBossChainLinkSide, kSampleBossChainLinkSide, kSampleBossChainLinkSide);
    link.collisionShapes.PushBack(shape);
    ModelSourceMesh mesh;
    mesh.materialName = "chain";
    // The geometry starts half a side below the pivot on each axis and extends a full side, which
    // centres it on the pivot.
    mesh.geometry = MakeSampleModelBox(Vector(-half, -half, -half),
                                       Vector(kSampleBossChainLinkSide, kSampleBossChainLinkSide, kSampleBossChainLinkSide));
    link.meshes.PushBack(mesh);
  }
}

// The type may be a plain PivotNode or a script type built on it, as for the load.
PivotNode* Pivot(SampleNodeMaker& maker, const char* type, const char* name, Node* parent, const Vector& at) {
  return CastToPivotNode(maker.Make(type, name, parent, at));
}

// A grab point at its offset from the moving platform (a box without a
// body) holding its chain.
bool AddSampleGrabPoint(SampleNodeMaker& maker, const char* name, Node* box, const Vector& offset) {
  auto* point = static_cast<CollisionBoxNode*>(maker.Make("UnderBossPlatformCarrier(CollisionBoxNode)", name, box, offset));
  if (!point) return false;
  ShapeWaitingVolume(point, Vector(kSampleBossChainLinkSide, kSampleBossChainLinkSide, kSampleBossChainLinkSide));
  // The chain gets no offset of its own, so its first link, at the model's origin, sits at the
  // grab point and the others hang below.
  BaseModel* chain = CastToBaseModel(maker.Make("Model", "Chain", point));
  if (!chain) return false;
  chain->SetModelResByName(kSampleBossChainModelPath);
  return true;
}

}  // namespace

bool WriteSampleBossChainModel() {
  ModelSource source;
  FillSampleBossChainSource(source);
  return WriteSampleModelWithBody(kSampleBossChainModelPath, source);
}

// These names are written out by hand and must follow kSampleBossChainModelPath if that changes.
std::vector<std::string> SampleBossPlatformFiles() {
  return {"/derived_pc/models/bosschain.modelres_h_z", "/derived_pc/models/bosschain.modelres_s_z"};
}

bool AddSampleBossPlatform(Node* scene) {
  SampleNodeMaker maker(kSampleBossPlatformIds);
  Node* group = scene ? maker.Make("Group", kSampleBossPlatformName, scene) : nullptr;
  // Disabled, the group's bodies stay out of the simulation.
  if (group) group->SetEnabled(false);
  Node* data = group ? maker.Make("Node", "UnderBossPhase4Data", group) : nullptr;
  PivotNode* jump = data ? Pivot(maker, "PivotNode", "JumpPoint", data, kSampleBossPlatformLoadPosition + kSampleBossJumpPointOffset)
                         : nullptr;
  PivotNode* flamer =
      jump ? Pivot(maker, "PivotNode", "FlamerPoint", group, kSampleBossPlatformLoadPosition + kSampleBossFlamerPointOffset) : nullptr;
  Light* light = flamer ? static_cast<Light*>(maker.Make("Light", "FlamethrowerLight", data,
                                                         kSampleBossPlatformLoadPosition + kSampleBossFlamerLightOffset))
                       : nullptr;
  Light* muzzle = light ? static_cast<Light*>(maker.Make("Light", "FlamethrowerMuzzleLight", data,
                                                         kSampleBossPlatformLoadPosition + kSampleBossFlamerLightOffset))
                        : nullptr;
  // Each node above is made only if the one before it exists, so this one test also covers group,
  // data, jump, flamer and light, which are used below without further checks.
  if (!muzzle) return false;
  for (Light* l : {light, muzzle}) {
    l->SetRange(kSampleBossFlamerLightRange);
    l->SetColor(Vector4(1.0f, 0.6f, 0.2f, 1.0f));
  }
  // Both lights share place, range and colour; only the muzzle light starts switched off.
  muzzle->SetEnabled(false);
  // Half a turn about y: the flamer point faces -z, the jump point's way.
  flamer->GetTransform().SetLocalOrient(Quat(0.0f, 1.0f, 0.0f, 0.0f), TRANSFORM_ORIENTATION);
  // The box is a child of the load with no offset, so it and the grab points below it follow the
  // load's motion.
  Node* load = Pivot(maker, "UnderbossPlatformMotion(PivotNode)", "Load", group, kSampleBossPlatformLoadPosition);
  auto* box = load ? static_cast<CollisionBoxNode*>(
                         maker.Make("UnderbossPlatform(CollisionBoxNode)", "UnderbossPhase4Platform", load))
                   : nullptr;
  if (!box) return false;
  box->SetWidth(kSampleBossPlatformBoxSize.x);
  box->SetHeight(kSampleBossPlatformBoxSize.y);
  box->SetDepth(kSampleBossPlatformBoxSize.z);
  box->SetNodeCollisionMask(0);
  // Subtracting from zero negates all three components, so the left point mirrors the right one
  // through the box's centre, in height as well as sideways.
  if (!AddSampleGrabPoint(maker, "LeftGrabPoint", box, Vector(0.0f, 0.0f, 0.0f) - kSampleBossGrabPointOffset) ||
      !AddSampleGrabPoint(maker, "RightGrabPoint", box, kSampleBossGrabPointOffset))
    return false;
  // The walls are placed from the load's starting position but hang under the data node, so they
  // stay where they are when the load moves.
  Node* walls = maker.Make("Node", "Sidewalls", data);
  return walls &&
         AddSampleMockupWall(maker, "east side wall", walls, kSampleBossPlatformLoadPosition + kSampleBossSidewallEastOffset,
                             kSampleBossSidewallEastSize) &&
         AddSampleMockupWall(maker, "north side wall", walls, kSampleBossPlatformLoadPosition + kSampleBossSidewallNorthOffset,
                             kSampleBossSidewallNorthSize);
}
