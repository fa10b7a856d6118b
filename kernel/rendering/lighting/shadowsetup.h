#pragma once
// Shadow-map set-up of one light for the view being drawn: focus on the
// convex body whose shadow can be seen (view frustum within the scene box,
// extended towards the light, narrowed to the receivers and casters found),
// collect the casters inside it, then fit a light-space perspective shadow
// map (LiSPSM) to that body. The light's shadowMatrix takes a world point
// into the map: x and y across, the map's depth from the light-space height.
//
// All bodies are PlaneLists kept in process-wide scratch lists reused on
// every call, so the set-up allocates only when a list grows.
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/vector.h"

class Camera;
class Light;
class PlaneList;
struct RenderInstance;
struct ShadowCasterSet;

// Fills the set and writes the light's shadowMatrix; an empty body or a
// body without vertices leaves the set empty (the matrix untouched).
void SetUpShadowMap(Light* light, ShadowCasterSet& set);
// The camera the set-up fits to: the master algorithm's camera, or null.
Camera* GetShadowSetUpCamera();

// The focusing step: body receives the final body (empty when nothing casts
// a visible shadow); the set receives the casters.
void CollectShadowCasters(Light* light, Camera* camera, ShadowCasterSet& set, PlaneList& body);
// The light-space matrix of the body (a half turn about y puts the view
// direction on +z) and, for point and spot lights, the light-space position
// of the body vertex nearest to the eye. False when the body has no vertex.
bool ComputeLightSpace(Light* light, Camera* camera, const PlaneList& body, Matrix44& lightSpace, Vector& nearest);
// Groups the items by flag bit 26, hardware skinning and material, keeping
// the list order within a group. Without scratch memory for the list (or
// for a list longer than a vec holds) it stays as it is and the first such
// call logs it.
void SortShadowCasterItems(RenderInstance** first, RenderInstance** last);
// Test hook: the next unsortable list is logged again.
void ResetShadowSortReport();

// The debug bodies the camera's drawDebugLevel chooses.
enum ShadowDebugBody {
  SHADOWDEBUG_VIEW = 0,
  SHADOWDEBUG_SCENE = 1,
  SHADOWDEBUG_VIEW_IN_SCENE = 2,
  SHADOWDEBUG_LIGHT = 3,
  SHADOWDEBUG_FIRST_EXTRUDED = 4,
  SHADOWDEBUG_FIRST_BODY = 5,
  SHADOWDEBUG_GROUNDED = 6,
  SHADOWDEBUG_GROUNDED_EXTRUDED = 7,
  SHADOWDEBUG_QUERY_BODY = 8,
  SHADOWDEBUG_CASTER_BOX = 9,
  SHADOWDEBUG_FOCUS = 10,
  SHADOWDEBUG_FOCUS_EXTRUDED = 11,
  SHADOWDEBUG_FINAL = 12,
  SHADOWDEBUG_COUNT = 13
};
