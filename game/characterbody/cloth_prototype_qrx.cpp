// Cloth_Prototype: mixes a worn cloth's simulated pose with the pose its
// character's skinning gives it, vertex by vertex, and writes the mix back
// with matching velocities. Resumed by the script update control after the
// character's animation has been applied.
#include <cmath>
#include <vector>

#include "game/gameflow/scriptupdatelib_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/mathlib_qrx.h"

namespace cloth_prototype {

// Once per frame this moves one cloth to a weighted mix of its skinned and its simulated pose.
// SetUp finds the cloth, reads its triangles and painted weights and fills the work lists; Frame
// then runs the chain of skinned pose, normals, simulated pose, mix and velocities, and sends the
// last two to the cloth. Functions does the arithmetic and reads the sliders, while StateMain owns
// the lists that carry results from one frame to the next. The order inside Frame matters, because
// the mix is written over the list that held the skinned pose. Root registers the entity for
// resuming and starts the state.
struct ClothPrototype : ScriptModule<ClothPrototype> {};
using CL = ClothPrototype;

const CL::Property<EntityRef> kCharacter{"_eCharacter:entity", nullptr, "control=entityref|caption=CharacterNode", 3};
const CL::Property<float> kBlend{"_nBlend:number", "1.000000",
                                 "control=slider|min=0.0|max=1.0|caption=Blend (0=anim,1=phys)", 3};
// Painted value at which HackWeight gives 0, so the vertex follows the skinned pose.
const CL::Property<float> kAnimLevel{
    ScriptPropertyId{0x37599001u}, "0.300000",
    "control=slider|min=0.0|max=1.0|caption=Anim level|subcategory=Illumination value map", 3};  // _nAnimLevel
// Painted value at which HackWeight gives 1, leaving the vertex to the simulation except for the
// override and kBlend.
const CL::Property<float> kPhysLevel{
    ScriptPropertyId{0xD418D9D5u}, "0.900000",
    "control=slider|min=0.0|max=1.0|caption=Phys level|subcategory=Illumination value map", 3};  // _nPhysLevel
// Depth behind the skinned surface at which the override pulls with its full -1 in BlendPose.
const CL::Property<float> kFullAnimDist{
    ScriptPropertyId{0xFC3071F6u}, "0.050000",
    "control=slider|min=0.0|max=0.2|caption=Full anim dist|subcategory=Animation override when vertex moved", 3};  // _nFullAnimDist
// Depth at which the override begins, with a pull of 0. With the defaults a vertex 0.035 deep lies
// halfway to kFullAnimDist and gets a pull of -0.5.
const CL::Property<float> kFullPhysDist{
    ScriptPropertyId{0x70D6AC12u}, "0.020000",
    "control=slider|min=0.0|max=0.2|caption=Full phys dist|subcategory=Animation override when vertex moved", 3};  // _nFullPhysDist
// Height value (1 at the cloth's top, 0 at its bottom) at which the override counts in full.
const CL::Property<float> kDoOverrideLevel{
    ScriptPropertyId{0xA504E2F7u}, "0.500000",
    "control=slider|min=0.0|max=1.0|caption=Do override level|subcategory=Animation override when vertex moved", 3};  // _nDoOverrideLevel
// Height value at which the override counts for nothing; at 1.0 the top edge keeps its painted
// weight.
const CL::Property<float> kDontOverrideLevel{
    ScriptPropertyId{0xB03C4866u}, "1.000000",
    "control=slider|min=0.0|max=1.0|caption=Don't override level|subcategory=Animation override when vertex moved", 3};  // _nDontOverrideLevel
const CL::Property<int32_t> kDebugAnnotate{
    ScriptPropertyId{0x89838026u}, "0",
    "control=dropdown|items=NONE:0,WIREFRAME:-1,CLOTH_WEIGHTS:1,VERTEX_NORMALS:2,HACK_OVERRIDE:3|caption=Debug annotate", 3};  // _iDebugAnnotate

using Vectors = ScriptList<Vector>;
using Indices = ScriptList<int32_t>;
constexpr ScriptMessage<void(Indices)> kGetHullIndices{"GetHullIndices(list(integer))"};
constexpr ScriptMessage<void(Vectors)> kGetPositions{"GetPositions(list(vector))"};
constexpr ScriptMessage<void(Vectors)> kGetPaintedWeights{"GetPaintedWeights(list(vector))"};
constexpr ScriptMessage<void(Vectors)> kGetVelocities{"GetVelocities(list(vector))"};
constexpr ScriptMessage<void(EntityRef, Vectors)> kGetSkinnedPositions{
    "GetSkinnedPositions(character:entity,list(vector))"};
constexpr ScriptMessage<void(Vectors)> kSetPositions{"SetPositions(list(vector))"};
constexpr ScriptMessage<void(Vectors)> kSetVelocities{"SetVelocities(list(vector))"};
constexpr ScriptMessage<void(int32_t)> kFreeVertex{"FreeVertex(index:integer)"};
constexpr ScriptMessage<Vector(Vector)> kConvertFromWorldSpace{"convertfromworldspace(vector):vector"};
constexpr ScriptMessage<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};
constexpr ScriptMessage<void(Vector, Vector, float, int32_t)> kAnnotateLine{"AnnotateLine(vector,vector,number,integer)"};

// _iDebugAnnotate.
const int32_t kWireframe = -1;
const int32_t kClothWeights = 1;
const int32_t kVertexNormals = 2;
const int32_t kHackOverride = 3;
const float kDebugLength = 0.1f;
const float kThird = 0.33333334f;
const int32_t kUpdateOrdering = 100;

// The length test avoids a division by zero: a zero vector comes back as zero, which Face and
// Annotate rely on for degenerate input.
Vector Normalised(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v / length : Vector(0.0f, 0.0f, 0.0f);
}

struct Functions : CL::Functions<Functions> {
  // Maps n from the interval is..ie to os..oe. The ends may run downwards, as in HackOverride,
  // where a rising n gives a falling result.
  float Map(float n, float is, float ie, float os, float oe) {
    float out = os;
    this->CallFor(out, mathlib::kMapIntervalToInterval, n, is, ie, os, oe);  // a pure library call
    return out;
  }
  // Turns the painted x value into the simulation's share. With levels 0.3 and 0.9, a painted 0.6
  // gives (0.6 - 0.3) / 0.6 = 0.5. Equal levels leave no interval to map from, so the level itself
  // is returned.
  float HackWeight(float n) {
    const float anim = Property(kAnimLevel);
    const float phys = Property(kPhysLevel);
    return anim == phys ? anim : Map(n, anim, phys, 0.0f, 1.0f);
  }
  // Turns the height value into the strength of the override, falling from 1 to 0 between the two
  // levels. With 0.5 and 1.0, a height of 0.75 gives 0.5. Equal levels return the level itself, as
  // in HackWeight.
  float HackOverride(float n) {
    const float doLevel = Property(kDoOverrideLevel);
    const float dontLevel = Property(kDontOverrideLevel);
    return doLevel == dontLevel ? doLevel : Map(n, doLevel, dontLevel, 1.0f, 0.0f);
  }
  void MapHackWeight(ScriptReply<float> out, float n) { out = HackWeight(n); }
  void MapHackOverride(ScriptReply<float> out, float n) { out = HackOverride(n); }
  // Outward for counter-clockwise corners; a degenerate triangle has none.
  static Vector Face(const Vector& v0, const Vector& v1, const Vector& v2) {
    // The sign decides which side counts as outside, and BlendPose depends on it to tell sinking
    // from lifting. Corners (0,0,0), (1,0,0), (0,1,0) have the cross product (0,0,1), so the
    // result is (0,0,-1).
    return -Normalised((v1 - v0).Cross(v2 - v0));
  }
  void FaceNormal(ScriptReply<Vector> out, Vector v0, Vector v1, Vector v2) { out = Face(v0, v1, v2); }
  // Signed: positive on the side the normal points to, negative behind the plane. The result is a
  // true distance only for a normal of length 1.
  void DistancePointToPlane(ScriptReply<float> out, Vector vPoint, Vector vPlanePos, Vector vPlaneNormal) {
    out = (vPoint - vPlanePos).Dot(vPlaneNormal);
  }
  // Converts the list in place, entry by entry, through the character's own conversion message;
  // the direction depends on which message is passed in.
  void ConvertList(Vectors vList, const ScriptMessage<Vector(Vector)>& to) {
    const EntityRef character = Property(kCharacter).Get();
    for (int32_t i = 0; i < vList.Size(); ++i) {
      Vector v = vList[i];
      HANDLER_ASK(v, character, to, static_cast<Vector>(vList[i]));
      vList[i] = v;
    }
  }
  void ToWorldSpace(Vectors vList) { ConvertList(vList, kConvertToWorldSpaceMessage); }
  void FromWorldSpace(Vectors vList) { ConvertList(vList, kConvertFromWorldSpace); }

  // Per vertex: the painted weight and the override by height and by how
  // far the simulated vertex has sunk behind the animated surface.
  void BlendPose(Vectors vPose0, Vectors vPose1, Vectors vIlluminations, float nBlend, Vectors vAnimDeltas,
                 Vectors vNormals, Vectors vResultPose) {
    (void)vAnimDeltas;
    const float fullPhys = Property(kFullPhysDist);
    const float fullAnim = Property(kFullAnimDist);
    const int32_t count = vPose0.Size();
    for (int32_t i = 0; i < count; ++i) {
      const Vector illumination = vIlluminations[i];
      const float w1 = HackWeight(illumination.x);
      const float w2 = HackOverride(illumination.y);
      // Both poses are copied to locals before the result is stored. Frame passes the same list as
      // vPose0 and vResultPose, so reading an entry after writing it would mix in the new value.
      const Vector anim = vPose0[i];
      const Vector phys = vPose1[i];
      // Negative when the simulated vertex lies behind the animated surface. The averaged normal
      // can be shorter than 1 where faces meet at an angle, and d shrinks with it.
      const float d = (phys - anim).Dot(static_cast<Vector>(vNormals[i]));
      // The depth -d is mapped to a pull towards the animation: 0 at fullPhys, -1 at fullAnim.
      const float o = Map(-d, fullPhys, fullAnim, 0.0f, -1.0f);
      // The sum can leave 0..1, for instance with w1 = 0.2 and a full pull, so it is clamped.
      // Worked through with the defaults: paint 0.78 gives w1 = 0.8, height 0.75 gives w2 = 0.5,
      // depth 0.035 gives o = -0.5, and the weight is 0.8 - 0.25 = 0.55.
      const float weight = std::fmin(std::fmax(w1 + o * w2, 0.0f), 1.0f);
      // The global blend scales the vertex weight: 0.5 with a weight of 0.55 takes 0.275 of the
      // simulated position and 0.725 of the animated one.
      const float s = nBlend * weight;
      vResultPose[i] = phys * s + anim * (1.0f - s);
    }
  }
  void CalcVelocities(Vectors vPrevPose, Vectors vCurrentPose, float nTimepassed, Vectors vVelocities) {
    // A frame with no elapsed time gives zero velocities instead of dividing by zero. A move of
    // 0.1 in 0.05 gives a factor of 20 and a velocity of 2.
    const float factor = nTimepassed != 0.0f ? 1.0f / nTimepassed : 0.0f;
    // The previous pose sets the count, and the other two lists are accessed at the same indices,
    // so they need at least as many entries.
    for (int32_t i = 0; i < vPrevPose.Size(); ++i) {
      vVelocities[i] = (static_cast<Vector>(vCurrentPose[i]) - static_cast<Vector>(vPrevPose[i])) * factor;
    }
  }
  void GetAnimPose(EntityRef eCloth, Vectors vAnimPose) {
    bool isCloth = false;
    HANDLER_ASK(isCloth, eCloth, kIsOfTypeMessage, "Cloth");
    // For an entity that is not a Cloth nothing is asked and the list keeps its former contents.
    if (isCloth) HANDLER_SEND(eCloth, kGetSkinnedPositions, Property(kCharacter).Get(), vAnimPose);
  }
  // The mean face normal at every vertex (not renormalised); a vertex of
  // no triangle keeps the zero vector.
  void GetNormals(EntityRef eCloth, Vectors vPose, Indices iIndices, Vectors vNormals) {
    (void)eCloth;
    // The output list's own size sets the vertex count, so it has to be sized before the call;
    // SetUp does this by reading positions into vnormals.
    const int32_t count = vNormals.Size();
    std::vector<int32_t> shared(static_cast<size_t>(count), 0);
    std::vector<Vector> sums(static_cast<size_t>(count), Vector(0.0f, 0.0f, 0.0f));
    const int32_t poseCount = vPose.Size();
    // Three indices make one triangle; one or two left over at the end are ignored.
    for (int32_t k = 0; k + 3 <= iIndices.Size(); k += 3) {
      const int32_t corner[3] = {iIndices[k], iIndices[k + 1], iIndices[k + 2]};
      bool inside = true;
      // An index must fit both the normals and the pose. A triangle with one bad corner is skipped
      // whole, so it adds nothing to its good corners either.
      for (int32_t c : corner) inside = inside && c >= 0 && c < count && c < poseCount;
      if (!inside) continue;
      const Vector f = Face(vPose[corner[0]], vPose[corner[1]], vPose[corner[2]]);
      for (int32_t c : corner) {
        // A degenerate triangle is counted here although its normal is zero, so it shortens the
        // mean of its corners.
        ++shared[static_cast<size_t>(c)];
        sums[static_cast<size_t>(c)] += f;
      }
    }
    for (int32_t i = 0; i < count; ++i) {
      const int32_t n = shared[static_cast<size_t>(i)];
      // Two faces with normals (1,0,0) and (0,1,0) give (0.5,0.5,0), of length about 0.71.
      vNormals[i] = n > 0 ? sums[static_cast<size_t>(i)] / static_cast<float>(n) : Vector(0.0f, 0.0f, 0.0f);
    }
  }

  // The signature text lists the parameters in the order of the C++ method, so a change to one
  // needs the same change in the other. This holds for the function references below as well.
  static constexpr ScriptFunctionRef<&Functions::BlendPose> kBlendPose{
      "BlendPose(vPose0:list(vector),vPose1:list(vector),vIlluminations:list(vector),nBlend:number,"
      "vAnimDeltas:list(vector),vNormals:list(vector),vResultPose:list(vector))"};
  static constexpr ScriptFunctionRef<&Functions::CalcVelocities> kCalcVelocities{
      "CalcVelocities(vPrevPose:list(vector),vCurrentPose:list(vector),nTimepassed:number,vVelocities:list(vector))"};
  static constexpr ScriptFunctionRef<&Functions::GetAnimPose> kGetAnimPose{
      "GetAnimPose(eCloth:entity,vAnimPose:list(vector))"};
  static constexpr ScriptFunctionRef<&Functions::GetNormals> kGetNormals{
      "GetNormals(eCloth:entity,vPose:list(vector),iIndices:list(integer),vNormals:list(vector))"};
};

constexpr ScriptFunctionRef<&Functions::MapHackWeight> kMapHackWeight{"MapHackWeight(n:number):number"};
constexpr ScriptFunctionRef<&Functions::MapHackOverride> kMapHackOverride{"MapHackOverride(n:number):number"};
constexpr ScriptFunctionRef<&Functions::FaceNormal> kFaceNormal{
    "FaceNormal(v0:vector,v1:vector,v2:vector):vector"};
constexpr ScriptFunctionRef<&Functions::ToWorldSpace> kToWorldSpace{"ToWorldSpace(vList:list(vector))"};
constexpr ScriptFunctionRef<&Functions::FromWorldSpace> kFromWorldSpace{"FromWorldSpace(vList:list(vector))"};
constexpr ScriptFunctionRef<&Functions::DistancePointToPlane> kDistancePointToPlane{
    "DistancePointToPlane(vPoint:vector,vPlanePos:vector,vPlaneNormal:vector):number"};

struct StateMain : CL::Block<StateMain> {
  // The first actor of the physics body. The handle is found once in SetUp and used by every
  // Frame.
  SCRIPT_LOCAL(EntityRef, ecloth);
  SCRIPT_LOCAL(Indices, iindices);
  // The mix sent to the cloth in the last frame, or its starting positions before the first; the
  // base for the velocities.
  SCRIPT_LOCAL(Vectors, vprevpose);
  SCRIPT_LOCAL(Vectors, vprevanimpose);
  // Per vertex: x is the painted weight, y the height value worked out in SetUp, z is set to 0.
  SCRIPT_LOCAL(Vectors, villuminations);
  // Holds two things in turn within a frame: the skinned pose up to BlendPose, and the mix from
  // there on, including in Annotate.
  SCRIPT_LOCAL(Vectors, vanimpose);
  SCRIPT_LOCAL(Vectors, vphyspose);
  SCRIPT_LOCAL(Vectors, vvelocities);
  SCRIPT_LOCAL(Vectors, vanimdeltas);
  SCRIPT_LOCAL(Vectors, vnormals);
  SCRIPT_LOCAL(float, ntop);
  SCRIPT_LOCAL(float, nbottom);
  SCRIPT_LOCAL(int32_t, i);

  // SetUp runs once and the first Frame follows a frame later. What must outlast a wait is kept in
  // the script locals above.
  int Body() {
    SCRIPT_BEGIN;
    SetUp();
    SCRIPT_WAIT_FRAME();
    while (true) {
      Frame();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

  float Map(float n, float is, float ie, float os, float oe) {
    float out = os;
    this->CallFor(out, mathlib::kMapIntervalToInterval, n, is, ie, os, oe);  // a pure library call
    return out;
  }

  void SetUp() {
    const EntityRef body = PropertyOf(EntityRef(Self()), kPhysicsProperty).Get();
    if (body.Get()) {
      // Without a body or without actors, ecloth keeps its initial value.
      const ScriptList<EntityRef> actors = PropertyOf(body, kActorsProperty);
      if (actors.Size() > 0) ecloth = actors[0].Get();
    }
    HANDLER_SEND(ecloth.Get(), kGetHullIndices, iindices);
    HANDLER_SEND(ecloth.Get(), kGetPositions, vprevpose);
    HANDLER_SEND(ecloth.Get(), kGetPositions, vprevanimpose);
    HANDLER_SEND(ecloth.Get(), kGetPaintedWeights, villuminations);
    const float y = PropertyOf(EntityRef(Self()), kWorldPosProperty).Get().y;
    // The bounds start crossed over, so that the loop below pulls them to real heights: for a node
    // at 0 they begin at -100 and 100, and vertices from 0.5 to 1.5 leave top 1.5 and bottom 0.5.
    // This needs the vertices to be within 100 of the node's height.
    ntop = y - 100.0f;
    nbottom = y + 100.0f;
    Vectors pose = vprevpose;
    for (int32_t v = 0; v < pose.Size(); ++v) {
      const float vy = static_cast<Vector>(pose[v]).y;
      ntop = std::fmax(ntop, vy);
      nbottom = std::fmin(nbottom, vy);
    }
    // A flat cloth (top = bottom) is all top: the guarded map gives 1.
    Vectors lit = villuminations;
    for (int32_t v = 0; v < pose.Size() && v < lit.Size(); ++v) {
      Vector l = lit[v];
      // Top 1.5 and bottom 0.5 turn a height of 1.25 into 0.75. The value comes from the starting
      // pose and is not updated when the cloth moves. Only x survives from the painted data.
      l.y = Map(static_cast<Vector>(pose[v]).y, ntop, nbottom, 1.0f, 0.0f);
      l.z = 0.0f;
      lit[v] = l;
    }
    HANDLER_SEND(ecloth.Get(), kGetVelocities, vvelocities);
    // The contents read into vanimdeltas and vnormals are overwritten in Frame. What counts is the
    // size, since CalcVelocities and GetNormals write by index and do not add entries.
    HANDLER_SEND(ecloth.Get(), kGetVelocities, vanimdeltas);
    HANDLER_SEND(ecloth.Get(), kGetPositions, vnormals);
  }

  void Frame() {
    const EntityRef cloth = ecloth.Get();
    HANDLER_CALL(Functions::kGetAnimPose, cloth, vanimpose);
    // A time of 1 makes the factor 1, so vanimdeltas receives plain per-frame displacements and
    // not velocities.
    HANDLER_CALL(Functions::kCalcVelocities, vprevanimpose, vanimpose, 1.0f, vanimdeltas);
    // The normals must come from the skinned pose, so this has to run before BlendPose replaces
    // the contents of vanimpose.
    HANDLER_CALL(Functions::kGetNormals, cloth, vanimpose, iindices, vnormals);
    // Taken before the blend as well: afterwards vanimpose no longer holds the skinned pose that
    // the next frame's displacements start from.
    vprevanimpose = vanimpose.Get();
    HANDLER_SEND(cloth, kGetPositions, vphyspose);
    HANDLER_CALL(Functions::kBlendPose, vanimpose, vphyspose, villuminations, Property(kBlend).Get(), vanimdeltas,
                 vnormals, vanimpose);
    // Velocities are measured between two mixed poses, not between simulated ones, so that they
    // agree with the positions sent to the cloth.
    HANDLER_CALL(Functions::kCalcVelocities, vprevpose, vanimpose, BuiltinValueOf(kTimePassedValue), vvelocities);
    HANDLER_SEND(cloth, kSetPositions, vanimpose);
    HANDLER_SEND(cloth, kSetVelocities, vvelocities);
    // Must follow CalcVelocities; done earlier, the old pose would be lost and the velocities
    // would not show this frame's move.
    vprevpose = vanimpose.Get();
    const int32_t count = vprevpose.Get().Size();
    for (int32_t v = 0; v < count; ++v) HANDLER_SEND(cloth, kFreeVertex, v);
    HANDLER_DO(Annotate());
  }

  void Line(const Vector& from, const Vector& to, int32_t colour) {
    HANDLER_SEND(BuiltinValueOf(kSceneValue), kAnnotateLine, from, to, 0.0f, colour);
  }
  // Draws at the mixed positions, since vanimpose has been blended by now. A mode of 0 matches no
  // branch and draws nothing.
  void Annotate() {
    const int32_t mode = Property(kDebugAnnotate);
    const Vectors pose = vanimpose;
    if (mode == kWireframe) {
      const Indices corners = iindices;
      for (int32_t k = 0; k + 3 <= corners.Size(); k += 3) {
        const int32_t a = corners[k], b = corners[k + 1], c = corners[k + 2];
        if (a < 0 || b < 0 || c < 0 || a >= pose.Size() || b >= pose.Size() || c >= pose.Size()) continue;
        const Vector v0 = pose[a], v1 = pose[b], v2 = pose[c];
        HANDLER_DO(Line(v0, v1, 5));
        HANDLER_DO(Line(v1, v2, 5));
        HANDLER_DO(Line(v2, v0, 5));
        const Vector centre = (v0 + v1 + v2) * kThird;
        // This normal is computed afresh from the mixed triangle, unlike vnormals, which belong to
        // the skinned pose.
        HANDLER_DO(Line(centre, centre + Functions::Face(v0, v1, v2) * kDebugLength, 3));
      }
    } else if (mode == kClothWeights || mode == kHackOverride) {
      const EntityRef character = Property(kCharacter).Get();
      const Vectors lit = villuminations;
      for (int32_t v = 0; v < pose.Size() && v < lit.Size(); ++v) {
        const Vector at = pose[v];
        const Vector l = lit[v];
        float weight = 0.0f;
        // Each mode reads the component that its mapping takes in BlendPose: x for the painted
        // weight, y for the height.
        if (mode == kClothWeights) HANDLER_CALL_FOR(weight, kMapHackWeight, l.x);
        else HANDLER_CALL_FOR(weight, kMapHackOverride, l.y);
        Vector local = at;
        HANDLER_ASK(local, character, kConvertFromWorldSpace, at);
        // Dropping y in the character's space gives a horizontal direction away from its vertical
        // axis. A vertex on that axis has no such direction and yields a zero vector.
        Vector out = Normalised(Vector(local.x, 0.0f, local.z));
        HANDLER_ASK(out, character, kConvertDirectionToWorldSpace, out);
        const int32_t colour = weight >= 1.0f ? 7 : (weight <= 0.0f ? 5 : 1);
        // The line grows with the weight: 0.1 long at 0, 0.15 at 0.5 and 0.2 at 1, so a weight of
        // 0 can still be seen. The colour sets the two extremes apart from the values between
        // them.
        HANDLER_DO(Line(at, at + out * (kDebugLength + kDebugLength * weight), colour));
      }
    } else if (mode == kVertexNormals) {
      const Vectors normals = vnormals;
      for (int32_t v = 0; v < pose.Size() && v < normals.Size(); ++v) {
        const Vector at = pose[v];
        // Lines shorter than 0.1 show vertices whose faces point different ways, because the mean
        // is not renormalised.
        HANDLER_DO(Line(at, at + static_cast<Vector>(normals[v]) * kDebugLength, 5));
      }
    }
  }
};

struct Root : CL::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Updates() {
    return PropertyOf(ScriptUpdateLib::GetLibraryEntity(), scriptupdatelib::kScriptUpdateCtrl).Get();
  }
  void OnInitializeLocal() {
    // Registered before the state is entered. OnDeinitialize passes the same ordering and entity,
    // so the two calls must be changed together.
    HANDLER_SEND(Updates(), scriptupdatectrl::kRegisterManualResume, kUpdateOrdering, EntityRef(Self()));
    HANDLER_ENTER_STATE(StateMain);
  }
  void OnDeinitialize() {
    HANDLER_SEND(Updates(), scriptupdatectrl::kUnregisterManualResume, kUpdateOrdering, EntityRef(Self()));
  }
};

}  // namespace cloth_prototype

Script* RegisterClothPrototypeScript(int moduleIndex) {
  using namespace cloth_prototype;
  using F = Functions;
  return RegisterScriptModule<CL>(ScriptModuleHeader("Cloth_Prototype", moduleIndex).Base("Model"), {
      RootBlock<Root>(),
      On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
      On<&Root::OnDeinitialize>(kDeinitializeMessage),
      Function(kMapHackWeight),
      Function(kMapHackOverride),
      Function(kFaceNormal),
      StateBlock<StateMain>("StateMain"),
      Function(kToWorldSpace),
      Function(kFromWorldSpace),
      Function(F::kBlendPose),
      Function(F::kCalcVelocities),
      Function(F::kGetAnimPose),
      Function(kDistancePointToPlane),
      Function(F::kGetNormals),
  });
}
