// The cloth blend prototype on a recording cloth: the skinned pose at blend
// 0, the simulated pose kept where the painted weights say so, the levels
// that map to themselves, the sinking override by height, normals of
// vertices outside every triangle, velocities at a frame time of 0 and a
// flat cloth.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/datatype.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace clothprototypestest {

using Vectors = ScriptList<Vector>;
using Lines = std::vector<std::string>;

// A cloth that hands out the poses a test sets ("simulated", "skinned",
// "weights", "indices") and keeps what it is given ("written",
// "writtenVelocities", "freed" counts the vertices set free).
struct ClothD : ScriptModule<ClothD> {};
// The part of the string before the colon is the name by which the tests look the list up, as in
// Get<Vectors>(m_cloth, "skinned"), so a renamed property must be renamed there too. Cape fills
// the first four lists; the cloth's own handlers fill the written ones.
const ClothD::Property<Vectors> kSimulated{"simulated:list(vector)", nullptr, nullptr};
const ClothD::Property<Vectors> kSkinned{"skinned:list(vector)", nullptr, nullptr};
const ClothD::Property<Vectors> kWeights{"weights:list(vector)", nullptr, nullptr};
const ClothD::Property<ScriptList<int32_t>> kIndices{"indices:list(integer)", nullptr, nullptr};
const ClothD::Property<Vectors> kWritten{"written:list(vector)", nullptr, nullptr};
const ClothD::Property<Vectors> kWrittenVelocities{"writtenVelocities:list(vector)", nullptr, nullptr};
// Starts at 0 on each new cloth and goes up by one per FreeVertex message.
const ClothD::Property<int32_t> kFreed{"freed:integer", "0", nullptr};
// The getters return void and take the list to fill as an argument, so an answer reaches the
// sender through the list it passed in.
constexpr ScriptMessage<void(ScriptList<int32_t>)> kGetHullIndices{"GetHullIndices(list(integer))"};
constexpr ScriptMessage<void(Vectors)> kGetPositions{"GetPositions(list(vector))"};
constexpr ScriptMessage<void(Vectors)> kGetPaintedWeights{"GetPaintedWeights(list(vector))"};
constexpr ScriptMessage<void(Vectors)> kGetVelocities{"GetVelocities(list(vector))"};
constexpr ScriptMessage<void(EntityRef, Vectors)> kGetSkinnedPositions{"GetSkinnedPositions(character:entity,list(vector))"};
constexpr ScriptMessage<void(Vectors)> kSetPositions{"SetPositions(list(vector))"};
constexpr ScriptMessage<void(Vectors)> kSetVelocities{"SetVelocities(list(vector))"};
constexpr ScriptMessage<void(int32_t)> kFreeVertex{"FreeVertex(index:integer)"};

// Replaces the contents of one script list with those of another. The target comes by value yet
// the caller sees the change, because a ScriptList refers to shared elements. The two must be
// different lists: clearing the target first would otherwise empty the source before it is read.
template <typename T>
void CopyList(ScriptList<T> to, const ScriptList<T>& from) {
  to.Clear();
  for (int32_t i = 0; i < from.Size(); ++i) to.PushBack(static_cast<T>(from[i]));
}
// Answers the cloth messages from the lists the test filled. The body only waits in an endless
// loop, so the block does not finish and its handlers stay available for the whole test.
struct ClothRoot : ClothD::Block<ClothRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The getters copy element by element, so a blend that works in the list it passed in leaves the
  // test's input poses as they were.
  void OnGetHullIndices(ScriptList<int32_t> out) { CopyList<int32_t>(out, Property(kIndices)); }
  void OnGetPositions(Vectors out) { CopyList<Vector>(out, Property(kSimulated)); }
  void OnGetPaintedWeights(Vectors out) { CopyList<Vector>(out, Property(kWeights)); }
  // Gives one zero vector per simulated vertex, which keeps the velocity list as long as the pose;
  // the cloth has no motion of its own to report.
  void OnGetVelocities(Vectors out) {
    out.Clear();
    for (int32_t i = 0; i < Property(kSimulated).Size(); ++i) out.PushBack(Vector(0.0f, 0.0f, 0.0f));
  }
  // The character argument is ignored: the skinned pose is the one the test set, whichever
  // character is passed.
  void OnGetSkinnedPositions(EntityRef, Vectors out) { CopyList<Vector>(out, Property(kSkinned)); }
  // Each call replaces what the one before it left, so after several steps the list holds the last
  // pose written and not a history.
  void OnSetPositions(Vectors in) { CopyList<Vector>(Property(kWritten), in); }
  void OnSetVelocities(Vectors in) { CopyList<Vector>(Property(kWrittenVelocities), in); }
  // Counts messages, not distinct vertices: the index is dropped, so freeing one vertex twice
  // would also add two.
  void OnFreeVertex(int32_t) { Property(kFreed) = Property(kFreed) + 1; }
};
// Builds the module at the index the kit passes in. Each handler is tied to its message here, so a
// new handler on ClothRoot has no effect until it is added to this list.
Script* RegisterCloth(int index) {
  using R = ClothRoot;
  return RegisterScriptModule<ClothD>(ScriptModuleHeader("Cloth", index).Base("Node"),
                                      {RootBlock<R>(), On<&R::OnGetHullIndices>(kGetHullIndices),
                                       On<&R::OnGetPositions>(kGetPositions), On<&R::OnGetPaintedWeights>(kGetPaintedWeights),
                                       On<&R::OnGetVelocities>(kGetVelocities),
                                       On<&R::OnGetSkinnedPositions>(kGetSkinnedPositions),
                                       On<&R::OnSetPositions>(kSetPositions), On<&R::OnSetVelocities>(kSetVelocities),
                                       On<&R::OnFreeVertex>(kFreeVertex)});
}
// The articulated body the cloth is the first actor of.
struct BodyD : ScriptModule<BodyD> {};
// The cloth has to be the first entry, which Cape ensures by pushing it into the list of a newly
// made body.
const BodyD::Property<ScriptList<EntityRef>> kActors{"actors:list(entity)", nullptr, nullptr};
Script* RegisterBody(int index) {
  return RegisterScriptModule<BodyD>(ScriptModuleHeader("ClothBodyDouble", index).Base("Node"),
                                     {RootBlock<SharedRoot<BodyD>>()});
}

// Property ids of the cloth blend's levels.
const uint32_t kAnimLevelId = 0x37599001u;
// Both ids appear again in the table of module 146, with the defaults 0.3 and 0.9. SetNumber
// addresses a property by id, while Set takes a name.
const uint32_t kPhysLevelId = 0xD418D9D5u;

// Two triangles facing +z (a 1 × 2 quad) and a vertex of no triangle:
// heights 1 at the top (y 2), 0 at the bottom, 0.5 for the loose vertex.
const Vector kQuad[] = {{0, 2, 0}, {1, 2, 0}, {1, 0, 0}, {0, 0, 0}, {5, 1, 0}};
// Indices into kQuad, three per triangle; index 4 is left out on purpose. Seen from +z both
// triangles run clockwise, and the sinking test counts an offset towards -z as behind the surface,
// so the order within a triangle matters as much as the vertices chosen.
const int32_t kTriangles[] = {0, 1, 2, 0, 2, 3};

// Runs the cloth blend inside a started game kit. KitAccess supplies Make, Get and Set and finds
// the kit through GameKit(), so these work only between SetUp and TearDown. A test calls Cape
// first, which creates the cloth and runs the blend, and then reads the result through Written or
// ExpectPose.
class ClothPrototypeTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    // The replacements are in place before Start, so the kit comes up with the recording cloth and
    // the plain body as modules 244 and 246.
    m_kit->OverrideModule(244, &RegisterCloth);
    m_kit->OverrideModule(246, &RegisterBody);
    ASSERT_TRUE(m_kit->Start());
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  // Sets a float property by id. The value goes into a single zeroed cell, so this fits only
  // properties that occupy one number cell.
  void SetNumber(Entity* e, uint32_t id, float value) {
    ValueCell cells[1] = {};
    SetCellFloat(cells, value);
    e->SetProperty(id, cells);
  }
  // Clears first, so the list ends up with exactly the given values even if it held some before.
  static void Fill(Vectors list, const std::vector<Vector>& values) {
    list.Clear();
    for (const Vector& v : values) list.PushBack(v);
  }
  // A cape over the given skinned pose, simulated at skinned + offsets[i],
  // every painted weight `weight`; set up and stepped once by dt.
  Entity* Cape(const std::vector<Vector>& skinned, const std::vector<Vector>& offsets, float weight, float blend,
               float dt, float animLevel = 0.3f, float physLevel = 0.9f) {
    // A new cloth for each call, so the freed count starts at 0 again and a test may call Cape in
    // a loop. From here on m_cloth means the newest cloth, and the results of an earlier one are
    // out of reach of Written.
    m_cloth = Make("Cloth", "cloth");
    std::vector<Vector> simulated;
    // offsets is read without a size check and must have at least as many entries as skinned.
    for (size_t i = 0; i < skinned.size(); ++i) simulated.push_back(skinned[i] + offsets[i]);
    Fill(Get<Vectors>(m_cloth, "skinned"), skinned);
    Fill(Get<Vectors>(m_cloth, "simulated"), simulated);
    // The painted weight travels in the x component of a vector; y and z stay 0.
    Fill(Get<Vectors>(m_cloth, "weights"), std::vector<Vector>(skinned.size(), Vector(weight, 0.0f, 0.0f)));
    ScriptList<int32_t> indices = Get<ScriptList<int32_t>>(m_cloth, "indices");
    // Appended without clearing, which is enough because the cloth was just made. The indices go
    // up to 3, so a pose needs at least four vertices.
    for (int32_t i : kTriangles) indices.PushBack(i);
    Entity* body = Make("ClothBodyDouble", "body");
    Get<ScriptList<EntityRef>>(body, "actors").PushBack(EntityRef(m_cloth));
    Entity* cape = Make("Cloth_Prototype", "cape", "Model");
    // The cast is unchecked: it relies on the node class of an entity made on "Model" being a
    // CollisionNode. The body already holds the cloth in its actor list at this point.
    static_cast<CollisionNode*>(CastToNodeClass(cape))->SetArticulatedBody(body);
    Set(cape, "_nBlend", blend);
    SetNumber(cape, kAnimLevelId, animLevel);
    SetNumber(cape, kPhysLevelId, physLevel);
    // Sent last, after the body, the blend and both levels are set, so the set-up finds its inputs
    // complete.
    Kit().Send(cape, "initialize_local");
    m_kit->Step(0.05f);  // the set-up
    // Velocities are a change of position divided by the frame time, so the dt given here sets the
    // scale of "writtenVelocities"; the set-up step above has its own fixed time.
    m_kit->Step(dt);     // the first blend
    return cape;
  }
  // Copies one of the cloth's vector lists, chosen by property name, into a plain vector. Cape
  // must have run before, since m_cloth is null until then.
  std::vector<Vector> Written(const char* name) {
    const Vectors list = Get<Vectors>(m_cloth, name);
    std::vector<Vector> out;
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i]);
    return out;
  }
  // Compares a recorded list with the expected one, component by component. The size is asserted
  // first so that the loop cannot index past the expected values. A failed ASSERT leaves only this
  // helper, and the calling test goes on with its next line.
  void ExpectPose(const std::vector<Vector>& expected, const char* what, const char* name = "written") {
    const std::vector<Vector> got = Written(name);
    ASSERT_EQ(expected.size(), got.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(expected[i].x, got[i].x, 1e-4f) << what << " vertex " << i;
      EXPECT_NEAR(expected[i].y, got[i].y, 1e-4f) << what << " vertex " << i;
      EXPECT_NEAR(expected[i].z, got[i].z, 1e-4f) << what << " vertex " << i;
    }
  }
  // Returns a copy, so a test can alter its vertices without touching kQuad.
  static std::vector<Vector> Quad() { return std::vector<Vector>(std::begin(kQuad), std::end(kQuad)); }
  // Builds the expected pose from a share per vertex: 0 gives the skinned position, 1 the
  // simulated one, and 0.5 the point halfway. offsets and s must be at least as long as a.
  static std::vector<Vector> Mix(const std::vector<Vector>& a, const std::vector<Vector>& offsets, const std::vector<float>& s) {
    std::vector<Vector> out;
    for (size_t i = 0; i < a.size(); ++i) out.push_back(a[i] + offsets[i] * s[i]);
    return out;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_cloth = nullptr;
};

// Blend 0 writes the skinned pose with the velocity from the last written
// (the simulated) pose; blend 1 with weights above the physics level and the
// simulated vertices in front of the surface keeps the simulated pose; equal
// levels make every vertex's weight the level itself.
TEST_F(ClothPrototypeTest, TheBlendMixesSkinnedAndSimulatedPoses) {
  const std::vector<Vector> quad = Quad();
  // The offset points to +z, in front of the surface, which keeps the sinking override out of
  // these cases.
  const std::vector<Vector> front(quad.size(), Vector(0.0f, 0.0f, 0.3f));
  // share is the part of the offset expected to remain. A weight of 0.6 between the levels 0.3 and
  // 0.9 gives (0.6 - 0.3) / (0.9 - 0.3) = 0.5, and 0.95 lies above 0.9 and gives 1. With both
  // levels at 0.5 that division would have a zero divisor, and the expected share is 0.5 although
  // the weight is 0.
  const struct {
    const char* what;
    float weight, blend, animLevel, physLevel, share;
  } cases[] = {
      {"blend 0", 1.0f, 0.0f, 0.3f, 0.9f, 0.0f},
      {"blend 1, simulated", 0.95f, 1.0f, 0.3f, 0.9f, 1.0f},
      {"weight between the levels", 0.6f, 1.0f, 0.3f, 0.9f, 0.5f},
      {"equal levels", 0.0f, 1.0f, 0.5f, 0.5f, 0.5f},
  };
  for (const auto& c : cases) {
    Cape(quad, front, c.weight, c.blend, 0.05f, c.animLevel, c.physLevel);
    ExpectPose(Mix(quad, front, std::vector<float>(quad.size(), c.share)), c.what);
    // The previous pose is the simulated one at z 0.3 and the written pose is at 0.3 * share. Over
    // 0.05 seconds that makes -6 for share 0, -3 for share 0.5 and 0 for share 1.
    const float speed = (c.share - 1.0f) * 0.3f / 0.05f;
    ExpectPose(std::vector<Vector>(quad.size(), Vector(0.0f, 0.0f, speed)), c.what, "writtenVelocities");
    // One message per vertex of the quad, the loose one included, and the same number at blend 0
    // as at blend 1.
    EXPECT_EQ(5, Get<int32_t>(m_cloth, "freed")) << c.what;
  }
}

// Sinking behind the animated surface: exactly the physics distance adds no
// override, the animation distance a full one, which the height weight
// applies fully in the lower half and not at the top; the loose vertex has a
// zero normal and so no depth.
TEST_F(ClothPrototypeTest, SinkingOverridesTheLowerVerticesOnly) {
  const std::vector<Vector> quad = Quad();
  // The distances are not set by Cape, so the defaults of module 146 apply: 0.02 for the physics
  // distance here and 0.05 for the animation distance below.
  const std::vector<Vector> justPhys(quad.size(), Vector(0.0f, 0.0f, -0.02f));
  Cape(quad, justPhys, 1.0f, 1.0f, 0.05f);
  ExpectPose(Mix(quad, justPhys, {1, 1, 1, 1, 1}), "at the physics distance");
  const std::vector<Vector> deep(quad.size(), Vector(0.0f, 0.0f, -0.05f));
  Cape(quad, deep, 1.0f, 1.0f, 0.05f);
  // The top vertices at height 1 sit on the default "don't override" level of 1.0 and keep the
  // simulated pose; the bottom ones at height 0 are below the "do override" level of 0.5 and
  // return to the skinned pose. The loose vertex at height 0.5 would also qualify by height, but
  // without a normal it has no depth, so its share stays 1.
  ExpectPose(Mix(quad, deep, {1, 1, 0, 0, 1}), "at the animation distance");
}

// A flat cloth (top = bottom) is all top: no override, no division by zero.
TEST_F(ClothPrototypeTest, AFlatClothIsAllTop) {
  const std::vector<Vector> quad = Quad();
  std::vector<Vector> flat = quad;
  for (Vector& v : flat) v.y = 1.0f;
  flat[1] = Vector(1.0f, 1.0f, 1.0f);  // keeps the triangles from being degenerate in xz
  const std::vector<Vector> deep(flat.size(), Vector(0.0f, -0.1f, 0.0f));
  Cape(flat, deep, 1.0f, 1.0f, 0.05f);
  const std::vector<Vector> got = Written("written");
  ASSERT_EQ(flat.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // With all heights equal, top minus bottom is 0, and a height taken as a fraction of it would
    // not be finite. Only y is compared with a number below, so this check is what covers x and z.
    EXPECT_TRUE(std::isfinite(got[i].x) && std::isfinite(got[i].y) && std::isfinite(got[i].z)) << i;
    // The full offset remains: y is 1 - 0.1 = 0.9, as the painted weight 1 lies above the physics
    // level 0.9.
    EXPECT_NEAR(flat[i].y - 0.1f, got[i].y, 1e-4f) << "a flat cloth keeps the simulated pose, vertex " << i;
  }
}

}  // namespace clothprototypestest

namespace clothprototypestest {

// Reaches a registered script through an entity made from it, which stays in the kit afterwards.
// The script's name also serves as the entity's name.
Script* ScriptOf(KitAccess& k, const char* script, const char* base) {
  return k.Make(script, script, base)->GetType()->GetScript();
}

// Expected registration of the cloth blend: the module, then its properties, then its members.
// Defaults are written as text with six decimals. The sinking test depends on four of them (0.05,
// 0.02, 0.5 and 1.0), so changing one here and in the module also changes what that test should
// expect.
REGISTRATION_TABLE(146) {
  static const char* const map = "subcategory=Illumination value map";
  static const char* const moved = "subcategory=Animation override when vertex moved";
  // The rows keep only the c_str() pointers, so these strings are static: as plain locals they
  // would be destroyed on return and leave the table pointing at freed text.
  static const std::string anim = std::string("control=slider|min=0.0|max=1.0|caption=Anim level|") + map;
  static const std::string phys = std::string("control=slider|min=0.0|max=1.0|caption=Phys level|") + map;
  static const std::string fullAnim = std::string("control=slider|min=0.0|max=0.2|caption=Full anim dist|") + moved;
  static const std::string fullPhys = std::string("control=slider|min=0.0|max=0.2|caption=Full phys dist|") + moved;
  static const std::string doLevel = std::string("control=slider|min=0.0|max=1.0|caption=Do override level|") + moved;
  static const std::string dontLevel = std::string("control=slider|min=0.0|max=1.0|caption=Don't override level|") + moved;
  return {{"Cloth_Prototype", 146, "Model", nullptr, false, false},
                {{"_eCharacter", "Entity", nullptr, "control=entityref|caption=CharacterNode", 3, 0x75B50D86u},
                 {"_nBlend", "number", "1.000000", "control=slider|min=0.0|max=1.0|caption=Blend (0=anim,1=phys)", 3, 0x6F7661ABu},
                 {"", "number", "0.300000", anim.c_str(), 3, 0x37599001u},
                 {"", "number", "0.900000", phys.c_str(), 3, 0xD418D9D5u},
                 {"", "number", "0.050000", fullAnim.c_str(), 3, 0xFC3071F6u},
                 {"", "number", "0.020000", fullPhys.c_str(), 3, 0x70D6AC12u},
                 {"", "number", "0.500000", doLevel.c_str(), 3, 0xA504E2F7u},
                 {"", "number", "1.000000", dontLevel.c_str(), 3, 0xB03C4866u},
                 {"", "integer", "0",
                  "control=dropdown|items=NONE:0,WIREFRAME:-1,CLOTH_WEIGHTS:1,VERTEX_NORMALS:2,HACK_OVERRIDE:3|caption=Debug annotate",
                  3, 0x89838026u}},
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 146},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 146},  // 1
              {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0x196ec739u, 146},  // 2
              {"MapHackWeight", EXPECT_FUNCTION, 3, {"n:number", "<return>:number"}, -1, 0, 146},  // 3
              {"MapHackOverride", EXPECT_FUNCTION, 3, {"n:number", "<return>:number"}, -1, 0, 146},  // 4
              {"FaceNormal", EXPECT_FUNCTION, 3, {"v0:vector", "v1:vector", "v2:vector", "<return>:vector"}, -1, 0, 146},  // 5
              {"StateMain", EXPECT_STATE, 3, {"ecloth:Entity", "iindices:list(integer)", "vprevpose:list(vector)", "vprevanimpose:list(vector)", "villuminations:list(vector)", "vanimpose:list(vector)", "vphyspose:list(vector)", "vvelocities:list(vector)", "vanimdeltas:list(vector)", "vnormals:list(vector)", "ntop:number", "nbottom:number", "i:integer"}, -1, 0, 146},  // 6
              {"ToWorldSpace", EXPECT_FUNCTION, 3, {"vList:list(vector)"}, -1, 0, 146},  // 7
              {"FromWorldSpace", EXPECT_FUNCTION, 3, {"vList:list(vector)"}, -1, 0, 146},  // 8
              {"BlendPose", EXPECT_FUNCTION, 3, {"vPose0:list(vector)", "vPose1:list(vector)", "vIlluminations:list(vector)", "nBlend:number", "vAnimDeltas:list(vector)", "vNormals:list(vector)", "vResultPose:list(vector)"}, -1, 0, 146},  // 9
              {"CalcVelocities", EXPECT_FUNCTION, 3, {"vPrevPose:list(vector)", "vCurrentPose:list(vector)", "nTimepassed:number", "vVelocities:list(vector)"}, -1, 0, 146},  // 10
              {"GetAnimPose", EXPECT_FUNCTION, 3, {"eCloth:Entity", "vAnimPose:list(vector)"}, -1, 0, 146},  // 11
              {"DistancePointToPlane", EXPECT_FUNCTION, 3, {"vPoint:vector", "vPlanePos:vector", "vPlaneNormal:vector", "<return>:number"}, -1, 0, 146},  // 12
              {"GetNormals", EXPECT_FUNCTION, 3, {"eCloth:Entity", "vPose:list(vector)", "iIndices:list(integer)", "vNormals:list(vector)"}, -1, 0, 146},  // 13
          }};
}
// Expected registration of the sheet override module, laid out like the table above and with the
// same need for static strings behind the c_str() pointers.
REGISTRATION_TABLE(148) {
  static const char* const blend = "category=Override blend";
  // Must stay above bloom, si and colour, which append it; the statics are initialised in the
  // order they are written, on the first call.
  static const std::string sheet = std::string(blend) + "|subcategory=Texture sheet override";
  static const std::string in = std::string("control=string|caption=Blend in time|") + blend;
  static const std::string out = std::string("control=string|caption=Blend out time|") + blend;
  static const std::string total = std::string("control=string|caption=Total duration|") + blend;
  static const std::string bloom = "control=slider|min=0.0|max=1.0|caption=bloompower|" + sheet;
  static const std::string si = "control=slider|min=0.0|max=1.0|caption=SI|" + sheet;
  static const std::string colour = "control=colorrgb|caption=SI color|" + sheet;
  return {{"CloneSheet_Prototype", 148, "Node", nullptr, false, false},
                              {{"", "Entity", nullptr, "control=entityref", 3, 0xBC0804E7u},
                               {"", "truth", nullptr, "control=button|msg=button_do_highlight|name=Highlight|caption= ", 3,
                                0x3D44A3FEu},
                               {"", "truth", nullptr, "control=button|msg=button_undo_highlight|name=Un-highlight|caption= ", 3,
                                0x7D6F2456u},
                               {"", "truth", nullptr,
                                "control=button|msg=command_kill_all_highlights|name=Un-highlight ALL|caption= ", 3, 0x590C96BFu},
                               {"m_nBlendInTime", "number", "0.300000", in.c_str(), 3, 0xD10EF61Cu},
                               {"m_nBlendOutTime", "number", "1.000000", out.c_str(), 3, 0xB7618749u},
                               {"m_nduration", "number", "0.000000", total.c_str(), 3, 0x6036FB61u},
                               {"m_nBloomPower", "number", "0.000000", bloom.c_str(), 3, 0x2A052C35u},
                               {"m_nSelfIllumination", "number", "0.000000", si.c_str(), 3, 0x47D67DF3u},
                               {"m_vSelfIlluminationColor", "vector", "1.000000 1.000000 1.000000", colour.c_str(), 3,
                                0xEA4A9F9Du}},
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 148},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 148},  // 1
              {"StateMain", EXPECT_STATE, 3, {"overridemodelstructlist:list(OverrideModelStruct2)", "i:integer", "j:integer", "k:integer"}, -1, 0, 148},  // 2
              {"button_do_highlight", EXPECT_HANDLER, 3, {}, 2, 0xac26ecaau, 148},  // 3
              {"button_undo_highlight", EXPECT_HANDLER, 3, {}, 2, 0xbd5b1c57u, 148},  // 4
              {"command_highlight(entity,entity)", EXPECT_HANDLER, 3, {"eBaseModel:Entity", "eOverrideDef:Entity"}, 2, 0xe317718cu, 148},  // 5
              {"command_unhighlight(entity)", EXPECT_HANDLER, 3, {"eBaseModel:Entity"}, 2, 0xdf65cdbfu, 148},  // 6
              {"command_kill_all_highlights", EXPECT_HANDLER, 3, {}, 2, 0x0a7b66a3u, 148},  // 7
              {"playmode_end", EXPECT_HANDLER, 3, {}, 2, 0x2715fbc7u, 148},  // 8
              {"deinitialize", EXPECT_HANDLER, 3, {}, 2, 0x196ec739u, 148},  // 9
              {"BlendOverrideSheets", EXPECT_FUNCTION, 3, {"nBlend:number", "eOverrideDef:Entity", "OverrideSheetStructList:list(OverrideSheetStruct2)"}, -1, 0, 148},  // 10
              {"AssignOverrideSheets", EXPECT_FUNCTION, 3, {"eBaseModel:Entity", "OverrideSheetStructList:list(OverrideSheetStruct2)"}, -1, 0, 148},  // 11
              {"UnassignOverrideSheets", EXPECT_FUNCTION, 3, {"eBaseModel:Entity", "OverrideSheetStructList:list(OverrideSheetStruct2)"}, -1, 0, 148},  // 12
          }};
}

// Compares both modules with the tables above; an empty list of lines means no difference was
// reported. The index comes from the live script and not from a constant, so a module registered
// at another index would not be checked against its table here. The fixture's replaced modules 244
// and 246 take no part in the comparison.
TEST_F(ClothPrototypeTest, RegistrationsMatchTheirTables) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(ScriptOf(*this, "Cloth_Prototype", "Model")->GetModuleIndex()));
  EXPECT_EQ(Lines(), CheckRegisteredModule(ScriptOf(*this, "CloneSheet_Prototype", "Node")->GetModuleIndex()));
}

}  // namespace clothprototypestest
