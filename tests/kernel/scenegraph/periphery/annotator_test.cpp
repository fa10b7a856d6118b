// The annotator: arrows made of a cylinder and a cone, their triangles and
// vertices, the growing buffers, lifetimes on the owner's clock, channels,
// the script messages and the recorded render.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kernel/rendering/overlaynodesource.h"
#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/multithreading/thread.h"
#include "tests/kernel/scenegraph/periphery/annotatorworld.h"
#include "tests/support/logcapture.h"
#include "tests/support/recordinglogchannelowner.h"

namespace annotatortest {

typedef Annotator::AnnotationCylinder Cylinder;
typedef Annotator::AnnotationCone Cone;

const Vector kRed(1.0f, 0.0f, 0.0f);

// The annotation flag a test sets; installed as the scene input.
class FlagInput : public SceneInput {
public:
  void PrepareInput() override {}
  bool GetAnnotationDrawing() const override { return on; }
  void SetAnnotationDrawing(bool value) override { on = value; }
  // On by default, so script messages draw unless a test switches it off.
  bool on = true;
};

class AnnotatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterMainThread();
    world.reset(new AnnotatorWorld());
    ASSERT_NE(nullptr, world->annotator);
    annotator = world->annotator;
  }
  void TearDown() override { world.reset(); }

  const AnnotationTriangleBuffer& Solid() const { return Annotator::GetSolidBuffer(); }
  // The vertices the last frame wrote into a buffer.
  static std::vector<AnnotationVertex> Written(const AnnotationTriangleBuffer& buffer) {
    // Sized by the vertices in use, not by the buffer's capacity. Call it after UpdateAll or
    // EndFrame, when the frame is finished writing.
    std::vector<AnnotationVertex> out(static_cast<size_t>(buffer.count));
    void* data = buffer.buffer->Lock(GFX_LOCK_READ, 0, 0);
    if (data && buffer.count > 0) std::memcpy(out.data(), data, sizeof(AnnotationVertex) * out.size());
    buffer.buffer->Unlock();
    return out;
  }
  // Kind 0 counts cylinders and any other value counts cones. The list holds base pointers, so the
  // class is found by dynamic_cast, and each match adds 1.
  int Count(int kind) const {
    int n = 0;
    for (Annotator::AnnotationPrimitive* p : annotator->GetPrimitives())
      n += kind == 0 ? dynamic_cast<Cylinder*>(p) != nullptr : dynamic_cast<Cone*>(p) != nullptr;
    return n;
  }

  // Owns the setting of a test. The annotator pointer below is only borrowed from it and is no
  // longer valid after Annotator::Shutdown.
  std::unique_ptr<AnnotatorWorld> world;
  Annotator* annotator = nullptr;
};

// Compares each axis by itself, so the tolerance is per component and not a distance.
void ExpectVectorNear(const Vector& actual, const Vector& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Where shaft is false the cylinder's centre and height are not read, so those cases leave them at
// empty values.
struct ArrowCase {
  const char* name;
  Vector p1, p2;
  float diameter;
  bool shaft;
  Vector cylinderCentre, coneCentre;
  float cylinderHeight;
};

TEST_F(AnnotatorTest, ArrowIsAShaftCylinderAndAHeadConeTurnedAlongIt) {
  // The head takes three diameters at the p2 end and the shaft takes the rest. For "along x" the
  // length is 10 and the head 1.5, so the shaft is 8.5 long with its centre at 2 + 4.25 = 6.25,
  // and the cone's centre is at 12 - 0.75 = 11.25. With no length left over there is no shaft; for
  // "short" the head of 3 is longer than the arrow of 2 and reaches back past p1.
  const ArrowCase cases[] = {
      {"up z", Vector(0, 0, 0), Vector(0, 0, 10), 1.0f, true, Vector(0, 0, 3.5f), Vector(0, 0, 8.5f), 7.0f},
      {"along x", Vector(2, 1, 0), Vector(12, 1, 0), 0.5f, true, Vector(6.25f, 1, 0), Vector(11.25f, 1, 0), 8.5f},
      {"down", Vector(0, 5, 0), Vector(0, -5, 0), 1.0f, true, Vector(0, 1.5f, 0), Vector(0, -3.5f, 0), 7.0f},
      {"short", Vector(0, 0, 0), Vector(0, 0, 2), 1.0f, false, Vector(), Vector(0, 0, 0.5f), 0.0f},
      {"exactly the head", Vector(0, 0, 0), Vector(3, 0, 0), 1.0f, false, Vector(), Vector(1.5f, 0, 0), 0.0f},
  };
  for (const ArrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new annotator for each case, so the list starts empty and its count belongs to this arrow
    // alone.
    Annotator* a = CastToAnnotator(Annotator::s_type->CreateInstance(0));
    a->AddArrow("debug", c.p1, c.p2, c.diameter, 1.0f, kRed, true);
    const Vector dir = (c.p2 - c.p1).GetNormalized();
    ASSERT_EQ(a->GetPrimitives().Count(), c.shaft ? 2 : 1);
    const float head = 3.0f * c.diameter;
    // The cone is added after the shaft, so it is the last primitive whether or not there is a
    // shaft.
    auto* cone = dynamic_cast<Cone*>(a->GetPrimitives().Back());
    ASSERT_NE(nullptr, cone);
    ExpectVectorNear(cone->GetPosition().GetVector(), c.coneCentre);
    EXPECT_FLOAT_EQ(cone->GetHeight(), head);
    EXPECT_FLOAT_EQ(cone->GetDiameter(), head);
    // Both shapes are built along their local y axis, so turning that axis must give the arrow's
    // direction.
    ExpectVectorNear(cone->GetOrientation().Rotate(Vector(0, 1, 0)), dir);
    // The radius reaches from the centre to the rim, half the height up and half the diameter out.
    // Both halves are head / 2, so a head of 3 gives the root of 4.5, about 2.12.
    EXPECT_FLOAT_EQ(cone->GetBoundingRadius(), std::sqrt(2 * (head / 2) * (head / 2)));
    if (c.shaft) {
      auto* cylinder = dynamic_cast<Cylinder*>(a->GetPrimitives()[0]);
      ASSERT_NE(nullptr, cylinder);
      ExpectVectorNear(cylinder->GetPosition().GetVector(), c.cylinderCentre);
      EXPECT_FLOAT_EQ(cylinder->GetHeight(), c.cylinderHeight);
      EXPECT_FLOAT_EQ(cylinder->GetDiameter(), c.diameter);
      ExpectVectorNear(cylinder->GetOrientation().Rotate(Vector(0, 1, 0)), dir);
    }
    DeleteEntity(a);
  }
}

TEST_F(AnnotatorTest, ArrowStraightDownUsesTheHalfTurnAboutX) {
  annotator->AddArrow("debug", Vector(1, 9, 1), Vector(1, 0, 1), 1.0f, 1.0f, kRed, true);
  for (Annotator::AnnotationPrimitive* p : annotator->GetPrimitives()) {
    // Straight down is opposite to the shapes' own y axis, where the cross product of the two
    // directions is zero and names no turning axis. A fixed half turn about x is expected instead,
    // compared exactly because no rounding should enter.
    const Quat& q = static_cast<Annotator::AnnotationRound*>(p)->GetOrientation();
    EXPECT_EQ(q.x, -1.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 0.0f);
  }
}

TEST_F(AnnotatorTest, InvalidSizesWarnAndAddNothing) {
  const char* const kArrow = "Cannot annotate Arrow! Diameter must be larger than 0, and p1 and p2 may not coincide.";
  const char* const kCylinder = "Cannot annotate Cylinder! Diameter and height must be larger than 0.";
  const char* const kCone = "Cannot annotate Cone! Diameter and height must be larger than 0.";
  const Quat q(0, 0, 0, 1);
  const struct {
    // A plain function pointer, which a lambda converts to only if it captures nothing; that is
    // why the rotation is passed as an argument.
    void (*add)(Annotator*, const Quat&);
    const char* text;
  } cases[] = {
      {[](Annotator* a, const Quat&) { a->AddArrow("c", Vector(0, 0, 0), Vector(0, 0, 5), 0.0f, 1, kRed, true); },
       kArrow},
      {[](Annotator* a, const Quat&) { a->AddArrow("c", Vector(1, 2, 3), Vector(1, 2, 3), 1.0f, 1, kRed, true); },
       kArrow},
      {[](Annotator* a, const Quat& o) { a->AddCylinder("c", Vector(), o, 0.0f, 1.0f, 1, kRed, true); }, kCylinder},
      {[](Annotator* a, const Quat& o) { a->AddCylinder("c", Vector(), o, 1.0f, -1.0f, 1, kRed, true); }, kCylinder},
      {[](Annotator* a, const Quat& o) { a->AddCone("c", Vector(), o, -2.0f, 1.0f, 1, kRed, true); }, kCone},
      {[](Annotator* a, const Quat& o) { a->AddCone("c", Vector(), o, 1.0f, 0.0f, 1, kRed, true); }, kCone},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so the count of 1 covers this call only.
    LogCapture capture;
    c.add(annotator, q);
    ASSERT_EQ(capture.Warnings().size(), 1u);
    EXPECT_EQ(capture.Warnings()[0].text, c.text);
    EXPECT_EQ(annotator->GetPrimitives().Count(), 0);
  }
}

// A convex shape's triangle normals point away from its centre.
void ExpectOutward(const std::vector<AnnotationVertex>& vertices, int first, int triangles, const Vector& centre) {
  // Both first and triangles count triangles, so triangle t begins at vertex 3 * t. The normal is
  // read from the first corner only.
  for (int t = first; t < first + triangles; ++t) {
    const AnnotationVertex* v = &vertices[3 * t];
    const Vector normal(v->normal[0], v->normal[1], v->normal[2]);
    Vector centroid(0, 0, 0);
    for (int i = 0; i < 3; ++i) centroid = centroid + Vector(v[i].position[0], v[i].position[1], v[i].position[2]);
    centroid = centroid * (1.0f / 3.0f);
    EXPECT_NEAR(normal.Length(), 1.0f, 1e-5f) << t;
    // For a convex shape, the line from the centre to a face's middle leans the same way as the
    // outward normal, so their dot product is positive. A triangle wound the wrong way would make
    // it negative.
    EXPECT_GT(normal.Dot(centroid - centre), 0.0f) << t;
  }
}

TEST_F(AnnotatorTest, CylinderHas32AndConeHas16TrianglesFacingOut) {
  annotator->AddArrow("debug", Vector(0, 0, 0), Vector(0, 0, 10), 1.0f, 5.0f, kRed, true);
  Annotator::UpdateAll();
  const std::vector<AnnotationVertex> vertices = Written(Solid());
  // Steps of pi/4 give 8 segments: the cylinder has 8 triangles in each cap and 16 round its side,
  // the cone 8 in its base and 8 round its side.
  ASSERT_EQ(vertices.size(), 3u * (32 + 16));
  EXPECT_EQ(Annotator::GetWireBuffer().count, 0);
  // The arrow adds its cylinder first, so triangles 0 to 31 are the cylinder's and 32 to 47 the
  // cone's. The centres are those of an arrow of length 10 with a head of 3.
  ExpectOutward(vertices, 0, 32, Vector(0, 0, 3.5f));
  ExpectOutward(vertices, 32, 16, Vector(0, 0, 8.5f));
  // The first cylinder triangle is the top cap's (Ct, T(0), T(pi/4)); the
  // cylinder's local y runs along +z, so its top centre is at z 7.
  ExpectVectorNear(Vector(vertices[0].position[0], vertices[0].position[1], vertices[0].position[2]), Vector(0, 0, 7));
  ExpectVectorNear(Vector(vertices[0].normal[0], vertices[0].normal[1], vertices[0].normal[2]), Vector(0, 0, 1));
  // The cone's apex (second triangle, first corner) is the arrow's tip.
  const AnnotationVertex& apex = vertices[3 * 33];
  ExpectVectorNear(Vector(apex.position[0], apex.position[1], apex.position[2]), Vector(0, 0, 10));
}

TEST_F(AnnotatorTest, VerticesCarryEveryValueOfTheLayout) {
  annotator->SetSolidAlpha(0.5f);
  annotator->SetSolidWireframeAlpha(0.25f);
  annotator->SetSolidWireframeThickness(0.2f);
  const Vector p1(1, 0, 0), p2(0, 2, 0), p3(0, 0, 3);
  const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  // (p3 - p1) x (p2 - p1), normalised.
  const Vector normal = (p3 - p1).Cross(p2 - p1).GetNormalized();
  // Colours are packed with alpha in the top byte and fractions cut off: 0.5 gives 127.5 and so
  // 7F, 0.25 gives 63.75 and so 3F. A solid triangle takes its alpha from the solid setting, a
  // wire one has alpha 0 there and a wireAlpha of 1.
  const struct {
    bool solid, local;
    uint32_t colour;
    float wireAlpha, kind;
    Vector offset;
  } cases[] = {
      {true, false, 0x7FFF7F3Fu, 0.25f, 0.5f, Vector(0, 0, 0)},
      {false, false, 0x00FF7F3Fu, 1.0f, 1.0f, Vector(0, 0, 0)},
      {true, true, 0x7FFF7F3Fu, 0.25f, 0.5f, Vector(5, -2, 1)},
  };
  for (const auto& c : cases) {
    annotator->SetLocalPosMode(c.local);
    // In local mode the owner's world position is added to the corners. The normal must stay the
    // same, as a shift does not turn the triangle.
    annotator->GetTransform().SetWorldPosition(c.local ? c.offset : Vector(0, 0, 0));
    // AddTriangle is called directly here, so the test opens and closes the frame itself, as
    // UpdateAll would otherwise do.
    Annotator::BeginFrame();
    annotator->AddTriangle(p1, p2, p3, colour, c.solid);
    Annotator::EndFrame();
    const std::vector<AnnotationVertex> v = Written(c.solid ? Solid() : Annotator::GetWireBuffer());
    ASSERT_EQ(v.size(), 3u);
    const Vector written[3] = {p1 + c.offset, p2 + c.offset, p3 + c.offset};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      ExpectVectorNear(Vector(v[i].position[0], v[i].position[1], v[i].position[2]), written[i]);
      ExpectVectorNear(Vector(v[i].normal[0], v[i].normal[1], v[i].normal[2]), normal);
      EXPECT_EQ(v[i].colour, c.colour);
      EXPECT_FLOAT_EQ(v[i].wireAlpha, c.wireAlpha);
      EXPECT_FLOAT_EQ(v[i].thickness, 0.2f / 40.0f);
      EXPECT_FLOAT_EQ(v[i].kind, c.kind);
      EXPECT_FLOAT_EQ(v[i].corner, static_cast<float>(i));
      // Each vertex also carries its two neighbours, wrapping round the triangle: corner 0 has
      // corner 2 as previous and corner 1 as next. They must be shifted by the same offset as the
      // corner itself.
      ExpectVectorNear(Vector(v[i].previous[0], v[i].previous[1], v[i].previous[2]), written[(i + 2) % 3]);
      ExpectVectorNear(Vector(v[i].next[0], v[i].next[1], v[i].next[2]), written[(i + 1) % 3]);
    }
  }
  // A degenerate triangle has a zero normal.
  Annotator::BeginFrame();
  // Two equal corners make the cross product zero, and dividing by its length would give no valid
  // number; the normal must be plain zero instead.
  annotator->AddTriangle(p1, p1, p2, colour, true);
  Annotator::EndFrame();
  const std::vector<AnnotationVertex> flat = Written(Solid());
  EXPECT_EQ(flat[0].normal[0], 0.0f);
  EXPECT_EQ(flat[0].normal[1], 0.0f);
  EXPECT_EQ(flat[0].normal[2], 0.0f);
}

TEST_F(AnnotatorTest, BufferDoublesKeepingItsVerticesAndStopsAt262144) {
  const float colour[4] = {0, 1, 0, 1};
  // The counts below rest on this starting size.
  ASSERT_EQ(Solid().capacity, 1024);
  Annotator::BeginFrame();
  // 341 triangles fill 1023 vertices; the next one doubles the buffer.
  for (int t = 0; t < 342; ++t)
    annotator->AddTriangle(Vector(float(t), 0, 0), Vector(float(t), 1, 0), Vector(float(t), 0, 1), colour, true);
  Annotator::EndFrame();
  // With 1023 vertices in use only one place is left, and triangle 342 needs three. One doubling
  // is enough for the 1026 vertices.
  EXPECT_EQ(Solid().capacity, 2048);
  ASSERT_EQ(Solid().count, 1026);
  const std::vector<AnnotationVertex> kept = Written(Solid());
  // The second corner's x holds the triangle's number, so this finds vertices lost or shuffled
  // when the old content moved to the larger buffer.
  for (int t = 0; t < 342; ++t) ASSERT_EQ(kept[3 * t + 1].position[0], float(t)) << t;

  Annotator::BeginFrame();
  int t = 0;
  // This asks for 300000 vertices, more than the buffer may hold. Triangles are dropped whole:
  // 262144 / 3 is 87381 with one vertex left over, hence a count of 262143.
  for (; t < 100000; ++t) annotator->AddTriangle(Vector(0, 0, 0), Vector(0, 1, 0), Vector(1, 0, 0), colour, true);
  Annotator::EndFrame();
  EXPECT_EQ(Solid().capacity, 262144);
  EXPECT_EQ(Solid().count, 262143);  // 87381 triangles; the rest dropped
  // The vertex buffer itself must have grown as far as the recorded capacity says.
  EXPECT_EQ(Solid().buffer->GetVertexCount(), 262144);
}

TEST_F(AnnotatorTest, DurationZeroDrawsOneFrameAndStaysWhilePaused) {
  annotator->AddArrow("debug", Vector(0, 0, 0), Vector(0, 0, 10), 1.0f, 0.0f, kRed, true);
  // The arrow expires at the very time it was made, and a clock that has not moved past that time
  // still draws it. That gives its one frame of 32 + 16 triangles.
  Annotator::UpdateAll();
  EXPECT_EQ(Solid().count, 3 * 48);
  world->SetClocks(1.1f, 1.1f);
  Annotator::UpdateAll();
  EXPECT_EQ(Solid().count, 0);
  EXPECT_EQ(annotator->GetPrimitives().Count(), 0);

  annotator->AddArrow("debug", Vector(0, 0, 0), Vector(0, 0, 10), 1.0f, 0.0f, kRed, true);
  world->scene->SetPauseMode(true);
  // Real time runs on from 2 to 4 while the game clock stands at 1.1, the time at which this arrow
  // was made, so it stays in every frame.
  for (int frame = 0; frame < 3; ++frame) {
    world->SetClocks(2.0f + frame, 1.1f);
    Annotator::UpdateAll();
    EXPECT_EQ(Solid().count, 3 * 48) << frame;
  }
  world->scene->SetPauseMode(false);
  // Leaving the pause does not end the arrow by itself, since the game clock has not moved yet;
  // the step to 1.2 below does.
  Annotator::UpdateAll();
  EXPECT_EQ(Solid().count, 3 * 48);
  world->SetClocks(6.0f, 1.2f);
  Annotator::UpdateAll();
  EXPECT_EQ(annotator->GetPrimitives().Count(), 0);
}

TEST_F(AnnotatorTest, ExpiryFollowsTheOwnersClock) {
  // Both expiry times are 1 + 2 = 3, and the owner's setting decides which clock is compared. A
  // clock at exactly 3 keeps the arrow, 3.5 removes it, and the other clock's value makes no
  // difference.
  const struct {
    bool realtime;
    float real, game;
    bool alive;
  } cases[] = {
      // Made at real 1, game 1 with duration 2.
      {false, 10.0f, 3.0f, true},  {false, 1.5f, 3.5f, false}, {true, 3.0f, 10.0f, true},
      {true, 3.5f, 1.5f, false},
  };
  for (const auto& c : cases) {
    world->SetClocks(1.0f, 1.0f);
    annotator->SetUseRealtime(c.realtime);
    annotator->AddArrow("debug", Vector(0, 0, 0), Vector(0, 0, 1), 1.0f, 2.0f, kRed, true);
    ASSERT_EQ(annotator->GetPrimitives().Count(), 1);
    EXPECT_FLOAT_EQ(annotator->GetPrimitives()[0]->GetRealTimeExpiry(), 3.0f);
    EXPECT_FLOAT_EQ(annotator->GetPrimitives()[0]->GetGameTimeExpiry(), 3.0f);
    world->SetClocks(c.real, c.game);
    Annotator::UpdateAll();
    EXPECT_EQ(annotator->GetPrimitives().Count(), c.alive ? 1 : 0) << c.realtime << " " << c.real;
    // The arrow has length 1, less than its head of 3, so there is only a cone: 16 triangles,
    // which are 48 vertices.
    EXPECT_EQ(Solid().count, c.alive ? 48 : 0);
    // Moves both clocks far past any expiry, so that a survivor is gone before the next case
    // begins.
    world->SetClocks(100.0f, 100.0f);
    Annotator::UpdateAll();
  }
}

TEST_F(AnnotatorTest, DisabledChannelHidesButExpires) {
  RecordingLogChannelOwner lists;
  LogChannelSystem* channels = LogChannelSystem::GetInstance();
  // Channels are filtered only while this is off. The channel system is shared, so the test
  // switches it on again at the end.
  channels->SetIgnoreLogChannels(false);
  annotator->AddArrow("Navigation", Vector(0, 0, 0), Vector(0, 0, 10), 1.0f, 2.0f, kRed, true);
  Annotator::UpdateAll();
  EXPECT_EQ(Solid().count, 0);
  // Hidden shapes stay in the list, so subscribing below makes the same arrow appear without
  // adding it again.
  EXPECT_EQ(annotator->GetPrimitives().Count(), 2);
  channels->SubscribeChannel("Navigation");
  Annotator::UpdateAll();
  EXPECT_EQ(Solid().count, 3 * 48);
  LogChannelList none(kLogMemoryCategory, ALLOCATOR_DEFAULT);
  // An empty list takes the subscription away, so the arrow is hidden again when its two seconds
  // run out; it must be removed all the same.
  lists.SetSubscribedLogChannels(none);
  world->SetClocks(3.5f, 3.5f);
  Annotator::UpdateAll();
  EXPECT_EQ(Solid().count, 0);
  EXPECT_EQ(annotator->GetPrimitives().Count(), 0);
  channels->SetIgnoreLogChannels(true);
}

TEST_F(AnnotatorTest, ShapesOutsideTheViewAreNotDrawn) {
  // The camera at (0, 0, -20) looks along +z.
  annotator->AddArrow("debug", Vector(0, 0, -40), Vector(0, 0, -30), 1.0f, 5.0f, kRed, true);
  // Both shapes lie behind the camera. They are left out of the buffer but not deleted, and with a
  // duration of 5 they are still there for the second check.
  Annotator::UpdateAll();
  EXPECT_EQ(Solid().count, 0);
  annotator->SetLocalPosMode(true);
  // The offset moves the arrow to between z 10 and z 20, in front of the camera. The view test
  // therefore has to use the shifted position, not the stored one.
  annotator->GetTransform().SetWorldPosition(Vector(0, 0, 50));
  Annotator::UpdateAll();
  EXPECT_EQ(Solid().count, 3 * 48);
}

TEST_F(AnnotatorTest, ScriptMessagesReachTheProgramAnnotator) {
  FlagInput input;
  // The previous input is kept and put back at the end, because this one is a local object and
  // must not stay installed after the test.
  SceneInput* previous = SetSceneInput(&input);
  const char* const kSolidArrow =
      "SolidArrow(channel:string, p1:vector, p2:vector, diameter:number, duration:number, color:vector)";
  const char* const kSphere = "Sphere(channel:string, pos:vector, radius:number, duration:number, color:vector)";
  ValueCell value[kMaxValueCells] = {};
  BuiltinModule* module = RegisterBuiltinModule();
  RegisterAnnotatorBuiltins(module);
  // Scripts get the program's annotator as a value of the builtin module.
  ASSERT_TRUE(module->GetValue(GetPropertyId("annotate"), value));
  EXPECT_EQ(GetCellEntity(value), annotator);
  DestroyBuiltinModule();

  // The sphere message is accepted but adds no primitive.
  EXPECT_TRUE(world->kit.SendValues(annotator, kSphere, ScriptText("debug"), Vector(0, 0, 0), 1.0f, 1.0f, kRed));
  EXPECT_EQ(annotator->GetPrimitives().Count(), 0);
  input.on = false;
  // With the flag off, the message is still answered with true, so a script sees no failure, yet
  // nothing is added.
  EXPECT_TRUE(world->kit.SendValues(annotator, kSolidArrow, ScriptText("debug"), Vector(0, 0, 0), Vector(0, 0, 10),
                                    1.0f, 1.0f, kRed));
  EXPECT_EQ(annotator->GetPrimitives().Count(), 0);
  input.on = true;
  EXPECT_TRUE(world->kit.SendValues(annotator, kSolidArrow, ScriptText("debug"), Vector(0, 0, 0), Vector(0, 0, 10),
                                    1.0f, 1.0f, Vector(0, 1, 0)));
  ASSERT_EQ(annotator->GetPrimitives().Count(), 2);
  EXPECT_EQ(std::string(annotator->GetPrimitives()[0]->GetChannel().CStr()), "debug");
  EXPECT_EQ(annotator->GetPrimitives()[0]->GetColour()[1], 1.0f);
  EXPECT_EQ(Count(0), 1);
  EXPECT_EQ(Count(1), 1);
  SetSceneInput(previous);
}

TEST_F(AnnotatorTest, SetUpFilesTheNodeAndShutdownDeletesEveryAnnotator) {
  EXPECT_EQ(std::string(annotator->GetName()), "Annotator");
  EntityRegistry* registry = EntityRegistry::GetInstance();
  ASSERT_EQ(registry->GetEngineGeneratedNodes().Count(), 1);
  EXPECT_EQ(registry->GetEngineGeneratedNodes()[0], annotator);
  EXPECT_EQ(Solid().capacity, 1024);
  EXPECT_EQ(Annotator::GetWireBuffer().capacity, 1024);
  ASSERT_NE(nullptr, GetAnnotationSource());
  // A second annotator made directly, to show that Shutdown deletes more than the program's own
  // one.
  Annotator::s_type->CreateInstance(0);
  EXPECT_EQ(Annotator::GetAll().Count(), 2);
  // From here on the fixture's annotator pointer refers to a deleted node and must not be used.
  Annotator::Shutdown();
  EXPECT_EQ(Annotator::GetAll().Count(), 0);
  EXPECT_EQ(nullptr, Annotator::GetProgramAnnotator());
  EXPECT_EQ(nullptr, GetAnnotationSource());
  EXPECT_EQ(registry->GetEngineGeneratedNodes().Count(), 0);
  EXPECT_EQ(nullptr, Solid().buffer);
}

}  // namespace annotatortest

namespace annotatortest {

// The vertex registers the render sent (the last value of each), and the
// render states of one kind in order.
std::vector<float> VertexRegister(int reg) {
  // A call sets b registers from register a on, with four floats each: for register 4 in a call
  // that starts at 0, those are floats 16 to 19. Later calls replace earlier ones, and the result
  // is empty if the register was not set at all.
  std::vector<float> value;
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls())
    if (call.kind == D3D9_SET_VERTEX_CONSTANTS && static_cast<int>(call.a) <= reg &&
        reg < static_cast<int>(call.a + call.b))
      value.assign(call.floats.begin() + 4 * (reg - call.a), call.floats.begin() + 4 * (reg - call.a) + 4);
  return value;
}

TEST_F(AnnotatorTest, RenderSetsTheViewConstantsAndTwoAlphaComparisons) {
  annotator->AddArrow("debug", Vector(0, 0, 0), Vector(0, 0, 10), 1.0f, 5.0f, kRed, true);
  Annotator::UpdateAll();
  // One wire triangle beside the arrow's solid ones.
  const float red[4] = {1, 0, 0, 1};
  // UpdateAll has already finished its frame, so the buffer has to be locked by hand before
  // another triangle can be written to it.
  Annotator::GetWireBuffer().Lock();
  annotator->AddTriangle(Vector(0, 0, 0), Vector(0, 1, 0), Vector(1, 0, 0), red, false);
  Annotator::GetWireBuffer().Unlock();
  world->camera->SetNearClip(0.5f);
  world->camera->SetFarClip(300.0f);
  // Applied after the clip planes are changed, so that the render works with 0.5 and 300.
  world->ApplyCameraView();
  // States the render has to change.
  Gfx* gfx = Gfx::GetInstance();
  // Values that differ from those the render needs. If they matched, no change would have to be
  // sent and the recorder would show none.
  gfx->GetPendingState().SetAlphaFunc(3);
  gfx->GetPendingState().SetCullMode(D3DCULL_CCW);
  gfx->ApplyStates(false);
  // Forget what the fixed-function commit sent, so the render's own sets show.
  gfx->FillVertexConstantCache(0, 6, 0xCD);
  const Matrix44 vp = gfx->GetFixedFunctionState().viewProjection;
  // Drops the calls made by the preparation, so that everything read below comes from Render.
  D3D9Recorder::Get().Clear();
  Annotator::Render();

  // Registers 0 to 3 hold the view projection matrix, one row each, in the same order as its 16
  // stored values.
  std::vector<float> matrix;
  for (int reg = 0; reg < 4; ++reg) {
    const std::vector<float> row = VertexRegister(reg);
    ASSERT_EQ(row.size(), 4u) << reg;
    matrix.insert(matrix.end(), row.begin(), row.end());
  }
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(matrix[i], vp.m[i]) << i;
  // Row 2 of the camera's world matrix is its z axis, the direction in which it looks.
  const Vector z = world->camera->GetWorldMatrix().GetRow(2);
  EXPECT_EQ(VertexRegister(4), (std::vector<float>{z.x, z.y, z.z, 0.0f}));
  EXPECT_EQ(VertexRegister(5), (std::vector<float>{0.5f, 300.0f, 0.0f, 0.0f}));
  EXPECT_EQ(D3D9Recorder::Get().RenderStateValues(D3DRS_ALPHATESTENABLE).front(), 1u);
  EXPECT_EQ(D3D9Recorder::Get().RenderStateValues(D3DRS_ALPHABLENDENABLE).front(), 1u);
  // The solid draw culls as the default state does, the wire draw not at
  // all; the alpha comparison changes between them.
  std::vector<std::string> order;
  // Draws and the two kinds of state change go into one list, because the test is about their
  // order: the right states set after a draw would be of no use to it.
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
    if (call.kind == D3D9_DRAW_PRIMITIVE) order.push_back("draw " + std::to_string(call.c));
    if (call.kind == D3D9_SET_RENDER_STATE && call.a == D3DRS_CULLMODE) order.push_back("cull " + std::to_string(call.b));
    if (call.kind == D3D9_SET_RENDER_STATE && call.a == D3DRS_ALPHAFUNC) order.push_back("alpha " + std::to_string(call.b));
  }
  // In Direct3D 9 terms, alpha 7 is greater or equal and 5 is greater, while cull 2 is clockwise
  // and 1 is none. The draws are the arrow's 48 solid triangles and the single wire one.
  const std::vector<std::string> expected = {"alpha 7", "cull 2", "draw 48", "alpha 5", "cull 1", "draw 1"};
  ASSERT_GE(order.size(), expected.size());
  // Only the beginning is compared, so state changes after the second draw do not matter.
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + expected.size()), expected);
}

// The auxiliary 3D pass reaches the annotator through its seam: its
// preparation writes the frame's triangles, its render draws them (the
// solid ones; there are no wire ones) and nothing else.
TEST_F(AnnotatorTest, TheAuxiliaryPassPreparesAndDrawsTheAnnotations) {
  annotator->AddArrow("debug", Vector(0, 0, 0), Vector(0, 0, 10), 1.0f, 5.0f, kRed, true);
  world->ApplyCameraView();
  Aux3DRA* aux = Aux3DRA::GetInstance();
  aux->Prepare();
  EXPECT_EQ(Solid().count, 3 * 48);
  // Cleared between the two steps, so that only draws made by the render are counted.
  D3D9Recorder::Get().Clear();
  aux->Render();
  Aux3DRA::DestroyInstance();
  std::vector<std::string> draws;
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
    if (call.kind == D3D9_DRAW_PRIMITIVE) draws.push_back("draw " + std::to_string(call.c));
    // Other kinds of draw call are listed too; a single one would make the list differ from the
    // expected one.
    if (call.kind == D3D9_DRAW_INDEXED_PRIMITIVE || call.kind == D3D9_DRAW_PRIMITIVE_UP) draws.push_back("other");
  }
  EXPECT_EQ(draws, std::vector<std::string>({"draw 48"}));
}

}  // namespace annotatortest
