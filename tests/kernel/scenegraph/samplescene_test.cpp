// The sample scene in data/: it loads into the scene root, finds its game
// camera, applies its fragment and plays. With VELMAR_WRITE_SAMPLE_SCENE set
// to a data folder the test first writes the scene and fragment files there
// (this is how data/scenes/sample.scene, data/fragments/crate.fragment and
// data/movies/sample.mkv are made). The scene's SampleMovie player starts
// its movie when the scene plays; the run shows it and ends it by its stop
// event.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/animation/animationtypes.h"
#include "kernel/animation/animlayer.h"
#include "kernel/animation/animslot.h"
#include "kernel/animation/bonenodes.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/collision/physx/physx_physicsworld.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/fragment.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/movieplayer.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "game/gamemodules.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/mutabletexturebuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "platform/bink/bink.h"
#include "tests/kernel/scenegraph/sceneroot_fixture.h"
#include "libs/toolbox/bmpfile.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/logcapture.h"
#include "tests/support/movie/moviefixture.h"
#include "tests/support/tempdir.h"

namespace {

const char* const kScenePath = "/scenes/sample.scene";
const char* const kCratePath = "/fragments/crate.fragment";
const char* const kMoviePath = "/movies/sample.mkv";
// What the graphics start-up shows first on the PC.
const char* const kBootScreenPath = "/titledata/PC/bootscreen.bmp";
// Device textures from images need sides that are multiples of 4.
const int kBootScreenWidth = 64, kBootScreenHeight = 36;
const int kSampleMovieModuleIndex = 8;
const int kSampleCourseModuleIndex = 9;

uint64_t g_sampleMovieClockUs = 0;
uint64_t SampleMovieClock() { return g_sampleMovieClockUs; }

// Two frames, so that a run of three engine frames plays the movie and
// receives its stop event.
TestMovieLayout SampleMovieLayout() {
  TestMovieLayout layout;
  layout.frames = 2;
  return layout;
}

std::string RepositoryData() { return std::string(VELMAR_TEST_DATA_DIR) + "/../../data"; }

class SampleSceneTest : public SceneRootFixture {
protected:
  // The sample scene also holds the animation nodes, registered after the
  // scene-graph types as at engine start-up.
  void SetUp() override {
    SceneRootFixture::SetUp();
    RegisterAnimationTypes();
    ASSERT_NE(RegisterSampleMovieScript(kSampleMovieModuleIndex), nullptr);
    RegisterCollisionVolumeNodeTypes();
    Physics::RegisterPhysicsWorldType();
    ASSERT_NE(RegisterSampleCourseScript(kSampleCourseModuleIndex), nullptr);
  }
  void TearDown() override {
    // The scene's animation nodes go before their types, which go before
    // the scene-graph types they derive from.
    DeleteEntity(m_scene);
    m_scene = nullptr;
    Physics::UnregisterPhysicsWorldType();
    UnregisterCollisionVolumeNodeTypes();
    UnregisterAnimationTypes();
    SceneRootFixture::TearDown();
  }
  Node* Make(const char* type, const char* name, Node* parent, const Vector& position = Vector(0, 0, 0)) {
    DataType* found = ResolveDataType(type);
    if (!found || found->GetKind() != DATATYPE_ENTITY) return nullptr;
    Node* node = CastToNodeClass(static_cast<EntityType*>(found)->CreateInstance(0));
    node->SetName(name);
    node->SetParent(parent);
    if (PivotNode* pivot = CastToPivotNode(node)) pivot->GetTransform().SetLocalPosition(position, TRANSFORM_POSITION);
    return node;
  }

  static bool WriteFile(const std::string& path, Node* root, const char* name) {
    MemoryStreamBuffer out;
    if (!WriteFragmentFile(root, out, name, false, false)) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(out.GetData(), 1, out.GetSize(), file) == out.GetSize();
    return std::fclose(file) == 0 && ok;
  }

  // A crate of two boards, then a scene with a world folder of pivots, the
  // game camera, a light, a fragment node showing the crate, an anim slot
  // with a layer whose blend source finds the slot by name, a bone attacher
  // a property sequence, a terrain, two collision nodes, a grass collision
  // node, the physics world, the physics course (a trigger box the falling
  // box passes through, a capsule character controller that walks into a
  // wall) and the movie player that plays the sample movie.
  void WriteSampleFiles(const std::string& data) {
    Node* crate = Make("Group", "crate source", m_scene);
    Make("PivotNode", "board1", crate, Vector(0, 0.5f, 0));
    Make("PivotNode", "board2", crate, Vector(0, 1.0f, 0));
    ASSERT_TRUE(WriteFile(data + kCratePath, crate, "crate"));
    Node* scene = Make("Group", "scene source", m_scene);
    Node* world = Make("Folder", "world", scene);
    Make("PivotNode", "pillar", world, Vector(-4, 0, 2));
    Make("PivotNode", "statue", world, Vector(3, 0, 6));
    Node* camera = Make("Camera", "gamecamera", scene, Vector(0, 2, -8));
    CastToCamera(camera)->SetFOVVertical(60.0f);
    Make("Light", "sun", scene, Vector(10, 20, 10));
    FragmentNode* shown = CastToFragmentNodeClass(Make("FragmentNode", "crate", world, Vector(1, 0, 1)));
    // The capture writes the path; the node's own children stay out of it.
    shown->ApplyFragment(kCratePath);
    // The slot's clip comes with the asset system; until then it has none.
    Make("AnimSlot", "walk", scene);
    Node* layer = Make("AnimLayer", "upper body", scene);
    CastToAnimBlendSource(Make("AnimBlendSource", "walk source", layer))->SetAnimSlotName("walk");
    Make("BoneAttacher", "hand", scene, Vector(0.3f, 1.4f, 0));
    Make("PropertySequenceNode", "door sequence", world);
    // A static floor and a box 5 m above it that falls onto it.
    CollisionBoxNode* floor = static_cast<CollisionBoxNode*>(Make("CollisionBoxNode", "floor", world));
    floor->SetWidth(20.0f);
    floor->SetDepth(20.0f);
    floor->SetHeight(1.0f);
    CollisionBoxNode* box = static_cast<CollisionBoxNode*>(Make("CollisionBoxNode", "falling box", world,
                                                                 Vector(0, 5.5f, 0)));
    box->SetWidth(1.0f);
    box->SetDepth(1.0f);
    box->SetHeight(1.0f);
    box->SetMovementType(2);
    // Without pivot sheets the node masks are what lets the two collide.
    floor->SetNodeCollisionMask(1);
    box->SetNodeCollisionMask(1);
    Make("PhysicsWorld", "physics world", scene);
    // The course's script subscribes to the gate and walks the walker.
    Node* course = Make("SampleCourse(Group)", "course", world);
    ASSERT_NE(course, nullptr);
    CollisionBoxNode* gate = static_cast<CollisionBoxNode*>(Make("CollisionBoxNode", "gate", course, Vector(0, 3, 0)));
    gate->SetWidth(2.0f);
    gate->SetDepth(2.0f);
    gate->SetHeight(1.0f);
    gate->SetPhysicsType(2);
    gate->SetNodeCollisionMask(1);
    CollisionCapsuleNode* walker =
        static_cast<CollisionCapsuleNode*>(Make("CollisionCapsuleNode", "walker", course, Vector(6, 1.5f, 0)));
    walker->SetHeight(1.8f);
    walker->SetWidth(0.6f);
    walker->SetPhysicsType(4);
    walker->SetMovementType(1);
    walker->SetNodeCollisionMask(1);
    CollisionBoxNode* wall = static_cast<CollisionBoxNode*>(Make("CollisionBoxNode", "wall", course, Vector(6, 1.5f, 4)));
    wall->SetWidth(3.0f);
    wall->SetDepth(0.5f);
    wall->SetHeight(3.0f);
    wall->SetNodeCollisionMask(1);
    Make("TerrainNode", "ground", world);
    Make("CollisionNode", "gate post left", world, Vector(-1, 0, 4));
    Make("CollisionNode", "gate post right", world, Vector(1, 0, 4));
    Make("GrassCollisionNode", "grass trail", world, Vector(0, 0, -2));
    for (const char* folder : {"/movies", "/titledata", "/titledata/PC"}) mkdir((data + folder).c_str(), 0755);
    ASSERT_TRUE(WriteTestMovie(data + kMoviePath, SampleMovieLayout()));
    // A dark blue screen with a lighter band across the middle.
    ASSERT_TRUE(WriteTestBmp(data + kBootScreenPath, kBootScreenWidth, kBootScreenHeight, [](int, int y, uint8_t rgb[3]) {
      const bool band = y >= kBootScreenHeight / 3 && y < 2 * kBootScreenHeight / 3;
      rgb[0] = band ? 90 : 10;
      rgb[1] = band ? 120 : 20;
      rgb[2] = band ? 200 : 60;
    }));
    MoviePlayer* movie = static_cast<MoviePlayer*>(Make("SampleMovie(MoviePlayer)", "intro movie", scene));
    ASSERT_NE(movie, nullptr);
    movie->SetMovie(kMoviePath);
    movie->SetStopEvent("SampleMovieEnded");
    ASSERT_TRUE(WriteFile(data + kScenePath, scene, "sample"));
    DeleteEntity(crate);
    DeleteEntity(scene);
  }
};

TEST_F(SampleSceneTest, LoadsAndPlays) {
  if (const char* target = std::getenv("VELMAR_WRITE_SAMPLE_SCENE")) {
    InitDirectoryRoots(target, nullptr, nullptr, nullptr);
    WriteSampleFiles(target);
  }
  InitDirectoryRoots(RepositoryData().c_str(), nullptr, nullptr, nullptr);
  ASSERT_TRUE(m_scene->LoadSceneFile(kScenePath));
  EXPECT_TRUE(m_scene->GetIsLoaded());
  Camera* camera = CastToCamera(m_scene->FindByName("gamecamera"));
  ASSERT_NE(camera, nullptr);
  EXPECT_FLOAT_EQ(camera->GetFOVVertical(), 60.0f);
  EXPECT_NE(m_scene->FindByType(FindEntityTypeByName("Light")), nullptr);
  FragmentNode* crate = CastToFragmentNodeClass(m_scene->FindByName("crate"));
  ASSERT_NE(crate, nullptr);
  EXPECT_STREQ(crate->GetFragmentName(), kCratePath);
  ASSERT_NE(crate->FindByName("board2"), nullptr);
  const Vector board = CastToPivotNode(crate->FindByName("board2"))->GetWorldPos();
  EXPECT_FLOAT_EQ(board.x, 1.0f);
  EXPECT_FLOAT_EQ(board.y, 1.0f);
  AnimSlot* slot = CastToAnimSlot(m_scene->FindByName("walk"));
  ASSERT_NE(slot, nullptr);
  ASSERT_NE(CastToAnimLayer(m_scene->FindByName("upper body")), nullptr);
  AnimBlendSource* source = CastToAnimBlendSource(m_scene->FindByName("walk source"));
  ASSERT_NE(source, nullptr);
  EXPECT_STREQ(source->GetAnimSlotName(), "walk");
  EXPECT_NE(CastToBoneAttacher(m_scene->FindByName("hand")), nullptr);
  EXPECT_NE(m_scene->FindByName("door sequence"), nullptr);
  CollisionBoxNode* box = static_cast<CollisionBoxNode*>(m_scene->FindByName("falling box"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetType(), CollisionBoxNode::s_type);
  EXPECT_EQ(box->GetMovementType(), 2);
  EXPECT_EQ(box->GetWidth(), 1.0f);
  EXPECT_FLOAT_EQ(box->GetWorldPos().y, 5.5f);
  CollisionBoxNode* floor = static_cast<CollisionBoxNode*>(m_scene->FindByName("floor"));
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(floor->GetMovementType(), 0);
  EXPECT_EQ(floor->GetDepth(), 20.0f);
  EXPECT_EQ(floor->GetNodeCollisionMask() & box->GetNodeCollisionMask(), 1);
  EXPECT_NE(m_scene->FindByType(FindEntityTypeByName("PhysicsWorld")), nullptr);
  Node* course = m_scene->FindByName("course");
  ASSERT_NE(course, nullptr);
  EXPECT_STREQ(course->GetType()->GetName().CStr(), "SampleCourse(Group)");
  struct Placed {
    const char* name;
    int physicsType;
    Vector position;
  };
  const Placed placed[] = {{"gate", 2, Vector(0, 3, 0)}, {"walker", 4, Vector(6, 1.5f, 0)}, {"wall", 1, Vector(6, 1.5f, 4)}};
  for (const Placed& p : placed) {
    CollisionNode* node = CastToCollisionNode(course->FindByName(p.name));
    ASSERT_NE(node, nullptr) << p.name;
    EXPECT_EQ(node->GetPhysicsType(), p.physicsType) << p.name;
    EXPECT_EQ(node->GetNodeCollisionMask(), 1) << p.name;
    EXPECT_FLOAT_EQ(node->GetWorldPos().y, p.position.y) << p.name;
    EXPECT_FLOAT_EQ(node->GetWorldPos().z, p.position.z) << p.name;
  }
  EXPECT_FLOAT_EQ(static_cast<CollisionCapsuleNode*>(course->FindByName("walker"))->GetWidth(), 0.6f);
  EXPECT_FLOAT_EQ(static_cast<CollisionCapsuleNode*>(course->FindByName("walker"))->GetHeight(), 1.8f);
  EXPECT_FLOAT_EQ(static_cast<CollisionBoxNode*>(course->FindByName("gate"))->GetHeight(), 1.0f);
  EXPECT_NE(m_scene->FindByType(FindEntityTypeByName("TerrainNode")), nullptr);
  CollisionNode* post = CastToCollisionNode(m_scene->FindByName("gate post right"));
  ASSERT_NE(post, nullptr);
  EXPECT_FLOAT_EQ(post->GetWorldPos().z, 4.0f);
  EXPECT_NE(CastToCollisionNode(m_scene->FindByName("gate post left")), nullptr);
  Node* grass = m_scene->FindByName("grass trail");
  ASSERT_NE(grass, nullptr);
  EXPECT_EQ(grass->GetType(), FindEntityTypeByName("GrassCollisionNode"));
  MoviePlayer* movie = static_cast<MoviePlayer*>(m_scene->FindByName("intro movie"));
  ASSERT_NE(movie, nullptr);
  EXPECT_STREQ(movie->GetType()->GetName().CStr(), "SampleMovie(MoviePlayer)");
  EXPECT_STREQ(movie->GetMovie(), kMoviePath);
  EXPECT_STREQ(movie->GetStopEvent(), "SampleMovieEnded");
  EXPECT_NE(movie->GetStopEventId(), -1);
  // The engine's frames: the movie drawn by the scene's render, paced by
  // an injected clock.
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  ASSERT_NE(gfx, nullptr);
  BinkSetClockForTests(SampleMovieClock);
  g_sampleMovieClockUs = 1000000;
  SceneMovie* previousMovie = SetSceneMovie(GetMoviePlayerSceneMovie());
  LogCapture log;
  m_scene->StartPlay();
  m_scene->ChooseCurrentCamera();
  EXPECT_EQ(m_scene->GetCurrentCamera(), camera);
  EXPECT_TRUE(movie->GetIsPlaying()) << "the script starts the movie when the scene plays";
  int frames = 0;
  while (movie->IsAllocated() && frames < 10) {
    g_sampleMovieClockUs += 40000;  // one movie frame at 25 per second
    TickAfter(40);
    m_scene->Render();
    ++frames;
  }
  EXPECT_EQ(frames, 3) << "two movie frames, then the stop event in the third tick";
  EXPECT_EQ(GetFrameClock().renderFrameCount, 3u);
  EXPECT_FALSE(GetMoviePlayerSceneMovie()->IsActive()) << "the script deallocated the player";
  int ended = 0;
  for (const std::string& line : log.Lines()) ended += line == "[Sample] The sample movie has ended\n" ? 1 : 0;
  EXPECT_EQ(ended, 1);
  SetSceneMovie(previousMovie);
  BinkSetClockForTests(nullptr);
  FontBuffer::ReleaseDefault();
  delete gfx;
}

TEST(SampleDataTest, TheBootScreenIsThereAndMakesADeviceTexture) {
  InitDirectoryRoots(RepositoryData().c_str(), nullptr, nullptr, nullptr);
  BmpFile bitmap;
  EXPECT_TRUE(bitmap.Load(kBootScreenPath));
  EXPECT_EQ(bitmap.GetWidth(), kBootScreenWidth);
  EXPECT_EQ(bitmap.GetHeight(), kBootScreenHeight);
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  ASSERT_NE(gfx, nullptr);
  LogCapture log;
  MutableTextureBuffer image;
  ASSERT_TRUE(image.Load(kBootScreenPath, true));
  const TextureDescriptor descriptor = {0, false, 0, TEXDIM_2D};
  TextureBuffer* texture = gfx->CreateTextureFromImage(0, image, descriptor);
  ASSERT_NE(texture, nullptr);
  EXPECT_NE(texture->GetDeviceTexture(), nullptr);
  EXPECT_EQ(texture->GetWidth(), kBootScreenWidth);
  EXPECT_TRUE(log.Warnings().empty()) << "not the missing texture";
  delete texture;
  delete gfx;
  ResetFileSystem();
}

TEST_F(SampleSceneTest, MissingOrCorruptSceneFileFailsTheLoad) {
  ScopedTempDir dir;
  FILE* file = std::fopen((dir.Path() + "/corrupt.scene").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("not a scene", file);
  std::fclose(file);
  InitDirectoryRoots(dir.Path().c_str(), nullptr, nullptr, nullptr);
  EXPECT_FALSE(m_scene->LoadSceneFile("/none.scene"));
  EXPECT_FALSE(m_scene->GetIsLoaded());
  EXPECT_EQ(m_scene->GetFirstChild(), nullptr);
  EXPECT_FALSE(m_scene->LoadSceneFile("/corrupt.scene"));
  EXPECT_FALSE(m_scene->GetIsLoaded());
  EXPECT_EQ(m_scene->GetFirstChild(), nullptr);
}

}  // namespace
