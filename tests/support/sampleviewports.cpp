#include "tests/support/sampleviewports.h"

#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/book/pivotsheet.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/light.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/sampleterrain.h"

const char* const kSampleCullingSheetName = "CullingTrigger";

namespace {

const int64_t kSampleCullingSheetId = 0x5341000000000204ll;
// The players the two lights are for (the playable ids: Korvane, Brannock).
const int32_t kSampleViewportLightPlayers[2] = {0, 1};
const char* const kSampleViewportLightNames[2] = {"player 0 light", "player 1 light"};

// A viewport light over the ground at the position, for the player.
bool AddViewportLight(SampleNodeMaker& maker, Node* group, int which) {
  Light* light = static_cast<Light*>(maker.Make("LightViewportSelector(Light)", kSampleViewportLightNames[which], group,
                                                kSampleViewportLightPositions[which]));
  if (!light) return false;
  light->SetLightTypeAsInt(LIGHT_POINT);
  light->SetRange(kSampleViewportLightRange);
  light->SetAttnStart(kSampleViewportLightAttnStart);
  light->SetColorAsVector(kSampleViewportLightColour);
  light->m_brightness = kSampleViewportLightBrightness;
  return SetSampleScriptProperty(light, "_iPlayerCtrl", kSampleViewportLightPlayers[which]);
}

// A culling box of the size centred at the position: a trigger of the
// culling sheet that never moves.
bool AddCullingBox(SampleNodeMaker& maker, const char* name, Node* parent, const Vector& centre, const Vector& size) {
  CollisionBoxNode* box = static_cast<CollisionBoxNode*>(maker.Make("CullingBox(CollisionBoxNode)", name, parent, centre));
  if (!box || !box->SetPivotSheetByName(kSampleCullingSheetName)) return false;
  box->SetWidth(size.x);
  box->SetHeight(size.y);
  box->SetDepth(size.z);
  box->SetPhysicsType(2);
  box->SetMovementType(0);
  return true;
}

// Appends the visibility group to the culling group's list.
bool ShowFrom(Node* cullingGroup, Node* visibilityGroup) {
  const int id = GetPropertyId("m_eVisibilityGroupList");
  if (!cullingGroup || !visibilityGroup || id == -1) return false;
  ValueCell cells[kMaxValueCells] = {};
  cullingGroup->GetProperty(id, cells);
  ScriptList<EntityRef> shown = CellTraits<ScriptList<EntityRef>>::Read(cells);
  if (!shown.GetStorage()) return false;
  shown.PushBack(EntityRef(visibilityGroup));
  return true;
}

// The culling controller, the start area's visibility group (about the
// hero's start) and the AI level's (beyond the wall), and their culling
// groups: the start area's of two boxes (the hero's start and the lamp's
// pool beside it), the AI level's of one box over the floor beyond the wall.
bool AddCulling(SampleNodeMaker& maker, Node* group) {
  const float ground = kSampleGroundHeight;
  Node* control = maker.Make("CullingCtrl(Node)", "culling control", group);
  Node* startArea = maker.Make("CullingVisibilityGroup(PivotNode)", "start area", group, Vector(-3.5f, ground, -3.5f));
  Node* aiLevel = maker.Make("CullingVisibilityGroup(PivotNode)", "ai level", group, Vector(0.0f, ground, -27.0f));
  Node* near = maker.Make("CullingGroup(Node)", "start area culling", group);
  Node* far = maker.Make("CullingGroup(Node)", "ai level culling", group);
  return control && AddCullingBox(maker, "start box", near, Vector(-3.5f, ground + 2.0f, -3.5f), Vector(8, 4, 8)) &&
         AddCullingBox(maker, "lamp box", near, Vector(-4.0f, ground + 2.0f, 2.5f), Vector(6, 4, 3)) &&
         AddCullingBox(maker, "ai level box", far, Vector(0.0f, ground + 2.0f, -27.0f), Vector(40, 4, 10)) &&
         ShowFrom(near, startArea) && ShowFrom(far, aiLevel);
}

}  // namespace

bool AddSampleViewportsAndCulling(SampleNodeMaker& maker, Node* group) {
  return maker.Make("ViewportRenderHandler(Node)", "viewport render handler", group) &&
         maker.Make("ViewportNodeManager(Node)", "viewport node manager", group) && AddViewportLight(maker, group, 0) &&
         AddViewportLight(maker, group, 1) && AddCulling(maker, group);
}

bool AddSampleCullingSheet(PivotBook* book) {
  PivotSheet* sheet = book ? CastToPivotSheet(book->GetBook()->AddSheet(kSampleCullingSheetName, false)) : nullptr;
  if (!sheet) return false;
  sheet->SetUniqueID(kSampleCullingSheetId);
  sheet->SetCollisionMask(kSampleCullingSheetMask);
  return true;
}
