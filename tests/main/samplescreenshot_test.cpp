// The engine run on the repository's sample data, with VELMAR_SCREENSHOT
// set, while a played file turns the camera that follows the hero about
// him: each shot shows the safe-area frame at margins computed from the
// screenshot's size and, inside it, the lit scene at the pixels the camera
// the shot was drawn from projects its points to (the ground's two layers
// each in its own colour, the torch's shadow of the pillar, the beacon's
// glow, the water pool in the water's colour mirroring the post beyond it,
// the grass, the fountain's sprites in the air, the sun's lens flare, the
// ring effect and the active hero, a skinned humanoid facing the camera
// with his feet on the ground); the run recorded no device calls. Later in
// a longer run the thugs that chase the hero show their own colours beside
// his. On the 17 ms frame clock the level's triggers show their red box
// once the hero is found in the start area, their yellow one once the start
// chime his entry plays has sounded, and their green one once the counter
// has reached its threshold.
// A run of the shadow-map configuration shows the pillar's shadow too.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/levels/cullingctrl_qrx.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/fontbuffer.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/embeddedactornode.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/interface/registries.h"
#include "main/enginestep.h"
#include "main/enginesteps.h"
#include "main/preferences.h"
#include "main/runswitches.h"
#include "main/velmarengine.h"
#include "kernel/script/runtime/task.h"
#include "libs/toolbox/matrix44.h"
#include "tests/support/mixtones.h"
#include "tests/support/sampleaudio.h"
#include "tests/support/samplemusic.h"
#include "tests/support/samplebossfight.h"
#include "tests/support/samplebossplatform.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplescopes.h"
#include "tests/support/samplehumanoid.h"
#include "tests/support/samplecinematic.h"
#include "tests/support/samplecoop.h"
#include "tests/support/samplefire.h"
#include "tests/support/samplehud.h"
#include "tests/support/samplehudeffects.h"
#include "tests/support/samplegate.h"
#include "tests/support/samplelever.h"
#include "tests/support/samplelevelscene.h"
#include "tests/support/samplelock.h"
#include "tests/support/samplemainmenu.h"
#include "tests/support/samplemenus.h"
#include "tests/support/samplesettings.h"
#include "tests/support/samplepostprocess.h"
#include "tests/support/sampleclips.h"
#include "tests/support/sampleparticles.h"
#include "tests/support/samplescenery.h"
#include "tests/support/samplesessionlog.h"
#include "tests/support/samplespecialcut.h"
#include "tests/support/sampleterrain.h"
#include "tests/support/samplestorm.h"
#include "tests/support/sampletour.h"
#include "tests/support/sampletriggers.h"
#include "tests/support/sampleviewports.h"
#include "tests/support/samplewall.h"
#include "tests/support/sampleweapons.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdata.h"

namespace {

// Where a shot was taken from: the camera the scene showed (its world
// position and orientation, local +z the view direction) with its vertical
// view in degrees.
struct ShotPose {
  Vector eye;
  Quat orient;
  float fov = 0.0f;
  Vector Right() const { return orient.Rotate(Vector(1, 0, 0)); }
  Vector Up() const { return orient.Rotate(Vector(0, 1, 0)); }
  Vector Forward() const { return orient.Rotate(Vector(0, 0, 1)); }
};

// How many 50 ms frames the enemies take to chase the hero into the picture.
const char* const kChaseFrames = "120";

void PrintRecordedCalls() {
  std::fprintf(stderr, "RECORDED %zu calls\n", D3D9Recorder::Get().GetCalls().size());
}

// VELMAR_SHOT_LEAD for the runs made in its life (unset for a null lead),
// then as it was. The test command draws only the 30 frames before each
// shot; a lens flare fades in over 30 frames of occlusion queries, which
// see nothing in a frame left undrawn, so a run whose shots compare a flare
// over a longer stretch draws from before it.
class ScopedShotLead {
public:
  explicit ScopedShotLead(const char* lead) {
    const char* outer = std::getenv("VELMAR_SHOT_LEAD");
    m_had = outer != nullptr;
    if (outer) m_outer = outer;
    if (lead)
      setenv("VELMAR_SHOT_LEAD", lead, 1);
    else
      unsetenv("VELMAR_SHOT_LEAD");
  }
  ~ScopedShotLead() {
    if (m_had)
      setenv("VELMAR_SHOT_LEAD", m_outer.c_str(), 1);
    else
      unsetenv("VELMAR_SHOT_LEAD");
  }

private:
  bool m_had = false;
  std::string m_outer;
};

// The project folder of the runs of the level: the level scene, which plays
// the first level from the start (no main menu).
const char* const kLevelProject = "/level";

// The engine on the sample data, the project folder (under data/) holding
// the configuration the run reads. An extra start-up step, when given, joins
// the engine's own steps (as EngineMain starts them).
void RunSampleForScreenshot(const char* project, EngineStep* extra, EngineStep* another = nullptr) {
  std::atexit(PrintRecordedCalls);
  const std::string data = TestDataPath() + "/../../data";
  const std::string commandLine = "-projectdir " + data + project + " -enginedir " + data;
  if (!extra) {
    EngineMain(commandLine.c_str());
    return;
  }
  if (!ApplyRunSwitches()) return;
  D3D9Recorder::Get().SetEnabled(false);
  VelmarEngineClass* engine = new VelmarEngineClass();
  RegisterEngineSteps(*engine);
  engine->AddStep(extra);
  if (another) engine->AddStep(another);
  engine->Init(commandLine.c_str(), 0);
  engine->Run();
  delete engine;
}

bool DeviceCanDraw() {
  D3D9ResetVirtualAdapter();
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS parameters = {};
  parameters.BackBufferWidth = parameters.BackBufferHeight = 4;
  IDirect3DDevice9* device = nullptr;
  d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &parameters, &device);
  const bool draws = device && device->HasRenderer();
  if (device) device->Release();
  d3d->Release();
  return draws;
}

// The child's file for the pose of the camera the run showed last.
const char kShotPoseFileVariable[] = "SAMPLESCREENSHOT_POSE_FILE";

// At shutdown, while the scene exists, the scene's current camera as the
// last frame showed it: "<x> <y> <z> <qx> <qy> <qz> <qw> <fov>".
void WriteShownCameraPose(VelmarEngineClass& engine) {
  const char* path = std::getenv(kShotPoseFileVariable);
  SceneNode* root = engine.GetSceneRoot();
  Camera* camera = root ? CastToCamera(root->GetCurrentCamera()) : nullptr;
  if (!path || !camera) return;
  const Vector p = camera->GetWorldPos();
  const Quat q = camera->GetWorldOrient();
  if (FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "%.6f %.6f %.6f %.7f %.7f %.7f %.7f %.4f\n", p.x, p.y, p.z, q.x, q.y, q.z, q.w,
                 camera->GetFOVVertical());
    std::fclose(file);
  }
}

bool ReadShotPose(const std::string& path, ShotPose* pose) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return false;
  const int read = std::fscanf(file, "%f %f %f %f %f %f %f %f", &pose->eye.x, &pose->eye.y, &pose->eye.z,
                               &pose->orient.x, &pose->orient.y, &pose->orient.z, &pose->orient.w, &pose->fov);
  std::fclose(file);
  return read == 8;
}

// The last frame of a run of ten frames, or as many as asked (a death test:
// the engine ends the process), as the BMP bytes it wrote, and the pose of
// the camera it shows; the run recorded no device call. The frames last
// 100 ms each, or as long as asked, on the fixed frame clock (as long as
// the scene lets a frame be), so the picture is the same every run.
std::string TakeSampleScreenshot(const char* project, ShotPose* pose, EngineStep* extra = nullptr,
                                 const char* frames = "10", const char* frameMs = "100") {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  // The death test's child runs this body again: it keeps the parent's paths.
  // The shot is the last frame presented (the run's last frame ends it
  // before it draws), asked for by its number so that a shot lead leaves
  // the frames before it undrawn.
  const std::string shot = dir.Path() + "/screenshot.bmp@" + std::to_string(std::atoi(frames) - 1);
  setenv("VELMAR_FRAMES", frames, 1);
  setenv("VELMAR_FRAME_MS", frameMs, 1);
  setenv("VELMAR_SCREENSHOT", shot.c_str(), 0);
  setenv(kShotPoseFileVariable, (dir.Path() + "/pose.txt").c_str(), 0);
  const std::string request = std::getenv("VELMAR_SCREENSHOT"), posePath = std::getenv(kShotPoseFileVariable);
  const std::string written = request.substr(0, request.rfind('@'));
  FunctionStep recordPose("shown camera pose", STARTUP_NONE, SHUTDOWN_TERRAIN_HEIGHTS - 1, nullptr,
                          WriteShownCameraPose);
  EXPECT_EXIT(extra ? RunSampleForScreenshot(project, extra, &recordPose) : RunSampleForScreenshot(project, &recordPose),
              ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  unsetenv("VELMAR_FRAMES");
  unsetenv("VELMAR_FRAME_MS");
  std::string bmp;
  if (FILE* file = std::fopen(written.c_str(), "rb")) {
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof(block), file)) > 0) bmp.append(block, n);
    std::fclose(file);
  }
  unsetenv("VELMAR_SCREENSHOT");
  unsetenv(kShotPoseFileVariable);
  EXPECT_TRUE(ReadShotPose(posePath, pose)) << "the shown camera's pose was written";
  return bmp;
}

// A screenshot's pixels, and where the camera it was taken from (the
// device's 16:9 picture stretched over the window) shows a world point.
struct SampleShot {
  SampleShot(const std::string& bytes, const ShotPose& from) : bmp(bytes), pose(from) {
    memcpy(&width, &bmp[18], 4);
    memcpy(&height, &bmp[22], 4);
    row = (width * 3 + 3) & ~3;
  }
  // c: 0 red, 1 green, 2 blue; y from the top. A pixel outside the shot
  // (a probe the camera does not see) is a failure, shown as black.
  int Shown(int x, int y, int c) const {
    const size_t at = 54 + static_cast<size_t>(height - 1 - y) * row + static_cast<size_t>(x) * 3 + 2 - c;
    if (x < 0 || y < 0 || x >= width || y >= height || at >= bmp.size()) {
      ADD_FAILURE() << "pixel " << x << "," << y << " lies outside the " << width << " x " << height << " shot";
      return 0;
    }
    return static_cast<uint8_t>(bmp[at]);
  }
  int Sum(int x, int y) const { return Shown(x, y, 0) + Shown(x, y, 1) + Shown(x, y, 2); }
  float TanHalf() const { return std::tan(pose.fov * 0.5f * 3.14159265f / 180.0f); }
  std::pair<int, int> PixelOf(const Vector& p) const {
    const float aspect = 16.0f / 9.0f;
    const Vector d = p - pose.eye;
    const float depth = d.Dot(pose.Forward());
    const float nx = d.Dot(pose.Right()) / (depth * TanHalf() * aspect), ny = d.Dot(pose.Up()) / (depth * TanHalf());
    return std::make_pair(static_cast<int>((nx * 0.5f + 0.5f) * width), static_cast<int>((0.5f - ny * 0.5f) * height));
  }
  // The world direction a pixel looks along (of unit depth).
  Vector RayThrough(std::pair<int, int> xy) const {
    const float nx = static_cast<float>(xy.first) / width * 2 - 1, ny = 1 - static_cast<float>(xy.second) / height * 2;
    return pose.Right() * (nx * TanHalf() * 16.0f / 9.0f) + pose.Up() * (ny * TanHalf()) + pose.Forward();
  }
  int SumAt(const Vector& p) const {
    const auto xy = PixelOf(p);
    return Sum(xy.first, xy.second);
  }

  std::string bmp;
  ShotPose pose;
  int32_t width = 0, height = 0;
  int row = 0;
};

// The flame sprites every sample particle type draws, added over whatever
// is behind them: the red channel saturated and well above the blue, which
// the flame never adds. Counted in the screen box of a world box (its
// corners at low's depth), with the box's size.
struct FlameCount {
  int flame = 0, pixels = 0;
};

bool ShowsFlame(const SampleShot& shot, int x, int y) {
  return shot.Shown(x, y, 0) >= 250 && shot.Shown(x, y, 0) - shot.Shown(x, y, 2) >= 100;
}

FlameCount FlamePixels(const SampleShot& shot, const Vector& low, const Vector& high) {
  const auto from = shot.PixelOf(Vector(low.x, high.y, low.z)), to = shot.PixelOf(Vector(high.x, low.y, low.z));
  FlameCount count;
  for (int y = std::max(from.second, 0); y <= std::min(to.second, shot.height - 1); ++y)
    for (int x = std::max(from.first, 0); x <= std::min(to.first, shot.width - 1); ++x) {
      ++count.pixels;
      count.flame += ShowsFlame(shot, x, y) ? 1 : 0;
    }
  return count;
}

// The fountain shoots its particles up to about a metre over the emitter:
// they cover a good part of the air just above it (clear of the gate's
// pillars; the other types' scattered sprites cover a tenth of such a box
// at most), and none reach a corner of the sky.
void ExpectTheFountain(const SampleShot& shot) {
  const FlameCount above =
      FlamePixels(shot, kSampleFountainPosition + Vector(-0.3f, 0.1f, 0), kSampleFountainPosition + Vector(0.3f, 0.8f, 0));
  ASSERT_GT(above.pixels, 100);
  EXPECT_GE(4 * above.flame, above.pixels) << above.flame << " flame pixels above the fountain";
  EXPECT_EQ(0, FlamePixels(shot, Vector(-12, 6, 30), Vector(-6, 9, 30)).flame) << "flame pixels in the sky";
}

// The HUD panel, drawn after post-processing (untinted): at its rectangle's
// centre (from its anchors and size; its turn keeps the centre) the wall
// texels its texture coordinates put there, all four around the centre
// brick. The texture is block-compressed: 5 and 6 bits a channel.
void ExpectTheHud(const SampleShot& shot) {
  const float u = (kSampleHudUVs[0] + kSampleHudUVs[2]) / 2 * kSampleWallSize;
  const float v = (kSampleHudUVs[1] + kSampleHudUVs[3]) / 2 * kSampleWallSize;
  uint8_t texel[3];
  SampleWallTexel(static_cast<int>(u), static_cast<int>(v), texel);
  uint8_t before[3];
  SampleWallTexel(static_cast<int>(u) - 1, static_cast<int>(v) - 1, before);
  ASSERT_EQ(texel[0], before[0]) << "one colour around the centre";
  const int x = static_cast<int>((kSampleHudAnchors[0] + kSampleHudSize[0] / 2) * static_cast<float>(shot.width));
  const int y = static_cast<int>((kSampleHudAnchors[1] + kSampleHudSize[1] / 2) * static_cast<float>(shot.height));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(texel[c], shot.Shown(x, y, c), 4) << "HUD channel " << c;
}

// The torch's shadow of the pillar: a ground point in it (the pillar's
// column at 2.5 m projected from the torch onto the ground) at most 60 % of
// the lit ground 1 m nearer the camera.
// A channel as the scene's look tints the picture: c + (c tint - c) power.
float Tinted(float value, int c) { return value + (value * kSampleTintColour[c] - value) * kSampleTintPower; }

// The sky, unlit, in its texture's colour where nothing else is, tinted.
float TintedSky(int c) { return Tinted(kSampleSkyColour[c], c); }

void ExpectThePillarsShadow(const SampleShot& shot) {
  const Vector column(kSamplePillarPosition.x, 2.5f, kSamplePillarPosition.z);
  const float t = (kSampleTorchPosition.y - kSampleGroundHeight) / (kSampleTorchPosition.y - column.y);
  const Vector shadow = kSampleTorchPosition + (column - kSampleTorchPosition) * t;
  EXPECT_LE(shot.SumAt(shadow), 0.6f * shot.SumAt(shadow - Vector(0, 0, 1)))
      << "shadow at " << shadow.x << "," << shadow.z;
}

// The ground's two layers, meadow left of the border and sand right of it,
// each in its texture's flat colour x the light (tinted): the ambient light
// + the sun's (a point light) distance attenuation x N.L at the ground point
// the pixel sees (it samples the scene at its whole screen coordinates). No
// other light reaches the probes: some where the sun does not either, some
// in its reach, for each layer. The sample's particles drift over the
// ground's picture: two probes of each group agree within 3/255 a channel.
void ExpectTheGroundLayers(const SampleShot& shot) {
  auto groundSeenAt = [&](std::pair<int, int> xy) {
    const Vector ray = shot.RayThrough(xy);
    return shot.pose.eye + ray * ((kSampleGroundHeight - shot.pose.eye.y) / ray.y);
  };
  auto sunLight = [](const Vector& p) {
    const Vector toSun = kSampleSunPosition - p;
    const float d = std::sqrt(toSun.LengthSquared());
    const float attenuation = (kSampleSunRange - d) / (kSampleSunRange * (1.0f - kSampleSunAttnStart));
    return std::min(std::max(attenuation, 0.0f), 1.0f) * std::max(toSun.y / d, 0.0f);
  };
  struct Group {
    int layer;
    bool sunlit;
    std::vector<std::pair<float, float>> probes;  // x, z
  };
  const Group groups[] = {{0, false, {{-6, 22}, {-8, 25}, {-4, 19}, {-10, 28}}},
                          {1, false, {{4, 28}, {8, 28}, {2, 25}, {10, 28}}},
                          {0, true, {{-2, 13}, {-4, 13}, {-2, 16}, {-1, 17}}},
                          {1, true, {{6, 15}, {7, 19}, {4, 21}, {2, 20}, {8, 22}, {6, 13}}}};
  for (const auto& group : groups) {
    int agreeing = 0;
    std::string seenAndExpected;
    for (const auto& probe : group.probes) {
      ASSERT_EQ(group.layer, probe.first >= kSampleGroundBorderX ? 1 : 0);
      ASSERT_TRUE(probe.first < kSampleGroundBorderX - 1.0f || probe.first >= kSampleGroundBorderX) << "off the blend";
      const auto xy = shot.PixelOf(Vector(probe.first, kSampleGroundHeight, probe.second));
      const float sun = sunLight(groundSeenAt(xy));
      ASSERT_EQ(group.sunlit, sun > 0.05f) << probe.first << "," << probe.second;
      bool agrees = true;
      for (int c = 0; c < 3; ++c) {
        const float lit = std::min(255.0f, kSampleGroundColours[group.layer][c] * (kSampleAmbientColour[c] + sun));
        const float expected = Tinted(lit, c);
        agrees = agrees && std::fabs(expected - static_cast<float>(shot.Shown(xy.first, xy.second, c))) <= 3.0f;
        seenAndExpected += " " + std::to_string(shot.Shown(xy.first, xy.second, c)) + "/" +
                           std::to_string(static_cast<int>(std::lround(expected)));
      }
      seenAndExpected += ";";
      agreeing += agrees ? 1 : 0;
    }
    EXPECT_GE(agreeing, 2) << "layer " << group.layer << (group.sunlit ? " in the sun" : " in the ambient light")
                           << ", seen/expected:" << seenAndExpected;
  }
}

// The ring effect facing the camera in the sky, in its texture's colour
// (tinted): whatever scale its keys give it now, it covers the radii from
// its inner one at the largest scale to its outer one at the smallest, and
// its hole shows the sky within the inner one at the smallest.
void ExpectTheRing(const SampleShot& shot) {
  const float smallest = std::min(kSampleRingScales[0], kSampleRingScales[1]);
  const float largest = std::max(kSampleRingScales[0], kSampleRingScales[1]);
  ASSERT_LT(kSampleRingRadii[0] * largest, kSampleRingRadii[1] * smallest);
  const float covered = 0.5f * (kSampleRingRadii[0] * largest + kSampleRingRadii[1] * smallest);
  const Vector directions[4] = {Vector(1, 0, 0), Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, -1, 0)};
  for (const Vector& direction : directions) {
    const auto xy = shot.PixelOf(kSampleRingPosition + direction * covered);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(Tinted(kSampleRingColour[c], c), shot.Shown(xy.first, xy.second, c), 3)
          << "ring at " << direction.x << "," << direction.y << " channel " << c;
  }
  ASSERT_GT(kSampleRingRadii[0] * smallest, 0.0f);
  const auto hole = shot.PixelOf(kSampleRingPosition);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(TintedSky(c), shot.Shown(hole.first, hole.second, c), 2) << "hole " << c;
  // Round, as the picture is not stretched: from the hole outwards along
  // each axis, the last pixel of the ring's colour; the ring is as wide as
  // it is tall within 3 %.
  auto ringAt = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) return false;
    for (int c = 0; c < 3; ++c)
      if (std::abs(Tinted(kSampleRingColour[c], c) - static_cast<float>(shot.Shown(x, y, c))) > 12.0f) return false;
    return true;
  };
  auto reach = [&](int dx, int dy) {
    int x = hole.first, y = hole.second, last = 0;
    for (int step = 1; step < shot.width; ++step) {
      x += dx, y += dy;
      if (ringAt(x, y)) last = step;
      else if (last > 0) break;
    }
    return last;
  };
  const int across = reach(-1, 0) + reach(1, 0), down = reach(0, -1) + reach(0, 1);
  ASSERT_GT(down, 10);
  EXPECT_NEAR(1.0, static_cast<double>(across) / down, 0.03) << "the ring is " << across << " wide and " << down
                                                              << " tall";
}

// The grass cells in front of the camera stand on the sand, whose largest
// channel is red: where the camera sees their blades, the blade texture's
// largest channel (green) leads the picture by at least 20/255; on the bare
// sand behind them it never does.
void ExpectTheGrass(const SampleShot& shot) {
  int largest = 0;
  for (int c = 1; c < 3; ++c) largest = kSampleBladeColour[c] > kSampleBladeColour[largest] ? c : largest;
  auto leads = [&](const Vector& p) {
    const auto xy = shot.PixelOf(p);
    for (int c = 0; c < 3; ++c)
      if (c != largest && shot.Shown(xy.first, xy.second, largest) < shot.Shown(xy.first, xy.second, c) + 20)
        return false;
    return true;
  };
  int blades = 0, probes = 0, bare = 0;
  for (const auto& cell : kSampleGrassCells)
    for (float dx : {0.2f, 0.5f, 0.8f})
      for (float lift : {0.1f, 0.25f}) {
        const float x = static_cast<float>(cell[0]) + dx, z = static_cast<float>(cell[1]) + 0.95f;
        if (shot.PixelOf(Vector(x, 0, z)).first >= shot.width * 0.9f) continue;
        ++probes;
        blades += leads(Vector(x, kSampleGroundHeight + lift, z)) ? 1 : 0;
        bare += leads(Vector(x, kSampleGroundHeight, z + 3.0f)) ? 1 : 0;
      }
  ASSERT_GE(probes, 6);
  EXPECT_GE(blades * 4, probes * 3) << blades << " of " << probes << " probes show blades";
  EXPECT_EQ(0, bare) << "the bare sand behind the grass";
}

// How far the pixel a point shows lies from the sky (tinted), summed over
// the channels.
int SkyDistance(const SampleShot& shot, const Vector& p) {
  const auto xy = shot.PixelOf(p);
  int distance = 0;
  for (int c = 0; c < 3; ++c) distance += static_cast<int>(std::fabs(shot.Shown(xy.first, xy.second, c) - TintedSky(c)));
  return distance;
}

// A character's humanoid as the picture shows it: the world points of its
// points standing on the ground (its model's origin, the capsule's centre,
// the origin height above its soles, turned by its orientation),
// and the looks of its pixels: the hero's blue shirt (blue well above red
// and green), the thugs' magenta one (red and blue well above green), skin
// (red above blue), the dark shoes.
struct ShownHumanoid {
  Vector origin;
  Quat orient;
  Vector At(const Vector& standing) const {
    return origin + orient.Rotate(standing - Vector(0.0f, kSampleHumanoidOriginHeight, 0.0f));
  }
};

bool HeroShirtAt(const SampleShot& shot, int x, int y) {
  const int r = shot.Shown(x, y, 0), g = shot.Shown(x, y, 1), b = shot.Shown(x, y, 2);
  return b > r + 40 && b > g + 20;
}

// The thugs' magenta, lit or in a wall's shade: red and blue alike, both
// well above green.
bool ThugShirtAt(const SampleShot& shot, int x, int y) {
  const int r = shot.Shown(x, y, 0), g = shot.Shown(x, y, 1), b = shot.Shown(x, y, 2);
  const bool lit = r > g + 50 && b > g + 40;
  const bool shaded = r > 2 * g + 15 && b > 2 * g + 15 && std::abs(r - b) * 3 < std::max(r, b);
  return lit || shaded;
}

bool SkinAt(const SampleShot& shot, int x, int y) { return shot.Shown(x, y, 0) > shot.Shown(x, y, 2) + 25; }

// How many pixels of a look lie in the screen box of a world box (seen
// from the front).
template <typename Look>
int CountLook(const SampleShot& shot, const Vector& low, const Vector& high, Look look) {
  const auto a = shot.PixelOf(low), b = shot.PixelOf(high);
  int count = 0;
  for (int y = std::max(0, std::min(a.second, b.second)); y <= std::min(shot.height - 1, std::max(a.second, b.second)); ++y)
    for (int x = std::max(0, std::min(a.first, b.first)); x <= std::min(shot.width - 1, std::max(a.first, b.first)); ++x)
      count += look(shot, x, y) ? 1 : 0;
  return count;
}

// The sun's lens flare, drawn before the look tints the picture: an element
// adds (its colour x alpha x its texture's middle) squared to what lies
// under it. The glow (offset -1) lies on the source, over the sky. The
// centre element (offset 0) lies on the screen centre, where the camera
// that follows the hero keeps his chest: under it his shirt, which the shot
// shows just above the element's square, the look's tint taken back out,
// times one shading factor for all channels (the shirt darkens toward his
// waist): taken from the shirt's largest channel, it must leave the other
// two within 3/255 of what the element makes of them. The alpha is the
// elements' distance fade times the manager's (measured from 0.1 before the
// eye), at full level (the source is in view and nothing hides it) and
// without a view fade (blind level 1, the source within 20 degrees of the
// view direction). The picture the look tints holds 8 bits a channel.
float Untinted(float value, int c) { return value / (1.0f + (kSampleTintColour[c] - 1.0f) * kSampleTintPower); }

void ExpectTheSunFlare(const SampleShot& shot) {
  const Vector toSource = kSampleFlareSource - shot.pose.eye, fromNearEye = toSource - shot.pose.Forward() * 0.1f;
  const float nearDistance = std::sqrt(fromNearEye.LengthSquared());
  ASSERT_GT(fromNearEye.Dot(shot.pose.Forward()) / nearDistance, std::cos(20.0f * 3.14159265f / 180.0f));
  const float alpha = (1.0f - std::sqrt(toSource.LengthSquared()) / kSampleFlareMaxDistance) *
                      (1.0f - 1.0f / (nearDistance * kSampleFlareFadeDistance));
  float middle = 0.0f;
  for (int k = 0; k < 4; ++k) middle += SampleFlareTexel(7 + k % 2, 7 + k / 2) / (4.0f * 255.0f);
  float added[2][3];
  for (int e = 0; e < 2; ++e) {
    ASSERT_EQ(static_cast<float>(-e), kSampleFlareOffsets[e]);
    const float rgb[3] = {kSampleFlareColours[e].x, kSampleFlareColours[e].y, kSampleFlareColours[e].z};
    for (int c = 0; c < 3; ++c) added[e][c] = 255.0f * std::pow(rgb[c] * alpha * middle, 2.0f);
  }
  const auto source = shot.PixelOf(kSampleFlareSource);
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(Tinted(std::min(255.0f, kSampleSkyColour[c] + added[1][c]), c), shot.Shown(source.first, source.second, c), 3)
        << "the flare's glow on the source, channel " << c;

  const int x = shot.width / 2, y = shot.height / 2, aboveY = y - static_cast<int>(kSampleFlareSizes[0] / 2) - 4;
  ASSERT_TRUE(HeroShirtAt(shot, x, aboveY)) << "the hero's shirt above the centre element, at " << aboveY;
  float shirt[3];
  int largest = 0;
  for (int c = 0; c < 3; ++c) {
    shirt[c] = Untinted(static_cast<float>(shot.Shown(x, aboveY, c)), c);
    largest = shirt[c] > shirt[largest] ? c : largest;
    ASSERT_LT(shot.Shown(x, y, c), 250) << "the centre element's channel " << c << " unclamped";
  }
  const float shade = (Untinted(static_cast<float>(shot.Shown(x, y, largest)), largest) - added[0][largest]) / shirt[largest];
  EXPECT_GT(shade, 0.75f) << "the shirt under the centre element";
  EXPECT_LE(shade, 1.02f) << "the shirt under the centre element";
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(Tinted(shade * shirt[c] + added[0][c], c), shot.Shown(x, y, c), 3)
        << "the flare's centre element, channel " << c << ", over the shirt at " << shade << " of its colour above";
}

// The hero stands in its bind pose (the clips its graph plays turn no bone
// of the humanoid), facing the camera, its feet where its capsule rests
// (the capsule centre lowered by the definitions' height offset, on the
// ground): its head (the face's skin between eyes and mouth) stands above
// its shoulders (the shirt at both shoulders), with the sky above the head
// and beside the neck at the shoulders' height plus a head; its shoes show
// at its feet on the ground's height; no pixel of the thugs' magenta
// shows on it.
void ExpectTheCharacters(const SampleShot& shot) {
  const Vector lift(0.0f, kSampleCharacterHeightOffset, 0.0f);
  const ShownHumanoid hero{SampleCapsuleCentre(kSampleHeroPosition) + lift, kSampleHeroOrient};
  EXPECT_NEAR(hero.At(Vector(0.0f, 0.0f, 0.0f)).y, kSampleGroundHeight, 0.01f) << "the soles on the ground";
  const Vector enemy = SampleCapsuleCentre(kSampleEnemyPosition) + lift;
  EXPECT_LT((enemy - shot.pose.eye).Dot(shot.pose.Forward()), 0.0f) << "the enemy stands behind the camera";
  auto at = [&](const Vector& model) { return shot.PixelOf(hero.At(model)); };
  const auto face = at(Vector(0.0f, kSampleHumanoidEyeHeight - 0.04f, 0.11f));
  EXPECT_TRUE(SkinAt(shot, face.first, face.second)) << "the face at " << face.first << "," << face.second;
  EXPECT_GT(SkyDistance(shot, hero.At(Vector(0.0f, kSampleHumanoidEyeHeight, 0.0f))), 60) << "the head";
  EXPECT_LE(SkyDistance(shot, hero.At(Vector(0.0f, kSampleHumanoidHeight + 0.1f, 0.0f))), 6) << "above the head";
  for (float side : {-1.0f, 1.0f}) {
    const auto shoulder = at(Vector(side * 0.15f, kSampleHumanoidShoulderHeight - 0.1f, 0.1f));
    EXPECT_TRUE(HeroShirtAt(shot, shoulder.first, shoulder.second)) << "the shoulder at " << side;
    EXPECT_LE(SkyDistance(shot, hero.At(Vector(side * 0.2f, kSampleHumanoidShoulderHeight + 0.2f, 0.0f))), 6)
        << "beside the head at " << side;
    const auto shoe = at(Vector(side * 0.1f, 0.03f, 0.15f));
    EXPECT_LT(shot.Sum(shoe.first, shoe.second), 150) << "the shoe at " << side;
    EXPECT_GT(shot.SumAt(hero.At(Vector(side * 0.1f, 0.0f, 0.6f))), shot.Sum(shoe.first, shoe.second) + 60)
        << "the ground before the shoe at " << side;
  }
  EXPECT_EQ(0, CountLook(shot, hero.At(Vector(0.3f, 0.0f, 0.0f)), hero.At(Vector(-0.3f, kSampleHumanoidHeight, 0.0f)), ThugShirtAt));
}

// The sample's configuration asks for the safe-area frame at 0.85 of the
// screen: white at half brightness, opaque, laid over the picture.
void ExpectTheSafeAreaFrame(const SampleShot& shot) {
  const int width = shot.width, height = shot.height;
  const float alpha = 1.0f;
  const int band = static_cast<int>(std::lround(255.0f * 0.5f * alpha));
  const int mx = static_cast<int>((0.5f - 0.85f / 2) * width), my = static_cast<int>((0.5f - 0.85f / 2) * height);
  ASSERT_GT(mx, 4);
  ASSERT_GT(my, 4);
  const int bandProbes[][2] = {{width / 2, my / 2}, {mx / 2, height / 2}, {width - 1 - mx / 2, height / 2},
                               {width / 2, height - 1 - my / 2}, {0, 0}, {width - 1, height - 1}, {mx - 1, height / 2}};
  for (const auto& p : bandProbes)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(band, shot.Shown(p[0], p[1], c), 2) << p[0] << "," << p[1] << " channel " << c;
}

// The crate (a 1 m box at (1, 0.5, 1)): its top, lit by the sun above it
// and the moon from high up, brighter than its front, which faces away
// from the sun. The floor (top at 0.5) in the lamp's pool, at the lamp's
// foot, brighter than out of its 4 m range. The sky high above the scene,
// inside the safe-area frame, in its colour (tinted).
void ExpectTheCrateTheLampsPoolAndTheSky(const SampleShot& shot) {
  auto sum = [&](float x, float y, float z) { return shot.SumAt(Vector(x, y, z)); };
  EXPECT_GT(sum(1.0f, 1.5f, 1.0f), sum(1.0f, 1.0f, 0.5f) + 20);
  EXPECT_GT(sum(-4.0f, 0.5f, -1.0f), sum(-4.0f, 0.5f, 6.0f) + 60);
  const int my = static_cast<int>((0.5f - 0.85f / 2) * shot.height);
  const auto sky = shot.PixelOf(Vector(0.0f, 12.0f, 40.0f));
  ASSERT_GT(sky.second, my + 2);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(TintedSky(c), shot.Shown(sky.first, sky.second, c), 2) << "channel " << c;
}

// The beacon's glow: 4 pixels off each side of its box at least 8/255 a
// channel above the darkest of the pixels 30, 40 and 50 further out (a
// particle sprite drifting past one of them does not hide the glow).
void ExpectTheBeaconsGlow(const SampleShot& shot) {
  int left = shot.width, right = 0, top = shot.height, bottom = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const auto p = shot.PixelOf(Vector(kSampleBeaconPosition.x + (corner & 1 ? 0.3f : -0.3f),
                                       kSampleBeaconPosition.y + (corner & 2 ? 0.6f : 0.0f),
                                       kSampleBeaconPosition.z + (corner & 4 ? 0.3f : -0.3f)));
    left = std::min(left, p.first), right = std::max(right, p.first);
    top = std::min(top, p.second), bottom = std::max(bottom, p.second);
  }
  const int midX = (left + right) / 2, midY = (top + bottom) / 2;
  const int glowProbes[4][4] = {{left - 4, midY, -30, 0}, {right + 4, midY, 30, 0}, {midX, top - 4, 0, -30},
                                {midX, bottom + 4, 0, 30}};
  for (const auto& g : glowProbes) {
    int outside = 3 * 255;
    for (int k : {3, 4, 5}) outside = std::min(outside, shot.Sum(g[0] + g[2] * k / 3, g[1] + g[3] * k / 3));
    EXPECT_GE(shot.Sum(g[0], g[1]), outside + 3 * 8) << "glow at " << g[0] << "," << g[1];
  }
}

// The water pool: its water is clear and flat and mirrors what lies above
// it. The water rule mixes the basin's floor (the same ground as beside the
// basin) times the water's colour with the mirrored picture by the
// reflection's share F = min((1 - N.V)^power, largest share), N up, V
// towards the eye.
void RgbAt(const SampleShot& shot, const Vector& point, int rgb[3]) {
  const auto p = shot.PixelOf(point);
  for (int c = 0; c < 3; ++c) rgb[c] = shot.Shown(p.first, p.second, c);
}

float PoolReflectionShare(const SampleShot& shot, const Vector& point) {
  const Vector v = shot.pose.eye - point;
  const float nv = v.y / std::sqrt(v.LengthSquared());
  return std::min(std::pow(1.0f - nv, kSamplePoolFresnelPower), kSamplePoolMaxReflection);
}

const float kPoolWater = kSamplePoolPosition.y + kSamplePoolWaterHeight;
const float kBeyondBasinWall = 0.5f * kSamplePoolSize[0] + 0.25f;

// Seen from high up west of the pool, every probe on the water's west half
// (clear of the post's image, which falls beyond its west edge) mirrors the
// sky: (1 - F) x the floor x the water's colour + F x the sky. The lights
// fall off across the pool: the floor under a probe is the ground just
// beyond the basin's north and south walls at the probe's x, taken in
// proportion to the probe's place between them.
void ExpectThePoolInTheWatersColour(const SampleShot& shot) {
  ASSERT_LT(shot.pose.eye.x, kSamplePoolPosition.x - kBeyondBasinWall) << "the camera stands west of the pool";
  for (float dz : {-0.3f, 0.3f})
    for (float dx : {-0.35f, -0.25f, -0.15f}) {
      const Vector probe(kSamplePoolPosition.x + dx, kPoolWater, kSamplePoolPosition.z + dz);
      const float share = PoolReflectionShare(shot, probe);
      const float north = 0.5f + 0.5f * dz / kBeyondBasinWall;
      int seen[3], south[3], beyondNorth[3];
      RgbAt(shot, probe, seen);
      RgbAt(shot, Vector(probe.x, kSampleGroundHeight, kSamplePoolPosition.z - kBeyondBasinWall), south);
      RgbAt(shot, Vector(probe.x, kSampleGroundHeight, kSamplePoolPosition.z + kBeyondBasinWall), beyondNorth);
      for (int c = 0; c < 3; ++c) {
        const float floor = (1.0f - north) * south[c] + north * beyondNorth[c];
        EXPECT_NEAR((1.0f - share) * floor * kSamplePoolColour[c] + share * TintedSky(c), seen[c], 12)
            << "channel " << c << " of the water at " << dx << "," << dz << " over ground " << south[c] << " to "
            << beyondNorth[c];
      }
    }
}
// The post's mirror image, seen from south of the pool: a point of the
// post's front face (lit alike seen from either side of the water plane)
// shows in the water where the line from the eye to its mirror point
// crosses the plane, by the reflection's share, over the floor (the mean of
// the ground beyond the basin's west and east walls) times the water's
// colour; its largest channel is the post's. A probe or post point a flame
// sprite drifts over is skipped; two of three are checked. The floor is
// an estimate from the ground outside the basin: the median of ten samples
// beside its west and east walls about the probe, so that a fighter standing
// on one of them does not move it; the fighters by the pool still shade
// the ground, and the image holds within 10 of 255.
void ExpectThePostMirroredInThePool(const SampleShot& shot) {
  ASSERT_LT(shot.pose.eye.z, kSamplePoolPosition.z - kBeyondBasinWall) << "the camera stands south of the pool";
  int largest = 0;
  for (int c = 1; c < 3; ++c) largest = kSamplePostColour[c] > kSamplePostColour[largest] ? c : largest;
  int checked = 0;
  for (float height : {0.95f, 1.0f, 1.05f}) {
    const Vector front(kSamplePostPosition.x, height, kSamplePostPosition.z - 0.5f * kSamplePostSize[2]);
    const Vector mirrored(front.x, 2.0f * kPoolWater - front.y, front.z);
    const Vector eye = shot.pose.eye;
    const Vector probe = eye + (mirrored - eye) * ((eye.y - kPoolWater) / (eye.y - mirrored.y));
    const auto xy = shot.PixelOf(probe), onPost = shot.PixelOf(front);
    if (ShowsFlame(shot, xy.first, xy.second) || ShowsFlame(shot, onPost.first, onPost.second)) continue;
    ++checked;
    const float share = PoolReflectionShare(shot, probe);
    int seen[3], post[3];
    RgbAt(shot, probe, seen);
    RgbAt(shot, front, post);
    std::vector<int> ground[3];
    for (float side : {-1.0f, 1.0f})
      for (float dz : {-0.2f, -0.1f, 0.0f, 0.1f, 0.2f}) {
        int rgb[3];
        RgbAt(shot, Vector(kSamplePoolPosition.x + side * kBeyondBasinWall, kSampleGroundHeight, probe.z + dz), rgb);
        for (int c = 0; c < 3; ++c) ground[c].push_back(rgb[c]);
      }
    for (int c = 0; c < 3; ++c) {
      std::sort(ground[c].begin(), ground[c].end());
      const float floor = 0.5f * (ground[c][4] + ground[c][5]) * kSamplePoolColour[c];
      EXPECT_NEAR((1.0f - share) * floor + share * post[c], seen[c], 10)
          << "channel " << c << " of the post's image at height " << height << ": the post " << post[0] << " "
          << post[1] << " " << post[2] << ", the ground from " << ground[c].front() << " to " << ground[c].back();
      if (c != largest) {
        EXPECT_GT(seen[largest], seen[c]) << "the post's hue at height " << height;
      }
    }
  }
  EXPECT_GE(checked, 2);
}


// Later in the run the enemies have chased the hero into the picture: the
// camera activation laid out behind him looks the way he faces, toward the
// AI level's floor they come from, and the played file
// (data/input/chase.input) leaves it there. About him (within 4 m, on the
// ground up to a humanoid's height) the thugs' magenta shirts show beside
// the hero's blue one, and the hero's shirt still shows where his chest is
// when no thug stands before him.
TEST(SampleScreenshotDeathTest, TheThugsThatChaseTheHeroShowTheirOwnColours) {
  ShotPose pose;
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/chase.input").c_str(), 1);
  const std::string bmp = TakeSampleScreenshot(kLevelProject, &pose, nullptr, kChaseFrames, "50");
  unsetenv("VELMAR_INPUT");
  ASSERT_GT(bmp.size(), 54u) << "the screenshot was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot shot(bmp, pose);
  const Vector around(4.0f, 0.0f, 0.0f), up(0.0f, kSampleHumanoidHeight, 0.0f);
  const Vector feet(kSampleHeroPosition.x, kSampleGroundHeight, kSampleHeroPosition.z);
  const int thugs = CountLook(shot, feet - around, feet + around + up, ThugShirtAt);
  const int hero = CountLook(shot, feet - around, feet + around + up, HeroShirtAt);
  EXPECT_GT(thugs, 100) << "thug pixels about the hero";
  EXPECT_GT(hero, 100) << "hero pixels";
}

// The BMP bytes of a written shot, "" when there is none.
std::string ReadWalkShot(const std::string& path) {
  std::string bmp;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof(block), file)) > 0) bmp.append(block, n);
    std::fclose(file);
  }
  return bmp;
}

// The frames of the fight run (50 ms each) the watch notes and the shots
// show: before the hero walks, once the keys have walked him (S and A held
// over frames 25-64, W and D over frames 85-121), and once a thug his blows
// felled has lain still a while.
const int kBeforeWalkFrame = 8;
const int kAfterWalkFrame = 86;
const int kFallenFrame = 390;
// Two seconds before that shot the watch notes who has been felled by then.
const int kFelledByFrame = kFallenFrame - 40;
// The bones noted of each character: its chest, where its shirt shows, and
// the ends of its body.
const char* const kNotedBones[] = {"Pelvis", "Spine1", "Spine2", "Head", "L Foot", "R Foot"};

// A frame as the watch noted it after the scene's tick: the camera that
// shows it (where it stands, its turn and its vertical view in degrees) and
// each character root's health and the world places of its noted bones.
struct FightCharacterMark {
  std::string name;
  float health = 0.0f;
  std::vector<Vector> bones;  // as kNotedBones
};
struct FightFrameMark {
  Vector eye;
  Quat turn;
  float fov = 0.0f;
  std::vector<FightCharacterMark> characters;
};

// A script property of a node, by name, into cells (false without one).
bool ReadFightProperty(Entity* entity, const char* name, ValueCell* cells) {
  const int id = GetPropertyId(name);
  if (!entity || id == -1) return false;
  entity->GetProperty(id, cells);
  return true;
}

// Notes the camera and the characters at the fight run's chosen frames and
// writes them, at the last, to the file the variable names: per frame
// "FRAME <n> <eye> <turn> <fov>", then per character root "CHARACTER
// <name>|<health> <bone places>".
class FightWatchStage : public FrameStage {
public:
  // The frames it notes, the last one's notes written with the rest.
  explicit FightWatchStage(std::vector<int> frames) : m_frames(std::move(frames)) {}
  const char* GetName() const override { return "fight watch"; }
  int GetFrameSlot() const override { return FRAME_SCENE_TICK + 5; }
  FrameStageResult Run(VelmarEngineClass& engine) override {
    const int frame = engine.GetFramesRun();
    if (std::find(m_frames.begin(), m_frames.end(), frame) != m_frames.end()) Note(engine, frame);
    if (!m_frames.empty() && frame == m_frames.back()) Write();
    return FRAME_GO_ON;
  }

private:
  void Note(VelmarEngineClass& engine, int frame) {
    SceneNode* scene = engine.GetSceneRoot();
    Camera* camera = scene ? CastToCamera(scene->GetCurrentCamera()) : nullptr;
    if (!camera) return;
    char line[256];
    const Vector eye = camera->GetWorldPos();
    const Quat turn = camera->GetWorldMatrix().GetRotationQuat().GetNormalized();
    std::snprintf(line, sizeof(line), "FRAME %d %.4f %.4f %.4f %.6f %.6f %.6f %.6f %.4f\n", frame, eye.x, eye.y, eye.z,
                  turn.x, turn.y, turn.z, turn.w, camera->GetFOVVertical());
    m_text += line;
    NoteCharacters(scene->GetFirstChild());
  }
  void NoteCharacters(Node* node) {
    for (; node; node = node->GetNextSibling()) {
      const char* script = node->GetScriptName();
      if (script && std::string(script) == "CharacterRoot") NoteCharacter(node);
      NoteCharacters(node->GetFirstChild());
    }
  }
  void NoteCharacter(Node* root) {
    ValueCell cells[kMaxValueCells] = {};
    if (!ReadFightProperty(root, "m_nHealth", cells)) return;
    const float health = GetCellFloat(cells);
    ValueCell visualCells[kMaxValueCells] = {};
    Character* visual = ReadFightProperty(root, "m_eCharacterVisual", visualCells)
                            ? CastToCharacterNode(GetCellEntity(visualCells))
                            : nullptr;
    if (!visual) return;
    const char* name = root->GetName() && root->GetName()[0] ? root->GetName() : "(unnamed)";
    char line[128];
    std::snprintf(line, sizeof(line), "CHARACTER %s|%.2f", name, health);
    m_text += line;
    for (const char* bone : kNotedBones) {
      const int pivot = visual->GetBoneIndex(bone);
      const Vector4 held = visual->IsBoneIndexValid(pivot) ? visual->GetBoneControlledModel(pivot).position : Vector4();
      const Vector world = visual->GetWorldMatrix().TransformPoint(Vector(held.x, held.y, held.z));
      std::snprintf(line, sizeof(line), " %.4f %.4f %.4f", world.x, world.y, world.z);
      m_text += line;
    }
    m_text += "\n";
  }
  void Write() const {
    const char* path = std::getenv("VELMAR_FIGHT_MARKS");
    if (FILE* file = path ? std::fopen(path, "wb") : nullptr) {
      std::fputs(m_text.c_str(), file);
      std::fclose(file);
    }
  }

  std::vector<int> m_frames;
  std::string m_text;
};

class FightWatchStep : public EngineStep {
public:
  explicit FightWatchStep(std::vector<int> frames = {kBeforeWalkFrame, kAfterWalkFrame, kFelledByFrame, kFallenFrame})
      : m_stage(std::move(frames)) {}
  const char* GetName() const override { return "fight watch"; }
  int GetStartupSlot() const override { return STARTUP_SCENE_LOAD + 1; }
  void Create(VelmarEngineClass& engine) override { engine.AddFrameStage(&m_stage); }

private:
  FightWatchStage m_stage;
};

// The watch's notes, by frame.
std::map<int, FightFrameMark> ReadFightMarks(const std::string& path) {
  std::map<int, FightFrameMark> marks;
  FILE* file = std::fopen(path.c_str(), "rb");
  char text[1024];
  FightFrameMark* current = nullptr;
  while (file && std::fgets(text, sizeof(text), file)) {
    const std::string line(text);
    int frame = 0;
    FightFrameMark mark;
    if (std::sscanf(text, "FRAME %d %f %f %f %f %f %f %f %f", &frame, &mark.eye.x, &mark.eye.y, &mark.eye.z, &mark.turn.x,
                    &mark.turn.y, &mark.turn.z, &mark.turn.w, &mark.fov) == 9) {
      current = &(marks[frame] = mark);
      continue;
    }
    const size_t bar = line.find('|');
    if (!current || line.compare(0, 10, "CHARACTER ") != 0 || bar == std::string::npos) continue;
    FightCharacterMark character;
    character.name = line.substr(10, bar - 10);
    std::istringstream values(line.substr(bar + 1));
    values >> character.health;
    for (size_t i = 0; i < sizeof(kNotedBones) / sizeof(kNotedBones[0]); ++i) {
      Vector bone;
      values >> bone.x >> bone.y >> bone.z;
      character.bones.push_back(bone);
    }
    if (values) current->characters.push_back(character);
  }
  if (file) std::fclose(file);
  return marks;
}

// The pose a watch's note gives a shot.
ShotPose MarkedPose(const FightFrameMark& mark) { return ShotPose{mark.eye, mark.turn, mark.fov}; }

// Where a noted camera shows a world point in a shot (its 16:9 picture),
// and whether the point lies before it.
struct FightView {
  const SampleShot& shot;
  const FightFrameMark& mark;
  bool Before(const Vector& p) const { return mark.turn.GetConjugate().Rotate(p - mark.eye).z > 0.5f; }
  std::pair<int, int> PixelOf(const Vector& p) const {
    const Vector local = mark.turn.GetConjugate().Rotate(p - mark.eye);
    const float tanHalf = std::tan(0.5f * mark.fov * 3.14159265f / 180.0f), aspect = 16.0f / 9.0f;
    const float nx = local.x / (local.z * tanHalf * aspect), ny = local.y / (local.z * tanHalf);
    return std::make_pair(static_cast<int>((nx * 0.5f + 0.5f) * shot.width), static_cast<int>((0.5f - ny * 0.5f) * shot.height));
  }
  // How many pixels of a look lie within r pixels of where p shows.
  template <typename Look>
  int LookNear(const Vector& p, int r, Look look) const {
    const auto xy = PixelOf(p);
    int count = 0;
    for (int y = std::max(0, xy.second - r); y <= std::min(shot.height - 1, xy.second + r); ++y)
      for (int x = std::max(0, xy.first - r); x <= std::min(shot.width - 1, xy.first + r); ++x)
        count += look(shot, x, y) ? 1 : 0;
    return count;
  }
};

const FightCharacterMark* FindFightCharacter(const FightFrameMark& mark, const std::string& name) {
  for (const FightCharacterMark& c : mark.characters)
    if (c.name == name) return &c;
  return nullptr;
}

// The sample's input file walks the hero and clicks his blows at the thugs,
// on the 50 ms frame clock, and the watch notes each shot's camera and the
// characters' bones. Before he walks (frame 8, his camera behind him, as
// the first level's activation in frame 5 laid it out) and once the keys have
// walked him more than 4 m, as he turns back (frame 86: until his camera
// has come round the pillar he passed, it hides him), his blue shirt shows
// at his chest, which the picture shows at another place after the walk
// than before.
// Later (frame 390) a thug his blows (or his partner's) had felled two
// seconds before lies on the floor: every bone of his no higher than a
// lying body above the floor he fell on (the lowest of his bones), and his
// magenta shirt shows at his chest, which lies in front of the camera.
TEST(SampleScreenshotDeathTest, TheHeroStandsElsewhereAfterTheKeysWalkedHimAndAFelledThugLiesOnTheFloor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string before = shots + "/before.bmp", after = shots + "/after.bmp", fallen = shots + "/fallen.bmp";
  const std::string marksPath = shots + "/marks.txt";
  setenv("VELMAR_FRAMES", std::to_string(kFallenFrame + 1).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "50", 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/sample.input").c_str(), 1);
  setenv("VELMAR_FIGHT_MARKS", marksPath.c_str(), 1);
  setenv("VELMAR_SCREENSHOT",
         (before + "@" + std::to_string(kBeforeWalkFrame) + "," + after + "@" + std::to_string(kAfterWalkFrame) + "," +
          fallen + "@" + std::to_string(kFallenFrame))
             .c_str(),
         1);
  FightWatchStep watch;
  EXPECT_EXIT(RunSampleForScreenshot(kLevelProject, &watch), ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable :
       {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR", "VELMAR_FIGHT_MARKS"})
    unsetenv(variable);
  const std::string first = ReadWalkShot(before), second = ReadWalkShot(after), third = ReadWalkShot(fallen);
  ASSERT_GT(first.size(), 54u) << "the shot before the walk was written";
  ASSERT_GT(second.size(), 54u) << "the shot after the walk was written";
  ASSERT_GT(third.size(), 54u) << "the shot of the fallen thug was written";
  const std::map<int, FightFrameMark> marks = ReadFightMarks(marksPath);
  ASSERT_EQ(4u, marks.size()) << "the watch noted every frame it watches";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot start(first, MarkedPose(marks.at(kBeforeWalkFrame))), end(second, MarkedPose(marks.at(kAfterWalkFrame))),
      last(third, MarkedPose(marks.at(kFallenFrame)));
  const FightView startView{start, marks.at(kBeforeWalkFrame)}, endView{end, marks.at(kAfterWalkFrame)},
      lastView{last, marks.at(kFallenFrame)};
  const FightCharacterMark* heroBefore = FindFightCharacter(startView.mark, "hero");
  const FightCharacterMark* heroAfter = FindFightCharacter(endView.mark, "hero");
  ASSERT_TRUE(heroBefore && heroAfter);
  const Vector chestBefore = heroBefore->bones[2], chestAfter = heroAfter->bones[2];
  const float walked = std::hypot(chestAfter.x - chestBefore.x, chestAfter.z - chestBefore.z);
  EXPECT_GT(walked, 4.0f) << "the keys walked the hero";
  ASSERT_TRUE(startView.Before(chestBefore) && endView.Before(chestAfter)) << "the hero in front of the camera";
  EXPECT_GT(startView.LookNear(chestBefore, 3, HeroShirtAt), 20) << "the hero where he starts, before the walk";
  EXPECT_GT(endView.LookNear(chestAfter, 2, HeroShirtAt), 10) << "the hero where the walk took him";
  const auto shownBefore = startView.PixelOf(chestBefore), shownAfter = endView.PixelOf(chestAfter);
  EXPECT_GT(std::hypot(shownAfter.first - shownBefore.first, shownAfter.second - shownBefore.second), 8.0)
      << "the hero's chest at " << shownBefore.first << "," << shownBefore.second << " in the picture before the walk and at "
      << shownAfter.first << "," << shownAfter.second << " after it";

  // A thug felled two seconds before the shot has fallen by then.
  const FightCharacterMark* thug = nullptr;
  for (const FightCharacterMark& felled : marks.at(kFelledByFrame).characters) {
    if (thug || felled.name == "hero" || felled.name == "partner" || felled.health > 0.0f) continue;
    thug = FindFightCharacter(lastView.mark, felled.name);
  }
  ASSERT_TRUE(thug) << "a thug was felled by frame " << kFelledByFrame;
  float floor = thug->bones[0].y, highest = thug->bones[0].y;
  for (const Vector& bone : thug->bones) floor = std::min(floor, bone.y), highest = std::max(highest, bone.y);
  EXPECT_LT(highest - floor, 0.5f) << thug->name << " lies on the floor";
  int chest = 0;
  for (int b : {1, 2}) {
    ASSERT_TRUE(lastView.Before(thug->bones[b])) << "the fallen thug in front of the camera";
    chest += lastView.LookNear(thug->bones[b], 3, ThugShirtAt);
  }
  EXPECT_GT(chest, 10) << "the fallen thug's shirt at his chest";
}

void RunSampleInProject(const std::string& project, EngineStep* watch);

// The child's "[Sample] Weapons: " lines (or those of the prefixes given),
// appended to a file as formed; with passes, each after the count of the
// mixer's passes done as it is formed ("<passes> <line>").
class SampleLineFile : public LogCapture {
public:
  explicit SampleLineFile(std::string path, std::vector<std::string> prefixes = {"[Sample] Weapons: "},
                          bool passes = false)
      : m_path(std::move(path)), m_prefixes(std::move(prefixes)), m_passes(passes) {}
  void OnLogLine(const char* text) override {
    if (std::none_of(m_prefixes.begin(), m_prefixes.end(),
                     [text](const std::string& p) { return std::strncmp(text, p.c_str(), p.size()) == 0; }))
      return;
    if (FILE* file = std::fopen(m_path.c_str(), "a")) {
      if (m_passes) std::fprintf(file, "%llu ", static_cast<unsigned long long>(MixPassesDone()));
      std::fputs(text, file);
      std::fclose(file);
    }
  }

private:
  std::string m_path;
  std::vector<std::string> m_prefixes;
  bool m_passes;
};

// How TakeInputShots runs the sample: its frame clock, the project folder
// (empty: the level configuration) and where the watch's notes go (none:
// only the shots' cameras are kept).

struct InputShotRun {
  int frameMs = 100;
  std::string project;
  std::map<int, FightFrameMark>* marks = nullptr;
  // The child's lines of these prefixes, appended to the file as formed,
  // each after the mixer's passes done then.
  std::string linesPath;
  std::vector<std::string> linePrefixes;
  // Where the mixer writes the run's mix.
  std::string wavPath;
};

// The shots of one run that a played file (under data/input/) drives, taken
// at the given frames (in order; the run ends after the last), each with the
// camera the watch noted for it; the run recorded no device call. A death
// test: the engine ends the child process.
void TakeInputShots(const char* input, const std::vector<int>& frames, std::map<int, SampleShot>* taken,
                    const InputShotRun& run = InputShotRun()) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  // A folder the caller chose stays chosen for its next run.
  const bool ownFolder = std::getenv("VELMAR_SHOTS_DIR") == nullptr;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR"), marksPath = shots + "/marks.txt";
  std::string list;
  for (int frame : frames)
    list += (list.empty() ? "" : ",") + shots + "/view" + std::to_string(frame) + ".bmp@" + std::to_string(frame);
  setenv("VELMAR_FRAMES", std::to_string(frames.back() + 1).c_str(), 1);
  setenv("VELMAR_FRAME_MS", std::to_string(run.frameMs).c_str(), 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/" + input).c_str(), 1);
  setenv("VELMAR_FIGHT_MARKS", marksPath.c_str(), 1);
  setenv("VELMAR_SCREENSHOT", list.c_str(), 1);
  if (!run.wavPath.empty()) setenv("VELMAR_AUDIO_WAV", run.wavPath.c_str(), 1);
  FightWatchStep watch(frames);
  if (run.project.empty()) {
    EXPECT_EXIT(
        {
          if (!run.linesPath.empty()) new SampleLineFile(run.linesPath, run.linePrefixes, true);
          RunSampleForScreenshot(kLevelProject, &watch);
        },
        ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  } else {
    EXPECT_EXIT(
        {
          if (!run.linesPath.empty()) new SampleLineFile(run.linesPath, run.linePrefixes, true);
          RunSampleInProject(run.project, &watch);
        },
        ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  }
  for (const char* variable :
       {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SCREENSHOT", "VELMAR_FIGHT_MARKS", "VELMAR_AUDIO_WAV"})
    unsetenv(variable);
  if (ownFolder) unsetenv("VELMAR_SHOTS_DIR");
  const std::map<int, FightFrameMark> marks = ReadFightMarks(marksPath);
  ASSERT_EQ(frames.size(), marks.size()) << "the watch noted every frame it watches";
  for (int frame : frames) {
    const std::string bmp = ReadWalkShot(shots + "/view" + std::to_string(frame) + ".bmp");
    ASSERT_GT(bmp.size(), 54u) << "the shot at frame " << frame << " was written";
    taken->emplace(frame, SampleShot(bmp, MarkedPose(marks.at(frame))));
  }
  if (run.marks) *run.marks = marks;
}

// The lit scene, in shots of one run that the played file
// (data/input/around.input) takes about the standing hero; every shot shows
// the safe-area frame. The first level's activation (frame 5 of the 100 ms
// clock, no black screen: the level scene has no main menu) lays the camera
// out behind him, looking the way he faces, and starts the world's clock;
// the file turns it at once to look north across the scene from behind
// him, the views' start, lowered to look up: the ring (frame 13, its pulse
// near its largest). Raised and turned back, unturned (frame 17): the
// crate, the lamp's pool, the sky, the ground's two layers, the pillar's
// shadow and the HUD. Turned left until the hero faces the camera (frame
// 25): the hero. Turned right and raised (frame 41): the beacon's glow.
// Further right and raised (frame 45), before the fighters bunch by the
// pool: the grass and the water pool seen from the west, in the water's
// colour. Toward the sun (frame 53), once the partner has left the gate:
// the fountain and the sun's lens flare. Once the hero has walked
// south-east of his start and the camera looks north from south of the
// pool (frame 106): the post mirrored in the pool.
const int kAroundRingFrame = 13;
const int kAroundUnturnedFrame = 17;
const int kAroundFacingFrame = 25;
const int kAroundBeaconFrame = 41;
const int kAroundGrassFrame = 45;
const int kAroundSunFrame = 53;
const int kAroundPoolFrame = 106;

TEST(SampleScreenshotDeathTest, TheTurnedViewsShowTheLitSceneInsideTheSafeAreaFrameAndNoCallWasRecorded) {
  std::map<int, SampleShot> shots;
  TakeInputShots("around.input",
                 {kAroundRingFrame, kAroundUnturnedFrame, kAroundFacingFrame, kAroundBeaconFrame, kAroundGrassFrame,
                  kAroundSunFrame, kAroundPoolFrame},
                 &shots);
  if (HasFatalFailure()) return;
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  for (const auto& shot : shots) ExpectTheSafeAreaFrame(shot.second);
  const SampleShot& unturned = shots.at(kAroundUnturnedFrame);
  ExpectTheCrateTheLampsPoolAndTheSky(unturned);
  ExpectTheGroundLayers(unturned);
  ExpectThePillarsShadow(unturned);
  ExpectTheHud(unturned);
  ExpectTheRing(shots.at(kAroundRingFrame));
  ExpectTheCharacters(shots.at(kAroundFacingFrame));
  ExpectTheBeaconsGlow(shots.at(kAroundBeaconFrame));
  ExpectTheFountain(shots.at(kAroundSunFrame));
  ExpectTheSunFlare(shots.at(kAroundSunFrame));
  ExpectTheGrass(shots.at(kAroundGrassFrame));
  ExpectThePoolInTheWatersColour(shots.at(kAroundGrassFrame));
  ExpectThePostMirroredInThePool(shots.at(kAroundPoolFrame));
}

// The turned views of the first 45 frames, once drawing every frame and once
// under a shot lead of 5 frames: the lead run draws only frame 1 and the six
// frames up to each shot, 13 of the 45 it presents after start-up (the log
// says so), and its shots are the other run's to the byte, the hero facing
// the camera and the grass beside the pool among them.
TEST(SampleScreenshotDeathTest, AShotLeadDrawsOnlyTheFramesBeforeItsShotsWhichShowWhatEveryFrameDrawnShows) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<int> frames = {kAroundFacingFrame, kAroundGrassFrame};
  std::map<int, SampleShot> everyFrame, leadShots;
  // Each run's child process runs this body again, skipping the runs before
  // its own: both runs write where this process reads, and a failure of the
  // first does not return before the second.
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  {
    const ScopedShotLead lead(nullptr);
    TakeInputShots("around.input", frames, &everyFrame);
  }
  InputShotRun run;
  run.linesPath = shots + "/lines.txt";
  run.linePrefixes = {"[Gfx] Shot lead "};
  {
    const ScopedShotLead lead("5");
    TakeInputShots("around.input", frames, &leadShots, run);
  }
  unsetenv("VELMAR_SHOTS_DIR");
  if (HasFatalFailure()) return;
  const std::string lines = ReadWalkShot(run.linesPath);
  EXPECT_NE(std::string::npos, lines.find("[Gfx] Shot lead of 5 frames: 13 of the 45 frames presented were drawn\n"))
      << lines;
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frames hold nothing drawn";
  for (int frame : frames) {
    const SampleShot& full = everyFrame.at(frame);
    const SampleShot& led = leadShots.at(frame);
    ASSERT_EQ(full.bmp.size(), led.bmp.size()) << "frame " << frame;
    int differing = 0;
    for (size_t at = 54; at < full.bmp.size(); ++at) differing += full.bmp[at] != led.bmp[at] ? 1 : 0;
    EXPECT_EQ(0, differing) << "bytes of the shot at frame " << frame << " that differ";
    ExpectTheSafeAreaFrame(led);
  }
  ExpectTheCharacters(leadShots.at(kAroundFacingFrame));
  ExpectTheGrass(leadShots.at(kAroundGrassFrame));
}

// The sample's triggers on the 17 ms frame clock, shots at frames 4, 123
// and 150, a watch noting the camera of each and the frame each signal box
// turns shown (data/input/startarea.input turns nothing). The hero stands
// in the start area from the start: the volume reports him in frame 4, well
// before the scene's activation (frame 35), and its condition shows the red
// box and starts the start chime, half a second long. Frame 4 is the last
// frame before the master scene control's screen darkens (from frame 5,
// black from 34 to 93, clear by 123), seen through the scene's own camera
// (the character camera takes over with the activation, behind the standing
// hero looking the way he faces, past him at the boxes): there the chime
// sounds, the yellow box its sound action shows once it has sounded is
// hidden and so is the green one. The chime's end (the yellow box, frame 35)
// and the counter's second step (the green one, frame 89) fall behind the
// black screen, so the watch holds their frames: the yellow box turns shown
// once the chime's half second of audio has passed (the sound action sees
// the voice done at its next poll), the green one once the start trigger's
// delay (begun as the level triggers start, in the run's first frame) has
// raised the counter again 1.5 s on, and nothing is hidden again. Once the
// screen is clear (frames 123 and 150) all three show. At its projected
// centre (through the pose the frame was drawn from) a shown box has its
// texture's colour lit from within: a channel its texture holds fully stays
// full whatever light falls on it (its self-illumination is at least 1), one
// it lacks stays dark; then the scene's look tints it.
const int kTriggerChimeFrame = 4;
const int kTriggerClearFrame = 123;
const int kTriggerLateFrame = 150;
const char* const kTriggerBoxes[3] = {"red box", "green box", "yellow box"};

// Notes the frame each signal box changes between hidden and shown (after
// the scene's tick): "BOX <frame> <box index> <shown 0|1>", written at the
// last frame to the file VELMAR_SIGNAL_MARKS names.
class SignalBoxWatchStage : public FrameStage {
public:
  explicit SignalBoxWatchStage(int last) : m_last(last) {}
  const char* GetName() const override { return "signal box watch"; }
  int GetFrameSlot() const override { return FRAME_SCENE_TICK + 6; }
  FrameStageResult Run(VelmarEngineClass& engine) override {
    const int frame = engine.GetFramesRun();
    SceneNode* scene = engine.GetSceneRoot();
    for (int i = 0; i < 3 && scene; ++i) {
      Node* box = scene->FindByName(kTriggerBoxes[i]);
      const int shown = box && box->IsVisible() ? 1 : 0;
      if (shown != m_shown[i]) {
        char line[64];
        std::snprintf(line, sizeof(line), "BOX %d %d %d\n", frame, i, shown);
        m_text += line;
        m_shown[i] = shown;
      }
    }
    if (frame == m_last) {
      if (FILE* file = std::fopen(std::getenv("VELMAR_SIGNAL_MARKS"), "wb")) {
        std::fputs(m_text.c_str(), file);
        std::fclose(file);
      }
    }
    return FRAME_GO_ON;
  }

private:
  int m_last, m_shown[3] = {0, 0, 0};
  std::string m_text;
};

class SignalBoxWatchStep : public EngineStep {
public:
  explicit SignalBoxWatchStep(int last) : m_stage(last) {}
  const char* GetName() const override { return "signal box watch"; }
  int GetStartupSlot() const override { return STARTUP_SCENE_LOAD + 2; }
  void Create(VelmarEngineClass& engine) override { engine.AddFrameStage(&m_stage); }

private:
  SignalBoxWatchStage m_stage;
};

struct SignalBoxMark {
  int frame = 0, box = -1, shown = -1;
};

std::vector<SignalBoxMark> ReadSignalBoxMarks(const std::string& path) {
  std::vector<SignalBoxMark> marks;
  FILE* file = std::fopen(path.c_str(), "rb");
  char text[128];
  while (file && std::fgets(text, sizeof(text), file)) {
    SignalBoxMark mark;
    if (std::sscanf(text, "BOX %d %d %d", &mark.frame, &mark.box, &mark.shown) == 3) marks.push_back(mark);
  }
  if (file) std::fclose(file);
  return marks;
}

void ExpectSignalBox(const FightView& view, const Vector& centre, int signal, bool shown, const char* what) {
  ASSERT_TRUE(view.Before(centre)) << what << " in front of the camera";
  ASSERT_GE(kSampleSignalSelfIlluminance, 1.0f);
  const auto xy = view.PixelOf(centre);
  ASSERT_TRUE(xy.first >= 0 && xy.first < view.shot.width && xy.second >= 0 && xy.second < view.shot.height)
      << what << " at " << xy.first << "," << xy.second;
  std::string seen;
  int off = 0;
  for (int c = 0; c < 3; ++c) {
    const float full = std::min(255.0f, kSampleSignalColours[signal][c] * kSampleSignalSelfIlluminance);
    const float expected = Tinted(full, c);
    const int shownValue = view.shot.Shown(xy.first, xy.second, c);
    seen += " " + std::to_string(shownValue) + "/" + std::to_string(static_cast<int>(std::lround(expected)));
    if (shown) {
      EXPECT_NEAR(expected, shownValue, 2.0f) << what << " channel " << c << " at " << xy.first << "," << xy.second;
    }
    off += static_cast<int>(std::fabs(expected - static_cast<float>(shownValue)));
  }
  if (!shown) {
    EXPECT_GT(off, 60) << what << " hidden, seen/its colour:" << seen;
  }
}

// The rotor's blade on the 17 ms frame clock: by frame N the rotor has
// turned pi x its speed x N x 0.017 rad about Y (sin(-a/2) in the
// rotation's y, so that its local x swings toward +z). At the blade centre's
// projection it shows its signal texture lit from within, as the signal
// boxes do; where the other way round would have put it, it does not.
Vector RotorBladeCentre(float angle) {
  const Quat turn(0.0f, std::sin(-0.5f * angle), 0.0f, std::cos(-0.5f * angle));
  return kSampleRotorPosition + turn.Rotate(Vector(kSampleRotorRadius, 0.0f, 0.0f));
}

void ExpectTheRotorBlade(const FightView& view, int frame) {
  const float angle = 3.14159265f * kSampleRotorSpeed * static_cast<float>(frame) * 0.017f;
  const std::string at = " at frame " + std::to_string(frame);
  ExpectSignalBox(view, RotorBladeCentre(angle), kSampleRotorBladeSignal, true, ("the rotor's blade" + at).c_str());
  ExpectSignalBox(view, RotorBladeCentre(-angle), kSampleRotorBladeSignal, false,
                  ("where a turn the other way would put the blade" + at).c_str());
}

TEST(SampleScreenshotDeathTest, TheStartAreaShowsTheRedBoxTheChimeTheYellowOneOnceSoundedAndTheCounterTheGreenOneLater) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_GT(kSampleToneSeconds, 0.017f) << "the chime outlasts the frame of the shot";
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string chime = shots + "/chime.bmp", clear = shots + "/clear.bmp", late = shots + "/late.bmp",
                    marksPath = shots + "/marks.txt", boxesPath = shots + "/boxes.txt";
  setenv("VELMAR_FRAMES", std::to_string(kTriggerLateFrame + 1).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_FIGHT_MARKS", marksPath.c_str(), 1);
  setenv("VELMAR_SIGNAL_MARKS", boxesPath.c_str(), 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/startarea.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT",
         (chime + "@" + std::to_string(kTriggerChimeFrame) + "," + clear + "@" + std::to_string(kTriggerClearFrame) + "," +
          late + "@" + std::to_string(kTriggerLateFrame))
             .c_str(),
         1);
  FightWatchStep watch({kTriggerChimeFrame, kTriggerClearFrame, kTriggerLateFrame});
  SignalBoxWatchStep boxes(kTriggerLateFrame);
  EXPECT_EXIT(RunSampleForScreenshot(kLevelProject, &watch, &boxes), ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR", "VELMAR_FIGHT_MARKS",
                               "VELMAR_SIGNAL_MARKS", "VELMAR_INPUT"})
    unsetenv(variable);
  // Each box turns shown once and stays: the red one at the entry, the
  // yellow one as the chime has sounded, the green one at the counter's
  // second step.
  const std::vector<SignalBoxMark> changes = ReadSignalBoxMarks(boxesPath);
  ASSERT_EQ(3u, changes.size()) << "red, yellow and green shown and no other change";
  const int toneFrames = static_cast<int>(std::ceil(kSampleToneSeconds / 0.017f));
  const int stepFrames = static_cast<int>(std::ceil(kSampleCounterStepDelay / 0.017f));
  const int expectedBox[3] = {0, 2, 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(expectedBox[i], changes[i].box) << "change " << i;
    EXPECT_EQ(1, changes[i].shown) << "change " << i;
  }
  EXPECT_EQ(kTriggerChimeFrame, changes[0].frame) << "the red box as the volume reports the hero";
  EXPECT_GE(changes[1].frame, kTriggerChimeFrame + toneFrames) << "the yellow box not before the chime has sounded";
  EXPECT_LE(changes[1].frame, kTriggerChimeFrame + toneFrames + 1) << "the yellow box at the poll after the chime's end";
  EXPECT_GE(changes[2].frame, stepFrames) << "the green box not before the counter's second step";
  EXPECT_LE(changes[2].frame, stepFrames + 1) << "the green box at the counter's second step";
  ASSERT_LT(changes[2].frame, kTriggerClearFrame);
  const std::string sounding = ReadWalkShot(chime), cleared = ReadWalkShot(clear), second = ReadWalkShot(late);
  ASSERT_GT(sounding.size(), 54u) << "the shot at frame " << kTriggerChimeFrame << " was written";
  ASSERT_GT(cleared.size(), 54u) << "the shot at frame " << kTriggerClearFrame << " was written";
  ASSERT_GT(second.size(), 54u) << "the shot at frame " << kTriggerLateFrame << " was written";
  const std::map<int, FightFrameMark> marks = ReadFightMarks(marksPath);
  ASSERT_EQ(3u, marks.size()) << "the watch noted every frame";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot chimeShot(sounding, MarkedPose(marks.at(kTriggerChimeFrame))),
      clearShot(cleared, MarkedPose(marks.at(kTriggerClearFrame))), lateShot(second, MarkedPose(marks.at(kTriggerLateFrame)));
  const FightView chimeView{chimeShot, marks.at(kTriggerChimeFrame)}, clearView{clearShot, marks.at(kTriggerClearFrame)},
      lateView{lateShot, marks.at(kTriggerLateFrame)};
  ExpectSignalBox(chimeView, kSampleRedBoxPosition, 0, true, "the red box while the chime sounds");
  ExpectSignalBox(chimeView, kSampleGreenBoxPosition, 1, false, "the green box while the chime sounds");
  ExpectSignalBox(chimeView, kSampleYellowBoxPosition, 2, false, "the yellow box while the chime sounds");
  for (const FightView* view : {&clearView, &lateView}) {
    const std::string at = " at frame " + std::to_string(view == &clearView ? kTriggerClearFrame : kTriggerLateFrame);
    ExpectSignalBox(*view, kSampleRedBoxPosition, 0, true, ("the red box" + at).c_str());
    ExpectSignalBox(*view, kSampleGreenBoxPosition, 1, true, ("the green box" + at).c_str());
    ExpectSignalBox(*view, kSampleYellowBoxPosition, 2, true, ("the yellow box" + at).c_str());
  }
  ExpectTheRotorBlade(clearView, kTriggerClearFrame);
  ExpectTheRotorBlade(lateView, kTriggerLateFrame);
}

// The lever on the 17 ms frame clock, played by data/input/lever.input: the
// hero walks into its trigger volume and holds the use control from
// kLeverUseFrame, once the trigger's first quarantine (3 s of the world's
// game clock, which stands still through the scene's activation and counts
// from the frame the screen is clear again, 123) has passed: every frame of
// the play and of the shots lies 123 frames later than when that clock ran
// from the start. A watch notes every frame which of the lever's looks
// shows and where, and the camera at the shots' frames. The glowing look
// shows from the set-up until the use, the active one from the use while the
// pull plays, the passive one for good once the pull's state has played to
// its loop start (its clip's kSampleLeverLoopStart): the trigger fires and
// lets go at once. At the shown look's noted place each shot shows its
// texture's colour lit from within, as the signal boxes show theirs. The
// lever's activation opens the gate south of it (samplegate.h): the game
// objects' lines tell where its leaf stood closed and when and where it
// came to rest open; at each shot the watch notes what a ray across the
// doorway hits and where the leaf's actor is (the hero has come near, so
// the gate has its bodies), and the shots before the opening show the
// leaf's colour in the doorway, the one after it does not.
const int kLeverBeforeFrame = 303;
const int kLeverUseFrame = 313;
const int kLeverPullFrame = 319;
const int kLeverAfterFrame = 403;
const char* const kLeverLooks[3] = {"lever glowing", "lever active", "lever passive"};
const int kLeverSignals[3] = {kSampleLeverGlowingSignal, kSampleLeverActiveSignal, kSampleLeverPassiveSignal};

struct LeverLookMark {
  int frame = 0, look = -1;
  Vector at;
};

// Notes the frame each change of the shown look happens in (after the
// scene's tick): "LOOK <frame> <look index> <x> <y> <z>", and at each of the
// gate's frames what a ray across the wall through the doorway's middle
// hits first ("-" for nothing) and where the leaf's actor is: "GATE <frame>
// <x> <y> <z> <hit node's name>"; written at the last frame to the file
// VELMAR_LEVER_MARKS names.
class LeverWatchStage : public FrameStage {
public:
  LeverWatchStage(int last, std::set<int> gateFrames) : m_last(last), m_gateFrames(std::move(gateFrames)) {}
  const char* GetName() const override { return "lever watch"; }
  int GetFrameSlot() const override { return FRAME_SCENE_TICK + 6; }
  FrameStageResult Run(VelmarEngineClass& engine) override {
    const int frame = engine.GetFramesRun();
    SceneNode* scene = engine.GetSceneRoot();
    int shown = -1;
    Vector at;
    for (int i = 0; i < 3 && scene; ++i) {
      PivotNode* look = CastToPivotNode(scene->FindByName(kLeverLooks[i]));
      if (look && look->IsVisible()) {
        shown = i;
        at = look->GetWorldPos();
      }
    }
    char line[256];
    if (shown != m_shown) {
      std::snprintf(line, sizeof(line), "LOOK %d %d %.4f %.4f %.4f\n", frame, shown, at.x, at.y, at.z);
      m_text += line;
      m_shown = shown;
    }
    if (m_gateFrames.count(frame)) NoteGate(frame, scene);
    if (frame == m_last) {
      if (FILE* file = std::fopen(std::getenv("VELMAR_LEVER_MARKS"), "wb")) {
        std::fputs(m_text.c_str(), file);
        std::fclose(file);
      }
    }
    return FRAME_GO_ON;
  }

private:
  void NoteGate(int frame, SceneNode* scene) {
    Physics::PhysicsSystem* physics = Physics::PhysicsSystem::Get();
    EmbeddedActorNode* leaf = scene ? CastToEmbeddedActorNode(scene->FindByName("gate leaf")) : nullptr;
    auto* actor = leaf ? static_cast<Physics::Actor*>(leaf->GetActor()) : nullptr;
    const Vector4 at = actor ? actor->GetWorldPos() : Vector4(0, 0, 0, 0);
    vec<Physics::CastHit> hits;
    const Vector across(kSampleGateLeafClosed.x, kSampleGateLeafClosed.y, kSampleGateWallZ);
    if (physics)
      physics->CastRayClosestHit(across + Vector(0, 0, 1.0f), across - Vector(0, 0, kSampleGateWallThickness), -1, -1, -1,
                                 hits);
    Entity* hit = hits.Count() > 0 ? hits[0].node : nullptr;
    char line[256];
    std::snprintf(line, sizeof(line), "GATE %d %.4f %.4f %.4f %s\n", frame, at.x, at.y, at.z, hit ? hit->GetName() : "-");
    m_text += line;
  }

  int m_last, m_shown = -1;
  std::set<int> m_gateFrames;
  std::string m_text;
};

class LeverWatchStep : public EngineStep {
public:
  LeverWatchStep(int last, std::set<int> gateFrames) : m_stage(last, std::move(gateFrames)) {}
  const char* GetName() const override { return "lever watch"; }
  int GetStartupSlot() const override { return STARTUP_SCENE_LOAD + 2; }
  void Create(VelmarEngineClass& engine) override { engine.AddFrameStage(&m_stage); }

private:
  LeverWatchStage m_stage;
};

std::vector<LeverLookMark> ReadLeverMarks(const std::string& path) {
  std::vector<LeverLookMark> marks;
  FILE* file = std::fopen(path.c_str(), "rb");
  char text[256];
  while (file && std::fgets(text, sizeof(text), file)) {
    LeverLookMark mark;
    if (std::sscanf(text, "LOOK %d %d %f %f %f", &mark.frame, &mark.look, &mark.at.x, &mark.at.y, &mark.at.z) == 5)
      marks.push_back(mark);
  }
  if (file) std::fclose(file);
  return marks;
}

struct GateMark {
  int frame = 0;
  std::string hit;
  Vector leaf;
};

std::map<int, GateMark> ReadGateMarks(const std::string& path) {
  std::map<int, GateMark> marks;
  FILE* file = std::fopen(path.c_str(), "rb");
  char text[256], hit[128];
  while (file && std::fgets(text, sizeof(text), file)) {
    GateMark mark;
    if (std::sscanf(text, "GATE %d %f %f %f %127[^\n]", &mark.frame, &mark.leaf.x, &mark.leaf.y, &mark.leaf.z, hit) == 5) {
      mark.hit = hit;
      marks[mark.frame] = mark;
    }
  }
  if (file) std::fclose(file);
  return marks;
}


// The gate's lines: where the leaf stood closed, and the frame the gate was
// open and where the leaf was then (-1 for a line not logged).
struct GateLog {
  int closed = 0, openFrame = -1;
  Vector closedAt, openAt;
};

GateLog ReadGateLines(const std::string& path) {
  GateLog log;
  FILE* file = std::fopen(path.c_str(), "r");
  char text[256];
  while (file && std::fgets(text, sizeof(text), file)) {
    Vector at;
    int frame = 0;
    if (std::sscanf(text, "[Sample] Gate: closed at (%f, %f, %f)", &at.x, &at.y, &at.z) == 3) {
      ++log.closed;
      log.closedAt = at;
    } else if (std::sscanf(text, "[Sample] Gate: open at frame %d, leaf at (%f, %f, %f)", &frame, &at.x, &at.y, &at.z) == 4) {
      EXPECT_EQ(-1, log.openFrame) << "opened once: " << text;
      log.openFrame = frame;
      log.openAt = at;
    } else {
      ADD_FAILURE() << "unread line: " << text;
    }
  }
  if (file) std::fclose(file);
  return log;
}

void ExpectNear(const Vector& expected, const Vector& seen, float tolerance, const char* what) {
  EXPECT_NEAR(expected.x, seen.x, tolerance) << what;
  EXPECT_NEAR(expected.y, seen.y, tolerance) << what;
  EXPECT_NEAR(expected.z, seen.z, tolerance) << what;
}

// Both watches run in one child: the fight watch notes the cameras.
class LeverWatchSteps : public EngineStep {
public:
  LeverWatchSteps(FightWatchStep* fight, LeverWatchStep* lever) : m_fight(fight), m_lever(lever) {}
  const char* GetName() const override { return "lever and camera watch"; }
  int GetStartupSlot() const override { return STARTUP_SCENE_LOAD + 1; }
  void Create(VelmarEngineClass& engine) override {
    m_fight->Create(engine);
    m_lever->Create(engine);
  }

private:
  FightWatchStep* m_fight;
  LeverWatchStep* m_lever;
};

TEST(SampleScreenshotDeathTest, TheLeverGlowsUntilTheHeroPullsItThenShowsItsActiveAndForGoodItsPassiveLookAndOpensTheGate) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string before = shots + "/before.bmp", pull = shots + "/pull.bmp", after = shots + "/after.bmp",
                    marksPath = shots + "/marks.txt", leverPath = shots + "/lever.txt", gatePath = shots + "/gate.txt";
  setenv("VELMAR_FRAMES", std::to_string(kLeverAfterFrame + 1).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_FIGHT_MARKS", marksPath.c_str(), 1);
  setenv("VELMAR_LEVER_MARKS", leverPath.c_str(), 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/lever.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT",
         (before + "@" + std::to_string(kLeverBeforeFrame) + "," + pull + "@" + std::to_string(kLeverPullFrame) + "," + after +
          "@" + std::to_string(kLeverAfterFrame))
             .c_str(),
         1);
  FightWatchStep fight({kLeverBeforeFrame, kLeverPullFrame, kLeverAfterFrame});
  LeverWatchStep lever(kLeverAfterFrame, {kLeverBeforeFrame, kLeverPullFrame, kLeverAfterFrame});
  LeverWatchSteps watches(&fight, &lever);
  EXPECT_EXIT(
      {
        new SampleLineFile(gatePath, {"[Sample] Gate"});
        RunSampleForScreenshot(kLevelProject, &watches);
      },
      ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR", "VELMAR_FIGHT_MARKS",
                               "VELMAR_LEVER_MARKS", "VELMAR_INPUT"})
    unsetenv(variable);
  // The looks' changes: glowing from the set-up, active at the use, passive
  // once the pull has played to its loop start, and nothing after.
  const std::vector<LeverLookMark> looks = ReadLeverMarks(leverPath);
  ASSERT_EQ(3u, looks.size()) << "glowing, active, passive and no other change";
  EXPECT_LT(looks[0].frame, kLeverBeforeFrame);
  const int loopFrames = static_cast<int>(std::ceil(kSampleLeverLoopStart * kSampleBlockLength / 0.017f));
  EXPECT_EQ(kLeverUseFrame, looks[1].frame);
  // The use frame's own tick already plays the pull's first frame time.
  EXPECT_EQ(kLeverUseFrame + loopFrames - 1, looks[2].frame) << "the pull held once its loop started";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(i, looks[i].look);
    EXPECT_NEAR(kSampleLeverModelPosition.x, looks[i].at.x, 1e-3f);
    EXPECT_NEAR(kSampleLeverModelPosition.y, looks[i].at.y, 1e-3f);
    EXPECT_NEAR(kSampleLeverModelPosition.z, looks[i].at.z, 1e-3f);
  }
  ASSERT_LT(kLeverPullFrame, kLeverUseFrame + loopFrames) << "the middle shot falls in the pull";
  // The gate: closed in the doorway from the start; the lever's activation
  // (the frame its passive look shows, one more as the game objects count
  // frames in their lines) starts the gate's sequence, which plays from that
  // frame on, 0.017 s a frame: the game objects see it at its end in its
  // ceil(kSampleGateOpenSeconds / 0.017)-th frame, the activation's own
  // counted, with the leaf inside the wall's west part, before the last shot.
  const GateLog gate = ReadGateLines(gatePath);
  EXPECT_EQ(1, gate.closed) << "the closed gate logged once";
  ExpectNear(kSampleGateLeafClosed, gate.closedAt, 1e-3f, "the leaf closed");
  const int openFrames = static_cast<int>(std::ceil(kSampleGateOpenSeconds / 0.017f));
  EXPECT_EQ(looks[2].frame + 1 + openFrames - 1, gate.openFrame) << "open once the sequence has played from the activation";
  ExpectNear(kSampleGateLeafOpen, gate.openAt, 1e-3f, "the leaf open");
  ASSERT_LT(gate.openFrame, kLeverAfterFrame);
  // Its body: the hero near, the leaf's actor stands in the doorway and
  // stops a ray across it until the pull, and has moved with the leaf after.
  const std::map<int, GateMark> gateMarks = ReadGateMarks(leverPath);
  ASSERT_EQ(3u, gateMarks.size()) << "the gate noted at every shot";
  for (int frame : {kLeverBeforeFrame, kLeverPullFrame}) {
    EXPECT_EQ("gate leaf", gateMarks.at(frame).hit) << "frame " << frame;
    ExpectNear(kSampleGateLeafClosed, gateMarks.at(frame).leaf, 1e-3f, ("the leaf's actor at frame " + std::to_string(frame)).c_str());
  }
  EXPECT_EQ("-", gateMarks.at(kLeverAfterFrame).hit) << "the doorway free after the opening";
  ExpectNear(kSampleGateLeafOpen, gateMarks.at(kLeverAfterFrame).leaf, 1e-3f, "the leaf's actor after the opening");
  const std::string first = ReadWalkShot(before), middle = ReadWalkShot(pull), last = ReadWalkShot(after);
  ASSERT_GT(first.size(), 54u) << "the shot at frame " << kLeverBeforeFrame << " was written";
  ASSERT_GT(middle.size(), 54u) << "the shot at frame " << kLeverPullFrame << " was written";
  ASSERT_GT(last.size(), 54u) << "the shot at frame " << kLeverAfterFrame << " was written";
  const std::map<int, FightFrameMark> marks = ReadFightMarks(marksPath);
  ASSERT_EQ(3u, marks.size()) << "the watch noted every frame";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot beforeShot(first, MarkedPose(marks.at(kLeverBeforeFrame))),
      pullShot(middle, MarkedPose(marks.at(kLeverPullFrame))), afterShot(last, MarkedPose(marks.at(kLeverAfterFrame)));
  const FightView views[3] = {{beforeShot, marks.at(kLeverBeforeFrame)},
                              {pullShot, marks.at(kLeverPullFrame)},
                              {afterShot, marks.at(kLeverAfterFrame)}};
  const char* const moments[3] = {"before the use", "during the pull", "after the pull"};
  for (int shot = 0; shot < 3; ++shot)
    for (int look = 0; look < 3; ++look)
      ExpectSignalBox(views[shot], looks[look].at, kLeverSignals[look], look == shot,
                      (std::string(kLeverLooks[look]) + " " + moments[shot]).c_str());
  // The leaf, lit from within, fills the doorway until the gate opens; after
  // it the doorway shows what lies beyond.
  for (int shot = 0; shot < 3; ++shot)
    ExpectSignalBox(views[shot], kSampleGateLeafClosed, kSampleGateLeafSignal, shot < 2,
                    (std::string("the gate's doorway ") + moments[shot]).c_str());
}

// The lock on the 17 ms frame clock, played by data/input/lockpick.input:
// the hero walks west past the lever (which sets itself up as he passes)
// into the lock's trigger volume, where the game objects set the lock up;
// at kLockUseFrame, once the trigger's first quarantine has passed, he uses
// it; the mouse lifts the pick until the first segment's red pin rests at
// the shear line, where Q (the set button) at kLockSetFrame sets its pin
// (the game objects see it at their next frame); BACKSPACE (MENU_BACK) at
// kLockBackFrame gives up (BACKSPACE is the menu back's second binding,
// the menus' ESCAPE its first). The run plays the level scene, whose first
// level is activated in frame 5 without a black screen; the play keeps the
// frames it had when the scene's activation faded in at frame 123, well
// after the trigger's first quarantine on the world's game clock. The game
// locks the cursor to the middle in play: each frame of the lift moves it
// 40 pixels up from there. The scene has no
// screen fades, so each of the attempt's fades is done at its first poll:
// the scene change runs into the game two frames after the use and, given
// up, back out in the frame of the give-up. The game objects' lines tell
// what the controller made of the lock and of the set-up's heights (each
// height halved, the red pin of each segment the height's own), the states
// it went through and what its trigger received. At kLockShownFrame the
// background sprite, laid out at the controller's width and its x offset
// of -282 pixels, covers the picture left of its right edge in its colour;
// at kLockAfterFrame the character camera shows the game again: the
// lever's glowing look where the background was.
const int kLockUseFrame = 313;
const int kLockShownFrame = 353;
const int kLockSetFrame = 359;
const int kLockBackFrame = 363;
const int kLockAfterFrame = 423;
const float kLockBackgroundOffsetX = -282.0f;
const int kLockSetUpDefaultHeight = 4;  // the set-up's height of a pin it was not given

// In the run's process: the lock's lines as they are formed, into the file
// VELMAR_LOCK_LINES names.
class LockLines : public LogCapture {
public:
  void OnLogLine(const char* text) override {
    LogCapture::OnLogLine(text);
    const char prefix[] = "[Sample] Lock-pick: ";
    if (std::strncmp(text, prefix, sizeof(prefix) - 1) != 0) return;
    if (FILE* file = std::fopen(std::getenv("VELMAR_LOCK_LINES"), "ab")) {
      std::fputs(text, file);
      std::fclose(file);
    }
  }
};
void RunSampleForLock(EngineStep* watch) {
  static LockLines* lines = new LockLines();
  (void)lines;
  RunSampleForScreenshot(kLevelProject, watch);
}

std::vector<std::string> ReadLockLines(const std::string& path) {
  std::vector<std::string> lines;
  FILE* file = std::fopen(path.c_str(), "rb");
  char text[1024];
  while (file && std::fgets(text, sizeof(text), file)) lines.emplace_back(text);
  if (file) std::fclose(file);
  return lines;
}

// The index of the first line from `from` on that starts with the text, or -1.
int LineStarting(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
  for (int i = from; i < static_cast<int>(lines.size()); ++i)
    if (lines[i].compare(0, text.size(), text) == 0) return i;
  return -1;
}

// The attempt's heights (each set-up height halved) and the segments' red
// pins (the n-th of a segment for height n), as the game objects word them.
std::string LockAttemptWords() {
  std::string heights, red;
  for (int pin = 0; pin < 10; ++pin) {
    const int height = pin < kSampleLockSegments ? kSampleLockPinHeights[pin] : kLockSetUpDefaultHeight;
    char text[16];
    std::snprintf(text, sizeof(text), "%s%g", pin ? " " : "", height * 0.5);
    heights += text;
    if (pin < kSampleLockSegments)
      red += (pin ? ", red pin " : "red pin ") + std::to_string(pin + 1) + "." + std::to_string(height);
  }
  return "segments " + std::to_string(kSampleLockSegments) + ", heights (" + heights + "), red pins " + red;
}

TEST(SampleScreenshotDeathTest, TheLockPickGameShowsItsBackgroundAndGivenUpHandsBackTheGameCamerasView) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string shown = shots + "/shown.bmp", after = shots + "/after.bmp", marksPath = shots + "/marks.txt",
                    linesPath = shots + "/lines.txt";
  setenv("VELMAR_FRAMES", std::to_string(kLockAfterFrame + 1).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_FIGHT_MARKS", marksPath.c_str(), 1);
  setenv("VELMAR_LOCK_LINES", linesPath.c_str(), 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/lockpick.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT",
         (shown + "@" + std::to_string(kLockShownFrame) + "," + after + "@" + std::to_string(kLockAfterFrame)).c_str(), 1);
  FightWatchStep watch({kLockShownFrame, kLockAfterFrame});
  EXPECT_EXIT(RunSampleForLock(&watch), ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR", "VELMAR_FIGHT_MARKS",
                               "VELMAR_LOCK_LINES", "VELMAR_INPUT"})
    unsetenv(variable);

  // The set-up: ten pins and springs, the ten middle segments between the
  // front's and the back's, a key pin and no red pin yet per pin, the
  // default heights, nothing set, the controller registered.
  const std::vector<std::string> lines = ReadLockLines(linesPath);
  const int setUp = LineStarting(lines, "[Sample] Lock-pick: set up at frame ");
  ASSERT_NE(-1, setUp) << "the lock was set up";
  EXPECT_NE(std::string::npos, lines[setUp].find(": pins 10, springs 10, segments 12, pin parts 10 of 2, heights 10 "
                                                 "(2 3 4 1.5 4 4.5 4.5 4.5 4.5 4.5), set 0, registered 1\n"))
      << lines[setUp];
  EXPECT_EQ(setUp + 1, LineStarting(lines, "[Sample] Lock-pick: StateInactive at frame ", setUp)) << "idle once set up";
  const std::string use = std::to_string(kLockUseFrame), back = std::to_string(kLockBackFrame + 1);
  const int used = LineStarting(lines, "[Sample] Lock-pick: trigger used at frame " + use + "\n", setUp);
  ASSERT_NE(-1, used) << "the use at frame " << use;
  const std::string attempt = LockAttemptWords();
  const int change = LineStarting(lines, "[Sample] Lock-pick: StateSceneChange at frame " + use + ": player 0, " + attempt +
                                             ", game camera camera control\n", used);
  EXPECT_NE(-1, change) << "the scene change from the use on, the game camera still the game's";
  const int active = LineStarting(lines, "[Sample] Lock-pick: StateActive at frame " + std::to_string(kLockUseFrame + 2) +
                                             ": player 0, " + attempt + ", game camera lock camera\n", change);
  EXPECT_NE(-1, active) << "the game proper two frames on, seen through the lock camera";
  const int set = LineStarting(lines, "[Sample] Lock-pick: pins set 1 at frame " + std::to_string(kLockSetFrame + 1) + ", ", active);
  EXPECT_NE(-1, set) << "the first pin set at the shear line";
  const int reactivated = LineStarting(lines, "[Sample] Lock-pick: trigger received command_reactivate at frame " + back + "\n", set);
  EXPECT_NE(-1, reactivated) << "given up in the frame BACKSPACE is seen";
  const int idle = LineStarting(lines, "[Sample] Lock-pick: StateInactive at frame " + back + ": player -1, " + attempt +
                                           ", game camera camera control\n", reactivated);
  EXPECT_NE(-1, idle) << "idle again with the game camera given back";
  EXPECT_EQ(idle + 1, static_cast<int>(lines.size())) << "nothing after";

  const std::string first = ReadWalkShot(shown), last = ReadWalkShot(after);
  ASSERT_GT(first.size(), 54u) << "the shot at frame " << kLockShownFrame << " was written";
  ASSERT_GT(last.size(), 54u) << "the shot at frame " << kLockAfterFrame << " was written";
  const std::map<int, FightFrameMark> marks = ReadFightMarks(marksPath);
  ASSERT_EQ(2u, marks.size()) << "the watch noted every frame";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot shownShot(first, MarkedPose(marks.at(kLockShownFrame))), afterShot(last, MarkedPose(marks.at(kLockAfterFrame)));
  const FightView afterView{afterShot, marks.at(kLockAfterFrame)};
  // The background: its colour on every probe left of its right edge, clear
  // of the safe-area band, the HUD's panel and the help button; past the
  // edge the lock camera's own view.
  const float right = kLockBackgroundOffsetX + kSampleLockBackgroundRelativeWidth * static_cast<float>(shownShot.width);
  ASSERT_LT(right, shownShot.width * 0.95f) << "the edge lies inside the picture";
  const auto isBackground = [](const SampleShot& shot, int x, int y) {
    int off = 0;
    for (int c = 0; c < 3; ++c) off += std::abs(static_cast<int>(std::lround(kSampleLockBackgroundColour[c] * 255.0f)) - shot.Shown(x, y, c));
    return off;
  };
  const int probeX[] = {300, 450, 600, static_cast<int>(right) - 4}, probeY[] = {80, 240, 400};
  for (const int x : probeX) {
    for (const int y : probeY) {
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(kSampleLockBackgroundColour[c] * 255.0f, shownShot.Shown(x, y, c), 2.0f) << "background " << x << "," << y;
    }
  }
  for (const int y : probeY) EXPECT_GT(isBackground(shownShot, static_cast<int>(right) + 2, y), 30) << "past the edge, row " << y;
  // Given up: the game camera's view again, the lever's glowing look where
  // the background showed.
  ExpectSignalBox(afterView, kSampleLeverModelPosition, kSampleLeverGlowingSignal, true, "the glowing lever after the attempt");
  const auto lever = afterView.PixelOf(kSampleLeverModelPosition);
  ASSERT_LT(lever.first, static_cast<int>(right)) << "the lever shows where the background was";
  EXPECT_LE(isBackground(shownShot, lever.first, lever.second), 6) << "the background hid the lever during the attempt";
  for (const int x : probeX)
    for (const int y : probeY) EXPECT_GT(isBackground(afterShot, x, y), 30) << "no background after, " << x << "," << y;
}

// The weapon's pick-up on the 17 ms frame clock, played by
// data/input/weapon.input: the hero walks up to the lying weapon and stands
// by it; from kWeaponUseFrame he holds the use control. The game objects log
// the registry (the lying weapon alone), the inflator's size each second (a
// tenth, then full once pressed), the hero's health each second (whole),
// where the weapon lies as the one closest to him, the frame the player
// control offers it to him (his next weapon), and the frame it has come to
// rest in his hand (the hand's attacher: no hand pivot, so the weapon's
// origin and axes are the attacher's) with its movement type (kinematic),
// its template's look and its pose. The grab's pick-up event falls
// kSampleGrabEvent into the grab's clip, the move into the hand takes 0.1 s.
// Before the use (kWeaponBeforeFrame) the box's centre where it lies shows
// its lying look, the green signal texture lit from within, and where the
// hand holds it later shows something else; once held (kWeaponAfterFrame,
// the hero still standing) the box in his hand, placed by its logged pose,
// shows the template's red lit from within, and where it lay the green is
// gone. The play lies 53 frames later than when the scene was active from
// the start, so that the shot before the use falls in frame 123, the first
// once the scene's activation has faded back in; the run ends at frame 181,
// before the third second's lines (frame 184), and the shot after the use
// comes 47 frames after it (the weapon at rest in frame 156).
const int kWeaponBeforeFrame = 123;
const int kWeaponUseFrame = 133;
const int kWeaponAfterFrame = 180;

struct WeaponPickUpLines {
  std::string registry;
  std::vector<std::pair<float, float>> inflator;  // width, height, each second
  int heroHealthChanges = 0;
  std::vector<float> heroHealth;  // each second
  int closestLine = -1, offerLine = -1, holdLine = -1;
  Vector lying;
  int offerFrame = 0, holdFrame = 0, movementType = -1;
  std::string look;
  Vector held, hand;
  Quat turn;
};

WeaponPickUpLines ReadWeaponPickUpLines(const std::string& path) {
  WeaponPickUpLines lines;
  FILE* file = std::fopen(path.c_str(), "r");
  char text[512], look[64];
  float time = 0.0f;
  for (int n = 0; file && std::fgets(text, sizeof(text), file); ++n) {
    WeaponPickUpLines& l = lines;
    const std::string line(text);
    const std::string registry = "[Sample] Weapons: registry ";
    if (line.compare(0, registry.size(), registry) == 0) l.registry = line.substr(registry.size());
    std::pair<float, float> size;
    if (std::sscanf(text, "[Sample] Weapons: inflator width %f, height %f", &size.first, &size.second) == 2)
      l.inflator.push_back(size);
    float health = 0.0f;
    if (std::sscanf(text, "[Sample] Weapons: hero health each second %f", &health) == 1) l.heroHealth.push_back(health);
    else if (std::sscanf(text, "[Sample] Weapons: hero health %f at", &health) == 1) ++l.heroHealthChanges;
    if (l.closestLine == -1 && std::sscanf(text, "[Sample] Weapons: closest to hero lying weapon at (%f, %f, %f)", &l.lying.x,
                                           &l.lying.y, &l.lying.z) == 3)
      l.closestLine = n;
    if (l.offerLine == -1 &&
        std::sscanf(text, "[Sample] Weapons: hero's next weapon lying weapon at frame %d (game time %f)", &l.offerFrame, &time) == 2)
      l.offerLine = n;
    if (l.holdLine == -1 &&
        std::sscanf(text,
                    "[Sample] Weapons: hero holds lying weapon at frame %d (game time %f), movement type %d, look %63[^,], at "
                    "(%f, %f, %f) turned (%f, %f, %f, %f), hand at (%f, %f, %f)",
                    &l.holdFrame, &time, &l.movementType, look, &l.held.x, &l.held.y, &l.held.z, &l.turn.x, &l.turn.y,
                    &l.turn.z, &l.turn.w, &l.hand.x, &l.hand.y, &l.hand.z) == 14) {
      l.holdLine = n;
      l.look = look;
    }
  }
  if (file) std::fclose(file);
  return lines;
}

TEST(SampleScreenshotDeathTest, TheHeroPicksUpTheLyingWeaponWhichLeavesItsPlaceAndShowsItsTemplatesLookInHisHand) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string before = shots + "/weapon-before.bmp", after = shots + "/weapon-after.bmp",
                    marksPath = shots + "/weapon-marks.txt", linesPath = shots + "/weapon-lines.txt";
  std::remove(linesPath.c_str());
  setenv("VELMAR_FRAMES", std::to_string(kWeaponAfterFrame + 1).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_FIGHT_MARKS", marksPath.c_str(), 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/weapon.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT",
         (before + "@" + std::to_string(kWeaponBeforeFrame) + "," + after + "@" + std::to_string(kWeaponAfterFrame)).c_str(), 1);
  FightWatchStep watch({kWeaponBeforeFrame, kWeaponAfterFrame});
  EXPECT_EXIT(
      {
        new SampleLineFile(linesPath);
        RunSampleForScreenshot(kLevelProject, &watch);
      },
      ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable :
       {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR", "VELMAR_FIGHT_MARKS"})
    unsetenv(variable);
  const WeaponPickUpLines lines = ReadWeaponPickUpLines(linesPath);
  // The registry holds the lying weapon alone: its template is disabled.
  EXPECT_EQ("lying weapon\n", lines.registry);
  // The inflator starts at a tenth of its size and is full once pressed.
  ASSERT_EQ(2u, lines.inflator.size()) << "one size a second";
  EXPECT_NEAR(0.1f * kSampleInflatorWidth, lines.inflator[0].first, 1e-3f);
  EXPECT_NEAR(0.1f * kSampleInflatorHeight, lines.inflator[0].second, 1e-3f);
  EXPECT_NEAR(kSampleInflatorWidth, lines.inflator[1].first, 1e-3f);
  EXPECT_NEAR(kSampleInflatorHeight, lines.inflator[1].second, 1e-3f);
  // Nothing hurts the hero on his way: the fire volume lies elsewhere.
  EXPECT_EQ(0, lines.heroHealthChanges);
  ASSERT_EQ(2u, lines.heroHealth.size());
  EXPECT_EQ(lines.heroHealth[0], lines.heroHealth[1]);
  ASSERT_NE(-1, lines.closestLine) << "the closest weapon logged";
  ASSERT_NE(-1, lines.offerLine) << "the offer logged";
  ASSERT_NE(-1, lines.holdLine) << "the weapon in hand logged";
  EXPECT_LT(lines.closestLine, lines.offerLine);
  EXPECT_LT(lines.offerLine, lines.holdLine) << "offered, then held";
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(kSampleWeaponPosition[c], lines.lying[c], 1e-3f) << "where it lies, " << c;
  EXPECT_EQ(kWeaponUseFrame, lines.offerFrame) << "offered in the frame the use control goes down";
  const int grabFrames = static_cast<int>(std::ceil(kSampleGrabEvent * kSampleBlockLength / 0.017f));
  const int attachFrames = static_cast<int>(std::ceil(0.1f / 0.017f));
  EXPECT_GE(lines.holdFrame, kWeaponUseFrame + grabFrames) << "not before the grab's pick-up event";
  EXPECT_LE(lines.holdFrame, kWeaponUseFrame + grabFrames + attachFrames + 1) << "at rest 0.1 s after the event";
  ASSERT_LT(lines.holdFrame, kWeaponAfterFrame);
  EXPECT_EQ(1, lines.movementType) << "kinematic in the hand";
  EXPECT_EQ("weapon template", lines.look);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(lines.hand[c], lines.held[c], 1e-3f) << "on the hand's origin, " << c;
  const float turnLength = lines.turn.x * lines.turn.x + lines.turn.y * lines.turn.y + lines.turn.z * lines.turn.z +
                           lines.turn.w * lines.turn.w;
  ASSERT_NEAR(1.0f, turnLength, 1e-3f);
  const std::string first = ReadWalkShot(before), last = ReadWalkShot(after);
  ASSERT_GT(first.size(), 54u) << "the shot at frame " << kWeaponBeforeFrame << " was written";
  ASSERT_GT(last.size(), 54u) << "the shot at frame " << kWeaponAfterFrame << " was written";
  const std::map<int, FightFrameMark> marks = ReadFightMarks(marksPath);
  ASSERT_EQ(2u, marks.size()) << "the watch noted both frames";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot beforeShot(first, MarkedPose(marks.at(kWeaponBeforeFrame))),
      afterShot(last, MarkedPose(marks.at(kWeaponAfterFrame)));
  const FightView beforeView{beforeShot, marks.at(kWeaponBeforeFrame)}, afterView{afterShot, marks.at(kWeaponAfterFrame)};
  const Vector up(0.0f, 0.5f * kSampleWeaponSize, 0.0f);
  const Vector lyingCentre = lines.lying + up, heldCentre = lines.held + lines.turn.Rotate(up);
  ExpectSignalBox(beforeView, lyingCentre, kSampleWeaponLyingSignal, true, "the lying weapon before the use");
  ExpectSignalBox(afterView, lyingCentre, kSampleWeaponLyingSignal, false, "where the weapon lay");
  // The hero's back shows through the middle of the box's face toward the
  // camera: probed a quarter of the box to either side of it.
  const Vector side = marks.at(kWeaponAfterFrame).turn.Rotate(Vector(0.25f * kSampleWeaponSize, 0.0f, 0.0f));
  for (const Vector& probe : {heldCentre - side, heldCentre + side}) {
    ExpectSignalBox(beforeView, probe, kSampleWeaponCarriedSignal, false, "the hand before the use");
    ExpectSignalBox(afterView, probe, kSampleWeaponCarriedSignal, true, "the weapon in the hand");
  }
}

// The fire trap on the 50 ms frame clock, played by data/input/fire.input:
// once the main menu's scene is activated (frame 15) the hero runs toward
// the AI level's floor until the game objects set the trap up (frame 46),
// and stops short of it; the bikers chasing him run into it and
// work their way across it toward him. The game objects log the trap's box
// and burn as they set it up, then every frame each character standing
// within a metre of it, with his capsule's position and health.
// The trap burns a tenth of its damage a second at each 0.1 s tick of the
// task clock, which counts whole milliseconds of the summed game clock, cut
// off: a tick begun at t ends in the first frame reading ms(t) + 100. It
// burns whoever its trigger lists: whose capsule (kSampleCapsuleWidth wide)
// reached into the box at the last physics step, so a frame counts as
// inside where the logged capsule reaches into the box in it and in the
// frame before (the one step of lag), and as outside where it stays clear of
// it in both, each with a margin for the shapes' contact slop. Each burn
// takes exactly its share (damage factors 1), at every tick a character is
// inside and at no other frame; a burn never falls where he is outside.
const int kFireFrames = 175;
const float kFireFrameSeconds = 0.05f;
const float kFireContactSlop = 0.05f;

struct FireFrameLine {
  float time = 0.0f;
  Vector at;
  float health = 0.0f;
};

struct FireTrapLines {
  int setUpFrame = -1;
  Vector centre, size, hero;
  float damage = 0.0f, interval = 0.0f;
  std::map<std::string, std::map<int, FireFrameLine>> frames;  // by character, by frame
};

FireTrapLines ReadFireTrapLines(const std::string& path) {
  FireTrapLines lines;
  FILE* file = std::fopen(path.c_str(), "r");
  char text[512];
  float time = 0.0f;
  while (file && std::fgets(text, sizeof(text), file)) {
    FireTrapLines& l = lines;
    int frame = 0;
    if (std::sscanf(text,
                    "[Sample] Fire: set up at frame %d (game time %f), fire trap at (%f, %f, %f), %f x %f x %f, %f a second "
                    "every %f s, hero at (%f, %f, %f)",
                    &frame, &time, &l.centre.x, &l.centre.y, &l.centre.z, &l.size.x, &l.size.y, &l.size.z, &l.damage,
                    &l.interval, &l.hero.x, &l.hero.y, &l.hero.z) == 13) {
      l.setUpFrame = frame;
      continue;
    }
    FireFrameLine line;
    const char* at = std::strstr(text, " at frame ");
    if (!at || std::strncmp(text, "[Sample] Fire: ", 15) != 0) continue;
    const std::string who(text + 15, static_cast<size_t>(at - text) - 15);
    if (std::sscanf(at, " at frame %d (game time %f), at (%f, %f, %f), health %f", &frame, &line.time, &line.at.x, &line.at.y,
                    &line.at.z, &line.health) == 6)
      l.frames[who][frame] = line;
  }
  if (file) std::fclose(file);
  return lines;
}

// How far the logged capsule centre stands from the box on the ground.
float FootprintDistance(const FireTrapLines& trap, const Vector& at) {
  const float dx = std::max(0.0f, std::fabs(at.x - trap.centre.x) - 0.5f * trap.size.x);
  const float dz = std::max(0.0f, std::fabs(at.z - trap.centre.z) - 0.5f * trap.size.z);
  return std::sqrt(dx * dx + dz * dz);
}

TEST(SampleScreenshotDeathTest, TheBikersChasingTheHeroThroughTheFireTrapBurnAtEachTickWhileInsideIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  // The child runs the test again: it writes where the parent reads.
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string linesPath = shots + "/fire-lines.txt";
  std::remove(linesPath.c_str());
  setenv("VELMAR_FRAMES", std::to_string(kFireFrames).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "50", 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/fire.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT", (shots + "/fire.bmp").c_str(), 1);
  EXPECT_EXIT(
      {
        new SampleLineFile(linesPath, {"[Sample] Fire: ", "[Sample] Weapons: "});
        RunSampleForScreenshot(kLevelProject, nullptr);
      },
      ::testing::ExitedWithCode(0), "");
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR"})
    unsetenv(variable);
  const FireTrapLines trap = ReadFireTrapLines(linesPath);
  ASSERT_NE(-1, trap.setUpFrame) << "the trap was set up";
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(kSampleFireTrapCentre[c], trap.centre[c], 1e-3f) << c;
    EXPECT_NEAR(kSampleFireTrapSize[c], trap.size[c], 1e-3f) << c;
  }
  EXPECT_FLOAT_EQ(kSampleFireTrapDamage, trap.damage);
  EXPECT_NEAR(0.1f, trap.interval, 1e-4f);
  // Set up as the hero came within reach of the box's centre, on the ground,
  // and he clear of the box.
  EXPECT_LT(std::hypot(trap.hero.x - trap.centre.x, trap.hero.z - trap.centre.z), kSampleFireTrapReach);
  EXPECT_GT(FootprintDistance(trap, trap.hero), 0.5f * kSampleCapsuleWidth + kFireContactSlop);
  const float burn = trap.interval * trap.damage;

  // The game clock frame by frame, summed as the engine sums it; the logged
  // times are its readings.
  std::vector<float> clock(kFireFrames + 2, 0.0f);
  for (int k = 1; k < static_cast<int>(clock.size()); ++k) clock[k] = clock[k - 1] + kFireFrameSeconds;
  // The first burn of anybody sets the ticks' phase; the ticks follow.
  int firstBurn = -1;
  for (const auto& [who, frames] : trap.frames) {
    for (const auto& [frame, line] : frames) {
      ASSERT_TRUE(frame >= 1 && frame <= kFireFrames) << who << " at frame " << frame;
      EXPECT_NEAR(clock[frame], line.time, 6e-4f) << who << " at frame " << frame;
      const auto before = frames.find(frame - 1);
      if (before != frames.end() && std::fabs(before->second.health - line.health - burn) < 1e-3f &&
          (firstBurn == -1 || frame < firstBurn))
        firstBurn = frame;
    }
  }
  ASSERT_GT(firstBurn, trap.setUpFrame) << "a burn after the set-up";
  std::vector<bool> tick(kFireFrames + 2, false);
  for (int k = firstBurn, wake = 0; k < static_cast<int>(clock.size()); ++k) {
    if (k != firstBurn && ClockSecondsToMs(clock[k]) < static_cast<uint32_t>(wake)) continue;
    tick[k] = true;
    wake = static_cast<int>(ClockSecondsToMs(clock[k])) + 100;
  }

  const float radius = 0.5f * kSampleCapsuleWidth;
  std::map<std::string, int> insideTicks, crossedAfterBurning;
  for (const auto& [who, frames] : trap.frames) {
    for (const auto& [frame, line] : frames) {
      const auto before = frames.find(frame - 1);
      if (before == frames.end()) continue;  // a metre away a frame ago: outside, no health to compare
      const float now = FootprintDistance(trap, line.at), then = FootprintDistance(trap, before->second.at);
      const bool inside = now < radius - kFireContactSlop && then < radius - kFireContactSlop;
      const bool outside = now > radius + kFireContactSlop && then > radius + kFireContactSlop;
      const float drop = before->second.health - line.health;
      const bool burned = std::fabs(drop - burn) < 1e-3f;
      const std::string where = who + " at frame " + std::to_string(frame);
      if (inside && tick[frame]) {
        EXPECT_TRUE(burned) << where << ": inside at a tick, health " << before->second.health << " -> " << line.health;
        ++insideTicks[who];
      }
      if (burned) {
        EXPECT_TRUE(tick[frame]) << where << ": a burn between the ticks";
        EXPECT_FALSE(outside) << where << ": a burn outside, " << now << " m from the box";
      }
      if (outside && insideTicks[who] > 0 && line.at.z > trap.centre.z) crossedAfterBurning[who] = 1;
    }
  }
  // Both bikers burn a second and more inside and come out on the hero's
  // side; the hero never stands in it: clear of it each second, and none of
  // his health's changes a burn.
  for (const char* biker : {"enemy", "(unnamed)"}) {
    EXPECT_GE(insideTicks[biker], 10) << biker;
    EXPECT_EQ(1, crossedAfterBurning[biker]) << biker << " came out on the hero's side";
  }
  EXPECT_EQ(0, insideTicks["hero"]);
  FILE* file = std::fopen(linesPath.c_str(), "r");
  char text[512];
  int heroSeconds = 0;
  float heroHealth = 100.0f;
  while (file && std::fgets(text, sizeof(text), file)) {
    float health = 0.0f, time = 0.0f;
    Vector at;
    if (std::sscanf(text, "[Sample] Weapons: hero health each second %f at game time %f, at (%f, %f, %f)", &health, &time, &at.x,
                    &at.y, &at.z) == 5) {
      ++heroSeconds;
      EXPECT_GT(FootprintDistance(trap, at), radius + kFireContactSlop) << "clear of the trap at " << time;
    } else if (std::sscanf(text, "[Sample] Weapons: hero health %f at game time %f", &health, &time) == 2) {
      EXPECT_GT(std::fabs(heroHealth - health - burn), 1e-3f) << "the hero burned at " << time;
      heroHealth = health;
    }
  }
  if (file) std::fclose(file);
  EXPECT_GE(heroSeconds, 7);
}

// The animation visualisation on the 17 ms frame clock, played by
// data/input/visualisation.input: every run asks once for the hero's
// state, idle, and logs the display it got, kept switched off: his state's
// box above two columns of boxes, one per state his transitions and his
// groups' lead to (ten), the first column's first box the transition to
// walk, its title bar at the first column's place (8, 50), the box's width
// and its height the bar's 25 pixels and the panel under it. F2 (frames
// 110-111, once the main menu's black screen has nearly lifted: its
// opacity reaches 0 in frame 123) shows it; at frame 125 the box's title
// bar shows a plain transition's colour (1, 0.6, 0) and its panel the
// second colour of the pair (1, 0.92, 0.82), on every probe clear of the
// safe-area band, the texts at the lines' left ends and the tab at the
// box's right edge. At frame 130 the cursor, free in the main menu and set
// free by the shown display, clicks the requester box's last info line, the
// idle state's event: the display selects it through the line's mouse
// messages.
const int kVisualisationShotFrame = 125;
const int kVisualisationFrames = 135;
// In the run's process: the visualisation's, the editor's and the
// screenshots' lines as they are formed, on stderr.
class VisualisationLines : public LogCapture {
public:
  void OnLogLine(const char* text) override {
    LogCapture::OnLogLine(text);
    for (const char* prefix : {"[Sample] Visualisation: ", "[Editor] ", "[Gfx] Screenshot of frame "})
      if (std::strncmp(text, prefix, std::strlen(prefix)) == 0) std::fputs(text, stderr);
  }
};
void RunSampleForVisualisation() {
  static VisualisationLines* lines = new VisualisationLines();
  (void)lines;
  RunSampleForScreenshot(kLevelProject, nullptr);
}
const int kVisualisationBox[4] = {8, 50, 320, 56};  // x, y, width, height
const int kVisualisationTitleHeight = 25;

TEST(SampleScreenshotDeathTest, TheVisualisationShowsTheFirstTransitionBoxAndAClickOnAnInfoLineSelectsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shot = std::string(std::getenv("VELMAR_SHOTS_DIR")) + "/visualisation.bmp";
  setenv("VELMAR_FRAMES", std::to_string(kVisualisationFrames).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/visualisation.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT", (shot + "@" + std::to_string(kVisualisationShotFrame)).c_str(), 1);
  const std::string logged = "\\[Sample\\] Visualisation: requester idle, columns 7 and 4, first transition box walk at \\(" +
                             std::to_string(kVisualisationBox[0]) + ", " + std::to_string(kVisualisationBox[1]) + "\\), " +
                             std::to_string(kVisualisationBox[2]) + " x " + std::to_string(kVisualisationBox[3]) + "\n";
  EXPECT_EXIT(RunSampleForVisualisation(), ::testing::ExitedWithCode(0),
              logged + ".*\\[Gfx\\] Screenshot of frame " + std::to_string(kVisualisationShotFrame) +
                  " written.*\n\\[Editor\\] Select halfway\n.*RECORDED 0 calls\n");
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR"})
    unsetenv(variable);
  const std::string bmp = ReadWalkShot(shot);
  ASSERT_GT(bmp.size(), 54u) << "the shot at frame " << kVisualisationShotFrame << " was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot picture(bmp, ShotPose());
  ASSERT_EQ(854, picture.width);
  const Vector bar(1.0f, 0.6f, 0.0f), panel(1.0f, 0.92f, 0.82f);
  const int top = kVisualisationBox[1], split = top + kVisualisationTitleHeight, bottom = top + kVisualisationBox[3];
  const int right = kVisualisationBox[0] + kVisualisationBox[2];
  for (const int x : {right - 160, right - 60, right - 4}) {
    for (const int y : {top + 2, top + 12, split - 2}) {
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(bar[c] * 255.0f, picture.Shown(x, y, c), 2.0f) << "title bar " << x << "," << y;
    }
    for (const int y : {split + 2, split + 15, bottom - 2}) {
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(panel[c] * 255.0f, picture.Shown(x, y, c), 2.0f) << "panel " << x << "," << y;
    }
  }
}

// The main menu's activation on the 17 ms frame clock: its black screen
// fades in over 0.5 s (SCENE_ACTIVATED then reaches the game in frame 35),
// stays a second and fades out over 0.5 s. Frame 70 lies in that second:
// inside the safe-area frame every pixel is the black screen's colour
// (0, 0, 0) at full opacity, whatever the scene behind it. By frame 200 the
// screen has lifted (its opacity 0, the sprite hidden) and the scene shows
// again: no black left inside the frame but the scene's own dark pixels.
TEST(SampleScreenshotDeathTest, TheMainMenusActivationHoldsTheScreenBlackASecondAndThenLiftsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string held = shots + "/held.bmp", lifted = shots + "/lifted.bmp";
  setenv("VELMAR_FRAMES", "205", 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/idle.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT", (held + "@70," + lifted + "@200").c_str(), 1);
  EXPECT_EXIT(RunSampleForScreenshot("", nullptr), ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR"})
    unsetenv(variable);
  const std::string black = ReadWalkShot(held), clear = ReadWalkShot(lifted);
  ASSERT_GT(black.size(), 54u) << "the shot at frame 70 was written";
  ASSERT_GT(clear.size(), 54u) << "the shot at frame 200 was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const ShotPose pose;
  const SampleShot during(black, pose), after(clear, pose);
  ASSERT_EQ(854, during.width);
  // The black screen's colour times its opacity, over the scene's colour
  // times what is left.
  const float opacity = 1.0f;
  const Vector screen(0.0f, 0.0f, 0.0f);
  const int mx = static_cast<int>((0.5f - 0.85f / 2) * during.width) + 1;
  const int my = static_cast<int>((0.5f - 0.85f / 2) * during.height) + 1;
  int inside = 0, shownBlack = 0, darkAfter = 0;
  for (int y = my; y < during.height - my; ++y) {
    for (int x = mx; x < during.width - mx; ++x) {
      ++inside;
      bool isBlack = true, wasDark = true;
      for (int c = 0; c < 3; ++c) {
        const float under = static_cast<float>(after.Shown(x, y, c));
        const float expected = screen[c] * 255.0f * opacity + under * (1.0f - opacity);
        isBlack = isBlack && std::abs(during.Shown(x, y, c) - expected) <= 2.0f;
        wasDark = wasDark && after.Shown(x, y, c) <= 2;
      }
      shownBlack += isBlack ? 1 : 0;
      darkAfter += wasDark ? 1 : 0;
    }
  }
  ASSERT_GT(inside, during.width * during.height / 2);
  EXPECT_EQ(inside, shownBlack) << "frame 70: the black screen covers the safe area";
  EXPECT_LT(darkAfter, inside / 50) << "frame 200: the scene shows again";
}

// The soak configuration (data/soak/local_config.txt: the sample's own
// settings with "AutoSceneSoak = true" and "AutoSceneSoakDuration = 0.05",
// three real seconds a scene) on the 17 ms frame clock: once the main
// menu's three seconds have run out the master scene control activates the
// next scene scope, "Level01" (scene id 1), and while the soak counts down
// its debug text box lists the mode ("AutoSoak(<seconds left>)") in its
// cyan: once the black screen has lifted again the box's glyphs show in
// that colour, at the box's anchors. The soak passes the front end with no
// hero chosen (the main menu's controller holds its own game mode), so the
// level plays with no player: the level's HUD, viewport lights and culling
// are checked in the front end's run, where "Korvane" chooses the hero.
class SoakLines : public LogCapture {
public:
  void OnLogLine(const char* text) override {
    LogCapture::OnLogLine(text);
    for (const char* prefix : {"[Sample] Scene activated: ", "[Gfx] Screenshot of frame "})
      if (std::strncmp(text, prefix, std::strlen(prefix)) == 0) std::fputs(text, stderr);
  }
};
void RunSoakForScreenshot(EngineStep* watch = nullptr, const char* project = "/soak") {
  static SoakLines* lines = new SoakLines();
  (void)lines;
  RunSampleForScreenshot(project, watch);
}
const int kSoakShotFrame = 460;

// A channel of a colour as 8 bits.
int Channel(const Vector& colour, int c) { return static_cast<int>(colour[c] * 255.0f + 0.5f); }
bool ShowsColour(const SampleShot& shot, int x, int y, const Vector& colour) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(shot.Shown(x, y, c) - Channel(colour, c)) > 4) return false;
  return true;
}
// The pixels of a row whose centres lie a pixel or more inside [from, to)
// that show the colour, and how many there are.
std::pair<int, int> CountColour(const SampleShot& shot, float from, float to, int y, const Vector& colour) {
  int shown = 0, pixels = 0;
  for (int x = static_cast<int>(std::ceil(from + 0.5f)); static_cast<float>(x) + 0.5f <= to - 1.0f; ++x, ++pixels)
    shown += ShowsColour(shot, x, y, colour) ? 1 : 0;
  return std::make_pair(shown, pixels);
}

// The HUD's label column in a shot: as wide as the wider of the two labels,
// measured with the console font at the shot's scale of the layout.
float HudLabelWidth(const SampleShot& shot, const SampleHudRow (&rows)[2] = kSampleHudRows) {
  FontBuffer font(FontBuffer::GetDefaultDesc());
  const float sx = static_cast<float>(shot.width) / kSampleHudReference[0];
  font.SetScale(sx, static_cast<float>(shot.height) / kSampleHudReference[1]);
  float label = 0.0f;
  for (const SampleHudRow& row : rows) label = std::max(label, font.MeasureText(row.label, kSampleHudLabelBox[0] * sx).x);
  return label;
}

// The level's HUD in a shot of the played level: each row's icon at its anchors, the
// label (as wide as the wider of the two labels, measured with the console
// font at the screen's scale), 3 pixels, then the bars at their full width;
// the label's background reaches 3 pixels past the background bar's filled
// end (both full: the hero's health has no maximum bar and his rage's is
// full while he has no rage upgrade). The hero at full health shows the
// health value bar's colour over its whole width; the rage value bar (no
// rage) has none, the rage background shows there. Places are the layout's
// reference pixels scaled to the shot, to a pixel.
void ExpectTheLevelHud(const SampleShot& shot) {
  const float sx = static_cast<float>(shot.width) / kSampleHudReference[0];
  const float sy = static_cast<float>(shot.height) / kSampleHudReference[1];
  const float label = HudLabelWidth(shot);
  ASSERT_GT(label, 10.0f) << "the labels' width";
  for (const SampleHudRow& row : kSampleHudRows) {
    const std::string at = row.name;
    const float iconRight = row.anchors[0] * static_cast<float>(shot.width) + kSampleHudIconSize * sx;
    const float barStart = iconRight + label + 3.0f, barEnd = barStart + kSampleHudBarWidth * sx;
    const float backgroundEnd = barEnd + 3.0f;
    const float top = row.anchors[1] * static_cast<float>(shot.height);
    const int y = static_cast<int>(top + (kSampleHudValueRows[0] + kSampleHudValueRows[1]) / 2 * sy);
    const bool health = &row == &kSampleHudRows[0];
    const Vector& bar = health ? row.valueColour : row.backgroundColour;
    const std::pair<int, int> filled = CountColour(shot, barStart, barEnd, y, bar);
    ASSERT_GT(filled.second, 100) << at;
    EXPECT_EQ(filled.second, filled.first) << at << (health ? ": the value bar over the whole width" : ": the background");
    if (!health) {
      EXPECT_EQ(0, CountColour(shot, barStart - 1.0f, barEnd + 1.0f, y, row.valueColour).first) << at << ": no value";
    }
    // Its start: the label's background a pixel before it, the bar a pixel in.
    EXPECT_TRUE(ShowsColour(shot, static_cast<int>(barStart - 1.5f), y, kSampleHudLabelBackgroundColour)) << at;
    EXPECT_TRUE(ShowsColour(shot, static_cast<int>(barStart + 0.5f), y, bar)) << at;
    // Its end: the label's background for 3 pixels, then no more of it.
    const std::pair<int, int> past = CountColour(shot, barEnd, backgroundEnd, y, kSampleHudLabelBackgroundColour);
    EXPECT_EQ(past.second, past.first) << at << ": the label's background past the bar";
    EXPECT_FALSE(ShowsColour(shot, static_cast<int>(barEnd - 1.5f), y, kSampleHudLabelBackgroundColour)) << at;
    const int beyond = static_cast<int>(std::ceil(backgroundEnd + 0.5f));
    EXPECT_FALSE(ShowsColour(shot, beyond, y, kSampleHudLabelBackgroundColour)) << at << ": at " << beyond;
    EXPECT_FALSE(ShowsColour(shot, beyond, y, bar)) << at;
  }
}

// Where a co-op HUD's row stands in a shot: its bars' start and end and
// their middle line, laid out in the HUD's frame as the level's HUD lays its
// rows out on the screen (ExpectTheLevelHud): the icon at its anchors in the
// frame, the label column as wide as the wider of the HUD's two labels, 3
// pixels, then the bars at their full width; sizes are the layout's
// reference pixels scaled to the shot.
struct CoopHudRowPlace {
  float barStart = 0.0f, barEnd = 0.0f;
  int y = 0;
};
CoopHudRowPlace CoopHudRowIn(const SampleShot& shot, const SampleCoopHud& hud, int row) {
  const float w = static_cast<float>(shot.width), h = static_cast<float>(shot.height);
  const float sx = w / kSampleHudReference[0], sy = h / kSampleHudReference[1];
  const SampleHudRow& r = hud.rows[row];
  CoopHudRowPlace place;
  place.barStart = (hud.frame[0] + r.anchors[0] * hud.frame[2]) * w + kSampleHudIconSize * sx + HudLabelWidth(shot, hud.rows) + 3.0f;
  place.barEnd = place.barStart + kSampleHudBarWidth * sx;
  place.y = static_cast<int>((hud.frame[1] + r.anchors[1] * hud.frame[3]) * h + (kSampleHudValueRows[0] + kSampleHudValueRows[1]) / 2 * sy);
  return place;
}

// The names of a list's nodes, in order, after the label.
std::string NamedNodes(const char* label, const ScriptList<EntityRef>& nodes) {
  std::string text = label;
  for (int32_t i = 0; i < nodes.Size(); ++i) {
    Node* node = CastToNodeClass(nodes[i].Get().Get());
    text += std::string(" ") + (node && node->GetName() ? node->GetName() : "(none)");
  }
  return text;
}

// In the child: appends to the file each split of the visibility groups the
// culling controller's run-time pass ends with that differs from the one
// before ("unculled <names>; culled <names>").
void NoteCullingSplits(const std::string& path) {
  static std::string* last = new std::string();
  cullingctrl::g_testSeamApplyCulling = [path](Entity*, ScriptList<EntityRef> culled, ScriptList<EntityRef> unculled) {
    const std::string split = NamedNodes("unculled", unculled) + "; " + NamedNodes("culled", culled);
    if (split == *last) return;
    *last = split;
    if (FILE* file = std::fopen(path.c_str(), "a")) {
      std::fprintf(file, "%s\n", split.c_str());
      std::fclose(file);
    }
  };
}

// Level01's viewport lights (sampleviewports.h) in a shot after its
// activation: in the sample's one-player game mode (1) the viewport
// node manager switched player 1's light off and player 0's on. A probe
// shows the ground point its pixel sees (it samples the scene at its whole
// screen coordinates): on player 0's patch the meadow's flat colour x (the
// ambient light + the light's colour x its brightness x its distance
// attenuation x N.L), tinted; on player 1's and on the ground between the
// patches, out of either light's reach, the meadow in the ambient light
// alone. No other light reaches the probes and no character stands before
// them. The sample's particles drift over the ground's picture: three
// probes of each group of five agree within 3/255 a channel.
//
// The culling controller's pass from the hero's camera, which stands in the
// start area's box all along, unculls the start area's visibility group
// alone: the split never changed.
void ExpectTheLevelsViewportsAndCulling(const std::string& bmp, const std::map<int, FightFrameMark>& marks,
                                        const std::string& splits, int frame) {
  EXPECT_EQ("unculled start area; culled ai level\n", splits) << "the run-time culling passes' splits";
  ASSERT_GT(bmp.size(), 54u) << "the viewport lights' shot at frame " << frame << " was written";
  ASSERT_EQ(1u, marks.count(frame)) << "the watch noted the shot's camera";
  const FightFrameMark& mark = marks.at(frame);
  const SampleShot shot(bmp, MarkedPose(mark));
  auto groundSeenAt = [&](std::pair<int, int> xy) {
    const Vector ray = shot.RayThrough(xy);
    return shot.pose.eye + ray * ((kSampleGroundHeight - shot.pose.eye.y) / ray.y);
  };
  // A light's distance attenuation at a ground point (full up to
  // attenuation start x range, none from the range on) and its share there:
  // colour x brightness x attenuation x N.L.
  auto reachAt = [](const Vector& light, const Vector& p) {
    const float d = std::sqrt((light - p).LengthSquared());
    const float attenuation = (kSampleViewportLightRange - d) / (kSampleViewportLightRange * (1.0f - kSampleViewportLightAttnStart));
    return std::min(std::max(attenuation, 0.0f), 1.0f);
  };
  auto lightAt = [&](const Vector& light, const Vector& p, int c) {
    const Vector toLight = light - p;
    return kSampleViewportLightColour[c] * kSampleViewportLightBrightness * reachAt(light, p) *
           std::max(toLight.y / std::sqrt(toLight.LengthSquared()), 0.0f);
  };
  // Player 0's patch, player 1's and the ground half-way between them.
  const Vector between = (kSampleViewportLightPositions[0] + kSampleViewportLightPositions[1]) * 0.5f;
  const struct {
    const char* what;
    Vector centre;
    bool lit;               // in player 0's light's full reach (else out of it)
    bool byPlayer1sLight;  // within player 1's light's reach (else out of it)
  } groups[] = {{"player 0's patch", kSampleViewportLightPositions[0], true, false},
                {"player 1's patch", kSampleViewportLightPositions[1], false, true},
                {"the ground between the patches", between, false, false}};
  const float offsets[5][2] = {{0, 0}, {0.35f, 0}, {-0.35f, 0}, {0, 0.35f}, {0, -0.35f}};
  const uint8_t* meadow = kSampleGroundColours[0];
  for (const auto& group : groups) {
    int agreeing = 0;
    std::string seenAndExpected;
    for (const auto& offset : offsets) {
      const Vector probe(group.centre.x + offset[0], kSampleGroundHeight, group.centre.z + offset[1]);
      ASSERT_LT(probe.x, kSampleGroundBorderX - 1.0f) << "on the meadow, off the blend";
      const auto xy = shot.PixelOf(probe);
      const Vector seen = groundSeenAt(xy);
      for (const FightCharacterMark& character : mark.characters) {
        for (const Vector& bone : character.bones) {
          ASSERT_GT(std::hypot(bone.x - seen.x, bone.z - seen.z), 1.0f) << character.name << " stands by " << group.what;
        }
      }
      ASSERT_EQ(group.lit ? 1.0f : 0.0f, reachAt(kSampleViewportLightPositions[0], seen)) << group.what;
      ASSERT_EQ(group.byPlayer1sLight, reachAt(kSampleViewportLightPositions[1], seen) > 0.0f) << group.what;
      bool agrees = true;
      for (int c = 0; c < 3; ++c) {
        const float own = lightAt(kSampleViewportLightPositions[0], seen, c);
        const float lit = std::min(255.0f, meadow[c] * (kSampleAmbientColour[c] + own));
        const float expected = Tinted(lit, c);
        agrees = agrees && std::fabs(expected - static_cast<float>(shot.Shown(xy.first, xy.second, c))) <= 3.0f;
        seenAndExpected += " " + std::to_string(shot.Shown(xy.first, xy.second, c)) + "/" +
                           std::to_string(static_cast<int>(std::lround(expected)));
      }
      seenAndExpected += ";";
      agreeing += agrees ? 1 : 0;
    }
    EXPECT_GE(agreeing, 3) << group.what << (group.lit ? " in player 0's light" : " in the ambient light")
                           << ", seen/expected:" << seenAndExpected;
  }
}

TEST(SampleScreenshotDeathTest, TheSoakActivatesTheFirstLevelAndItsDebugTextShowsTheCountdown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shot = std::string(std::getenv("VELMAR_SHOTS_DIR")) + "/soak.bmp";
  setenv("VELMAR_FRAMES", std::to_string(kSoakShotFrame + 5).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/idle.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT", (shot + "@" + std::to_string(kSoakShotFrame)).c_str(), 1);
  EXPECT_EXIT(RunSoakForScreenshot(),
      ::testing::ExitedWithCode(0),
      "\\[Sample\\] Scene activated: MainMenu \\(0\\) at frame [0-9]+ [^\n]*\n"
      "\\[Sample\\] Scene activated: Level01 \\(1\\) at frame [0-9]+ [^\n]*\n"
      ".*\\[Gfx\\] Screenshot of frame " + std::to_string(kSoakShotFrame) + " written.*RECORDED 0 calls\n");
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR"})
    unsetenv(variable);
  const std::string bmp = ReadWalkShot(shot);
  ASSERT_GT(bmp.size(), 54u) << "the shot at frame " << kSoakShotFrame << " was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot picture(bmp, ShotPose());
  ASSERT_EQ(854, picture.width);
  // The box's top-left corner from its anchors; its glyphs one text line
  // high (the console font's cells, under 20 pixels) and "AutoSoak(N)" long.
  // A glyph pixel: the text colour's full channels at 0.6 of it or more (the
  // glyphs' edges blend with what lies behind), its empty ones dark, its two
  // full channels alike (cyan, not the sky's blue).
  const int left = static_cast<int>(kSampleDebugTextAnchors[0] * picture.width);
  const int top = static_cast<int>(kSampleDebugTextAnchors[1] * picture.height);
  int inBox = 0, outside = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      bool text = std::abs(picture.Shown(x, y, 1) - picture.Shown(x, y, 2)) <= 40;
      for (int c = 0; c < 3; ++c) {
        const float full = kSampleDebugTextColour[c] * 255.0f;
        text = text && (full > 0.0f ? picture.Shown(x, y, c) >= 0.6f * full : picture.Shown(x, y, c) <= 60);
      }
      if (!text) continue;
      const bool box = x >= left - 1 && x < left + 160 && y >= top - 1 && y < top + 20;
      (box ? inBox : outside) += 1;
    }
  }
  EXPECT_GT(inBox, 30) << "the debug text's cyan glyphs at the box's anchors";
  EXPECT_LT(outside, inBox / 4) << "cyan elsewhere";
}

// The shadow-map configuration (data/shadowmaps/local_config.txt, the
// sample's own settings with "shadowmode = shadowmaps"): the pillar's
// shadow again, now from the torch's shadow map, in the view north across
// the scene that data/input/around.input turns the camera back to by frame
// 15 (its unturned view), shot as the last frame of a run of 17 (the
// configuration plays the level scene: no black screen).
TEST(SampleScreenshotDeathTest, TheShadowMapConfigurationShowsThePillarsShadow) {
  ShotPose pose;
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/around.input").c_str(), 1);
  const std::string bmp = TakeSampleScreenshot("/shadowmaps", &pose, nullptr, std::to_string(kAroundUnturnedFrame).c_str());
  unsetenv("VELMAR_INPUT");
  ASSERT_GT(bmp.size(), 54u) << "the screenshot was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  ExpectThePillarsShadow(SampleShot(bmp, pose));
}

// The simple pipe: picked by the render options on a shader-model-3
// device, and the only pipe of a shader-model-2 device. Each run ends with
// exit code 0, shows the sky box's colour where nothing else is (high
// above the hero's left, clear of his head, the pillar and the ring) and, once
// the vertex-lit material effect is in the effect table, each sample model
// at the pixel its centre projects to (neither sky nor black).
void PickTheSimplePipe(VelmarEngineClass&) {
  Preferences* render = GetOptionInstance(OPTIONS_RENDER);
  const int slot = render ? render->FindSlot("renderOptions_renderPipe") : -1;
  if (slot >= 0) render->SetWord(slot, 1);
}

void OfferShaderModel2(VelmarEngineClass&) {
  D3D9VirtualAdapter& adapter = D3D9GetVirtualAdapter();
  adapter.caps.VertexShaderVersion = 0xFFFE0200u;
  adapter.caps.PixelShaderVersion = 0xFFFF0200u;
}

void ExpectTheSimplePipesPicture(const std::string& bmp, const ShotPose& pose) {
  ASSERT_GT(bmp.size(), 54u) << "the screenshot was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot shot(bmp, pose);
  const auto sky = shot.PixelOf(Vector(10.0f, 12.0f, 40.0f));
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(TintedSky(c), shot.Shown(sky.first, sky.second, c), 2) << "channel " << c << " at " << sky.first << "," << sky.second;
  const struct {
    const char* name;
    Vector centre;
  } models[] = {{"crate", Vector(1.0f, 1.0f, 1.0f)},
                {"beacon", kSampleBeaconPosition + Vector(0.0f, 0.3f, 0.0f)},
                {"pillar", kSamplePillarPosition + Vector(0.0f, 1.5f, 0.0f)}};
  for (const auto& model : models) {
    const auto xy = shot.PixelOf(model.centre);
    int skyDistance = 0;
    for (int c = 0; c < 3; ++c)
      skyDistance += static_cast<int>(std::fabs(shot.Shown(xy.first, xy.second, c) - TintedSky(c)));
    EXPECT_GT(skyDistance, 12) << model.name << " shows the sky";
    EXPECT_GT(shot.Sum(xy.first, xy.second), 24) << model.name << " is black";
  }
}

// The shot after data/input/models.input turned the camera about the
// standing hero from his facing to some 27 degrees right of north, where
// all three models lie in its view: its turn follows the first level's
// activation (frame 5 of the 100 ms clock, no black screen: the level scene
// has no main menu) over frames 13-16, and the shot is the last frame of a
// run of 26, the camera still since frame 16.
const char* const kModelsShotFrames = "26";

std::string TakeTheModelsScreenshot(ShotPose* pose, EngineStep* extra) {
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/models.input").c_str(), 1);
  std::string bmp = TakeSampleScreenshot(kLevelProject, pose, extra, kModelsShotFrames);
  unsetenv("VELMAR_INPUT");
  return bmp;
}

TEST(SampleScreenshotDeathTest, TheSimplePipeDrawsTheSample) {
  FunctionStep pick("simple pipe", STARTUP_OPTION_ENTITIES, SHUTDOWN_NONE, PickTheSimplePipe, nullptr);
  ShotPose pose;
  const std::string bmp = TakeTheModelsScreenshot(&pose, &pick);
  ExpectTheSimplePipesPicture(bmp, pose);
}

TEST(SampleScreenshotDeathTest, AShaderModel2DeviceDrawsTheSampleOnTheSimplePipe) {
  FunctionStep offer("shader model 2", STARTUP_GRAPHICS_SETTINGS, SHUTDOWN_NONE, OfferShaderModel2, nullptr);
  ShotPose pose;
  const std::string bmp = TakeTheModelsScreenshot(&pose, &offer);
  ExpectTheSimplePipesPicture(bmp, pose);
}

// The character camera's play, data/input/camera.input, on the 17 ms frame
// clock: once the first level's activation (frame 5) has laid the camera out
// behind him, the hero walks away from it for a second, then the mouse
// turns the camera. The game objects log the pose the camera control shows at frames 124 and 184
// ("[Sample] Camera pose ..."), where the shots are taken: in both, the
// hero's shirt shows at the pixel his chest projects to through the logged
// pose, vertical view and viewport, and the ground beside his feet shows on
// either side of him (neither sky nor shirt); the second view is turned to
// the right of the first. At the first the start area he walked out of lies
// between him and the camera, which it does not hold.
struct LoggedCameraPose {
  int frame = 0;
  ShotPose shown;
  Vector capsule;
  int viewport[4] = {};
  // The character camera's wanted and running modes (0 exploration, 1
  // combat).
  int mode = -1, activeMode = -1;
};


bool ParseCameraPose(const std::string& line, LoggedCameraPose* pose) {
  const size_t at = line.find(" at frame ");
  if (at == std::string::npos) return false;
  return std::sscanf(line.c_str() + at,
                     " at frame %d: position (%f, %f, %f), orientation (%f, %f, %f, %f), fov %f, viewport (%d, %d, %d, %d), "
                     "following %*[^,], capsule (%f, %f, %f), character camera mode %d, active mode %d",
                     &pose->frame, &pose->shown.eye.x, &pose->shown.eye.y, &pose->shown.eye.z, &pose->shown.orient.x,
                     &pose->shown.orient.y, &pose->shown.orient.z, &pose->shown.orient.w, &pose->shown.fov,
                     &pose->viewport[0], &pose->viewport[1], &pose->viewport[2], &pose->viewport[3], &pose->capsule.x,
                     &pose->capsule.y, &pose->capsule.z, &pose->mode, &pose->activeMode) == 18;
}

// The poses a run's CameraPoseLineFile wrote, in order.
std::vector<LoggedCameraPose> ReadLoggedPoses(const std::string& path) {
  std::vector<LoggedCameraPose> logged;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof(line), file)) {
      LoggedCameraPose pose;
      if (ParseCameraPose(line, &pose)) logged.push_back(pose);
    }
    std::fclose(file);
  }
  return logged;
}

// sameFloor: the ground on both sides lies in the same light (within
// 40/255 a channel), as in the character camera's views; in the combat
// camera's view of the fight, looking down toward the AI level, the ground
// to his right lies darker than to his left.
void ExpectTheHeroFramed(const SampleShot& shot, const LoggedCameraPose& pose, bool sameFloor = true) {
  const std::string at = "frame " + std::to_string(pose.frame);
  EXPECT_EQ(0, pose.viewport[0]) << at;
  EXPECT_EQ(0, pose.viewport[1]) << at;
  // The model's origin at the capsule's centre (lifted by the definitions'
  // offset); his chest on the body's axis under the shoulders.
  const Vector origin = pose.capsule + Vector(0.0f, kSampleCharacterHeightOffset, 0.0f);
  const Vector chest = origin + Vector(0.0f, kSampleHumanoidShoulderHeight - 0.25f - kSampleHumanoidOriginHeight, 0.0f);
  const auto xy = shot.PixelOf(chest);
  ASSERT_TRUE(xy.first > 2 && xy.first < shot.width - 3 && xy.second > 2 && xy.second < shot.height - 3) << at;
  int shirt = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) shirt += HeroShirtAt(shot, xy.first + dx, xy.second + dy) ? 1 : 0;
  EXPECT_GE(shirt, 5) << "the hero's shirt at " << xy.first << "," << xy.second << ", " << at;
  // The ground a metre to either side of his feet, across the view.
  const Vector feet = origin - Vector(0.0f, kSampleHumanoidOriginHeight, 0.0f);
  const Vector right = shot.pose.Right();
  const Vector side = Vector(right.x, 0.0f, right.z).GetNormalized();
  int ground[2][3];
  for (int k = 0; k < 2; ++k) {
    const auto g = shot.PixelOf(feet + side * (k ? 1.0f : -1.0f));
    ASSERT_TRUE(g.first >= 0 && g.first < shot.width && g.second >= 0 && g.second < shot.height) << at;
    int sky = 0;
    for (int c = 0; c < 3; ++c) {
      ground[k][c] = shot.Shown(g.first, g.second, c);
      sky += static_cast<int>(std::fabs(ground[k][c] - TintedSky(c)));
    }
    EXPECT_GT(sky, 30) << "not the sky beside his feet, " << at;
    EXPECT_FALSE(HeroShirtAt(shot, g.first, g.second)) << "not his shirt beside his feet, " << at;
  }
  if (!sameFloor) return;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(ground[0][c], ground[1][c], 40) << "the same floor on both sides, " << at;
}

// A new player's mouse factor: the settings' default step (5 of 10) as the
// input control converts it (i / iMax x 0.049 + 0.001); the sample's camera
// definition turns at its default heading speed.
const float kDefaultMouseFactor = 5.0f / 10.0f * 0.049f + 0.001f;
const float kSampleHeadingMaxSpeed = 2.0f;

// The pixels right of the window's middle (854 x 480, locked there outside
// the main menu) that an input file's cursor moves add up to over the frames
// from the first up to the last (each move is read, and the cursor put
// back, in its own frame).
int CursorPixelsRightOfTheMiddle(const std::string& path, int first, int last) {
  int pixels = 0;
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return -1;
  char line[256];
  while (std::fgets(line, sizeof(line), file)) {
    int frame = 0, x = 0, y = 0;
    if (std::sscanf(line, "%d mouse move %d %d", &frame, &x, &y) == 3 && frame > first && frame <= last)
      pixels += x - 854 / 2;
  }
  std::fclose(file);
  return pixels;
}

// Where the line from a point toward another enters a box (its centre and
// edges), as the distance from the point; negative when it misses it.
float DistanceIntoBox(const Vector& from, const Vector& to, const Vector& centre, const Vector& size) {
  const Vector d = to - from;
  const float length = std::sqrt(d.LengthSquared());
  const float along[3] = {d.x / length, d.y / length, d.z / length};
  const float start[3] = {from.x, from.y, from.z}, low[3] = {centre.x - size.x / 2, centre.y - size.y / 2, centre.z - size.z / 2};
  const float high[3] = {centre.x + size.x / 2, centre.y + size.y / 2, centre.z + size.z / 2};
  float enter = 0.0f, leave = 1e30f;
  for (int axis = 0; axis < 3; ++axis) {
    if (std::fabs(along[axis]) < 1e-6f) {
      if (start[axis] < low[axis] || start[axis] > high[axis]) return -1.0f;
      continue;
    }
    float a = (low[axis] - start[axis]) / along[axis], b = (high[axis] - start[axis]) / along[axis];
    if (a > b) std::swap(a, b);
    enter = std::max(enter, a), leave = std::min(leave, b);
  }
  return enter <= leave ? enter : -1.0f;
}

// The hero has walked out of the start area, which now lies between him
// and the camera that follows him: the trigger volume does not hold the
// camera's line checks, so the camera stands well past the face where the
// line from his capsule to it enters the volume.
void ExpectTheStartAreaHoldsNoCamera(const LoggedCameraPose& pose) {
  const float into = DistanceIntoBox(pose.capsule, pose.shown.eye, SampleCapsuleCentre(kSampleHeroPosition), kSampleStartAreaSize);
  ASSERT_GT(into, 0.0f) << "the start area lies between the hero and the camera at frame " << pose.frame;
  const float distance = std::sqrt((pose.shown.eye - pose.capsule).LengthSquared());
  EXPECT_GT(distance, into + 0.5f) << "the camera " << distance << " m from the hero, the start area " << into
                                   << " m from him, at frame " << pose.frame;
}

TEST(SampleScreenshotDeathTest, TheCharacterCameraFramesTheHeroAndTheMouseTurnsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string first = shots + "/walked.bmp", second = shots + "/turned.bmp", poses = shots + "/poses.txt";
  setenv("VELMAR_FRAMES", "194", 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  const std::string input = TestDataPath() + "/../../data/input/camera.input";
  setenv("VELMAR_INPUT", input.c_str(), 1);
  setenv("VELMAR_SCREENSHOT", (first + "@124," + second + "@184").c_str(), 1);
  EXPECT_EXIT(
      {
        new SampleLineFile(poses, {"[Sample] Camera pose "});
        RunSampleForScreenshot(kLevelProject, nullptr);
      },
      ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR"})
    unsetenv(variable);
  const std::vector<LoggedCameraPose> logged = ReadLoggedPoses(poses);
  ASSERT_EQ(2u, logged.size()) << "the two logged poses";
  EXPECT_EQ(124, logged[0].frame);
  EXPECT_EQ(184, logged[1].frame);
  for (const LoggedCameraPose& pose : logged) {
    EXPECT_EQ(0, pose.activeMode) << "a mouse player's camera explores, frame " << pose.frame;
  }
  const std::string a = ReadWalkShot(first), b = ReadWalkShot(second);
  ASSERT_GT(a.size(), 54u) << "the first shot was written";
  ASSERT_GT(b.size(), 54u) << "the second shot was written";
  // The mouse moved right: the view's heading turned that way, by as much
  // as the pixels the locked cursor moved times the default sensitivity's
  // factor, the definition's heading speed and the frame step.
  const auto heading = [](const LoggedCameraPose& pose) {
    const Vector f = pose.shown.Forward();
    return std::atan2(f.x, f.z);
  };
  const int pixels = CursorPixelsRightOfTheMiddle(input, logged[0].frame, logged[1].frame);
  EXPECT_EQ(200, pixels) << "the file's turn";
  const float turn = heading(logged[1]) - heading(logged[0]);
  EXPECT_GT(turn, 0.0f) << "turned right";
  EXPECT_NEAR(pixels * kDefaultMouseFactor * kSampleHeadingMaxSpeed * 0.017f, turn, 0.005f) << "turned by the mouse";
  ExpectTheStartAreaHoldsNoCamera(logged[0]);
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  ExpectTheHeroFramed(SampleShot(a, logged[0].shown), logged[0]);
  ExpectTheHeroFramed(SampleShot(b, logged[1].shown), logged[1]);
}


// The fight's play, data/input/combat.input, on the 17 ms frame clock: a
// pad holds the first player, the hero, who stands while the thugs chase
// him; by frame 300 one circles him 1 to 3 m off and the pad's fast attack
// begins combat on his camera. The game objects log the camera control's
// pose with the character camera's modes at frames 295 and 420: before the
// press the exploration runs (mode 0), its camera 3 m behind the hero at
// pitch 0.1; after it the combat state does (mode 1), whose entry stood the
// camera 1.3 m above its look-at point (the wanted height less the look-at
// height, 1.2 m over a point 1 m below the hero's visual node) and whose
// distance band keeps it 3 to 4.5 m from him across the ground. The shot of
// frame 420 shows the hero's shirt at his chest through the logged pose,
// the ground (neither sky nor shirt) on either side of his feet, and the
// thug he trades blows with, whose
// magenta shirt shows within the screen box of the bones the watch noted
// for him.
const int kCombatBeforeFrame = 295;
const int kCombatShotFrame = 420;
const float kCombatWantedHeight = 2.5f, kCombatLookatHeight = 1.2f;
const float kCombatMinDist = 3.0f, kCombatMaxDist = 4.5f;

TEST(SampleScreenshotDeathTest, TheHerosAttackHandsHisCameraToCombatWhichFramesHimAndTheThugHeFights) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string shotPath = shots + "/combat.bmp", poses = shots + "/poses.txt", marksPath = shots + "/marks.txt";
  setenv("VELMAR_FRAMES", std::to_string(kCombatShotFrame + 1).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/combat.input").c_str(), 1);
  setenv("VELMAR_FIGHT_MARKS", marksPath.c_str(), 1);
  setenv("VELMAR_SCREENSHOT", (shotPath + "@" + std::to_string(kCombatShotFrame)).c_str(), 1);
  FightWatchStep watch({kCombatBeforeFrame, kCombatShotFrame});
  EXPECT_EXIT(
      {
        new SampleLineFile(poses, {"[Sample] Camera pose "});
        RunSampleForScreenshot(kLevelProject, &watch);
      },
      ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable :
       {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR", "VELMAR_FIGHT_MARKS"})
    unsetenv(variable);
  std::map<int, LoggedCameraPose> logged;
  for (const LoggedCameraPose& pose : ReadLoggedPoses(poses)) logged[pose.frame] = pose;
  ASSERT_EQ(1u, logged.count(kCombatBeforeFrame)) << "the pose before the press";
  ASSERT_EQ(1u, logged.count(kCombatShotFrame)) << "the pose in combat";
  const LoggedCameraPose& before = logged.at(kCombatBeforeFrame);
  const LoggedCameraPose& combat = logged.at(kCombatShotFrame);
  EXPECT_EQ(0, before.mode);
  EXPECT_EQ(0, before.activeMode);
  EXPECT_EQ(1, combat.mode) << "the press began combat";
  EXPECT_EQ(1, combat.activeMode) << "the combat state runs";
  auto across = [](const LoggedCameraPose& pose) {
    return std::hypot(pose.shown.eye.x - pose.capsule.x, pose.shown.eye.z - pose.capsule.z);
  };
  EXPECT_NEAR(3.0f * std::cos(0.1f), across(before), 0.01f) << "the exploration's distance";
  EXPECT_GE(across(combat), kCombatMinDist - 0.02f) << "the combat band";
  EXPECT_LE(across(combat), kCombatMaxDist + 0.02f) << "the combat band";
  const float lookAtHeight = combat.capsule.y + kSampleCharacterHeightOffset - 1.0f + kCombatLookatHeight;
  EXPECT_NEAR(kCombatWantedHeight - kCombatLookatHeight, combat.shown.eye.y - lookAtHeight, 0.05f)
      << "the combat camera's height over its look-at point";

  const std::map<int, FightFrameMark> marks = ReadFightMarks(marksPath);
  ASSERT_EQ(2u, marks.size()) << "the watch noted both frames";
  const FightFrameMark& noted = marks.at(kCombatShotFrame);
  for (int k = 0; k < 3; ++k) {
    const float shown[3] = {combat.shown.eye.x, combat.shown.eye.y, combat.shown.eye.z};
    const float seen[3] = {noted.eye.x, noted.eye.y, noted.eye.z};
    EXPECT_NEAR(shown[k], seen[k], 1e-3f) << "the logged pose is the one the scene showed, axis " << k;
  }
  // The thug nearest the hero that still stands.
  const FightCharacterMark* hero = FindFightCharacter(noted, "hero");
  ASSERT_TRUE(hero);
  const FightCharacterMark* thug = nullptr;
  float nearest = 1e30f;
  for (const FightCharacterMark& c : noted.characters) {
    if (c.name == "hero" || c.name == "partner" || c.health <= 0.0f) continue;
    const float d = std::hypot(c.bones[0].x - hero->bones[0].x, c.bones[0].z - hero->bones[0].z);
    if (d < nearest) nearest = d, thug = &c;
  }
  ASSERT_TRUE(thug) << "a thug stands";
  EXPECT_LT(nearest, 3.0f) << thug->name << " fights the hero";

  const std::string bmp = ReadWalkShot(shotPath);
  ASSERT_GT(bmp.size(), 54u) << "the shot in combat was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot shot(bmp, combat.shown);
  ExpectTheHeroFramed(shot, combat, false);
  ASSERT_GT((thug->bones[2] - shot.pose.eye).Dot(shot.pose.Forward()), 0.5f) << "the thug in front of the camera";
  int left = shot.width, right = 0, top = shot.height, bottom = 0;
  for (const Vector& bone : thug->bones) {
    const auto xy = shot.PixelOf(bone);
    left = std::min(left, xy.first), right = std::max(right, xy.first);
    top = std::min(top, xy.second), bottom = std::max(bottom, xy.second);
  }
  int shirt = 0;
  for (int y = std::max(0, top); y <= std::min(shot.height - 1, bottom); ++y)
    for (int x = std::max(0, left - 4); x <= std::min(shot.width - 1, right + 4); ++x) shirt += ThugShirtAt(shot, x, y) ? 1 : 0;
  EXPECT_GT(shirt, 30) << thug->name << "'s shirt between " << left << "," << top << " and " << right << "," << bottom;
}

// The combat special cut's play, data/input/specialcut.input, on the 17 ms
// frame clock: a pad holds the hero, who stands while the thugs, which the
// first level's scope brings, chase him; early in the jab a thug swings at
// him (from frame 446, B at 451) the pad's B counters it, and the counter's cut event hands the camera a cut beside the two
// fighters that slows the world to half speed, held until the move's
// return event blends back to the character camera. The game objects log every frame the cut
// shows (its position, look-at point and field of view, the scene's time
// multiplier, both fighters' capsule centres) and the multiplier once it
// ended. The cut stands the cut's distance from the fighters' midpoint,
// across their line; its hold shows the cut's field of view at the cut's
// multiplier; the sequence ends with the multiplier back at 1. The shot of a
// hold frame is the logged pose's picture (the scene showed it) with the
// hero's shirt and the thug's at the pixels that pose projects their
// logged capsule centres (raised to their chests) to.
const int kSpecialCutShotFrame = 503;
const int kSpecialCutFrames = 593;
// A fighter's chest, where his shirt shows, stands this high above his
// capsule's centre.
const float kSpecialCutChestAboveCapsule = 0.3f;

struct SpecialCutLine {
  int frame = 0;
  bool ended = false;
  Vector eye, lookAt;
  float fov = 0.0f, multiplier = 0.0f;
  std::string names[2];
  Vector capsules[2];
};
std::vector<SpecialCutLine> ReadSpecialCutLines(const std::string& path) {
  std::vector<SpecialCutLine> lines;
  FILE* file = std::fopen(path.c_str(), "rb");
  char text[512];
  while (file && std::fgets(text, sizeof(text), file)) {
    SpecialCutLine l;
    char a[64] = {}, b[64] = {};
    if (std::sscanf(text, "[Sample] Special cut ended at frame %d: multiplier %f", &l.frame, &l.multiplier) == 2) {
      l.ended = true;
      lines.push_back(l);
      continue;
    }
    if (std::sscanf(text,
                    "[Sample] Special cut at frame %d: position (%f, %f, %f), look-at (%f, %f, %f), fov %f, multiplier %f, "
                    "%63s capsule (%f, %f, %f), %63s capsule (%f, %f, %f)",
                    &l.frame, &l.eye.x, &l.eye.y, &l.eye.z, &l.lookAt.x, &l.lookAt.y, &l.lookAt.z, &l.fov, &l.multiplier, a,
                    &l.capsules[0].x, &l.capsules[0].y, &l.capsules[0].z, b, &l.capsules[1].x, &l.capsules[1].y,
                    &l.capsules[1].z) != 17)
      continue;
    l.names[0] = a, l.names[1] = b;
    lines.push_back(l);
  }
  if (file) std::fclose(file);
  return lines;
}
// The pose of a camera at eye looking at a point: its rows right
// (horizontal), up and in, as the cut aims itself.
ShotPose PoseLookingAt(const Vector& eye, const Vector& at, float fov) {
  Vector in = at - eye;
  in = in * (1.0f / in.Length());
  Vector right(in.z, 0.0f, -in.x);
  right = right * (1.0f / right.Length());
  const Vector up = in.Cross(right);
  Matrix44 m;
  const Vector rows[3] = {right, up, in};
  for (int r = 0; r < 3; ++r) m.m[4 * r] = rows[r].x, m.m[4 * r + 1] = rows[r].y, m.m[4 * r + 2] = rows[r].z;
  ShotPose pose;
  pose.eye = eye;
  pose.orient = Quat::FromMatrix(m);
  pose.fov = fov;
  return pose;
}
// How many pixels in the square of half side r about a point pass look.
template <typename Look>
int CountAbout(const SampleShot& shot, std::pair<int, int> xy, int r, Look look) {
  int count = 0;
  for (int y = std::max(0, xy.second - r); y <= std::min(shot.height - 1, xy.second + r); ++y)
    for (int x = std::max(0, xy.first - r); x <= std::min(shot.width - 1, xy.first + r); ++x) count += look(shot, x, y) ? 1 : 0;
  return count;
}

TEST(SampleScreenshotDeathTest, TheHerosCounterCutsToBothFightersAtHalfSpeedAndBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string shotPath = shots + "/specialcut.bmp", cutsPath = shots + "/cuts.txt", marksPath = shots + "/cutmarks.txt";
  setenv("VELMAR_FRAMES", std::to_string(kSpecialCutFrames).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/specialcut.input").c_str(), 1);
  setenv("VELMAR_FIGHT_MARKS", marksPath.c_str(), 1);
  setenv("VELMAR_SCREENSHOT", (shotPath + "@" + std::to_string(kSpecialCutShotFrame)).c_str(), 1);
  FightWatchStep watch({kSpecialCutShotFrame});
  EXPECT_EXIT(
      {
        new SampleLineFile(cutsPath, {"[Sample] Special cut "});
        RunSampleForScreenshot(kLevelProject, &watch);
      },
      ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable :
       {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR", "VELMAR_FIGHT_MARKS"})
    unsetenv(variable);
  const std::vector<SpecialCutLine> lines = ReadSpecialCutLines(cutsPath);
  ASSERT_GE(lines.size(), 2u) << "the cut showed and ended";
  // One line a frame, the end last and only there, with the multiplier back at 1.
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[0].frame + static_cast<int>(i), lines[i].frame) << "line " << i;
    EXPECT_EQ(i + 1 == lines.size(), lines[i].ended) << "line " << i;
    EXPECT_GE(lines[i].multiplier, 0.01f) << "frame " << lines[i].frame;
    EXPECT_LE(lines[i].multiplier, 1.0f) << "frame " << lines[i].frame;
  }
  EXPECT_FLOAT_EQ(1.0f, lines.back().multiplier) << "the multiplier once the sequence ended";
  EXPECT_GT(lines[0].multiplier, kSampleSpecialCut.timeMultiplier) << "the first frame blends in from 1";
  EXPECT_GT(lines.back().frame, kSpecialCutShotFrame) << "the shot falls inside the sequence";
  const SpecialCutLine* held = nullptr;
  for (const SpecialCutLine& l : lines) held = l.frame == kSpecialCutShotFrame ? &l : held;
  ASSERT_TRUE(held) << "the cut shows at frame " << kSpecialCutShotFrame;
  EXPECT_NEAR(kSampleSpecialCut.fov, held->fov, 1e-3f) << "the hold shows the cut's field of view";
  EXPECT_NEAR(kSampleSpecialCut.timeMultiplier, held->multiplier, 1e-3f) << "the hold's multiplier";
  EXPECT_EQ("hero", held->names[0]);
  EXPECT_EQ("enemy", held->names[1]) << "the cut looks at the thug the hero countered";
  // Placed the cut's distance from the fighters' midpoint across their line.
  const Vector middle = (held->capsules[0] + held->capsules[1]) * 0.5f;
  const Vector line = held->capsules[1] - held->capsules[0];
  const Vector side(held->eye.x - middle.x, 0.0f, held->eye.z - middle.z);
  EXPECT_NEAR(kSampleSpecialCut.distance, side.Length(), 0.02f) << "the cut's distance from the fighters";
  EXPECT_LT(std::fabs(side.Dot(line)) / (side.Length() * line.Length()), 0.05f) << "across the fighters' line";
  EXPECT_GT(held->eye.y, middle.y) << "above the fighters";

  // The logged pose is the one the scene showed.
  const std::map<int, FightFrameMark> marks = ReadFightMarks(marksPath);
  ASSERT_EQ(1u, marks.count(kSpecialCutShotFrame)) << "the watch noted the shot's frame";
  const FightFrameMark& noted = marks.at(kSpecialCutShotFrame);
  const ShotPose pose = PoseLookingAt(held->eye, held->lookAt, held->fov);
  const Vector aim = (held->lookAt - held->eye) * (1.0f / (held->lookAt - held->eye).Length());
  ASSERT_GT(pose.Forward().Dot(aim), 0.9999f) << "the pose looks at the logged point";
  EXPECT_LT((noted.eye - held->eye).Length(), 1e-3f) << "the shown camera stands where the cut was logged";
  EXPECT_GT(noted.turn.Rotate(Vector(0, 0, 1)).Dot(aim), 0.9999f) << "the shown camera looks at the logged point";
  EXPECT_NEAR(held->fov, noted.fov, 1e-3f) << "the shown field of view";

  const std::string bmp = ReadWalkShot(shotPath);
  ASSERT_GT(bmp.size(), 54u) << "the shot of the hold was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot shot(bmp, pose);
  const Vector chest(0.0f, kSpecialCutChestAboveCapsule, 0.0f);
  const auto hero = shot.PixelOf(held->capsules[0] + chest), thug = shot.PixelOf(held->capsules[1] + chest);
  for (const auto& xy : {hero, thug}) {
    EXPECT_GT(xy.first, 0);
    EXPECT_LT(xy.first, shot.width);
    EXPECT_GT(xy.second, 0);
    EXPECT_LT(xy.second, shot.height);
  }
  // Most of a small square about each chest shows the fighter's shirt.
  const int r = shot.height / 40, most = (2 * r + 1) * (2 * r + 1) / 2;
  EXPECT_GT(CountAbout(shot, hero, r, HeroShirtAt), most) << "the hero's shirt about " << hero.first << "," << hero.second;
  EXPECT_GT(CountAbout(shot, thug, r, ThugShirtAt), most) << "the thug's shirt about " << thug.first << "," << thug.second;
  EXPECT_EQ(0, CountAbout(shot, hero, r, ThugShirtAt)) << "no thug before the hero";
  EXPECT_EQ(0, CountAbout(shot, thug, r, HeroShirtAt)) << "no hero before the thug";
}

// The camera gun's play, data/input/camgun.input, on the 50 ms frame clock:
// "Fire" pressed in frames 40, 50 and 60 (after the main menu's activation
// in frame 15, the first as its black screen lifts) shoots three boxes, which the gun
// lobs from the camera onto the ground before it, short of the hero; the
// game objects log them once a game second (three from the second that
// holds the last shot on) until ten game seconds after each shot, when the
// gun deletes it: the lines of the run's last two seconds count none. At
// kCameraGunBoxesFrame, a logged frame once the boxes rest, the boxes the
// camera sees unhidden (two; the third lies behind the hero or below the
// picture) show the grey of the grid texture they wear, lit, at the pixels the camera
// the watch noted projects their logged centres to; at kCameraGunGoneFrame
// the same pixels show what lies behind, no box.
const int kCameraGunBoxesFrame = 107;
const int kCameraGunGoneFrame = 285;
const int kCameraGunShots = 3;
struct DebugToolLine {
  int frame = 0;
  std::vector<Vector> boxes;
};
std::vector<DebugToolLine> ReadDebugToolLines(const std::string& path) {
  std::vector<DebugToolLine> lines;
  FILE* file = std::fopen(path.c_str(), "rb");
  char text[1024];
  while (file && std::fgets(text, sizeof(text), file)) {
    DebugToolLine line;
    int count = -1, used = 0;
    if (std::sscanf(text, "[Sample] Debug tools at frame %d: selector enabled 1, temp folder children 0, camera gun boxes %d%n",
                    &line.frame, &count, &used) != 2)
      continue;
    const char* at = text + used;
    for (int i = 0; i < count; ++i) {
      Vector p;
      int more = 0;
      if (std::sscanf(at, i == 0 ? " at (%f, %f, %f)%n" : ", (%f, %f, %f)%n", &p.x, &p.y, &p.z, &more) != 3) break;
      line.boxes.push_back(p);
      at += more;
    }
    if (static_cast<int>(line.boxes.size()) == count) lines.push_back(line);
  }
  if (file) std::fclose(file);
  return lines;
}
// The grid texture's grey (the texture the localisation tool shares with
// the gun), lit by the scene's warm lights: red from the texel up to twice
// it, green and blue below red in the lights' order and neither far below
// (the grass, the sky, the clothes and the bricks all fail; a pixel outside
// the shot shows none).
bool ShowsGridBox(const SampleShot& shot, std::pair<int, int> xy) {
  if (xy.first < 0 || xy.second < 0 || xy.first >= shot.width || xy.second >= shot.height) return false;
  const int r = shot.Shown(xy.first, xy.second, 0), g = shot.Shown(xy.first, xy.second, 1), b = shot.Shown(xy.first, xy.second, 2);
  const int grey = kSampleLocalisationGrey[0];
  return r >= grey && r <= 2 * grey && g <= r && g * 10 >= r * 8 && b <= g && b * 100 >= r * 65;
}

TEST(SampleScreenshotDeathTest, TheCameraGunsBoxesShowWhereLoggedAndAreGoneTenSecondsLater) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string resting = shots + "/resting.bmp", gone = shots + "/gone.bmp", marksPath = shots + "/marks.txt",
                    linesPath = shots + "/lines.txt";
  setenv("VELMAR_FRAMES", std::to_string(kCameraGunGoneFrame + 5).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "50", 1);
  setenv("VELMAR_FIGHT_MARKS", marksPath.c_str(), 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/camgun.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT",
         (resting + "@" + std::to_string(kCameraGunBoxesFrame) + "," + gone + "@" + std::to_string(kCameraGunGoneFrame)).c_str(),
         1);
  FightWatchStep watch({kCameraGunBoxesFrame, kCameraGunGoneFrame});
  EXPECT_EXIT(
      {
        new SampleLineFile(linesPath, {"[Sample] Debug tools at frame "});
        RunSampleForScreenshot(kLevelProject, &watch);
      },
      ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable :
       {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR", "VELMAR_FIGHT_MARKS", "VELMAR_INPUT"})
    unsetenv(variable);
  const std::vector<DebugToolLine> lines = ReadDebugToolLines(linesPath);
  ASSERT_GE(lines.size(), 12u) << "a line a game second";
  // Frames 40, 50 and 60 shoot; each box goes 200 frames (10 s) after its shot.
  const DebugToolLine* atShot = nullptr;
  for (const DebugToolLine& line : lines) {
    const size_t expected = line.frame < 40 ? 0
                            : line.frame < 50 ? 1
                            : line.frame < 60 ? 2
                            : line.frame <= 240 ? 3
                            : line.frame <= 250 ? 2
                            : line.frame <= 260 ? 1
                                                : 0;
    EXPECT_EQ(expected, line.boxes.size()) << "at frame " << line.frame;
    if (line.frame == kCameraGunBoxesFrame) atShot = &line;
  }
  EXPECT_GT(lines.back().frame, 260) << "the last line comes after every box went";
  ASSERT_NE(nullptr, atShot) << "a line at frame " << kCameraGunBoxesFrame;
  ASSERT_EQ(static_cast<size_t>(kCameraGunShots), atShot->boxes.size());
  const std::string first = ReadWalkShot(resting), second = ReadWalkShot(gone);
  ASSERT_GT(first.size(), 54u) << "the shot at frame " << kCameraGunBoxesFrame << " was written";
  ASSERT_GT(second.size(), 54u) << "the shot at frame " << kCameraGunGoneFrame << " was written";
  const std::map<int, FightFrameMark> marks = ReadFightMarks(marksPath);
  ASSERT_EQ(2u, marks.size()) << "the watch noted both frames";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot before(first, MarkedPose(marks.at(kCameraGunBoxesFrame))), after(second, MarkedPose(marks.at(kCameraGunGoneFrame)));
  const FightView beforeView{before, marks.at(kCameraGunBoxesFrame)}, afterView{after, marks.at(kCameraGunGoneFrame)};
  int shown = 0;
  for (const Vector& box : atShot->boxes) {
    ASSERT_TRUE(beforeView.Before(box)) << "the box at (" << box.x << ", " << box.y << ", " << box.z << ") lies before the camera";
    const std::pair<int, int> xy = beforeView.PixelOf(box);
    if (!ShowsGridBox(before, xy)) continue;
    ++shown;
    const std::pair<int, int> later = afterView.PixelOf(box);
    EXPECT_FALSE(ShowsGridBox(after, later)) << "no box at " << later.first << "," << later.second << " at frame "
                                                   << kCameraGunGoneFrame;
  }
  EXPECT_GE(shown, 2) << "the boxes in the picture that the hero does not hide";
}

// The cinematic shot's play, data/input/cinematic.input, on the 17 ms frame
// clock, on the level scene (its first level activated in frame 5, no black
// screen): S walks the hero north-west into the cinematic area, whose
// condition fires its camera action (frame 130); the game objects then fly the camera
// control's cinematic camera from the shown camera to the cinematic target
// looking at the marker, hold it there and bring the view back to the
// character camera, logging each step ("[Sample] Cinematic: ..."). The
// steps follow one another by their times on the fixed frame clock: the
// move reaches the target at the update its linear progress reaches 1, the
// hold and the way back last their seconds. At the move's end the shown
// camera stands on the target, its vertical view the shot's, looking
// straight at the marker: the picture's centre shows the marker's colour
// lit from within and tinted by the scene's look, which the character
// camera did not show there the frame before. The way back ends on the
// character camera's own pose and view, which the camera action turned to
// the target's forward axis (north; the hero's camera looked south-east as
// he walked in); after it the picture shows the hero at his capsule.
const int kCinematicStartFrame = 130;
// The frame before it: the camera action turns the character camera in the
// start frame's tick.
const int kCinematicBeforeFrame = kCinematicStartFrame - 1;
const int kCinematicFrameMs = 17;
const int kCinematicAfterFrame = 315;

struct CinematicLines {
  int start = 0, end = 0, back = 0, home = 0;
  ShotPose endPose, homePose;
  Vector capsule, characterEye, characterFacing;
  float characterFov = 0.0f;
  std::string startText;
};


CinematicLines ReadCinematicLines(const std::string& path, int* count) {
  CinematicLines lines;
  *count = 0;
  FILE* file = std::fopen(path.c_str(), "r");
  char text[640];
  while (file && std::fgets(text, sizeof(text), file)) {
    ++*count;
    const char* body = text + 20;
    ShotPose& e = lines.endPose;
    ShotPose& h = lines.homePose;
    if (std::strstr(body, " fired at frame ")) {
      std::sscanf(std::strstr(body, " fired at frame "), " fired at frame %d", &lines.start);
      lines.startText = body;
    } else if (std::sscanf(body, "move ended at frame %d: position (%f, %f, %f), orientation (%f, %f, %f, %f), fov %f", &lines.end,
                           &e.eye.x, &e.eye.y, &e.eye.z, &e.orient.x, &e.orient.y, &e.orient.z, &e.orient.w, &e.fov) == 9) {
    } else if (std::sscanf(body, "return at frame %d", &lines.back) == 1) {
    } else {
      std::sscanf(body,
                  "back to the character camera at frame %d: position (%f, %f, %f), orientation (%f, %f, %f, %f), fov %f, capsule "
                  "(%f, %f, %f), character camera at (%f, %f, %f) facing (%f, %f, %f), fov %f",
                  &lines.home, &h.eye.x, &h.eye.y, &h.eye.z, &h.orient.x, &h.orient.y, &h.orient.z, &h.orient.w, &h.fov,
                  &lines.capsule.x, &lines.capsule.y, &lines.capsule.z, &lines.characterEye.x, &lines.characterEye.y,
                  &lines.characterEye.z, &lines.characterFacing.x, &lines.characterFacing.y, &lines.characterFacing.z,
                  &lines.characterFov);
    }
  }
  if (file) std::fclose(file);
  return lines;
}

// The frames a step of so many seconds takes on the fixed clock.
int CinematicFrames(float seconds) { return static_cast<int>(std::ceil(seconds / (kCinematicFrameMs * 0.001f) - 1e-3f)); }

// How far a pixel lies from the marker's colour lit from within and tinted
// by the scene's look (the sum over the channels), with each channel's
// expected value and what the shot shows there.
int OffTheMarkersColour(const SampleShot& shot, int x, int y, std::string* seen) {
  int off = 0;
  for (int c = 0; c < 3; ++c) {
    const float full =
        std::min(255.0f, kSampleSignalColours[kSampleCinematicMarkerSignal][c] * kSampleSignalSelfIlluminance);
    const int shown = shot.Shown(x, y, c);
    off = std::max(off, static_cast<int>(std::lround(std::fabs(Tinted(full, c) - shown))));
    *seen += " " + std::to_string(shown) + "/" + std::to_string(static_cast<int>(std::lround(Tinted(full, c))));
  }
  return off;
}

TEST(SampleScreenshotDeathTest, TheCameraActionsAreaFliesTheCinematicCameraToTheMarkerHoldsAndReturnsToTheCharacterCamera) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string start = shots + "/start.bmp", end = shots + "/end.bmp", after = shots + "/after.bmp";
  const std::string marksPath = shots + "/marks.txt", linesPath = shots + "/cinematic.txt";
  const int endFrame = kCinematicStartFrame + CinematicFrames(kSampleCinematicTravelTime);
  ASSERT_LT(endFrame + CinematicFrames(kSampleCinematicHoldTime) + CinematicFrames(kSampleCinematicReturnTime),
            kCinematicAfterFrame)
      << "the last shot comes after the way back";
  setenv("VELMAR_FRAMES", std::to_string(kCinematicAfterFrame + 1).c_str(), 1);
  setenv("VELMAR_FRAME_MS", std::to_string(kCinematicFrameMs).c_str(), 1);
  setenv("VELMAR_FIGHT_MARKS", marksPath.c_str(), 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/cinematic.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT",
         (start + "@" + std::to_string(kCinematicBeforeFrame) + "," + end + "@" + std::to_string(endFrame) + "," + after + "@" +
          std::to_string(kCinematicAfterFrame))
             .c_str(),
         1);
  FightWatchStep watch({kCinematicBeforeFrame, endFrame, kCinematicAfterFrame});
  EXPECT_EXIT(
      {
        new SampleLineFile(linesPath, {"[Sample] Cinematic: "});
        RunSampleForScreenshot(kLevelProject, &watch);
      },
      ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable :
       {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR", "VELMAR_FIGHT_MARKS", "VELMAR_INPUT"})
    unsetenv(variable);
  int count = 0;
  const CinematicLines lines = ReadCinematicLines(linesPath, &count);
  ASSERT_EQ(4, count) << "the move's start, its end, the return and the way back's end, once each";
  EXPECT_NE(std::string::npos, lines.startText.find("hero enters cinematic area fired at frame"));
  EXPECT_NE(std::string::npos, lines.startText.find("camera action CameraAction_SET_CHARACTER_CAM_DIR"));
  EXPECT_NE(std::string::npos, lines.startText.find("move to cinematic target looking at cinematic marker"));
  EXPECT_EQ(kCinematicStartFrame, lines.start) << "the hero walked in";
  EXPECT_EQ(endFrame, lines.end) << "the move reaches the target as its progress reaches 1";
  EXPECT_EQ(lines.end + CinematicFrames(kSampleCinematicHoldTime), lines.back) << "the hold";
  EXPECT_EQ(lines.back + CinematicFrames(kSampleCinematicReturnTime), lines.home) << "the way back";

  // The move's end: on the target, the shot's view, straight at the marker.
  const Vector look = (kSampleCinematicMarkerPosition - kSampleCinematicTargetPosition).GetNormalized();
  const Vector forward = lines.endPose.Forward();
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR((&kSampleCinematicTargetPosition.x)[k], (&lines.endPose.eye.x)[k], 1e-4f) << "on the target, axis " << k;
    EXPECT_NEAR((&look.x)[k], (&forward.x)[k], 1e-3f) << "looking at the marker, axis " << k;
  }
  EXPECT_NEAR(kSampleCinematicFov, lines.endPose.fov, 1e-3f);
  // The way back ends on the character camera: its place, view and turn.
  const Vector homeForward = lines.homePose.Forward();
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR((&lines.characterEye.x)[k], (&lines.homePose.eye.x)[k], 1e-4f) << "the character camera's place, axis " << k;
    EXPECT_NEAR((&lines.characterFacing.x)[k], (&homeForward.x)[k], 1e-3f) << "its turn, axis " << k;
  }
  EXPECT_NEAR(lines.characterFov, lines.homePose.fov, 1e-3f) << "its view";
  // The camera action turned it along the target's forward axis, world +Z.
  EXPECT_NEAR(0.0f, lines.characterFacing.x, 0.01f);
  EXPECT_NEAR(0.0f, lines.characterFacing.y, 0.01f);
  EXPECT_NEAR(1.0f, lines.characterFacing.z, 0.01f);

  const std::map<int, FightFrameMark> marks = ReadFightMarks(marksPath);
  ASSERT_EQ(3u, marks.size()) << "the watch noted every shot's frame";
  const FightFrameMark &atStart = marks.at(kCinematicBeforeFrame), &atEnd = marks.at(endFrame), &atAfter = marks.at(kCinematicAfterFrame);
  EXPECT_LT(atStart.turn.Rotate(Vector(0, 0, 1)).z, 0.0f) << "the hero's camera looked south as he walked in";
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR((&lines.endPose.eye.x)[k], (&atEnd.eye.x)[k], 1e-3f) << "the shown camera at the move's end, axis " << k;
    EXPECT_NEAR((&lines.homePose.eye.x)[k], (&atAfter.eye.x)[k], 1e-3f) << "the character camera after the way back, axis " << k;
  }
  EXPECT_NEAR(kSampleCinematicFov, atEnd.fov, 1e-3f);
  const std::string first = ReadWalkShot(start), middle = ReadWalkShot(end), last = ReadWalkShot(after);
  ASSERT_GT(first.size(), 54u) << "the shot before the move was written";
  ASSERT_GT(middle.size(), 54u) << "the shot at the move's end was written";
  ASSERT_GT(last.size(), 54u) << "the shot after the way back was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot startShot(first, MarkedPose(atStart)), endShot(middle, MarkedPose(atEnd)), afterShot(last, MarkedPose(atAfter));
  const FightView endView{endShot, atEnd};
  const auto marker = endView.PixelOf(kSampleCinematicMarkerPosition);
  EXPECT_NEAR(endShot.width / 2, marker.first, 1) << "the marker at the picture's centre";
  EXPECT_NEAR(endShot.height / 2, marker.second, 1) << "the marker at the picture's centre";
  // The channels come through the texture and the frame buffer, rounded
  // each time: 2 of 255.
  std::string seen;
  EXPECT_LE(OffTheMarkersColour(endShot, endShot.width / 2, endShot.height / 2, &seen), 2) << "the marker, seen/its colour:" << seen;
  seen.clear();
  EXPECT_GT(OffTheMarkersColour(startShot, startShot.width / 2, startShot.height / 2, &seen), 60)
      << "the character camera's centre before the move, seen/the marker's colour:" << seen;
  seen.clear();
  EXPECT_GT(OffTheMarkersColour(afterShot, afterShot.width / 2, afterShot.height / 2, &seen), 60)
      << "the character camera's centre after the way back, seen/the marker's colour:" << seen;
  LoggedCameraPose home;
  home.frame = kCinematicAfterFrame;
  home.shown = MarkedPose(atAfter);
  home.capsule = lines.capsule;
  // His right lies nearer the spot's light than his left.
  ExpectTheHeroFramed(afterShot, home, false);
}

// data/input/postprocess.input walks the hero east, then north toward the
// blend volume. On his way the camera tour's area fires its tour, which locks him
// short of the volume until it has ended ("[Sample] Tour ..."); then he
// walks on, and as he comes near, the game objects set the volume's group
// up and hand its "hero look" to the game camera ("[Sample] Post-process:
// set up ..."), and log the hero's place, his blend value and the look's
// node values as they change ("[Sample] Post-process at frame ..."). He
// stops inside the volume short of its centre. At the shot, after the tour,
// the white box, lit from within, shows white through the node's filters:
// the blend value his logged place gives across the volume's depth mixes
// the two looks' tints and powers, and the picture is the post-processing
// pass's formula on white. A second shot, in the tour's end while its fade
// covers the screen, is black.
const int kPostProcessFrameMs = 17;
const int kPostProcessShotFrame = 360;
const int kTourBlackShotFrame = 248;
// A frame while the tour shows its second camera.
const int kTourSecondCameraFrame = 140;

struct PostProcessLine {
  int frame = 0;
  Vector hero;
  float blend = 0.0f, tint[3] = {0, 0, 0}, power = 0.0f, brightness = 0.0f, saturation = 0.0f, contrast = 0.0f, gamma = 0.0f;
  float bloom = 0.0f, adjustments[4] = {0, 0, 0, 0};
};


// The set-up line's text and every value line, in order.
std::vector<PostProcessLine> ReadPostProcessLines(const std::string& path, std::string* setUp) {
  std::vector<PostProcessLine> lines;
  FILE* file = std::fopen(path.c_str(), "r");
  char text[768];
  while (file && std::fgets(text, sizeof(text), file)) {
    PostProcessLine l;
    if (std::strncmp(text, "[Sample] Tour", 13) == 0) {
      continue;
    } else if (std::strncmp(text, "[Sample] Post-process: set up", 29) == 0) {
      *setUp += text;
    } else if (std::sscanf(text,
                           "[Sample] Post-process at frame %d: hero at (%f, %f, %f), blend %f, node tint (%f, %f, %f), tint power %f, "
                           "brightness %f, saturation %f, contrast %f, gamma %f, bloom weight %f, adjustments %f %f %f %f",
                           &l.frame, &l.hero.x, &l.hero.y, &l.hero.z, &l.blend, &l.tint[0], &l.tint[1], &l.tint[2], &l.power,
                           &l.brightness, &l.saturation, &l.contrast, &l.gamma, &l.bloom, &l.adjustments[0], &l.adjustments[1],
                           &l.adjustments[2], &l.adjustments[3]) == 18) {
      lines.push_back(l);
    } else {
      ADD_FAILURE() << "unread line: " << text;
    }
  }
  if (file) std::fclose(file);
  return lines;
}

// The tour's lines as the game objects log them: the state (game camera,
// the player controls' locks, the fade) whenever it changes, and its
// events.
struct TourState {
  int frame = 0;
  std::string camera, locks;
  bool locked = false;
  float fade = -1.0f;
};
struct TourPress {
  int frame = 0;
  float seconds = 0.0f;
};
struct TourLog {
  int setUp = -1, fired = -1, ended = -1;
  std::string firedText;
  std::vector<TourState> states;
  std::vector<TourPress> presses;
};

TourLog ReadTourLines(const std::string& path) {
  TourLog log;
  FILE* file = std::fopen(path.c_str(), "r");
  char text[768];
  while (file && std::fgets(text, sizeof(text), file)) {
    const std::string line(text);
    if (line.compare(0, 13, "[Sample] Tour") != 0) continue;
    TourState state;
    TourPress press;
    const size_t camera = line.find(": game camera "), locks = line.find(", locks "), fade = line.find(", fade ");
    if (std::sscanf(text, "[Sample] Tour: set up at frame %d", &log.setUp) == 1) continue;
    if (std::sscanf(text, "[Sample] Tour: ended at frame %d", &log.ended) == 1) continue;
    if (std::sscanf(text, "[Sample] Tour: attack pressed at frame %d, %f s", &press.frame, &press.seconds) == 2) {
      log.presses.push_back(press);
    } else if (line.find(" fired at frame ") != std::string::npos &&
               std::sscanf(line.c_str() + line.find(" fired at frame "), " fired at frame %d", &log.fired) == 1) {
      log.firedText = line;
    } else if (std::sscanf(text, "[Sample] Tour at frame %d:", &state.frame) == 1 && camera != std::string::npos &&
               locks != std::string::npos && fade != std::string::npos && camera < locks && locks < fade) {
      state.camera = line.substr(camera + 14, locks - camera - 14);
      state.locks = line.substr(locks + 8, fade - locks - 8);
      state.locked = state.locks.find("[]") == std::string::npos && state.locks.find('[') != std::string::npos;
      state.fade = std::strtof(line.c_str() + fade + 7, nullptr);
      log.states.push_back(state);
    } else {
      ADD_FAILURE() << "unread line: " << text;
    }
  }
  if (file) std::fclose(file);
  return log;
}

// The tour of data/input/postprocess.input: it fades to black before it
// locks the players and shows its first camera; its steps show the other
// two cameras at their delays in the sequence's time (game seconds from the
// lock, which starts the sequence); the attack pressed within the
// unskippable real time is ignored, pressed after it skips the rest (before
// the sequence's END_TOUR step), and the end fades to black, gives the view
// back to the character camera and frees the players, then fades back.
void CheckTour(const TourLog& log) {
  const float frameSeconds = kPostProcessFrameMs / 1000.0f;
  const std::string character = "camera control";
  ASSERT_GE(log.setUp, 0) << "the tour's group was set up";
  ASSERT_GT(log.fired, log.setUp) << "the area fired after its set-up";
  EXPECT_NE(std::string::npos, log.firedText.find("tour CameraAction_CAMERA_TOUR")) << log.firedText;
  ASSERT_GT(log.ended, log.fired) << "the tour ended";
  // Start: the fade rises with the view and the players as they were.
  size_t i = 0;
  while (i < log.states.size() && log.states[i].frame <= log.fired) ++i;
  float last = 0.0f;
  for (; i < log.states.size() && !log.states[i].locked; ++i) {
    EXPECT_EQ(character, log.states[i].camera) << "frame " << log.states[i].frame;
    EXPECT_GT(log.states[i].fade, last) << "the fade rises, frame " << log.states[i].frame;
    EXPECT_LT(log.states[i].fade, 1.0f) << "frame " << log.states[i].frame;
    last = log.states[i].fade;
  }
  ASSERT_LT(i, log.states.size()) << "the players were locked";
  const TourState& lock = log.states[i];
  EXPECT_GT(lock.frame, log.fired + 1) << "the start waited for the fade";
  EXPECT_EQ(1.0f, lock.fade) << "locked once faded to black";
  EXPECT_EQ(kSampleTourCameraNames[0], lock.camera) << "the first camera shown with the lock";
  EXPECT_NE(std::string::npos, lock.locks.find("korvane control [CameraAction_CAMERA_TOUR]")) << lock.locks;
  // While locked: the cameras in order, each step at its delay.
  std::vector<std::pair<std::string, int>> shown = {{lock.camera, lock.frame}};
  for (++i; i < log.states.size() && log.states[i].locked; ++i) {
    EXPECT_NE(character, log.states[i].camera) << "frame " << log.states[i].frame;
    if (log.states[i].camera != shown.back().first) shown.emplace_back(log.states[i].camera, log.states[i].frame);
  }
  ASSERT_EQ(static_cast<size_t>(kSampleTourCameraCount), shown.size());
  for (int c = 1; c < kSampleTourCameraCount; ++c) {
    EXPECT_EQ(kSampleTourCameraNames[c], shown[c].first);
    EXPECT_NEAR(kSampleTourStepDelays[c - 1], (shown[c].second - lock.frame) * frameSeconds, 1.5f * frameSeconds)
        << shown[c].first << " at frame " << shown[c].second;
  }
  ASSERT_LT(i, log.states.size()) << "the players were freed";
  // The end: freed, the character camera back, still black; then the fade
  // clears, and the players stay free.
  const TourState& freed = log.states[i];
  EXPECT_EQ(character, freed.camera);
  EXPECT_EQ(1.0f, freed.fade) << "freed behind the black screen";
  EXPECT_LT(freed.frame, lock.frame + kSampleTourStepDelays[2] / frameSeconds) << "skipped before the END_TOUR step";
  last = freed.fade;
  for (++i; i < log.states.size(); ++i) {
    EXPECT_FALSE(log.states[i].locked) << "frame " << log.states[i].frame;
    EXPECT_EQ(character, log.states[i].camera) << "frame " << log.states[i].frame;
    EXPECT_LT(log.states[i].fade, last) << "the fade clears, frame " << log.states[i].frame;
    last = log.states[i].fade;
  }
  EXPECT_EQ(0.0f, last);
  EXPECT_EQ(log.states.back().frame, log.ended) << "ended as the fade cleared";
  // Skipping: the press within the unskippable time changes nothing; the
  // one after it begins the end's fade at once.
  ASSERT_EQ(2u, log.presses.size());
  const TourPress& early = log.presses[0];
  const TourPress& late = log.presses[1];
  EXPECT_LT(early.seconds, kSampleTourUnskippableTime - 0.1f);
  EXPECT_GT(late.seconds, kSampleTourUnskippableTime + 0.1f);
  EXPECT_NEAR((early.frame - lock.frame) * frameSeconds, early.seconds, 0.5f * frameSeconds) << "real time runs with the frames";
  EXPECT_LT(early.frame, shown.back().second) << "the tour went on after the early press";
  // The first frame the fade rises again once the start's fade has cleared.
  int cleared = -1, rising = -1;
  for (const TourState& state : log.states) {
    if (state.frame <= lock.frame || state.frame >= freed.frame) continue;
    if (cleared == -1 && state.fade == 0.0f) cleared = state.frame;
    if (cleared != -1 && rising == -1 && state.fade > 0.0f) rising = state.frame;
  }
  EXPECT_LT(cleared, early.frame) << "the start's fade cleared before the early press";
  EXPECT_GT(rising, late.frame) << "the end's fade began after the late press";
  EXPECT_LE(rising, late.frame + 2) << "the end's fade began with the late press";
}

// The tour's state at a frame: that of the last state line at or before it.
TourState TourStateAt(const TourLog& log, int frame) {
  TourState at;
  for (const TourState& state : log.states) {
    if (state.frame <= frame) at = state;
  }
  return at;
}

// The scene drew the frame through the tour camera the log names at it:
// the noted camera stands where that one was put, looking at its target.
// The lines number the frame under way one ahead of the shots' count: the
// frame's state and the next one's agree.
void ExpectTheTourCameraDrew(const TourLog& log, const FightFrameMark& mark, int frame) {
  const std::string camera = TourStateAt(log, frame).camera;
  EXPECT_EQ(camera, TourStateAt(log, frame + 1).camera) << "frame " << frame;
  int index = -1;
  for (int c = 0; c < kSampleTourCameraCount; ++c) {
    if (camera == kSampleTourCameraNames[c]) index = c;
  }
  ASSERT_NE(-1, index) << "a tour camera is shown at frame " << frame << ": " << camera;
  const Vector in = kSampleTourCameraTargets[index] - kSampleTourCameraPositions[index];
  const Vector forward = MarkedPose(mark).Forward();
  EXPECT_NEAR(0.0f, (mark.eye - kSampleTourCameraPositions[index]).Length(), 1e-3f) << camera;
  EXPECT_NEAR(1.0f, forward.Dot(in) / in.Length(), 1e-4f) << camera << " looks at its target";
  EXPECT_NEAR(kSampleTourCameraFov, mark.fov, 1e-3f) << camera;
}

// The post-processing pass's filters on a channel value (0 to 1), in their
// order: brightness, saturation about the luminance, contrast about the
// middle, tint by its power, gamma.
void PostProcessed(const float in[3], const PostProcessLine& node, float out[3]) {
  float c[3];
  for (int i = 0; i < 3; ++i) c[i] = in[i] + node.brightness;
  const float luminance = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
  for (int i = 0; i < 3; ++i) {
    float v = luminance + (c[i] - luminance) * (1.0f + node.saturation);
    v = (v - 0.5f) * (1.0f + node.contrast) + 0.5f;
    v = v + (v * node.tint[i] - v) * node.power;
    out[i] = std::min(1.0f, std::max(0.0f, std::pow(std::max(v, 0.0f), 1.0f / node.gamma)));
  }
}

TEST(SampleScreenshotDeathTest, TheBlendVolumeMixesTheHerosLookByHisPlaceAndTheWhiteBoxShowsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string shotPath = shots + "/blend.bmp", marksPath = shots + "/marks.txt", linesPath = shots + "/postprocess.txt";
  const std::string blackPath = shots + "/black.bmp", touringPath = shots + "/touring.bmp";
  setenv("VELMAR_FRAMES", std::to_string(kPostProcessShotFrame + 1).c_str(), 1);
  setenv("VELMAR_FRAME_MS", std::to_string(kPostProcessFrameMs).c_str(), 1);
  setenv("VELMAR_FIGHT_MARKS", marksPath.c_str(), 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/postprocess.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT",
         (touringPath + "@" + std::to_string(kTourSecondCameraFrame) + "," + blackPath + "@" + std::to_string(kTourBlackShotFrame) +
          "," + shotPath + "@" + std::to_string(kPostProcessShotFrame))
             .c_str(),
         1);
  FightWatchStep watch({kTourSecondCameraFrame, kTourBlackShotFrame, kPostProcessShotFrame});
  EXPECT_EXIT(
      {
        new SampleLineFile(linesPath, {"[Sample] Post-process", "[Sample] Tour"});
        RunSampleForScreenshot(kLevelProject, &watch);
      },
      ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable :
       {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR", "VELMAR_FIGHT_MARKS", "VELMAR_INPUT"})
    unsetenv(variable);
  const TourLog tour = ReadTourLines(linesPath);
  CheckTour(tour);
  EXPECT_GT(kPostProcessShotFrame, tour.ended) << "the shot comes after the tour";
  for (int frame = kTourBlackShotFrame; frame <= kTourBlackShotFrame + 1; ++frame)
    EXPECT_EQ(1.0f, TourStateAt(tour, frame).fade) << "the fade covers the screen at the black shot, frame " << frame;
  EXPECT_EQ(kSampleTourCameraNames[1], TourStateAt(tour, kTourSecondCameraFrame).camera);
  std::string setUp;
  const std::vector<PostProcessLine> lines = ReadPostProcessLines(linesPath, &setUp);
  EXPECT_NE(std::string::npos, setUp.find("shows hero look")) << setUp;
  ASSERT_FALSE(lines.empty()) << "the look was logged";
  // Every line: the blend value the hero's place gives across the volume's
  // depth (0.5 + t / depth inside, 0 behind, 1 ahead), and the node the two
  // looks' authored tints and powers mixed by it, the menu's adjustments on
  // top (the filters are neutral in both looks).
  const PostProcessLine* shown = nullptr;
  bool inside = false;
  for (const PostProcessLine& l : lines) {
    if (l.frame <= kPostProcessShotFrame) shown = &l;
    const Vector d = l.hero - kSampleBlendVolumePosition;
    const bool in = std::fabs(d.z) <= kSampleBlendVolumeSize.z / 2 && std::fabs(d.x) <= kSampleBlendVolumeSize.x / 2;
    inside = inside || in;
    const float blend = in ? 0.5f + d.z / kSampleBlendVolumeSize.z : (d.z < 0 ? 0.0f : 1.0f);
    EXPECT_NEAR(blend, l.blend, 1e-3f) << "frame " << l.frame;
  }
  ASSERT_TRUE(shown);
  ASSERT_TRUE(inside) << "the hero walked into the volume";
  const PostProcessLine& node = *shown;
  const Vector d = node.hero - kSampleBlendVolumePosition;
  ASSERT_LE(std::fabs(d.x), kSampleBlendVolumeSize.x / 2) << "he stands in the volume at the shot";
  ASSERT_LE(std::fabs(d.z), kSampleBlendVolumeSize.z / 2) << "he stands in the volume at the shot";
  EXPECT_LT(node.frame, kPostProcessShotFrame - 10) << "he has stood still for a while";
  const float b = 0.5f + d.z / kSampleBlendVolumeSize.z;
  EXPECT_GT(b, 0.05f) << "off the volume's faces";
  EXPECT_LT(b, 0.95f) << "off the volume's faces";
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR((&kSampleHeroLookTint.x)[c] * b + (&kSampleBlendLookTint.x)[c] * (1 - b), node.tint[c], 1e-3f) << "tint " << c;
  EXPECT_NEAR(kSampleHeroLookTintPower * b + kSampleBlendLookTintPower * (1 - b), node.power, 1e-3f);
  EXPECT_NEAR(node.adjustments[0] + 1.0f, node.gamma, 1e-3f);
  EXPECT_NEAR(node.adjustments[1], node.brightness, 1e-3f);
  EXPECT_NEAR(node.adjustments[2], node.contrast, 1e-3f);
  EXPECT_NEAR(node.adjustments[3], node.saturation, 1e-3f);
  EXPECT_NEAR(0.0f, node.bloom, 1e-6f);

  const std::map<int, FightFrameMark> marks = ReadFightMarks(marksPath);
  ASSERT_EQ(1u, marks.count(kPostProcessShotFrame)) << "the watch noted the shot's frame";
  ASSERT_EQ(1u, marks.count(kTourBlackShotFrame)) << "the watch noted the black shot's frame";
  ASSERT_EQ(1u, marks.count(kTourSecondCameraFrame)) << "the watch noted the second camera's frame";
  ExpectTheTourCameraDrew(tour, marks.at(kTourSecondCameraFrame), kTourSecondCameraFrame);
  ExpectTheTourCameraDrew(tour, marks.at(kTourBlackShotFrame), kTourBlackShotFrame);
  EXPECT_GT((marks.at(kPostProcessShotFrame).eye - kSampleTourCameraPositions[2]).Length(), 1.0f) << "the character camera's again";
  const std::string bytes = ReadWalkShot(shotPath), black = ReadWalkShot(blackPath), touring = ReadWalkShot(touringPath);
  ASSERT_GT(bytes.size(), 54u) << "the shot was written";
  ASSERT_GT(black.size(), 54u) << "the black shot was written";
  ASSERT_GT(touring.size(), 54u) << "the tour camera's shot was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  // Through the second tour camera: the locked hero's blue shirt at his
  // chest, where that camera shows it.
  const FightFrameMark& atSecond = marks.at(kTourSecondCameraFrame);
  const SampleShot touringShot(touring, MarkedPose(atSecond));
  const FightView touringView{touringShot, atSecond};
  const FightCharacterMark* hero = FindFightCharacter(atSecond, "hero");
  ASSERT_TRUE(hero) << "the watch noted the hero";
  int shirt = 0;
  for (int b : {1, 2}) {
    ASSERT_TRUE(touringView.Before(hero->bones[b])) << "the hero in front of the tour camera";
    shirt += touringView.LookNear(hero->bones[b], 3, HeroShirtAt);
  }
  EXPECT_GT(shirt, 10) << "the hero's shirt at his chest through the second tour camera";
  // The fade's black (0, 0, 0) at opacity 1 over whatever the tour camera
  // shows, inside the safe-area frame laid over it: black within the
  // buffer's rounding, but for what is drawn after the sprites (the 3D text
  // box, a small part of the picture).
  const SampleShot covered(black, MarkedPose(marks.at(kTourBlackShotFrame)));
  ExpectTheSafeAreaFrame(covered);
  const int mx = static_cast<int>((0.5f - 0.85f / 2) * covered.width) + 2;
  const int my = static_cast<int>((0.5f - 0.85f / 2) * covered.height) + 2;
  int framed = 0, blackPixels = 0;
  for (int y = my; y < covered.height - my; ++y) {
    for (int x = mx; x < covered.width - mx; ++x) {
      ++framed;
      blackPixels += std::max({covered.Shown(x, y, 0), covered.Shown(x, y, 1), covered.Shown(x, y, 2)}) <= 2 ? 1 : 0;
    }
  }
  EXPECT_GE(blackPixels, framed * 99 / 100) << "black pixels of " << framed << " inside the safe-area frame";
  const FightFrameMark& mark = marks.at(kPostProcessShotFrame);
  const SampleShot shot(bytes, MarkedPose(mark));
  const auto at = shot.PixelOf(kSampleWhiteBoxPosition);
  const float white[3] = {1.0f, 1.0f, 1.0f};
  float expected[3];
  PostProcessed(white, node, expected);
  // The channels come through the texture and the frame buffer, rounded
  // each time: 2 of 255.
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(expected[c] * 255.0f, static_cast<float>(shot.Shown(at.first, at.second, c)), 2.0f)
        << "the white box at " << at.first << "," << at.second << ", channel " << c;
  // Not the scene's own look: its tint on white differs.
  EXPECT_GT(std::fabs(Tinted(255.0f, 2) - expected[2] * 255.0f), 10.0f);
}

// The session log's configuration (data/sessionlog/local_config.txt: the
// sample's settings with profile "sample" and "use_session_log" on), played
// by data/input/localisation.input on the 17 ms frame clock. The run's
// project folder is a copy of that configuration folder in a temporary
// folder, so that the log ("/SessionLogs/" under the project folder) lands
// there. Long after the first level's activation (frame 5, no black
// screen: the level scene has no main menu), the chord at frame 121 starts
// the localisation tool: from then on its grey background covers the screen
// (every texel of the grid texture, opaque, drawn untinted) outside its text
// rows. The first level's load block is loaded, so the tool walks its eleven
// sections: first the welcome, titled with the block's name (frame 135); BACK (frame 140) steps round to the last, "Done" (frame
// 145, the shot); START (frame 150) round to the welcome again (frame 160).
// The watch notes the tool's boxes at kLocalisationNotedFrames. Once the run
// has ended, its one log file reads "<Log>", "SessionStart" with the
// profile, the scene's activation, only complete records, and "SessionEnd"
// and "</Log>" last.
const int kLocalisationShotFrame = 145;
const int kLocalisationNotedFrames[] = {135, kLocalisationShotFrame, 160};
const int kLocalisationLastFrame = 160;

// Every box the tool made (its children): "BOX <frame> <r> <g> <b> <text>"
// with line ends written as "\n", for a coloured box then "AREA <frame>
// <top anchor> <text height in pixels>", and "SPRITE <frame> <texture>".
class LocalisationWatchStage : public FrameStage {
public:
  explicit LocalisationWatchStage(std::string path) : m_path(std::move(path)) {}
  const char* GetName() const override { return "localisation watch"; }
  int GetFrameSlot() const override { return FRAME_SCENE_TICK + 5; }
  FrameStageResult Run(VelmarEngineClass& engine) override {
    const int frame = engine.GetFramesRun();
    for (const int noted : kLocalisationNotedFrames)
      if (frame == noted) Note(engine, frame);
    if (frame == kLocalisationLastFrame) {
      if (FILE* file = std::fopen(m_path.c_str(), "wb")) {
        std::fputs(m_text.c_str(), file);
        std::fclose(file);
      }
    }
    return FRAME_GO_ON;
  }

private:
  void Note(VelmarEngineClass& engine, int frame) {
    SceneNode* scene = engine.GetSceneRoot();
    Node* tool = scene ? scene->FindByName(kSampleLocalisationToolName) : nullptr;
    for (Node* child = tool ? tool->GetFirstChild() : nullptr; child; child = child->GetNextSibling()) {
      char head[128];
      if (TextBox* box = CastToTextBox(child)) {
        const Vector colour = box->GetColor();
        std::snprintf(head, sizeof(head), "BOX %d %.2f %.2f %.2f ", frame, colour.x, colour.y, colour.z);
        std::string text;
        for (const char* c = box->GetText(); *c; ++c) text += *c == '\n' ? std::string("\\n") : std::string(1, *c);
        m_text += head + text + "\n";
        if (colour.x > 0.5f) {
          std::snprintf(head, sizeof(head), "AREA %d %.4f %.1f\n", frame, box->GetAnchor(2), box->GetActualBoxSize().y);
          m_text += head;
        }
      } else if (Sprite* sprite = CastToSprite(child)) {
        std::snprintf(head, sizeof(head), "SPRITE %d ", frame);
        m_text += head + std::string(sprite->GetTexture() ? sprite->GetTexture() : "") + "\n";
      }
    }
  }
  std::string m_path;
  std::string m_text;
};

class LocalisationWatchStep : public EngineStep {
public:
  explicit LocalisationWatchStep(std::string path) : m_stage(std::move(path)) {}
  const char* GetName() const override { return "localisation watch"; }
  int GetStartupSlot() const override { return STARTUP_SCENE_LOAD + 1; }
  void Create(VelmarEngineClass& engine) override { engine.AddFrameStage(&m_stage); }

private:
  LocalisationWatchStage m_stage;
};

void RunSampleInProject(const std::string& project, EngineStep* watch) {
  std::atexit(PrintRecordedCalls);
  if (!ApplyRunSwitches()) return;
  D3D9Recorder::Get().SetEnabled(false);
  const std::string commandLine = "-projectdir " + project + " -enginedir " + TestDataPath() + "/../../data";
  VelmarEngineClass* engine = new VelmarEngineClass();
  RegisterEngineSteps(*engine);
  engine->AddStep(watch);
  engine->Init(commandLine.c_str(), 0);
  engine->Run();
  delete engine;
}

std::vector<std::string> ReadTextLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string line;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
      line += static_cast<char>(c);
      if (c == '\n') lines.push_back(std::move(line)), line.clear();
    }
    std::fclose(file);
  }
  if (!line.empty()) lines.push_back(line);  // a last line without its end
  return lines;
}

std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

// A record line: "<Name Time="HH:MM:SS" attributes/>" with its line end,
// the attribute values free of markup.
bool IsCompleteRecord(const std::string& line) {
  size_t at = 1;
  if (line.size() < 4 || line[0] != '<') return false;
  while (at < line.size() && std::isalpha(static_cast<unsigned char>(line[at]))) ++at;
  int hours = 0, minutes = 0, seconds = 0, used = 0;
  if (at == 1 || std::sscanf(line.c_str() + at, " Time=\"%d:%2d:%2d\"%n", &hours, &minutes, &seconds, &used) != 3)
    return false;
  const std::string rest = line.substr(at + used);
  return rest.size() >= 3 && rest.compare(rest.size() - 3, 3, "/>\n") == 0 &&
         rest.find_first_of("<>") == rest.size() - 2 && minutes < 60 && seconds < 60 && hours >= 0;
}

// A copy of a configuration folder with the session log on (the settings of
// data/<folder>/local_config.txt) as the project folder <temp>/run/<folder>,
// with its empty SessionLogs folder, so that a run's log lands there. The
// configuration maps "$/data/..." to two folders above the project folder:
// there a link to the sample's data stands. The death test's child runs the
// test body again: the variable keeps the parent's path. "" on failure.
std::string CopiedSessionLogProject(const ScopedTempDir& dir, const char* variable, const std::string& folder) {
  setenv(variable, (dir.Path() + "/run/" + folder).c_str(), 0);
  const std::string project = std::getenv(variable);
  const std::string share = project.substr(0, project.size() - std::strlen("/run/") - folder.size());
  mkdir((share + "/run").c_str(), 0755);
  mkdir(project.c_str(), 0755);
  const bool linked = symlink((TestDataPath() + "/../../data").c_str(), (share + "/data").c_str()) == 0 || errno == EEXIST;
  const std::string config = ReadWalkShot(TestDataPath() + "/../../data/" + folder + "/local_config.txt");
  EXPECT_NE(std::string::npos, config.find("use_session_log = true")) << "the configuration folder's settings";
  FILE* file = std::fopen((project + "/local_config.txt").c_str(), "wb");
  if (!linked || !file || config.find("use_session_log = true") == std::string::npos) {
    if (file) std::fclose(file);
    return "";
  }
  std::fwrite(config.data(), 1, config.size(), file);
  std::fclose(file);
  mkdir((project + "/SessionLogs").c_str(), 0755);
  return project;
}

TEST(SampleScreenshotDeathTest, TheLocalisationToolCoversTheScreenInGreyAndTheSessionLogIsWrittenWhole) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  const std::string project = CopiedSessionLogProject(dir, "VELMAR_SESSIONLOG_PROJECT", "sessionlog");
  ASSERT_FALSE(project.empty()) << "the project folder";
  const std::string shot = project + "/tool.bmp", boxesPath = project + "/boxes.txt";
  setenv("VELMAR_FRAMES", std::to_string(kLocalisationLastFrame + 1).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/localisation.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT", (shot + "@" + std::to_string(kLocalisationShotFrame)).c_str(), 1);
  LocalisationWatchStep watch(boxesPath);
  EXPECT_EXIT(RunSampleInProject(project, &watch), ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_SCREENSHOT", "VELMAR_INPUT", "VELMAR_SESSIONLOG_PROJECT"})
    unsetenv(variable);

  // The tool's boxes: the grey sprite, three yellow texts and their black
  // shadows, the welcome section's texts, the last section's once BACK has
  // stepped round to it, the welcome's again once START has stepped on.
  const std::string welcome = "Welcome to the localization tool.\\n\\nCheck each screen for localization issues.\\n\\nUse "
                              "START and BACK to navigate. Press X+A+RB to skip a section.\\n\\nThis yellow text is not "
                              "localized.";
  const std::vector<std::string> boxes = ReadTextLines(boxesPath);
  for (const int frame : kLocalisationNotedFrames) {
    const bool last = frame == kLocalisationShotFrame;
    const std::vector<std::string> texts = {last ? "Section 11/11\\n" : "Section 1/11\\n",
                                            last ? "Done" : kSampleSceneScopes[1].name,
                                            last ? "Localization tool done." : welcome};
    std::vector<std::string> expected = {"SPRITE " + std::to_string(frame) + " " + kSampleLocalisationGridTexturePath + "\n"};
    for (const char* colour : {"1.00 1.00 0.50 ", "0.00 0.00 0.00 "})
      for (const std::string& text : texts) expected.push_back("BOX " + std::to_string(frame) + " " + colour + text + "\n");
    std::vector<std::string> noted;
    const std::string key = " " + std::to_string(frame) + " ";
    for (const std::string& line : boxes)
      if (line.find(key) == line.find(' ') && line.compare(0, 5, "AREA ") != 0) noted.push_back(line);
    std::sort(expected.begin(), expected.end());
    std::sort(noted.begin(), noted.end());
    EXPECT_EQ(expected, noted) << "the tool's boxes at frame " << frame;
  }

  // The session log: one file, its records whole, opened and closed.
  const std::vector<std::string> logs = FolderEntries(project + "/SessionLogs");
  ASSERT_EQ(1u, logs.size()) << "one log file";
  int number = -1, used = 0;
  EXPECT_EQ(1, std::sscanf(logs[0].c_str(), "sample_%d.xml%n", &number, &used)) << logs[0];
  EXPECT_EQ(logs[0].size(), static_cast<size_t>(used)) << logs[0];
  EXPECT_TRUE(number >= 0 && number <= 99999) << logs[0];
  const std::vector<std::string> records = ReadTextLines(project + "/SessionLogs/" + logs[0]);
  ASSERT_GE(records.size(), 5u);
  EXPECT_EQ("<Log>\n", records.front());
  EXPECT_EQ(0u, records[1].find("<SessionStart Time=\"")) << records[1];
  EXPECT_NE(std::string::npos, records[1].find(" Profile=\"sample\" ")) << records[1];
  EXPECT_EQ(0u, records[records.size() - 2].find("<SessionEnd Time=\"")) << records[records.size() - 2];
  EXPECT_EQ("</Log>\n", records.back());
  int activated = 0;
  for (size_t i = 1; i + 1 < records.size(); ++i) {
    EXPECT_TRUE(IsCompleteRecord(records[i])) << "line " << i << ": " << records[i];
    activated += records[i].compare(0, 16, "<SceneActivated ") == 0 ? 1 : 0;
  }
  EXPECT_EQ(1, activated) << "the scene's activation";

  const std::string bmp = ReadWalkShot(shot);
  ASSERT_GT(bmp.size(), 54u) << "the shot at frame " << kLocalisationShotFrame << " was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot picture(bmp, ShotPose());
  // The text rows the shot's frame shows: from each yellow box's top down
  // its text's height, and a row either side for the glyphs' edges.
  std::vector<std::pair<int, int>> rows;
  for (const std::string& line : boxes) {
    int frame = 0;
    float top = 0.0f, height = 0.0f;
    if (std::sscanf(line.c_str(), "AREA %d %f %f", &frame, &top, &height) == 3 && frame == kLocalisationShotFrame)
      rows.emplace_back(static_cast<int>(top * picture.height) - 1, static_cast<int>(top * picture.height + height) + 1);
  }
  ASSERT_EQ(3u, rows.size()) << "the three yellow boxes";
  // Inside the safe-area frame (laid over everything), every pixel outside
  // the text rows is the grid's texel: the sprite's corners are white and
  // opaque and the texture has no alpha, so the overlay draws it as it is.
  // In the rows, the yellow glyphs show (the yellow's red and green full,
  // its blue half).
  const int mx = static_cast<int>((0.5f - 0.85f / 2) * picture.width), my = static_cast<int>((0.5f - 0.85f / 2) * picture.height);
  int outside = 0, greyOutside = 0, yellow = 0;
  for (int y = my + 1; y < picture.height - my - 1; ++y) {
    const bool textRow = std::any_of(rows.begin(), rows.end(), [y](const std::pair<int, int>& r) { return y >= r.first && y <= r.second; });
    for (int x = mx + 1; x < picture.width - mx - 1; ++x) {
      bool grey = true;
      for (int c = 0; c < 3; ++c) grey = grey && std::abs(picture.Shown(x, y, c) - kSampleLocalisationGrey[c]) <= 2;
      if (!textRow) {
        ++outside;
        greyOutside += grey ? 1 : 0;
      } else if (std::abs(picture.Shown(x, y, 0) - 255) <= 24 && std::abs(picture.Shown(x, y, 1) - 255) <= 24 &&
                 std::abs(picture.Shown(x, y, 2) - 128) <= 24) {
        ++yellow;
      }
    }
  }
  ASSERT_GT(outside, picture.width * picture.height / 2) << "most of the screen lies outside the text rows";
  EXPECT_EQ(outside, greyOutside) << "pixels outside the text rows in the grid's grey";
  EXPECT_GT(yellow, 200) << "the last section's yellow glyphs";
}

// The underboss on the 50 ms frame clock, played by data/input/boss.input:
// once the main menu's scene is activated (frame 15) the hero runs toward
// the boss until the game objects set its group up (frame 65) and stops.
// The boss's root behaviour idles first and evaluates after 0.3 s of game
// time; the boss being aggressive, it switches to combat, whose first phase
// (the definition's start phase, 0) is the flight: the boss runs from the
// standing hero and back until, its points used up, he corners it. Phase 1
// then announces itself (its GOTO event) and has the player manager switch
// the boss HUD on; it sets the boss's health to its share for the phase
// (his full health) and the lower bound to its own end fraction. A shot
// some frames later shows the HUD's bar at the boss's health share: every
// pixel of the bar's rectangle, laid out from the HUD data in the render
// buffer and as wide as that share of its full width, in the bar's colour
// on the white texture; the pixels just past its right edge and just above
// it show something else.
const int kBossFrames = 243;
const int kBossShotFrame = 223;
const float kBossFrameSeconds = 0.05f;
const float kBossFirstEvaluation = 0.3f;

struct BossLines {
  int setUpFrame = -1;
  Vector boss, hero;
  std::vector<std::pair<std::string, int>> states;   // root state, frame
  std::vector<std::pair<std::string, int>> events;   // "<name> (<number>)", frame
  std::vector<std::pair<bool, int>> hud;             // switched on, frame
  std::vector<std::pair<Vector, int>> healths;       // (health, full), frame
  std::vector<std::pair<int, int>> phases;           // phase, frame
  std::vector<std::pair<float, int>> bounds;         // lower bound, frame
  std::vector<std::pair<Vector, int>> places;        // the boss's place, frame
  std::vector<std::pair<int, int>> steps;            // phase 4's jumps made, frame
  std::vector<std::pair<bool, int>> burns;           // platform hits taken, frame
  std::vector<Vector> burnPlaces;                    // the boss's place then
  // The hits landed ("[Sample] Hit: " lines, which carry no frame): the
  // inflictor, the one hit, the damage, and the latest frame of the boss's
  // lines before it.
  struct Hit {
    std::string inflictor, victim;
    float damage = 0.0f;
    int after = -1;
  };
  std::vector<Hit> hits;
  // Phase 4's minions: the wave's listing with the ragdoll admin (the
  // admin's spawners then, whether the wave was awake; -1: not listed), its
  // switches (awake, frame), its spawns (the count, the frame, where the last
  // stands), the side walls' switches (in the world, frame), and the admin's
  // removal at the defeat.
  int listedSpawners = -1;
  bool listedAwake = true;
  std::vector<std::pair<bool, int>> wave;
  struct Spawn {
    int count = 0, frame = -1;
    Vector at;
  };
  std::vector<Spawn> spawns;
  std::vector<std::pair<bool, int>> sidewalls;
  struct Removal {
    int frame = -1, off = -1, bodies = -1, hidden = -1;
  };
  std::vector<Removal> removals;
  // The flight before phase 1: the points the boss sets off for (and from
  // where), its turn to circular flight and its points used up, each with
  // the frame and the hero's place then.
  struct Flight {
    Vector target, from, hero;
    int frame = -1;
  };
  std::vector<Flight> flights, circular, usedUp;
};

// A line of the flight into lines; frame takes the line's frame.
void ParseBossFlightLine(const char* text, BossLines& lines, int& frame) {
  BossLines::Flight f;
  if (std::sscanf(text, "[Sample] Boss: flees to (%f, %f, %f) at frame %d from (%f, %f, %f), hero at (%f, %f, %f)",
                  &f.target.x, &f.target.y, &f.target.z, &f.frame, &f.from.x, &f.from.y, &f.from.z, &f.hero.x, &f.hero.y,
                  &f.hero.z) == 10)
    lines.flights.push_back(f);
  else if (std::sscanf(text, "[Sample] Boss: flight circular at frame %d, hero at (%f, %f, %f)", &f.frame, &f.hero.x, &f.hero.y,
                       &f.hero.z) == 4)
    lines.circular.push_back(f);
  else if (std::sscanf(text, "[Sample] Boss: flight points used up at frame %d, hero at (%f, %f, %f)", &f.frame, &f.hero.x,
                       &f.hero.y, &f.hero.z) == 4)
    lines.usedUp.push_back(f);
  if (f.frame >= 0) frame = f.frame;
}

// A line of phase 4's minions into lines; frame takes the line's frame.
void ParseBossMinionLine(const char* text, BossLines& lines, int& frame) {
  char word[128];
  BossLines::Spawn spawn;
  BossLines::Removal removal;
  if (std::sscanf(text, "[Sample] Boss: minion wave Wave_phase4_001 listed with UnderBossMinionsRagdollsAdmin (%d spawners), %127s",
                  &lines.listedSpawners, word) == 2) {
    lines.listedAwake = std::string(word) == "awake";
  } else if (std::sscanf(text, "[Sample] Boss: minion wave spawned %d at frame %d, the last at (%f, %f, %f)", &spawn.count,
                         &spawn.frame, &spawn.at.x, &spawn.at.y, &spawn.at.z) == 5) {
    frame = spawn.frame;
    lines.spawns.push_back(spawn);
  } else if (std::sscanf(text, "[Sample] Boss: minion wave %127s at frame %d", word, &frame) == 2) {
    lines.wave.emplace_back(std::string(word) == "awake", frame);
  } else if (std::sscanf(text, "[Sample] Boss: side walls in the world at frame %d", &frame) == 1) {
    lines.sidewalls.emplace_back(true, frame);
  } else if (std::sscanf(text, "[Sample] Boss: side walls out of the world at frame %d", &frame) == 1) {
    lines.sidewalls.emplace_back(false, frame);
  } else if (std::sscanf(text, "[Sample] Boss: fallen minions removed at frame %d: %d of the wave's %d bodies off its list, %d hidden",
                         &removal.frame, &removal.off, &removal.bodies, &removal.hidden) == 4) {
    frame = removal.frame;
    lines.removals.push_back(removal);
  }
}

// The boss's lines among the texts given, each from "[Sample] Boss: " on.
BossLines ParseBossLines(const std::vector<std::string>& texts) {
  BossLines lines;
  char word[128], other[128];
  int lastFrame = -1;
  for (const std::string& line : texts) {
    const char* text = line.c_str();
    int frame = -1, number = 0;
    float bound = 0.0f;
    Vector health;
    if (std::sscanf(text, "[Sample] Boss: set up at frame %d, underboss at (%f, %f, %f), hero at (%f, %f, %f)", &frame,
                    &lines.boss.x, &lines.boss.y, &lines.boss.z, &lines.hero.x, &lines.hero.y, &lines.hero.z) == 7)
      lines.setUpFrame = frame;
    else if (std::sscanf(text, "[Sample] Boss: root state %127s at frame %d", word, &frame) == 2)
      lines.states.emplace_back(word, frame);
    else if (std::sscanf(text, "[Sample] Boss: game event %127s (%d) at frame %d", word, &number, &frame) == 3)
      lines.events.emplace_back(std::string(word) + " (" + std::to_string(number) + ")", frame);
    else if (std::sscanf(text, "[Sample] Boss: HUD %127s at frame %d", word, &frame) == 2)
      lines.hud.emplace_back(std::string(word) == "enabled", frame);
    else if (std::sscanf(text, "[Sample] Boss: health %f of %f at frame %d", &health.x, &health.y, &frame) == 3)
      lines.healths.emplace_back(health, frame);
    else if (std::sscanf(text, "[Sample] Boss: platform hits %127s at frame %d, boss at (%f, %f, %f)", word, &frame, &health.x,
                         &health.y, &health.z) == 5) {
      lines.burns.emplace_back(std::string(word) == "taken", frame);
      lines.burnPlaces.push_back(health);
    } else if (std::sscanf(text, "[Sample] Boss: phase 4 step %d at frame %d", &number, &frame) == 2)
      lines.steps.emplace_back(number, frame);
    else if (std::sscanf(text, "[Sample] Boss: phase %d at frame %d", &number, &frame) == 2)
      lines.phases.emplace_back(number, frame);
    else if (std::sscanf(text, "[Sample] Boss: lower bound %f at frame %d", &bound, &frame) == 2)
      lines.bounds.emplace_back(bound, frame);
    else if (std::sscanf(text, "[Sample] Boss: at (%f, %f, %f) at frame %d", &health.x, &health.y, &health.z, &frame) == 4)
      lines.places.emplace_back(health, frame);
    else if (std::sscanf(text, "[Sample] Hit: %127[^ ] on %127[^,], damage %f", word, other, &bound) == 3)
      lines.hits.push_back({word, other, bound, lastFrame});
    else if (line.rfind("[Sample] Boss: fl", 0) == 0)
      ParseBossFlightLine(text, lines, frame);
    else
      ParseBossMinionLine(text, lines, frame);
    if (frame >= 0) lastFrame = std::max(lastFrame, frame);
  }
  return lines;
}
BossLines ReadBossLines(const std::string& path) { return ParseBossLines(ReadTextLines(path)); }

// The flight before phase 1 (the definition's start phase 0): the boss,
// turned to combat, runs from the hero (nearer than the definition's least
// flight distance, 10 m, which the sample keeps) to its second linear point
// (the first is never a target). There, its linear points used up and the
// hero still near, it turns circular and runs to the circular point next
// to its nearest that is the hero's nearest neither nor lies towards him:
// the one by its start. With no point left to take, the hero within the
// cornering distance of the boss ends the flight: phase 1 begins where it
// stands, with its event and the HUD; neither comes before.
void ExpectTheFlight(const BossLines& lines) {
  const float kLeastFlightDistance = 10.0f;
  const float kReached = 2.0f;  // a flight point counts reached this near
  const Vector linear = kSampleBossLinearFleePoints[1], byStart = kSampleBossCircularFleePoints[1];
  const auto flat = [](const Vector& a, const Vector& b) { return std::hypot(a.x - b.x, a.z - b.z); };
  ASSERT_EQ(0, kSampleBossStartPhase) << "the fight begins with the flight";
  ASSERT_EQ(2u, lines.states.size()) << "the root's state switches";
  const int combat = lines.states[1].second;
  ASSERT_GE(lines.phases.size(), 2u);
  EXPECT_EQ(0, lines.phases[0].first);
  EXPECT_GE(lines.phases[0].second, combat - 1);
  EXPECT_LE(lines.phases[0].second, combat);
  EXPECT_EQ(1, lines.phases[1].first);
  const int flight = lines.phases[0].second, phase1 = lines.phases[1].second;

  ASSERT_EQ(2u, lines.flights.size()) << "two flights";
  ASSERT_EQ(1u, lines.circular.size()) << "one turn to circular flight";
  ASSERT_EQ(1u, lines.usedUp.size()) << "the points used up once";
  const BossLines::Flight &first = lines.flights[0], &second = lines.flights[1];
  EXPECT_NEAR(linear.x, first.target.x, 1e-3f);
  EXPECT_NEAR(linear.z, first.target.z, 1e-3f);
  EXPECT_GE(first.frame, flight);
  EXPECT_LE(first.frame, flight + 2) << "at once";
  EXPECT_NEAR(kSampleBossPosition.x, first.from.x, 1e-3f) << "from its start";
  EXPECT_NEAR(kSampleBossPosition.z, first.from.z, 1e-3f) << "from its start";
  EXPECT_LT(flat(first.hero, first.from), kLeastFlightDistance) << "the hero near";
  const BossLines::Flight& turn = lines.circular[0];
  EXPECT_GT(turn.frame, first.frame);
  EXPECT_LT(flat(turn.hero, second.from), kLeastFlightDistance) << "the hero near it at the linear point";
  EXPECT_LT(flat(second.from, linear), kReached) << "the linear point reached";
  EXPECT_NEAR(byStart.x, second.target.x, 1e-3f);
  EXPECT_NEAR(byStart.z, second.target.z, 1e-3f);
  EXPECT_GE(second.frame, turn.frame);
  EXPECT_LE(second.frame, turn.frame + 1) << "the next frame's flight";
  // Not towards the hero: more than about 25.8 degrees off his direction.
  const Vector away = second.target - second.from, toHero = second.hero - second.from;
  const float along =
      (away.x * toHero.x + away.z * toHero.z) / (flat(second.target, second.from) * flat(second.hero, second.from));
  EXPECT_LT(along, 0.9f) << "the point lies towards the hero";

  const BossLines::Flight& cornered = lines.usedUp[0];
  EXPECT_GT(cornered.frame, second.frame);
  EXPECT_GE(phase1, cornered.frame);
  EXPECT_LE(phase1, cornered.frame + 2) << "cornered as soon as no point is left";
  const auto stands = std::find_if(lines.places.begin(), lines.places.end(), [&](const auto& p) { return p.second == phase1; });
  ASSERT_NE(lines.places.end(), stands) << "its place as phase 1 begins";
  EXPECT_LT(flat(stands->first, byStart), kReached + 0.5f) << "at the point by its start";
  EXPECT_LT(flat(stands->first, cornered.hero), kSampleBossDistanceWhenSurrounded) << "the hero corners it";

  ASSERT_FALSE(lines.events.empty());
  EXPECT_EQ("UNDERBOSS_GOTO_PHASE1 (700)", lines.events[0].first) << "no event for the flight";
  EXPECT_GE(lines.events[0].second, phase1 - 1);
  EXPECT_LE(lines.events[0].second, phase1);
  ASSERT_FALSE(lines.hud.empty());
  EXPECT_TRUE(lines.hud[0].first) << "the HUD off through the flight";
  EXPECT_GE(lines.hud[0].second, phase1 - 1);
  EXPECT_LE(lines.hud[0].second, phase1);
}

// Phase 4's minions in a single-player fight: the wave, listed with the
// ragdoll admin as the boss group is set up, asleep until the phase begins,
// wakes with it and at once spawns one minion at its slot (the switched-off
// biker there never gains health); it sleeps again as the boss jumps down
// at the hero (the phase's first step). The platform's side walls join the
// world with the platform's group as the phase begins and leave it as the
// boss, arrived at the jump point, sets up its jump: before it burns the
// arena. At the defeat the admin has the wave drop its bodies: the one it
// holds is the slot's switched-off biker, which never showed a body, so it
// leaves the list and none is hidden.
void ExpectPhase4Minions(const BossLines& lines) {
  ASSERT_EQ(1, lines.listedSpawners) << "the wave listed with the admin";
  EXPECT_FALSE(lines.listedAwake) << "asleep until phase 4";
  const auto phase4 = std::find_if(lines.phases.begin(), lines.phases.end(), [](const auto& p) { return p.first == 4; });
  const auto event = [&](const char* name) {
    const auto found = std::find_if(lines.events.begin(), lines.events.end(), [&](const auto& e) { return e.first == name; });
    return found == lines.events.end() ? -1 : found->second;
  };
  const int jumped = event("UNDERBOSS_JUMPS (705)"), defeated = event("UNDERBOSS_DEFEATED (704)");
  ASSERT_NE(lines.phases.end(), phase4);
  ASSERT_NE(-1, jumped);
  ASSERT_NE(-1, defeated);
  const int began = phase4->second;
  ASSERT_EQ(2u, lines.wave.size()) << "the wave's switches";
  EXPECT_TRUE(lines.wave[0].first);
  EXPECT_EQ(began, lines.wave[0].second) << "awake as phase 4 begins";
  EXPECT_FALSE(lines.wave[1].first);
  EXPECT_GE(lines.wave[1].second, jumped) << "asleep as the boss jumps down";
  EXPECT_LE(lines.wave[1].second, jumped + 1);
  ASSERT_EQ(1u, lines.spawns.size()) << "one minion";
  EXPECT_EQ(1, lines.spawns[0].count);
  EXPECT_GE(lines.spawns[0].frame, began);
  EXPECT_LE(lines.spawns[0].frame, began + 2);
  EXPECT_NEAR(kSampleBossMinionSlot.x, lines.spawns[0].at.x, 1e-3f) << "at its slot";
  EXPECT_NEAR(kSampleBossMinionSlot.z, lines.spawns[0].at.z, 1e-3f) << "at its slot";
  ASSERT_EQ(2u, lines.sidewalls.size()) << "the side walls' switches";
  EXPECT_TRUE(lines.sidewalls[0].first);
  EXPECT_EQ(began, lines.sidewalls[0].second) << "in the world with the platform's group";
  EXPECT_FALSE(lines.sidewalls[1].first);
  EXPECT_GT(lines.sidewalls[1].second, began);
  ASSERT_FALSE(lines.burns.empty());
  EXPECT_LT(lines.sidewalls[1].second, lines.burns[0].second) << "out as the jump is set up, before the burning";
  ASSERT_EQ(1u, lines.removals.size()) << "the admin's removal";
  EXPECT_EQ(defeated, lines.removals[0].frame) << "at the defeat";
  EXPECT_EQ(1, lines.removals[0].bodies);
  EXPECT_EQ(1, lines.removals[0].off);
  EXPECT_EQ(0, lines.removals[0].hidden);
}

// Whether a pixel shows the bar: its colour on the white texel, each
// channel within the device's rounding.
bool ShowsBossBar(const SampleShot& shot, int x, int y) {
  for (int c = 0; c < 3; ++c) {
    if (std::fabs(static_cast<float>(shot.Shown(x, y, c)) - 255.0f * kSampleBossBarColour[c]) > 2.0f) return false;
  }
  return true;
}

// The HUD's bar in a shot, at a share of the boss's full health: every
// pixel of its rectangle (laid out from the HUD data in the render buffer
// and as wide as that share of its full width) in the bar's colour, none
// just past its right edge or just above it.
void ExpectBossBar(const SampleShot& picture, float share) {
  const float left = kSampleBossBarOffset[0] * picture.width, top = kSampleBossBarOffset[1] * picture.height;
  const float right = left + share * kSampleBossBarSize[0] * picture.width;
  const float bottom = top + kSampleBossBarSize[1] * picture.height;
  int inside = 0, bar = 0;
  for (int y = static_cast<int>(std::ceil(top)) + 1; y < static_cast<int>(bottom) - 1; ++y)
    for (int x = static_cast<int>(std::ceil(left)) + 1; x < static_cast<int>(right) - 1; ++x) {
      ++inside;
      bar += ShowsBossBar(picture, x, y) ? 1 : 0;
    }
  ASSERT_GT(inside, 1000) << "the bar's rectangle";
  EXPECT_EQ(inside, bar) << "pixels of the bar's rectangle in its colour";
  int past = 0;
  for (int y = static_cast<int>(std::ceil(top)) + 1; y < static_cast<int>(bottom) - 1; ++y)
    past += ShowsBossBar(picture, static_cast<int>(right) + 2, y) ? 1 : 0;
  for (int x = static_cast<int>(std::ceil(left)) + 1; x < static_cast<int>(right) - 1; ++x)
    past += ShowsBossBar(picture, x, static_cast<int>(top) - 2) ? 1 : 0;
  EXPECT_EQ(0, past) << "bar pixels past its right edge or above it";
}

// Plays a boss file (under data/input) in a child run of the level project
// on the 50 ms clock for frames frames, the boss's lines and the hits kept in
// <dir>/<name>-lines.txt and the shot at shotFrame in <dir>/<name>.bmp;
// answers the two paths.
std::pair<std::string, std::string> RunBossPlay(const ScopedTempDir& dir, const char* name, const char* input, int frames,
                                                int shotFrame) {
  // The child runs the test again: it writes where the parent reads.
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string linesPath = shots + "/" + name + "-lines.txt", shot = shots + "/" + name + ".bmp";
  std::remove(linesPath.c_str());
  setenv("VELMAR_FRAMES", std::to_string(frames).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "50", 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/" + input).c_str(), 1);
  setenv("VELMAR_SCREENSHOT", (shot + "@" + std::to_string(shotFrame)).c_str(), 1);
  EXPECT_EXIT(
      {
        new SampleLineFile(linesPath, {"[Sample] Boss: ", "[Sample] Hit: "});
        RunSampleForScreenshot(kLevelProject, nullptr);
      },
      ::testing::ExitedWithCode(0), "");
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR"})
    unsetenv(variable);
  return {linesPath, shot};
}

TEST(SampleScreenshotDeathTest, TheUnderbossFleesTheStandingHeroUntilHeCornersItThenFightsAndItsHudBarShowsItsHealth) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  const auto [linesPath, shot] = RunBossPlay(dir, "boss", "boss.input", kBossFrames, kBossShotFrame);
  const BossLines lines = ReadBossLines(linesPath);
  ASSERT_NE(-1, lines.setUpFrame) << "the boss group was set up";
  EXPECT_NEAR(kSampleBossPosition.x, lines.boss.x, 1e-3f);
  EXPECT_NEAR(kSampleBossPosition.z, lines.boss.z, 1e-3f);
  EXPECT_LT(std::hypot(lines.hero.x - lines.boss.x, lines.hero.z - lines.boss.z), kSampleBossReach);

  // Idle as its root gets the focus, combat at the first evaluation.
  ASSERT_EQ(2u, lines.states.size()) << "the root's state switches";
  EXPECT_EQ("IDLING", lines.states[0].first);
  EXPECT_EQ("COMBAT", lines.states[1].first);
  EXPECT_GT(lines.states[0].second, lines.setUpFrame - 1);
  const int evaluation = static_cast<int>(std::lround(kBossFirstEvaluation / kBossFrameSeconds));
  EXPECT_GE(lines.states[1].second - lines.states[0].second, evaluation);
  EXPECT_LE(lines.states[1].second - lines.states[0].second, evaluation + 1);
  // The flight, then phase 1 (its event as it begins, the state seen at
  // the frame's poll, the event as it is broadcast, and the HUD with it),
  // which runs from then on, its lower bound its own end fraction.
  ExpectTheFlight(lines);
  if (HasFatalFailure()) return;
  const int phase1 = lines.phases[1].second;
  for (const auto& [on, frame] : lines.hud) EXPECT_TRUE(on || frame > kBossShotFrame) << "switched off at frame " << frame;
  ASSERT_LT(lines.hud[0].second, kBossShotFrame) << "the HUD is on before the shot";
  for (const auto& [phase, frame] : lines.phases) EXPECT_TRUE(phase <= 1 || frame > kBossShotFrame) << phase;
  ASSERT_GE(lines.bounds.size(), 1u) << "the lower bounds";
  EXPECT_NEAR(kSampleBossPhaseFractions[0], lines.bounds[0].first, 1e-3f);
  EXPECT_GE(lines.bounds[0].second, phase1);
  EXPECT_LT(lines.bounds[0].second, kBossShotFrame);

  // The boss's health as of the shot.
  ASSERT_FALSE(lines.healths.empty());
  Vector health = lines.healths[0].first;
  for (const auto& [value, frame] : lines.healths)
    if (frame <= kBossShotFrame) health = value;
  ASSERT_GT(health.y, 0.0f) << "the boss's full health";
  const float share = health.x / health.y;
  // Nobody has hit the boss by the shot: phase 1 begins at full health.
  EXPECT_NEAR(1.0f, share, 1e-4f);

  const std::string bmp = ReadWalkShot(shot);
  ASSERT_GT(bmp.size(), 54u) << "the shot at frame " << kBossShotFrame << " was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  ExpectBossBar(SampleShot(bmp, ShotPose()), share);
}

// The fight with the underboss, played by data/input/bossfight.input on the
// 50 ms clock: the walk of boss.input and the boss's flight as there, a
// step closer as the boss comes back and begins phase 1 (at full health),
// then the hero's fast attacks,
// a click every 10 frames. Each blow that lands takes the hero's fast
// damage from the boss's health, down to the phase's lower bound (its end
// fraction of the full health); the health that reaches it ends the phase,
// and the boss announces its escape to the next phase (its ESCAPE event, as
// the health reaches the bound). Fleeing, its health stays at the bound; it
// plays out its defeat (6 s: the sample has no defeat animation to end it
// sooner), and as phase 2's area holds no ladder or start position, phase 2
// begins where it rose, the state's end switching the HUD off and the next
// phase on again. The hero turns to face it and his blows bring it to phase
// 2's bound; it plays out its defeat again, then walks to phase 3's ladder,
// whose climb lifts it onto the raised floor at the ladder's top at once,
// 4 m and more above where it fought (the height the flight waits for), and
// there it stands within reach of phase 3's start position (1 m, from 1 m
// above its feet): the flight is over and phase 3 announces itself.
// Meanwhile the hero has climbed the heroes' ladder, so phase 3 finds him
// within 2 m of its height at once: the boss picks up its pipe, faces the
// way it looks for 1.5 s and only then sets the phase's lower bound, its
// own end fraction. The hero's blow up there brings it to that bound: the
// boss announces its escape again, and as the sample's phase-4 area has no
// ladder or start position for it, the flight ends at once, the phase's
// state switching the HUD off, and phase 4 begins (it goes for its
// platform without the HUD). A shot between phase 1's two blows shows the
// bar at the health's share then.
// Phase 4 (one step, the sample's definition): the boss walks to its jump
// point on the AI floor and jumps onto the platform, where it stands on
// the box's top at the flamer point and burns the arena; the hero runs
// into the box, the hit reaches the boss (the platform's first hit), it
// wobbles and jumps down at him (its first jump), landing on the floor in
// the arena's z range; the step begins (the HUD on, its lower bound at
// nothing: its one step takes all that phase 3 left), his blow brings the boss's health to 1 (the boss's health
// never falls below 1) and the boss is defeated, its state's end
// switching the HUD off.
const int kBossFightFrames = 877;
const int kBossFightShotFrame = 210;
// The defeat the flight out of phases 1 and 2 plays out before it walks,
// and the look phase 3 takes after the pick-up (seconds).
const float kBossDefeatWait = 6.0f;
const float kBossPickUpLook = 1.5f;

TEST(SampleScreenshotDeathTest, TheUnderbossFleesForItsNextPhaseOnceTheHerosBlowsBringItToThePhasesLowerBound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  const auto [linesPath, shot] = RunBossPlay(dir, "bossfight", "bossfight.input", kBossFightFrames, kBossFightShotFrame);
  const BossLines lines = ReadBossLines(linesPath);
  ASSERT_NE(-1, lines.setUpFrame) << "the boss group was set up";
  // Phase 4's jump down at the hero: its landing's shock, the first hit
  // the boss lands on him after the jump, deals him the shock's damage as
  // the boss comes down on the floor where it began the fight (between its
  // last place in the air and its first on the floor).
  {
    const auto jump = std::find_if(lines.events.begin(), lines.events.end(),
                                   [](const auto& e) { return e.first == "UNDERBOSS_JUMPS (705)"; });
    ASSERT_NE(lines.events.end(), jump) << "the jump down";
    ASSERT_FALSE(lines.places.empty());
    const float floor = lines.places[0].first.y;
    const auto down = std::find_if(lines.places.begin(), lines.places.end(), [&](const auto& p) {
      return p.second > jump->second && std::fabs(p.first.y - floor) < 0.2f;
    });
    ASSERT_NE(lines.places.end(), down) << "the boss landed";
    ASSERT_NE(lines.places.begin(), down);
    const auto shock = std::find_if(lines.hits.begin(), lines.hits.end(), [&](const BossLines::Hit& hit) {
      return hit.inflictor == "underboss" && hit.victim == "hero" && hit.after >= jump->second;
    });
    ASSERT_NE(lines.hits.end(), shock) << "the landing's shock on the hero";
    EXPECT_NEAR(kSampleBossShockDamage, shock->damage, 1e-3f);
    EXPECT_GE(shock->after, std::prev(down)->second) << "as the boss lands";
    EXPECT_LE(shock->after, down->second) << "as the boss lands";
  }
  ASSERT_EQ(2u, lines.states.size()) << "the root's state switches";
  ASSERT_EQ("COMBAT", lines.states[1].first);
  const int combat = lines.states[1].second;
  // The flight first, then every phase from the first.
  ExpectTheFlight(lines);
  if (HasFatalFailure()) return;
  ASSERT_EQ(5u, lines.phases.size()) << "the flight and the phases 1 to 4";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(i, lines.phases[i].first);
  int began[4];
  for (int i = 0; i < 4; ++i) began[i] = lines.phases[i + 1].second;

  // The lower bounds: each of phases 1 to 3 its end fraction, then phase
  // 4's first step's, its share of what phase 3 left.
  const float lastBound = kSampleBossPhaseFractions[2];
  const float stepBound = lastBound - lastBound / static_cast<float>(kSampleBossStepsInPhase4);
  const float bounds[4] = {kSampleBossPhaseFractions[0], kSampleBossPhaseFractions[1], lastBound, stepBound};
  ASSERT_EQ(4u, lines.bounds.size()) << "the lower bounds of phases 1 to 3 and of phase 4's step";
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(bounds[i], lines.bounds[i].first, 1e-3f) << "phase " << i + 1;

  // The health: full as the fight begins (phase 1 sets it so), then a fast
  // blow's damage less at every change, never below the bound of the phase
  // then running; each phase begins at the bound its predecessor reached,
  // so only blows change it.
  ASSERT_FALSE(lines.healths.empty());
  const float full = lines.healths[0].first.y;
  ASSERT_GT(full, 0.0f);
  EXPECT_NEAR(full, lines.healths[0].first.x, 1e-3f) << "full health at the set-up";
  std::vector<std::pair<Vector, int>> fight;
  for (const auto& entry : lines.healths)
    if (entry.second >= combat - 1) fight.push_back(entry);
  ASSERT_GE(fight.size(), 6u) << "two blows in phases 1 and 2, one in phase 3 and phase 4's last";
  float before = full;
  for (const auto& [health, frame] : fight) {
    int phase = 0;
    while (phase < 3 && frame >= began[phase + 1]) ++phase;
    const float expected = std::max({before - kSampleHeroFastDamage, bounds[phase] * full, 1.0f});
    EXPECT_NEAR(expected, health.x, 1e-3f) << "the health at frame " << frame;
    before = health.x;
  }
  // Phases 1 to 3 each reach their bound before the next begins: the frame
  // of the last health before it.
  int reached[3];
  for (int i = 0; i < 3; ++i) {
    const auto next = std::find_if(fight.begin(), fight.end(), [&](const auto& h) { return h.second >= began[i + 1]; });
    ASSERT_NE(fight.begin(), next) << "phase " << i + 1 << "'s blows";
    EXPECT_NEAR(bounds[i] * full, std::prev(next)->first.x, 1e-3f) << "phase " << i + 1 << " reached its bound";
    reached[i] = std::prev(next)->second;
  }

  // The events: each phase's as it begins and its escape as its health
  // reaches the bound, then phase 4's platform hit, jump and the defeat.
  const std::vector<std::string> names = {
      "UNDERBOSS_GOTO_PHASE1 (700)",   "UNDERBOSS_ESCAPE_PHASE1 (709)", "UNDERBOSS_GOTO_PHASE2 (701)",
      "UNDERBOSS_ESCAPE_PHASE2 (710)", "UNDERBOSS_GOTO_PHASE3 (702)",   "UNDERBOSS_ESCAPE_PHASE3 (711)",
      "UNDERBOSS_GOTO_PHASE4 (703)",   "UNDERBOSS_PLATFORM_HIT (712)",  "UNDERBOSS_JUMPS (705)",
      "UNDERBOSS_DEFEATED (704)"};
  ASSERT_EQ(names.size(), lines.events.size()) << "the fight's events";
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], lines.events[i].first) << "event " << i;
  int escape[3];
  for (int i = 0; i < 3; ++i) {
    escape[i] = lines.events[2 * i + 1].second;
    EXPECT_GE(escape[i], reached[i] - 1) << "phase " << i + 1 << "'s escape";
    EXPECT_LE(escape[i], reached[i] + 1) << "phase " << i + 1 << "'s escape";
    EXPECT_GE(lines.events[2 * i + 2].second, escape[i]);
    EXPECT_LE(lines.events[2 * i + 2].second, began[i + 1]) << "phase " << i + 2 << "'s event as it begins";
  }
  const int wait = static_cast<int>(std::lround(kBossDefeatWait / kBossFrameSeconds));

  // Out of phase 1: the defeat played out, then, phase 2's area holding no
  // ladder or start position, phase 2 at once where the boss rose.
  ASSERT_GE(lines.places.size(), 2u) << "the boss's places";
  EXPECT_EQ(lines.phases[0].second, lines.places[0].second) << "its place as the flight begins";
  const Vector ground = lines.places[0].first;
  EXPECT_NEAR(kSampleBossPosition.x, ground.x, 1e-3f);
  EXPECT_NEAR(kSampleBossPosition.z, ground.z, 1e-3f);
  EXPECT_GE(began[1] - escape[0], wait) << "the defeat's wait";
  EXPECT_LE(began[1] - escape[0], wait + 3) << "no walk after it";
  const auto rose = std::find_if(lines.places.begin(), lines.places.end(), [&](const auto& p) { return p.second == began[1]; });
  ASSERT_NE(lines.places.end(), rose) << "its place as phase 2 begins";
  EXPECT_NEAR(ground.y, rose->first.y, 0.2f) << "on the floor";

  // Out of phase 2: once the defeat has played out, the climb onto the
  // ladder's top at least 4 m higher, and phase 3 right after it, the boss
  // within reach of the start position.
  size_t climbed = 1;
  while (climbed < lines.places.size() && lines.places[climbed].first.y - ground.y < 4.0f) ++climbed;
  ASSERT_LT(climbed, lines.places.size()) << "the boss climbed 4 m";
  const auto& [top, climbFrame] = lines.places[climbed];
  EXPECT_GE(climbFrame, escape[1] + wait) << "the climb after the defeat's wait";
  EXPECT_LT(climbFrame, began[2]);
  EXPECT_NEAR(kSampleBossPhase3LadderTop.x, top.x, 0.05f);
  EXPECT_NEAR(kSampleBossPhase3LadderTop.z, top.z, 0.05f);
  EXPECT_LE(began[2] - climbFrame, 3) << "no walk: it landed at the start position";
  const auto arrived = std::find_if(lines.places.begin(), lines.places.end(), [&](const auto& p) { return p.second == began[2]; });
  ASSERT_NE(lines.places.end(), arrived) << "its place as phase 3 begins";
  EXPECT_LE((arrived->first + Vector(0.0f, 1.0f, 0.0f) - kSampleBossPhase3Start).Length(), 1.0f);
  EXPECT_GT(arrived->first.y - ground.y, 4.0f) << "still up";
  // Phase 3's lower bound once the pick-up and the look are over; the blow
  // that reaches it lands after it is set.
  EXPECT_GE(lines.bounds[2].second, began[2] + static_cast<int>(std::lround(kBossPickUpLook / kBossFrameSeconds)));
  EXPECT_GT(reached[2], lines.bounds[2].second);
  // Out of phase 3: no ladder, no start position, no defeat to play out:
  // phase 4 at once.
  EXPECT_LE(began[3] - escape[2], 3) << "the flight ends at once";

  // The HUD: on with each of phases 1 to 3 and off as its state ends with
  // its flight; on with phase 4's step and off with the defeat.
  ASSERT_EQ(8u, lines.hud.size()) << "the HUD's switches";
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(i % 2 == 0, lines.hud[i].first) << "switch " << i;
  EXPECT_GE(lines.hud[0].second, began[0] - 1);
  EXPECT_LE(lines.hud[0].second, began[0]);
  EXPECT_GE(lines.hud[1].second, escape[0] + wait);
  EXPECT_GE(lines.hud[3].second, climbFrame);
  EXPECT_GE(lines.hud[5].second, escape[2]);
  for (int i = 0; i < 3; ++i) {
    EXPECT_LE(lines.hud[2 * i + 1].second, lines.events[2 * i + 2].second) << "off before phase " << i + 2 << "'s event";
    if (i < 2) {
      EXPECT_GE(lines.hud[2 * i + 2].second, lines.events[2 * i + 2].second);
      EXPECT_LE(lines.hud[2 * i + 2].second, began[i + 1]) << "on as phase " << i + 2 << " begins";
    }
  }
  EXPECT_LE(lines.hud[5].second, began[3]);

  // Phase 4 stays on to the end. The platform: the boss burns the arena
  // (it takes the box's hits) standing on the box's top at the flamer
  // point, from after the phase began until the platform's hit.
  EXPECT_EQ(4, lines.phases.back().first);
  const Vector flamer = kSampleBossPlatformLoadPosition + kSampleBossFlamerPointOffset;
  const float boxTop = kSampleBossPlatformLoadPosition.y + 0.5f * kSampleBossPlatformBoxSize.y;
  ASSERT_EQ(2u, lines.burns.size()) << "the platform's hits taken, then ignored";
  EXPECT_TRUE(lines.burns[0].first);
  EXPECT_FALSE(lines.burns[1].first);
  EXPECT_GT(lines.burns[0].second, began[3]);
  for (const Vector& at : lines.burnPlaces) {
    EXPECT_NEAR(flamer.x, at.x, 0.05f) << "on the flamer point";
    EXPECT_NEAR(flamer.z, at.z, 0.05f) << "on the flamer point";
    EXPECT_NEAR(boxTop, at.y, 0.05f) << "standing on the box";
  }
  // The hit, the jump, the step and the defeat, in that order.
  const int hit = lines.events[7].second, jumped = lines.events[8].second, defeated = lines.events[9].second;
  EXPECT_GT(hit, lines.burns[0].second) << "the box is hit while the boss burns the arena";
  EXPECT_EQ(hit, lines.burns[1].second) << "and the hit ends the burning";
  EXPECT_GT(jumped, hit) << "the wobble before the jump";
  // The jump is phase 4's first (and, with one step, last) step.
  ASSERT_EQ(static_cast<size_t>(kSampleBossStepsInPhase4), lines.steps.size()) << "phase 4's steps";
  EXPECT_EQ(1, lines.steps[0].first);
  EXPECT_GE(lines.steps[0].second, jumped);
  EXPECT_LE(lines.steps[0].second, jumped + 1);
  // The jump down sets off from the platform and lands back on the floor
  // within the arena's z range, before the step begins.
  const auto setOff = std::find_if(lines.places.begin(), lines.places.end(), [&](const auto& p) { return p.second > jumped; });
  ASSERT_NE(lines.places.end(), setOff) << "the boss's places in the jump";
  EXPECT_LT((Vector(setOff->first.x, 0.0f, setOff->first.z) - Vector(flamer.x, 0.0f, flamer.z)).Length(), 1.0f)
      << "in the air beside the platform";
  const auto landed = std::find_if(lines.places.begin(), lines.places.end(), [&](const auto& p) {
    return p.second > jumped && std::fabs(p.first.y - ground.y) < 0.2f;
  });
  ASSERT_NE(lines.places.end(), landed) << "the boss landed";
  EXPECT_GT(landed->first.z, -4.5f);
  EXPECT_LT(landed->first.z, 18.5f);
  EXPECT_GE(lines.bounds[3].second, landed->second) << "the step's lower bound once down";
  EXPECT_GE(lines.hud[6].second, landed->second) << "the HUD on with the step";
  EXPECT_LE(lines.hud[6].second, lines.bounds[3].second);
  // The defeat as the blow brings the health to 1, the HUD off with it.
  EXPECT_GT(defeated, lines.bounds[3].second);
  EXPECT_NEAR(1.0f, fight.back().first.x, 1e-3f);
  EXPECT_GE(defeated, fight.back().second);
  EXPECT_LE(defeated, fight.back().second + 1);
  EXPECT_GE(lines.hud[7].second, defeated);
  EXPECT_LE(lines.hud[7].second, defeated + 1);

  // The minion, which has come on at the hero, takes the landing's shock
  // too (the spawned minion has no name).
  ExpectPhase4Minions(lines);
  const auto struck = std::find_if(lines.hits.begin(), lines.hits.end(), [&](const BossLines::Hit& h) {
    return h.inflictor == "underboss" && h.victim == "(unnamed)" && h.after >= jumped;
  });
  ASSERT_NE(lines.hits.end(), struck) << "the landing's shock on the minion";
  EXPECT_NEAR(kSampleBossShockDamage, struck->damage, 1e-3f);

  // The shot falls after phase 1's first blow and before its second.
  ASSERT_GT(kBossFightShotFrame, fight[0].second) << "the first blow lands before the shot";
  ASSERT_LT(kBossFightShotFrame, fight[1].second) << "the second lands after it";
  const std::string bmp = ReadWalkShot(shot);
  ASSERT_GT(bmp.size(), 54u) << "the shot at frame " << kBossFightShotFrame << " was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  ExpectBossBar(SampleShot(bmp, ShotPose()), fight[0].first.x / full);
}

// The main menu's front end (data/input/mainmenu.input on the 17 ms clock):
// the title screen, then Return: the main window; "Start": the co-op
// window, Escape: the main window again, then Return on its first button,
// "Korvane": the first level's start cutscene plays while its block loads,
// SPACE (frame 505) skips it, and the first level is activated.
// Every text draws in the console font over the backdrop panel; a text
// pixel of colour C at coverage a shows a * C + (1 - a) * backdrop, so each
// ink pixel lies on the line from the backdrop to its text's colour
// (3/255), and a text's fullest pixel shows its colour at the opacity the
// text has.
const int kMenuTitleShot = 130;
// Four shots of the main window, kMenuShotStep frames apart: together they
// span about one period of the pulse (0.785 s, 46 frames).
const int kMenuMainShot = 300;
const int kMenuShotStep = 15;
const int kMenuMainShots = 4;
// After "Level01"'s activation (frame 539) and the lift of its black
// screen (clear from frame 627): the level's HUD and its viewport lights,
// the hero chosen ("Korvane": the one-player game mode).
const int kMenuLevelShot = 645;
const int kMenuLastFrame = 650;
// The co-op set-up, before the main window's shots: pad 0 connected, the
// main window with "Start" selected (shot 177, after the three Downs of
// frames 150-170), "Start" (180): the co-op window (shot 250, its
// sequences played out), Escape (255): the main window again, "Korvane"
// selected (shot 285), whose Return (360) asks for the first level.
const int kCoopMainShot = 177;
const int kCoopShot = 250;
const int kCoopBackShot = 285;
void ExpectTheCoopWindowAndBack(const std::string& mainBmp, const std::string& coopBmp, const std::string& backBmp);
const float kMenuFrameSeconds = 0.017f;

struct MenuInk {
  int count = 0;
  int offLine = 0;    // pixels off the backdrop-to-colour line
  int outside = 0;    // ink outside every box given
  float fullest = 0;  // the largest coverage (times opacity)
  int left = 1 << 20, top = 1 << 20, bottom = -1;
};

// Whether a pixel shows the backdrop (3/255).
bool ShowsBackdrop(const SampleShot& shot, int x, int y) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(shot.Shown(x, y, c) - static_cast<int>(std::lround(kSampleMenuBackdropColour[c] * 255))) > 3) return false;
  return true;
}

// The ink inside the pixel box [x0, x1) x [y0, y1) against the text colour.
MenuInk InkIn(const SampleShot& shot, const Vector& colour, float x0, float y0, float x1, float y1) {
  MenuInk ink;
  const Vector& back = kSampleMenuBackdropColour;
  for (int y = static_cast<int>(std::floor(y0)); y < static_cast<int>(std::ceil(y1)); ++y)
    for (int x = static_cast<int>(std::floor(x0)); x < static_cast<int>(std::ceil(x1)); ++x) {
      if (ShowsBackdrop(shot, x, y)) continue;
      ++ink.count;
      // The coverage from the channel that differs most between the two.
      int channel = 0;
      for (int c = 1; c < 3; ++c)
        if (std::fabs(colour[c] - back[c]) > std::fabs(colour[channel] - back[channel])) channel = c;
      const float a = (shot.Shown(x, y, channel) / 255.0f - back[channel]) / (colour[channel] - back[channel]);
      bool on = true;
      for (int c = 0; c < 3; ++c)
        on = on && std::fabs((a * colour[c] + (1 - a) * back[c]) * 255.0f - shot.Shown(x, y, c)) <= 3.0f;
      if (!on) ++ink.offLine;
      ink.fullest = std::max(ink.fullest, a);
      ink.left = std::min(ink.left, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  return ink;
}

// The ink of the backdrop panel (2 pixels in from its edges) outside the
// boxes given (pixel rectangles x0, y0, x1, y1).
int InkOutside(const SampleShot& shot, const std::vector<std::vector<float>>& boxes) {
  const float* r = kSampleMenuBackdropRect;
  int outside = 0;
  for (int y = static_cast<int>(r[1] * shot.height) + 2; y < static_cast<int>((r[1] + r[3]) * shot.height) - 2; ++y)
    for (int x = static_cast<int>(r[0] * shot.width) + 2; x < static_cast<int>((r[0] + r[2]) * shot.width) - 2; ++x) {
      bool in = false;
      for (const std::vector<float>& b : boxes) in = in || (x >= b[0] - 1 && x < b[2] + 1 && y >= b[1] - 1 && y < b[3] + 1);
      if (!in && !ShowsBackdrop(shot, x, y)) ++outside;
    }
  return outside;
}

// A text box's pixel rectangle from its anchors and its box in pixels of
// the 1280 x 720 screen.
std::vector<float> TextRect(const SampleShot& shot, const float anchors[2], const float box[2]) {
  const float x = anchors[0] * shot.width, y = anchors[1] * shot.height;
  return {x, y, x + box[0] * shot.width / 1280.0f, y + box[1] * shot.height / 720.0f};
}

float MenuPulse(float t) { return std::cos(8.0f * t) * 0.3f + 0.7f; }

// The main window's selector row below its buttons: its name, its value
// and the arrows beside the value (19 x 19, from the value's top less the
// arrow's height and 2.3 of the text scale), as a pixel rectangle.
const float kMenuSelectorArrow = 19.0f;
std::vector<float> SelectorRowRect(const SampleShot& shot) {
  const float w = static_cast<float>(shot.width), h = static_cast<float>(shot.height);
  const float left = 0.4f * w, top = (0.48f + kSampleMainButtonCount * kSampleMenuRowSpacing * 0.875f) * h;
  const float right = left + kSampleSelectorValueAnchors[1] * kSampleMenuLabelBox[0] * w / 1280.0f;
  const float arrowTop = top + kMenuSelectorArrow - kSampleMenuLabelScale * 2.3f;
  return {left, top, right + kMenuSelectorArrow + 1, arrowTop + kMenuSelectorArrow + 1};
}

bool ShowsArrow(const SampleShot& shot, int x, int y) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(shot.Shown(x, y, c) - static_cast<int>(std::lround(kSampleSelectorArrowColour[c] * 255))) > 3) return false;
  return true;
}
// The pixels of [x0, x1) x [y0, y1) that pass the test; and how many.
template <typename Test>
std::pair<int, int> CountIn(const SampleShot& shot, float x0, float y0, float x1, float y1, Test test) {
  int shown = 0, pixels = 0;
  for (int y = static_cast<int>(std::ceil(y0)); y < static_cast<int>(std::ceil(y1)); ++y)
    for (int x = static_cast<int>(std::ceil(x0)); x < static_cast<int>(std::ceil(x1)); ++x, ++pixels)
      shown += test(shot, x, y) ? 1 : 0;
  return {shown, pixels};
}
// The pixels of the ring from 1 to 3 pixels outside the rectangle that pass.
template <typename Test>
int CountAround(const SampleShot& shot, float x0, float y0, float x1, float y1, Test test) {
  int shown = 0;
  for (int y = static_cast<int>(std::floor(y0)) - 3; y < static_cast<int>(std::ceil(y1)) + 3; ++y)
    for (int x = static_cast<int>(std::floor(x0)) - 3; x < static_cast<int>(std::ceil(x1)) + 3; ++x) {
      const bool near = x + 1.0f >= x0 - 1.0f && x <= x1 + 1.0f && y + 1.0f >= y0 - 1.0f && y <= y1 + 1.0f;
      if (!near && test(shot, x, y)) ++shown;
    }
  return shown;
}

// The selector's value (kSampleSelectorValues[shown]), right-aligned in its
// white at the value box's right edge; the arrows (19 x 19) beside it: the
// right one from that edge on, the left one ending where the value's text
// begins; both at the value's top less the arrow's height and 2.3 of the
// text scale, each shown only where a step is possible.
void ExpectTheSelectorsValue(const SampleShot& shot, int shown, const std::string& at) {
  const Vector white(1, 1, 1);
  const float w = static_cast<float>(shot.width), h = static_cast<float>(shot.height);
  FontBuffer font(FontBuffer::GetDefaultDesc());
  font.SetScale(kSampleMenuLabelScale * w / 1280.0f, kSampleMenuLabelScale * h / 720.0f);
  const char* value = kSampleSelectorValues[shown];
  const float left = 0.4f * w, rowWidth = kSampleMenuLabelBox[0] * w / 1280.0f;
  const float top = (0.48f + kSampleMainButtonCount * kSampleMenuRowSpacing * 0.875f) * h;
  const float right = left + kSampleSelectorValueAnchors[1] * rowWidth, textWidth = font.GetTextWidth(value);
  const float arrow = kMenuSelectorArrow, arrowTop = top + arrow - kSampleMenuLabelScale * 2.3f;
  const MenuInk valueInk = InkIn(shot, white, right - textWidth - 2, top, right + 1, top + font.GetLineHeight() + 1);
  const std::string what = std::string("the value ") + value + at;
  EXPECT_GT(valueInk.count, 3) << what;
  EXPECT_EQ(0, valueInk.offLine) << what << ": pixels off the white";
  EXPECT_GE(valueInk.left, right - textWidth - 1.0f) << what << ": its glyphs start a text's width left of the edge";
  EXPECT_LE(valueInk.left, right - textWidth + 2.0f) << what;
  EXPECT_GT(valueInk.fullest, 0.8f) << what << ": opaque (a small glyph's fullest pixel)";
  const bool leftShown = shown > 0, rightShown = shown < kSampleSelectorValueCount - 1;
  const float arrows[2][4] = {{right - textWidth - arrow, arrowTop, right - textWidth, arrowTop + arrow},
                              {right, arrowTop, right + arrow, arrowTop + arrow}};
  for (int side = 0; side < 2; ++side) {
    const float* r = arrows[side];
    const std::string which = std::string(side ? "the right arrow" : "the left arrow") + " of " + what;
    const std::pair<int, int> inside = CountIn(shot, r[0] + 1, r[1] + 1, r[2] - 1, r[3] - 1, ShowsArrow);
    ASSERT_GT(inside.second, 200) << which;
    EXPECT_EQ((side ? rightShown : leftShown) ? inside.second : 0, inside.first) << which;
    EXPECT_EQ(0, CountAround(shot, r[0], r[1], r[2], r[3], ShowsArrow)) << which << ": arrow pixels past its edges";
  }
}

// The main window with its first button ("Korvane") selected: its rows
// from the top offset 0.48, a normal row every 7/8 of the spacing, at the
// left offset 0.4; the first white at the pulse's opacity, the others
// (1, 0.9, 0); no ink on the panel outside the heading, the rows and the
// selector's row. Answers the selected row's fullest coverage.
float ExpectTheMainWindow(const SampleShot& menu, const std::string& shot) {
  const Vector white(1, 1, 1), yellow(1, 0.9f, 0);
  const float headingBox[2] = {900.0f, 40.0f};
  std::vector<std::vector<float>> boxes = {TextRect(menu, kSampleMenuHeadingAnchors, headingBox)};
  float opacity = 0.0f;
  for (int i = 0; i < kSampleMainButtonCount; ++i) {
    const float top = (0.48f + i * kSampleMenuRowSpacing * 0.875f) * menu.height;
    const float left = 0.4f * menu.width;
    const float bottom = top + kSampleMenuRowSpacing * 0.875f * menu.height;
    boxes.push_back({left, top, left + kSampleMenuLabelBox[0] * menu.width / 1280.0f, bottom});
    const MenuInk ink = InkIn(menu, i == 0 ? white : yellow, left, top, boxes.back()[2], bottom);
    const std::string what = std::string(kSampleMainButtons[i]) + " in " + shot;
    EXPECT_GT(ink.count, 10) << what;
    EXPECT_EQ(0, ink.offLine) << what << ": pixels off its colour";
    EXPECT_LE(ink.left - left, 4.0f) << what << ": its glyphs start at the left offset";
    EXPECT_GE(ink.left - left, -1.0f) << what;
    EXPECT_LE(ink.top - top, 5.0f) << what << ": its glyphs start at its row";
    EXPECT_GE(ink.top - top, -1.0f) << what;
    if (i == 0) opacity = ink.fullest;
    if (i > 0) {
      EXPECT_GT(ink.fullest, 0.98f) << what << ": a full pixel shows (1, 0.9, 0)";
    }
  }
  // The selector below the buttons shows its first value.
  ExpectTheSelectorsValue(menu, 0, " in " + shot);
  boxes.push_back(SelectorRowRect(menu));
  EXPECT_EQ(0, InkOutside(menu, boxes)) << "ink on the main window's panel outside its texts, " << shot;
  return opacity;
}

TEST(SampleScreenshotDeathTest, TheTitleScreenPulsesItsPressStartAndReturnOpensTheMainWindowWhoseKorvaneLoadsTheFirstLevel) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string title = shots + "/title.bmp";
  std::string list = title + "@" + std::to_string(kMenuTitleShot);
  std::vector<std::string> mains;
  for (int k = 0; k < kMenuMainShots; ++k) {
    mains.push_back(shots + "/main" + std::to_string(k) + ".bmp");
    list += "," + mains.back() + "@" + std::to_string(kMenuMainShot + k * kMenuShotStep);
  }
  const std::string levelShot = shots + "/level.bmp", marksPath = shots + "/marks.txt", splitsPath = shots + "/cullingsplits.txt";
  list += "," + levelShot + "@" + std::to_string(kMenuLevelShot);
  const std::string coopMain = shots + "/coopmain.bmp", coopPath = shots + "/coop.bmp", coopBack = shots + "/coopback.bmp";
  list += "," + coopMain + "@" + std::to_string(kCoopMainShot) + "," + coopPath + "@" + std::to_string(kCoopShot) + "," +
          coopBack + "@" + std::to_string(kCoopBackShot);
  setenv("VELMAR_FRAMES", std::to_string(kMenuLastFrame).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/mainmenu.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT", list.c_str(), 1);
  setenv("VELMAR_FIGHT_MARKS", marksPath.c_str(), 1);
  FightWatchStep watch({kMenuLevelShot});
  EXPECT_EXIT(
      {
        NoteCullingSplits(splitsPath);
        RunSoakForScreenshot(&watch, "");
      },
      ::testing::ExitedWithCode(0),
              "\\[Sample\\] Scene activated: MainMenu \\(0\\) at frame [0-9]+ [^\n]*\n"
              "(.*\n)?\\[Sample\\] Scene activated: Level01 \\(1\\) at frame [0-9]+ .*RECORDED 0 calls\n");
  for (const char* variable :
       {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR", "VELMAR_FIGHT_MARKS"})
    unsetenv(variable);
  const std::string titleBmp = ReadWalkShot(title);
  std::vector<std::string> mainBmp;
  for (const std::string& path : mains) mainBmp.push_back(ReadWalkShot(path));
  ASSERT_GT(titleBmp.size(), 54u);
  ASSERT_GT(mainBmp.back().size(), 54u);
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frames hold nothing drawn";
  const Vector white(1, 1, 1);
  const float headingBox[2] = {900.0f, 40.0f};

  // The title: the heading in white and the press-start text, pulsing
  // between 0.4 and 1 of its white, each inside its box; nothing else on
  // the panel.
  const SampleShot shot(titleBmp, ShotPose());
  ASSERT_EQ(854, shot.width);
  const std::vector<float> heading = TextRect(shot, kSampleMenuHeadingAnchors, headingBox);
  const std::vector<float> press = TextRect(shot, kSampleMenuPressStartAnchors, kSampleMenuPressStartBox);
  const MenuInk headingInk = InkIn(shot, white, heading[0], heading[1], heading[2], heading[3]);
  const MenuInk pressInk = InkIn(shot, white, press[0], press[1], press[2], press[3]);
  EXPECT_GT(headingInk.count, 100) << "the heading's glyphs";
  EXPECT_EQ(0, headingInk.offLine) << "heading pixels off the white";
  EXPECT_GT(headingInk.fullest, 0.98f) << "the heading is opaque white";
  EXPECT_GT(pressInk.count, 30) << "the press-start glyphs";
  EXPECT_EQ(0, pressInk.offLine) << "press-start pixels off the white";
  EXPECT_GE(pressInk.fullest, 0.4f - 3.0f / 255) << "the pulse's least";
  EXPECT_LE(pressInk.fullest, 1.0f + 3.0f / 255) << "the pulse's most";
  EXPECT_EQ(0, InkOutside(shot, {heading, press})) << "ink on the title's panel outside its two texts";

  // The main window: its rows from the top offset 0.48, a normal row every
  // 7/8 of the spacing, at the left offset 0.4; the first ("Korvane")
  // selected, white at the pulse's opacity, the others (1, 0.9, 0).
  float opacity[kMenuMainShots] = {};
  for (int k = 0; k < kMenuMainShots; ++k) opacity[k] = ExpectTheMainWindow(SampleShot(mainBmp[k], ShotPose()), "shot " + std::to_string(k));
  // The pulse runs on the real clock from the frame the button was
  // selected, after the title's Return: some such frame gives every shot's
  // opacity.
  int matches = 0;
  for (int start = 141; start < kMenuMainShot; ++start) {
    bool all = true;
    for (int k = 0; k < kMenuMainShots; ++k) {
      const float t = (kMenuMainShot + k * kMenuShotStep - start) * kMenuFrameSeconds;
      all = all && std::fabs(MenuPulse(t) - opacity[k]) <= 3.0f / 255;
    }
    matches += all ? 1 : 0;
  }
  EXPECT_GE(matches, 1) << "Korvane's opacities " << opacity[0] << ", " << opacity[1] << ", " << opacity[2] << ", "
                        << opacity[3] << ": no pulse gives them all";

  // The first level, played: its HUD, its viewport lights and its culling.
  const std::string levelBmp = ReadWalkShot(levelShot);
  ASSERT_GT(levelBmp.size(), 54u) << "the shot at frame " << kMenuLevelShot << " was written";
  ExpectTheLevelHud(SampleShot(levelBmp, ShotPose()));
  // In the one-player game the heroes' co-op HUDs stay hidden.
  const SampleShot level(levelBmp, ShotPose());
  for (const SampleCoopHud& hud : kSampleCoopHuds) {
    const CoopHudRowPlace bar = CoopHudRowIn(level, hud, 0);
    const std::pair<int, int> shown = CountColour(level, bar.barStart, bar.barEnd, bar.y, hud.rows[0].valueColour);
    EXPECT_GT(shown.second, 100) << hud.name;
    EXPECT_EQ(0, shown.first) << hud.name << " hidden in the one-player game";
  }
  ExpectTheLevelsViewportsAndCulling(levelBmp, ReadFightMarks(marksPath), ReadWalkShot(splitsPath), kMenuLevelShot);
  ExpectTheCoopWindowAndBack(ReadWalkShot(coopMain), ReadWalkShot(coopPath), ReadWalkShot(coopBack));
}

// The main window's mouse, its selector and the logo (data/input/menus.input
// on the 17 ms clock). Return opens the main window at the title; the logo
// (a 3D menu sprite placed in front of the camera) covers its authored pixel
// rectangle and the heading's glyphs lie in the "Heading" box only. Down
// (frame 250) moves the selection to Brannock, two Ups (280, 290) on, past
// the first row, to the selector below the buttons, and two Rights (315,
// 345) step its value from A to B and C; the pointer moved onto the third
// label, "Co-op" (380), selects it, and a click on it (410) shrinks the
// label for 0.2 s before the button is taken. The selected label shows white
// at the pulse's opacity, which runs on the real clock from the window's
// opening on (a new target takes the pulse over without restarting it), the
// others (1, 0.9, 0); the selector's value is right-aligned at its value
// box's right edge, with its arrows where its auto layout puts them, each
// only where a step is possible.
const int kMenusShots[] = {220, 240, 265, 305, 330, 360, 395, 416};
const int kMenusShotCount = 8;
// The row selected in each shot (kSampleMainButtonCount: the selector) and
// the selector's value shown.
const int kMenusSelectedRow[kMenusShotCount] = {0, 0, 1, kSampleMainButtonCount, kSampleMainButtonCount,
                                                kSampleMainButtonCount, 2, 2};
const int kMenusValueShown[kMenusShotCount] = {0, 0, 0, 0, 1, 2, 2, 2};
const int kMenusRightFrames[2] = {315, 345};
// The pointer's place (client pixels of the 854 x 480 window) and the click.
const float kMenusPointer[2] = {350, 285};
const int kMenusClickFrame = 410;
const int kMenusLastFrame = 425;

class MenusLines : public LogCapture {
public:
  void OnLogLine(const char* text) override {
    LogCapture::OnLogLine(text);
    for (const char* prefix : {"[Sample] Selector ", "[Sample] Scene activated: ", "[Sample] Game mode "}) {
      if (std::strncmp(text, prefix, std::strlen(prefix)) != 0) continue;
      if (FILE* file = std::fopen(std::getenv("VELMAR_MENUS_LINES"), "ab")) {
        std::fputs(text, file);
        std::fclose(file);
      }
    }
  }
};
void RunSampleForMenus() {
  static MenusLines* lines = new MenusLines();
  (void)lines;
  RunSampleForScreenshot("", nullptr);
}

// A pixel of the logo (the wall texture's bricks and mortar are warm, the
// sky and the frame around it are not).
bool ShowsLogo(const SampleShot& shot, int x, int y) { return shot.Shown(x, y, 0) > shot.Shown(x, y, 2) + 10; }
TEST(SampleScreenshotDeathTest, TheMainWindowsPointerSelectsAndClicksItsLabelsAndItsSelectorStepsBetweenItsArrows) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR"), linesPath = shots + "/menuslines.txt";
  std::string list;
  std::vector<std::string> paths;
  for (int k = 0; k < kMenusShotCount; ++k) {
    paths.push_back(shots + "/menus" + std::to_string(k) + ".bmp");
    list += (k ? "," : "") + paths.back() + "@" + std::to_string(kMenusShots[k]);
  }
  setenv("VELMAR_FRAMES", std::to_string(kMenusLastFrame).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/menus.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT", list.c_str(), 1);
  setenv("VELMAR_MENUS_LINES", linesPath.c_str(), 1);
  EXPECT_EXIT(RunSampleForMenus(), ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable :
       {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR", "VELMAR_MENUS_LINES"})
    unsetenv(variable);

  // The log: the game objects give the selector its values before the main
  // window opens, and each Right shows the next value in its frame.
  const std::vector<std::string> lines = ReadLockLines(linesPath);
  const int values = LineStarting(lines, "[Sample] Selector Letters: values A, B, C at frame ");
  ASSERT_NE(-1, values) << "the selector was given its values";
  int given = 0;
  ASSERT_EQ(1, std::sscanf(lines[values].c_str(), "[Sample] Selector Letters: values A, B, C at frame %d", &given));
  EXPECT_LT(given, kMenusShots[0]);
  for (int k = 0; k < 2; ++k) {
    const int line = LineStarting(lines, std::string("[Sample] Selector Letters shows ") + kSampleSelectorValues[k + 1], values);
    ASSERT_NE(-1, line) << "the value " << kSampleSelectorValues[k + 1];
    int frame = 0;
    ASSERT_EQ(1, std::sscanf(lines[line].c_str() + std::strlen("[Sample] Selector Letters shows A at frame "), "%d", &frame));
    EXPECT_GE(frame, kMenusRightFrames[k]) << "the Right of frame " << kMenusRightFrames[k];
    EXPECT_LE(frame, kMenusRightFrames[k] + 1) << "the Right of frame " << kMenusRightFrames[k];
  }

  // The click takes "Co-op" once its shrink is over: the co-op game mode
  // (3) comes 0.2 s of the real clock after the click (within a frame).
  const int coop = LineStarting(lines, "[Sample] Game mode 3 at frame ");
  ASSERT_NE(-1, coop) << "the click took Co-op";
  int taken = 0;
  ASSERT_EQ(1, std::sscanf(lines[coop].c_str(), "[Sample] Game mode 3 at frame %d", &taken));
  const float shrinkFrames = kSampleMenuClickSeconds / kMenuFrameSeconds;
  EXPECT_GE(taken - kMenusClickFrame, shrinkFrames) << "Co-op taken at frame " << taken;
  EXPECT_LE(taken - kMenusClickFrame, shrinkFrames + 2) << "Co-op taken at frame " << taken;
  EXPECT_GT(taken, kMenusShots[kMenusShotCount - 1]) << "after the last shot";
  std::vector<std::string> bmps;
  for (const std::string& path : paths) {
    bmps.push_back(ReadWalkShot(path));
    ASSERT_GT(bmps.back().size(), 54u) << path;
  }
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frames hold nothing drawn";
  const Vector white(1, 1, 1), yellow(1, 0.9f, 0);
  const float headingBox[2] = {900.0f, 40.0f};
  FontBuffer font(FontBuffer::GetDefaultDesc());
  // Each row's fullest pixel (its coverage times its opacity) in each shot.
  float fullest[kMenusShotCount][kSampleMainButtonCount + 1] = {};
  for (int k = 0; k < kMenusShotCount; ++k) {
    const SampleShot shot(bmps[k], ShotPose());
    ASSERT_EQ(854, shot.width);
    const float w = static_cast<float>(shot.width), h = static_cast<float>(shot.height);
    const std::string at = " in the shot of frame " + std::to_string(kMenusShots[k]);
    font.SetScale(kSampleMenuLabelScale * w / 1280.0f, kSampleMenuLabelScale * h / 720.0f);
    // The rows: the buttons, then the selector.
    const std::vector<float> heading = TextRect(shot, kSampleMenuHeadingAnchors, headingBox);
    std::vector<std::vector<float>> boxes = {heading};
    const float left = 0.4f * w, rowWidth = kSampleMenuLabelBox[0] * w / 1280.0f;
    const float rowHeight = kSampleMenuRowSpacing * 0.875f * h;
    for (int i = 0; i <= kSampleMainButtonCount; ++i) {
      const float top = (0.48f + i * kSampleMenuRowSpacing * 0.875f) * h;
      const bool selected = i == kMenusSelectedRow[k];
      const std::vector<float> label = {left, top, i < kSampleMainButtonCount ? left + rowWidth
                                                                              : left + kSampleSelectorValueAnchors[0] * rowWidth,
                                        top + rowHeight};
      boxes.push_back(label);
      const MenuInk ink = InkIn(shot, selected ? white : yellow, label[0], label[1], label[2], label[3]);
      const std::string what = (i < kSampleMainButtonCount ? kSampleMainButtons[i] : kSampleSelectorLabel) + at;
      EXPECT_GT(ink.count, 10) << what;
      EXPECT_EQ(0, ink.offLine) << what << ": pixels off its colour";
      EXPECT_LE(ink.left - left, 4.0f) << what << ": its glyphs start at the left offset";
      EXPECT_GE(ink.left - left, -1.0f) << what;
      EXPECT_LE(ink.top - top, 5.0f) << what << ": its glyphs start at its row";
      EXPECT_GE(ink.top - top, -1.0f) << what;
      fullest[k][i] = ink.fullest;
      if (!selected) {
        EXPECT_GT(ink.fullest, 0.95f) << what << ": its fullest pixel shows (1, 0.9, 0)";
      }
    }
    // The selector's value and its arrows.
    ExpectTheSelectorsValue(shot, kMenusValueShown[k], at);
    boxes.push_back(SelectorRowRect(shot));
    // Nothing else on the panel: the heading's glyphs inside its box.
    EXPECT_EQ(0, InkOutside(shot, boxes)) << "ink on the panel outside the heading and the rows" << at;
    if (k == 1) {
      const MenuInk headingInk = InkIn(shot, white, heading[0], heading[1], heading[2], heading[3]);
      EXPECT_GT(headingInk.count, 100) << "the heading's glyphs";
      EXPECT_EQ(0, headingInk.offLine) << "heading pixels off the white";
      EXPECT_GT(headingInk.fullest, 0.98f) << "the heading is opaque white";
      // The logo on its rectangle of the 1280 x 720 layout.
      const float* logo = kSampleMenuLogoRect;
      const float x0 = logo[0] * w / 1280.0f, y0 = logo[1] * h / 720.0f;
      const float x1 = (logo[0] + logo[2]) * w / 1280.0f, y1 = (logo[1] + logo[3]) * h / 720.0f;
      const std::pair<int, int> inside = CountIn(shot, x0 + 1, y0 + 1, x1 - 1, y1 - 1, ShowsLogo);
      ASSERT_GT(inside.second, 4000) << "the logo's rectangle";
      EXPECT_EQ(inside.second, inside.first) << "logo pixels inside its rectangle";
      EXPECT_EQ(0, CountAround(shot, x0, y0, x1, y1, ShowsLogo)) << "logo pixels past its rectangle";
    }
    if (k == kMenusShotCount - 1) {
      // The pointer lay on Co-op's label: its glyphs' line at the row.
      const float coopTop = (0.48f + 2 * kSampleMenuRowSpacing * 0.875f) * h;
      EXPECT_GE(kMenusPointer[0], left);
      EXPECT_LE(kMenusPointer[0], left + font.GetTextWidth(kSampleMainButtons[2]));
      EXPECT_GE(kMenusPointer[1], coopTop);
      EXPECT_LE(kMenusPointer[1], coopTop + font.GetLineHeight());
      EXPECT_LT(kMenusShots[k] - kMenusClickFrame, kSampleMenuClickSeconds / kMenuFrameSeconds)
          << "the last shot is taken within the click's shrink";
    }
  }
  // The selected label's opacity: its fullest pixel against the same
  // pixel's coverage while it is not selected (opaque). One pulse, from some
  // frame after the title's Return, gives it in every shot.
  float opacity[kMenusShotCount] = {};
  for (int k = 0; k < kMenusShotCount; ++k) {
    const int row = kMenusSelectedRow[k];
    float coverage = 0;
    for (int other = 0; other < kMenusShotCount; ++other)
      if (kMenusSelectedRow[other] != row) coverage = std::max(coverage, fullest[other][row]);
    ASSERT_GT(coverage, 0.95f) << "row " << row << " unselected";
    opacity[k] = fullest[k][row] / coverage;
  }
  int matches = 0;
  for (int start = 141; start < kMenusShots[0]; ++start) {
    bool all = true;
    for (int k = 0; k < kMenusShotCount; ++k)
      all = all && std::fabs(MenuPulse((kMenusShots[k] - start) * kMenuFrameSeconds) - opacity[k]) <= 3.0f / 255;
    matches += all ? 1 : 0;
  }
  std::string seen;
  for (float o : opacity) seen += " " + std::to_string(o);
  EXPECT_GE(matches, 1) << "the selected labels' opacities" << seen << ": no pulse gives them all";
}

// The first level's start (data/levelstart/local_config.txt: the soak with
// six seconds a scene and cutscenes played; data/input/level.input) on the
// 17 ms frame clock. Once the main menu's time has run out the master scene
// control activates "Level01": its start cutscene (the sample movie, in a
// loop) plays while the level's block loads: the movie's picture fills the
// screen and its subtitle slot's first line shows inside its subtitle box,
// where the sample font draws it from the box's corner; the SPACE of frame kLevelSkipFrame, after the block
// has loaded, skips it: the movie control's end (CUTSCENE_DONE) is logged in
// the frame after, and the next shot shows the level again behind the black
// screen that is only beginning to fall. "Level01" is activated, the black
// screen lifts, and the ESCAPE of frame kLevelPauseKeyFrame (the menu Start)
// makes the level scene control open the in-game menu control's pause
// window: its dark backdrop in the middle of the screen and its four
// labels (continue, settings, restart, exit) at the anchors the window's
// layout gives their rows (the first, selected, in white, the others in
// the buttons' yellow), the glyphs as
// wide and high as the sample font draws the labels' texts at their scale.
// The window stops the game clock: a second later everything outside it
// (but the soak's real-time countdown) shows the same pixels. Down and
// Return then take its "SETTINGS": the level's settings menu opens its top
// page in the pause window's place, its first row ("How to play") selected
// in white at the settings rows' place, the others yellow.
const int kLevelMovieShotFrame = 520;
const int kLevelSkipFrame = 530;
const int kLevelSkippedShotFrame = 535;
const int kLevelPauseKeyFrame = 680;
const int kLevelPauseShotFrame = 700;
// A second of the 17 ms clock later.
const int kLevelStillShotFrame = kLevelPauseShotFrame + 59;
// After the Down of frame 770 and the Return of frame 785.
const int kLevelSettingsShotFrame = 800;

class LevelStartLines : public LogCapture {
public:
  void OnLogLine(const char* text) override {
    LogCapture::OnLogLine(text);
    for (const char* prefix : {"[Sample] Scene activated: ", "[Sample] Movie ended at frame ", "[SubTitles] ",
                               "[LoadBlock] Loading asset block ", "[Sample] Scene fade at frame ", "[Sample] Death: ",
                               "[Gfx] Screenshot of frame "}) {
      if (std::strncmp(text, prefix, std::strlen(prefix)) != 0) continue;
      if (FILE* file = std::fopen(std::getenv("VELMAR_LEVEL_LINES"), "ab")) {
        std::fputs(text, file);
        std::fclose(file);
      }
    }
  }
};
void RunSampleForLevelStart() {
  static LevelStartLines* lines = new LevelStartLines();
  (void)lines;
  RunSampleForScreenshot("/levelstart", nullptr);
}

// A pixel of the label colour: its full channels at 0.7 of it or more, its
// others low (the backdrop's blue shows through the glyphs' edges).
bool ShowsLabel(const SampleShot& shot, int x, int y, const Vector& colour) {
  for (int c = 0; c < 3; ++c) {
    const float full = colour[c] * 255.0f;
    const int shown = shot.Shown(x, y, c);
    if (full >= 200.0f ? shown < 0.7f * full : shown > full + 90.0f) return false;
  }
  return true;
}

TEST(SampleScreenshotDeathTest, TheFirstLevelsStartCutsceneIsSkippedAndStartOpensThePauseMenuWhichStopsTheClock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The sun's flare is in view: drawn from 40 frames before the pause's
  // shot, it has faded in (30 frames, its queries two behind) by then.
  const ScopedShotLead lead("40");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string movie = shots + "/movie.bmp", skipped = shots + "/skipped.bmp", paused = shots + "/paused.bmp",
                    still = shots + "/still.bmp", linesPath = shots + "/lines.txt", settings = shots + "/settings.bmp";
  setenv("VELMAR_FRAMES", std::to_string(kLevelSettingsShotFrame + 1).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_LEVEL_LINES", linesPath.c_str(), 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/level.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT",
         (movie + "@" + std::to_string(kLevelMovieShotFrame) + "," + skipped + "@" + std::to_string(kLevelSkippedShotFrame) +
          "," + paused + "@" + std::to_string(kLevelPauseShotFrame) + "," + still + "@" + std::to_string(kLevelStillShotFrame) +
          "," + settings + "@" + std::to_string(kLevelSettingsShotFrame))
             .c_str(),
         1);
  EXPECT_EXIT(RunSampleForLevelStart(), ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR", "VELMAR_LEVEL_LINES",
                               "VELMAR_INPUT"})
    unsetenv(variable);

  // The log: the level's block loads with the movie's subtitle line shown,
  // the movie ends in the frame of the SPACE, the level is activated after
  // it, and the black screen has lifted before the pause key.
  const std::vector<std::string> lines = ReadLockLines(linesPath);
  const int menu = LineStarting(lines, "[Sample] Scene activated: MainMenu (0) at frame ");
  ASSERT_NE(-1, menu) << "the main menu was activated";
  const int load = LineStarting(lines, "[LoadBlock] Loading asset block /fragments/level01.block", menu);
  ASSERT_NE(-1, load) << "the first level's block loads once the main menu's time has run out";
  const int line = LineStarting(lines, "[SubTitles] /text/subtitles.txt shows line 0", load);
  const int ended = LineStarting(lines, "[Sample] Movie ended at frame ", load);
  ASSERT_NE(-1, ended) << "the start cutscene ended";
  EXPECT_NE(-1, line) << "the movie's subtitle slot showed its first line";
  EXPECT_LT(line, ended) << "while the movie played";
  EXPECT_GT(LineStarting(lines, "[Gfx] Screenshot of frame " + std::to_string(kLevelSkippedShotFrame) + " ", load), ended)
      << "the shot after the skip is taken once the movie has ended";
  // The SPACE stops the movie in its frame; the control's sequence leaves
  // its loop, and announces its end, in the next.
  EXPECT_EQ("[Sample] Movie ended at frame " + std::to_string(kLevelSkipFrame + 1) + "\n", lines[ended])
      << "the SPACE ends the movie";
  const int level = LineStarting(lines, "[Sample] Scene activated: Level01 (1) at frame ", ended);
  ASSERT_NE(-1, level) << "the level was activated after its start cutscene";
  int activated = 0;
  ASSERT_EQ(1, std::sscanf(lines[level].c_str(), "[Sample] Scene activated: Level01 (1) at frame %d", &activated));
  int lifted = 0;
  float opacity = -1.0f;
  for (int i = level; i < static_cast<int>(lines.size()); ++i) {
    int frame = 0;
    float o = 0.0f, volume = 0.0f;
    if (std::sscanf(lines[i].c_str(), "[Sample] Scene fade at frame %d: opacity %f, master volume %f", &frame, &o, &volume) != 3)
      continue;
    if (frame >= kLevelPauseKeyFrame) break;
    lifted = frame;
    opacity = o;
  }
  EXPECT_EQ(0.0f, opacity) << "the black screen has lifted by frame " << lifted;
  EXPECT_LT(lifted, kLevelPauseKeyFrame);
  EXPECT_EQ(-1, LineStarting(lines, "[Sample] Death: ")) << "nobody dies: no game over opens over the pause menu";

  const std::string during = ReadWalkShot(movie), after = ReadWalkShot(skipped), first = ReadWalkShot(paused),
                    second = ReadWalkShot(still), third = ReadWalkShot(settings);
  for (const std::string* bmp : {&during, &after, &first, &second, &third})
    ASSERT_GT(bmp->size(), 54u) << "every shot was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot moviePicture(during, ShotPose()), levelPicture(after, ShotPose()), pause(first, ShotPose()),
      later(second, ShotPose());
  ASSERT_EQ(854, pause.width);
  const int width = pause.width, height = pause.height;
  // Inside the safe-area frame.
  const int mx = static_cast<int>((0.5f - 0.85f / 2) * width) + 1, my = static_cast<int>((0.5f - 0.85f / 2) * height) + 1;

  // During the movie: its picture over the safe area, and the subtitle
  // line in its colour inside the movie's subtitle box, where the sample
  // font draws it from the box's top-left corner at the layout's scale.
  FontBuffer subtitleFont(FontBuffer::GetDefaultDesc());
  subtitleFont.SetScale(width / 1280.0f, height / 720.0f);
  const float sx0 = kSampleMovieSubtitleAnchors[0] * width, sy0 = kSampleMovieSubtitleAnchors[2] * height;
  const float sx1 = sx0 + subtitleFont.GetTextWidth(kSampleStartMovieSubtitle), sy1 = sy0 + subtitleFont.GetLineHeight();
  const float boxRight = kSampleMovieSubtitleAnchors[1] * width, boxBottom = kSampleMovieSubtitleAnchors[3] * height;
  int inLine = 0, outsideLine = 0, outsideBox = 0, movieDark = 0, movieInside = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x >= mx && x < width - mx && y >= my && y < height - my) {
        ++movieInside;
        movieDark += moviePicture.Sum(x, y) <= 6 ? 1 : 0;
      }
      if (!ShowsLabel(moviePicture, x, y, kSampleSubtitleColour)) continue;
      const bool line = x >= sx0 - 2 && x <= sx1 + 2 && y >= sy0 - 2 && y <= sy1 + 2;
      const bool box = x >= sx0 - 2 && x <= boxRight + 2 && y >= sy0 - 2 && y <= boxBottom + 2;
      (line ? inLine : outsideLine) += 1;
      outsideBox += box ? 0 : 1;
    }
  }
  EXPECT_LT(movieDark, movieInside / 50) << "frame " << kLevelMovieShotFrame << ": the movie's picture shows";
  EXPECT_GT(inLine, 30) << "the subtitle line's glyphs from " << sx0 << "," << sy0 << " to " << sx1 << "," << sy1;
  EXPECT_EQ(0, outsideLine) << "subtitle-coloured pixels off the line";
  EXPECT_EQ(0, outsideBox) << "subtitle-coloured pixels outside the subtitle box";

  // After the skip the movie's picture is gone: the level shows (its scene
  // pixels, hardly darkened yet by the falling black screen), as it does
  // in the shot during the pause, and unlike the movie's frame.
  int inside = 0, dark = 0, differ = 0;
  for (int y = my; y < height - my; ++y) {
    for (int x = mx; x < width - mx; ++x) {
      ++inside;
      dark += levelPicture.Sum(x, y) <= 6 ? 1 : 0;
      differ += std::abs(levelPicture.Sum(x, y) - moviePicture.Sum(x, y)) > 30 ? 1 : 0;
    }
  }
  EXPECT_LT(dark, inside / 50) << "frame " << kLevelSkippedShotFrame << ": the level shows again";
  EXPECT_GT(differ, inside / 2) << "frame " << kLevelSkippedShotFrame << " no longer shows the movie's picture";

  // The pause window: its backdrop's rectangle from its anchors, its rows
  // from the window's offsets and spacing (each normal row 7/8 of it), the
  // labels drawn by the sample font at their scale of the 1280 x 720
  // layout.
  FontBuffer font(FontBuffer::GetDefaultDesc());
  font.SetScale(kSampleMenuLabelScale * width / 1280.0f, kSampleMenuLabelScale * height / 720.0f);
  const float lineHeight = font.GetLineHeight();
  const int bx0 = static_cast<int>(kSampleMenuBackdropAnchors[0] * width), bx1 = static_cast<int>(kSampleMenuBackdropAnchors[1] * width);
  const int by0 = static_cast<int>(kSampleMenuBackdropAnchors[2] * height), by1 = static_cast<int>(kSampleMenuBackdropAnchors[3] * height);
  struct LabelBox {
    float x0, y0, x1, y1;
    Vector colour;
    int shown;
  };
  std::vector<LabelBox> labels;
  for (int row = 0; row < kSampleIngameMenuRows; ++row) {
    const float left = kSampleIngameMenuLeft * width;
    const float top = (kSampleIngameMenuTop + row * kSampleIngameMenuSpacing * 0.875f) * height;
    const Vector colour = row == 0 ? Vector(1.0f, 1.0f, 1.0f) : Vector(1.0f, 0.9f, 0.0f);
    labels.push_back({left, top, left + font.GetTextWidth(kSampleIngameMenuLabels[row]), top + lineHeight, colour, 0});
  }
  int backdrop = 0, strays = 0, insideWindow = 0;
  for (int y = by0 + 1; y < by1 - 1; ++y) {
    for (int x = bx0 + 1; x < bx1 - 1; ++x) {
      ++insideWindow;
      // A pixel in a label's colour belongs to a label of that colour whose
      // place it lies in, or it is a stray.
      bool inLabel = false, stray = false;
      for (LabelBox& label : labels) {
        const bool near = x >= label.x0 - 2 && x <= label.x1 + 2 && y >= label.y0 - 2 && y <= label.y1 + 2;
        inLabel = inLabel || near;
        if (!ShowsLabel(pause, x, y, label.colour)) continue;
        bool placed = false;
        for (LabelBox& other : labels) {
          if (!(other.colour == label.colour) || x < other.x0 - 2 || x > other.x1 + 2 || y < other.y0 - 2 || y > other.y1 + 2)
            continue;
          if (&other == &label) label.shown += 1;
          placed = true;
        }
        stray = stray || !placed;
      }
      strays += stray ? 1 : 0;
      if (inLabel) continue;
      bool isBackdrop = true;
      for (int c = 0; c < 3; ++c) isBackdrop = isBackdrop && std::abs(pause.Shown(x, y, c) - kSampleIngameBackdropColour[c] * 255.0f) <= 3.0f;
      backdrop += isBackdrop ? 1 : 0;
    }
  }
  for (size_t row = 0; row < labels.size(); ++row) {
    const LabelBox& label = labels[row];
    // The glyphs' cores: the labels are small, their edges blend.
    EXPECT_GE(label.shown, 5) << "label " << kSampleIngameMenuLabels[row] << " at its row's anchors, "
                                      << label.x0 << "," << label.y0 << " to " << label.x1 << "," << label.y1;
  }
  EXPECT_EQ(0, strays) << "label pixels outside the labels' places";
  EXPECT_GT(backdrop, insideWindow * 3 / 4) << "the window's backdrop in its colour at its anchors";

  // Outside the window the paused scene stands: the same pixels a second
  // later, but for the soak's countdown in the debug text box.
  const int textLeft = static_cast<int>(kSampleDebugTextAnchors[0] * width);
  const int textTop = static_cast<int>(kSampleDebugTextAnchors[1] * height);
  int compared = 0, changed = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x >= bx0 - 1 && x <= bx1 + 1 && y >= by0 - 1 && y <= by1 + 1) continue;
      if (x >= textLeft - 2 && x < textLeft + 160 && y >= textTop - 2 && y < textTop + 22) continue;
      ++compared;
      bool same = true;
      for (int c = 0; c < 3; ++c) same = same && pause.Shown(x, y, c) == later.Shown(x, y, c);
      changed += same ? 0 : 1;
    }
  }
  EXPECT_GT(compared, width * height / 2);
  EXPECT_EQ(0, changed) << "pixels that changed in the second the game clock stood";

  // The settings menu's top page: the pause window and its backdrop are
  // gone; the first row's label, "How to play" in white (the first level
  // has no pulse), where the pause window showed no white, and the next
  // two, yellow, lie in their rows' boxes.
  const SampleShot top(third, ShotPose());
  FontBuffer rowFont(FontBuffer::GetDefaultDesc());
  rowFont.SetScale(0.8f * width / 1280.0f, 0.8f * height / 720.0f);
  const char* const rowTexts[3] = {"How to play", "Settings", "Controls"};
  int stillBackdrop = 0;
  for (int y = by0 + 1; y < by1 - 1; ++y) {
    for (int x = bx0 + 1; x < bx1 - 1; ++x) {
      bool isBackdrop = true;
      for (int c = 0; c < 3; ++c) isBackdrop = isBackdrop && std::abs(top.Shown(x, y, c) - kSampleIngameBackdropColour[c] * 255.0f) <= 3.0f;
      stillBackdrop += isBackdrop ? 1 : 0;
    }
  }
  EXPECT_LT(stillBackdrop, insideWindow / 100) << "frame " << kLevelSettingsShotFrame << ": the pause window's backdrop is gone";
  for (int row = 0; row < 3; ++row) {
    const Vector colour = row == 0 ? Vector(1.0f, 1.0f, 1.0f) : Vector(1.0f, 0.9f, 0.0f);
    const float x0 = kSampleSettingsRowLeft * width;
    const float y0 = (kSampleSettingsRowTop + row * kSampleSettingsRowSpacing * 0.875f) * height;
    const float x1 = x0 + rowFont.GetTextWidth(rowTexts[row]), y1 = y0 + rowFont.GetLineHeight();
    int shown = 0, before = 0;
    for (int y = static_cast<int>(y0); y <= static_cast<int>(y1); ++y)
      for (int x = static_cast<int>(x0); x <= static_cast<int>(x1); ++x) {
        shown += ShowsLabel(top, x, y, colour) ? 1 : 0;
        before += ShowsLabel(later, x, y, colour) ? 1 : 0;
      }
    EXPECT_GT(shown, 10) << "the top page's label " << rowTexts[row] << " from " << x0 << "," << y0 << " to " << x1 << "," << y1;
    // (The pause window's yellow RESTART lay across the second row.)
    if (row == 0) {
      EXPECT_EQ(0, before) << "the pause window showed no white there";
    }
  }
}

// The settings menu from the main menu (data/input/settings.input on the
// 17 ms clock): Return at the title, four Downs to the main window's
// "Settings" and Return: the settings menu's top page; Down to its
// "Settings" and Return: the settings page; Return on its first entry,
// "Entry VideoSettings" (frame kSettingsLastPress): the video page. The shot
// of the frame after it shows the page's four selectors in the window's
// rows: each label (the first, selected, white at the pulse's opacity; the
// others (1, 0.9, 0)) on the left of its root sprite, its value right-aligned
// at the value's right anchor, and its two arrows where the selector's auto
// layout puts them: the right one at that anchor, the left one its width
// before the text, both lowered by their height less 2.3 times the text
// scale. The game state holds every picture setting at 0.5, so each
// selector shows "0.5": the four values' pixels are the same (the rows lie
// a whole number of pixels apart). Three more
// shots, kMenuShotStep frames apart, follow the brightness label's pulse
// (its clock runs from the frame the pulse began, on a page before).
const int kSettingsLastPress = 265;
const int kSettingsShot = kSettingsLastPress + 1;
const int kSettingsShots = 4;
const float kSettingsTextScale = 0.8f;
const float kSettingsArrowSize = 19.0f;

class SettingsLines : public LogCapture {
public:
  void OnLogLine(const char* text) override {
    LogCapture::OnLogLine(text);
    for (const char* prefix : {"[Sample] Settings: ", "[Gfx] Screenshot of frame "}) {
      if (std::strncmp(text, prefix, std::strlen(prefix)) != 0) continue;
      if (FILE* file = std::fopen(std::getenv("VELMAR_SETTINGS_LINES"), "ab")) {
        std::fputs(text, file);
        std::fclose(file);
      }
    }
  }
};
void RunSampleForSettings() {
  static SettingsLines* lines = new SettingsLines();
  (void)lines;
  RunSampleForScreenshot("", nullptr);
}

// Whether a pixel shows the colour (3/255).
bool ShowsArrowColour(const SampleShot& shot, int x, int y) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(shot.Shown(x, y, c) - static_cast<int>(std::lround(kSampleSettingsArrowColour[c] * 255))) > 3) return false;
  return true;
}

// An arrow's rectangle: inside it, 1 pixel in from its edges, every pixel in
// the arrows' colour; in the 2 pixels round it, 1 pixel out, none.
struct ArrowCheck {
  int inside = 0, wrongInside = 0, outside = 0;
};
ArrowCheck CheckArrow(const SampleShot& shot, float x0, float y0, float x1, float y1) {
  ArrowCheck check;
  for (int y = static_cast<int>(std::floor(y0)) - 3; y <= static_cast<int>(std::ceil(y1)) + 3; ++y)
    for (int x = static_cast<int>(std::floor(x0)) - 3; x <= static_cast<int>(std::ceil(x1)) + 3; ++x) {
      const bool arrow = ShowsArrowColour(shot, x, y);
      if (x >= x0 + 1 && x + 1 <= x1 - 1 && y >= y0 + 1 && y + 1 <= y1 - 1) {
        ++check.inside;
        check.wrongInside += arrow ? 0 : 1;
      } else if (x + 1 <= x0 - 1 || x >= x1 + 1 || y + 1 <= y0 - 1 || y >= y1 + 1) {
        check.outside += arrow ? 1 : 0;
      }
    }
  return check;
}

TEST(SampleScreenshotDeathTest, TheMainMenusSettingsLeadToTheVideoPageWhoseFourSelectorsShowHalfWithTheirArrowsBesideIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string linesPath = shots + "/lines.txt";
  std::vector<std::string> videoShots;
  std::string list;
  for (int k = 0; k < kSettingsShots; ++k) {
    videoShots.push_back(shots + "/video" + std::to_string(k) + ".bmp");
    list += (k ? "," : "") + videoShots.back() + "@" + std::to_string(kSettingsShot + k * kMenuShotStep);
  }
  setenv("VELMAR_FRAMES", std::to_string(kSettingsShot + kSettingsShots * kMenuShotStep).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_SETTINGS_LINES", linesPath.c_str(), 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/settings.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT", list.c_str(), 1);
  EXPECT_EXIT(RunSampleForSettings(), ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable :
       {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR", "VELMAR_SETTINGS_LINES"})
    unsetenv(variable);
  const std::vector<std::string> lines = ReadLockLines(linesPath);
  const int stored = LineStarting(lines, "[Sample] Settings: ");
  ASSERT_NE(-1, stored) << "the game state's settings were logged";
  EXPECT_EQ(0u, lines[stored].find("[Sample] Settings: brightness 0.50, contrast 0.50, gamma 0.50, saturation 0.50,"))
      << lines[stored];
  std::vector<std::string> bmps;
  for (const std::string& path : videoShots) {
    bmps.push_back(ReadWalkShot(path));
    ASSERT_GT(bmps.back().size(), 54u) << path << " was written";
  }
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  float opacity[kSettingsShots] = {};
  for (int k = 1; k < kSettingsShots; ++k) {
    const SampleShot later(bmps[k], ShotPose());
    const float top = kSampleSettingsRowTop * later.height, left = kSampleSettingsRowLeft * later.width;
    const MenuInk label = InkIn(later, Vector(1, 1, 1), left, top, left + kSampleSettingsSelectorBox[0] * later.width / 2560.0f,
                                top + kSampleSettingsRowSpacing * 0.875f * later.height);
    EXPECT_EQ(0, label.offLine) << "the brightness label in shot " << k << " is white";
    opacity[k] = label.fullest;
  }
  const SampleShot shot(bmps[0], ShotPose());
  ASSERT_EQ(854, shot.width);
  const float W = static_cast<float>(shot.width), H = static_cast<float>(shot.height);
  const Vector white(1, 1, 1), yellow(1, 0.9f, 0);
  FontBuffer font(FontBuffer::GetDefaultDesc());
  font.SetScale(kSettingsTextScale * W / 1280.0f, kSettingsTextScale * H / 720.0f);
  const float valueWidth = font.GetTextWidth("0.5");
  const float rootWidth = kSampleSettingsSelectorBox[0] * W / 1280.0f;
  const float arrowLift = kSettingsArrowSize - kSettingsTextScale * 2.3f;
  const float headingBox[2] = {900.0f, 40.0f};
  std::vector<std::vector<float>> boxes = {TextRect(shot, kSampleMenuHeadingAnchors, headingBox)};
  // Back keeps its own place.
  const float backLeft = kSampleSettingsBackAnchors[0] * W, backTop = kSampleSettingsBackAnchors[1] * H;
  boxes.push_back({backLeft, backTop, backLeft + kSampleSettingsButtonBox[0] * W / 1280.0f,
                   backTop + kSampleSettingsButtonBox[1] * H / 720.0f});
  std::vector<std::string> valuePixels;
  for (int i = 0; i < kSampleVideoSelectorCount; ++i) {
    const std::string what = std::string(kSampleVideoSelectors[i]) + ": ";
    const float top = (kSampleSettingsRowTop + i * kSampleSettingsRowSpacing * 0.875f) * H;
    const float left = kSampleSettingsRowLeft * W;
    const float bottom = top + kSampleSettingsRowSpacing * 0.875f * H;
    // The label, on the root's left half.
    const MenuInk label = InkIn(shot, i == 0 ? white : yellow, left, top, left + rootWidth / 2, bottom);
    EXPECT_GT(label.count, 10) << what << "its label's glyphs";
    EXPECT_EQ(0, label.offLine) << what << "label pixels off its colour";
    EXPECT_LE(label.left - left, 4.0f) << what << "the label starts at the row's left offset";
    EXPECT_GE(label.left - left, -1.0f) << what;
    EXPECT_LE(label.top - top, 5.0f) << what << "the label starts at its row";
    EXPECT_GE(label.top - top, -1.0f) << what;
    if (i == 0) opacity[0] = label.fullest;
    if (i > 0) {
      EXPECT_GT(label.fullest, 0.98f) << what << "a full pixel shows (1, 0.9, 0)";
    }
    // The value, right-aligned at its right anchor: its ink lies between
    // the arrows (the pixels the arrows' edges share left out), its width
    // before the anchor, and reaches the anchor.
    const float right = left + kSampleSettingsValueAnchors[1] * rootWidth;
    const float valueTop = top + font.GetLineHeight();
    const int x0 = static_cast<int>(std::ceil(right - valueWidth)), x1 = static_cast<int>(std::floor(right));
    const MenuInk value = InkIn(shot, white, static_cast<float>(x0), top, static_cast<float>(x1), valueTop);
    EXPECT_GT(value.count, 5) << what << "the value's glyphs";
    EXPECT_EQ(0, value.offLine) << what << "value pixels off the white";
    int inkRight = -1;
    std::string pixels;
    const int y0 = static_cast<int>(std::floor(top)), lines = static_cast<int>(std::ceil(font.GetLineHeight())) + 1;
    for (int y = y0; y < y0 + lines; ++y)
      for (int x = x0; x < x1; ++x) {
        pixels += static_cast<char>(shot.Shown(x, y, 0));
        if (!ShowsBackdrop(shot, x, y)) inkRight = std::max(inkRight, x);
      }
    EXPECT_GE(inkRight + 1.0f, right - 3.0f) << what << "the value's ink reaches its right anchor";
    valuePixels.push_back(pixels);
    // The arrows.
    const float arrowTop = top + arrowLift;
    const ArrowCheck rightArrow = CheckArrow(shot, right, arrowTop, right + kSettingsArrowSize, arrowTop + kSettingsArrowSize);
    const float leftEnd = right - valueWidth;
    const ArrowCheck leftArrow = CheckArrow(shot, leftEnd - kSettingsArrowSize, arrowTop, leftEnd, arrowTop + kSettingsArrowSize);
    for (const ArrowCheck* arrow : {&rightArrow, &leftArrow}) {
      const char* side = arrow == &rightArrow ? "right arrow" : "left arrow";
      EXPECT_GT(arrow->inside, 200) << what << side;
      EXPECT_EQ(0, arrow->wrongInside) << what << side << ": pixels inside it not in its colour";
      EXPECT_EQ(0, arrow->outside) << what << side << ": arrow pixels past its edges";
    }
    boxes.push_back({left, top, left + rootWidth / 2, bottom});
    boxes.push_back({static_cast<float>(x0), top, static_cast<float>(x1), valueTop});
    boxes.push_back({leftEnd - kSettingsArrowSize, arrowTop, leftEnd, arrowTop + kSettingsArrowSize});
    boxes.push_back({right, arrowTop, right + kSettingsArrowSize, arrowTop + kSettingsArrowSize});
  }
  for (int i = 1; i < kSampleVideoSelectorCount; ++i) {
    ASSERT_EQ(valuePixels[0].size(), valuePixels[i].size());
    int differ = 0;
    for (size_t p = 0; p < valuePixels[0].size(); ++p)
      differ += std::abs(static_cast<uint8_t>(valuePixels[0][p]) - static_cast<uint8_t>(valuePixels[i][p])) > 3 ? 1 : 0;
    EXPECT_EQ(0, differ) << kSampleVideoSelectors[i] << " shows the value the first shows (3/255)";
  }
  EXPECT_EQ(0, InkOutside(shot, boxes)) << "ink on the video page's panel outside its rows, its arrows and Back";
  // Some frame after the title's Return starts a pulse that gives every
  // shot's opacity.
  int matches = 0;
  for (int start = 141; start <= kSettingsShot; ++start) {
    bool all = true;
    for (int k = 0; k < kSettingsShots; ++k) {
      const float t = (kSettingsShot + k * kMenuShotStep - start) * kMenuFrameSeconds;
      all = all && std::fabs(MenuPulse(t) - opacity[k]) <= 3.0f / 255;
    }
    matches += all ? 1 : 0;
  }
  EXPECT_GE(matches, 1) << "the brightness label's opacities " << opacity[0] << ", " << opacity[1] << ", " << opacity[2]
                        << ", " << opacity[3] << ": no pulse gives them all";
}


// The ink (pixels off the backdrop) inside a pixel box: its count and its
// extent.
struct CoopInk {
  int count = 0;
  int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
};
CoopInk CoopInkIn(const SampleShot& shot, const std::vector<float>& box) {
  CoopInk ink;
  for (int y = static_cast<int>(std::floor(box[1])); y < static_cast<int>(std::ceil(box[3])); ++y)
    for (int x = static_cast<int>(std::floor(box[0])); x < static_cast<int>(std::ceil(box[2])); ++x) {
      if (ShowsBackdrop(shot, x, y)) continue;
      ++ink.count;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  return ink;
}

// A selector part's pixel box: the part's pixels (left, top, width,
// height) in the selector's root sprite, whose top-left lies at the row's
// anchors and whose frame is kSampleMenuLabelBox of the 1280 x 720 screen.
std::vector<float> CoopPart(const SampleShot& shot, int row, float left, float top, float width, float height) {
  const float sx = shot.width / 1280.0f, sy = shot.height / 720.0f;
  const float x = 0.4f * shot.width + left * sx;
  const float y = (0.48f + row * kSampleMenuRowSpacing * 0.875f) * shot.height + top * sy;
  return {x, y, x + width * sx, y + height * sy};
}

// Pixels strictly inside the box (a pixel in from each edge) in the
// colour, and pixels of the ring two pixels outside it in the colour.
std::pair<int, int> ColourInAndAround(const SampleShot& shot, const std::vector<float>& box, const Vector& colour,
                                      int* inside) {
  int in = 0, around = 0;
  *inside = 0;
  const int x0 = static_cast<int>(std::ceil(box[0])) + 1, x1 = static_cast<int>(std::floor(box[2])) - 2;
  const int y0 = static_cast<int>(std::ceil(box[1])) + 1, y1 = static_cast<int>(std::floor(box[3])) - 2;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      ++*inside;
      in += ShowsColour(shot, x, y, colour) ? 1 : 0;
    }
  const int ox0 = static_cast<int>(std::floor(box[0])) - 2, ox1 = static_cast<int>(std::ceil(box[2])) + 1;
  const int oy0 = static_cast<int>(std::floor(box[1])) - 2, oy1 = static_cast<int>(std::ceil(box[3])) + 1;
  for (int x = ox0; x <= ox1; ++x)
    around += (ShowsColour(shot, x, oy0, colour) ? 1 : 0) + (ShowsColour(shot, x, oy1, colour) ? 1 : 0);
  for (int y = oy0; y <= oy1; ++y)
    around += (ShowsColour(shot, ox0, y, colour) ? 1 : 0) + (ShowsColour(shot, ox1, y, colour) ? 1 : 0);
  return {in, around};
}

// The heroes' cards' pixel boxes (player 1 on Korvane: the swap sequence at
// its start).
std::vector<float> CoopCard(const SampleShot& shot, int hero) {
  const float sx = shot.width / 1280.0f, sy = shot.height / 720.0f;
  const float x = kSampleCoopCardLefts[hero] * sx, y = kSampleCoopCardTop * sy;
  return {x, y, x + kSampleCoopCardSize[0] * sx, y + kSampleCoopCardSize[1] * sy};
}

// The co-op set-up's shots: the main window with "Start" selected, the
// co-op window, and the main window again after Back.
void ExpectTheCoopWindowAndBack(const std::string& mainBmp, const std::string& coopBmp, const std::string& backBmp) {
  ASSERT_GT(mainBmp.size(), 54u);
  ASSERT_GT(coopBmp.size(), 54u);
  ASSERT_GT(backBmp.size(), 54u);
  const SampleShot menu(mainBmp, ShotPose()), coop(coopBmp, ShotPose()), back(backBmp, ShotPose());
  const Vector white(1, 1, 1), yellow(1, 0.9f, 0), highlight(1, 1, 0);
  const float sx = coop.width / 1280.0f;

  // The main window's "Korvane" (not selected: yellow, opaque), the
  // measure of hero slot 21's text in the menu font.
  const float rowHeight = kSampleMenuRowSpacing * 0.875f * menu.height;
  const std::vector<float> korvaneRow = {0.4f * menu.width, 0.48f * menu.height,
                                         0.4f * menu.width + kSampleMenuLabelBox[0] * sx, 0.48f * menu.height + rowHeight};
  const CoopInk korvane = CoopInkIn(menu, korvaneRow);
  const MenuInk korvaneColour = InkIn(menu, yellow, korvaneRow[0], korvaneRow[1], korvaneRow[2], korvaneRow[3]);
  ASSERT_GT(korvane.count, 10) << "the main window's Korvane";
  EXPECT_EQ(0, korvaneColour.offLine) << "Korvane in (1, 0.9, 0) while Start is selected";

  // Player 1's selector: its name in (1, 0.9, 0) (alive, not selectable:
  // locked to player 1's pad), its value hero slot 21's text in white, as
  // wide and as many pixels (2 pixels, a tenth) as the main window's, only
  // the right arrow (the first of two values, no wrap).
  const std::vector<float> name1 = CoopPart(coop, 0, 0, 0, kSampleCoopNameBox[0], kSampleCoopNameBox[1]);
  const MenuInk name1Ink = InkIn(coop, yellow, name1[0], name1[1], name1[2], name1[3]);
  EXPECT_GT(name1Ink.count, 10) << "player 1's name";
  EXPECT_EQ(0, name1Ink.offLine) << "player 1's name off (1, 0.9, 0)";
  EXPECT_GT(name1Ink.fullest, 0.98f);
  const std::vector<float> value1 =
      CoopPart(coop, 0, kSampleCoopValueLeft, 0, kSampleCoopValueBox[0], kSampleCoopValueBox[1]);
  const MenuInk value1Colour = InkIn(coop, white, value1[0], value1[1], value1[2], value1[3]);
  const CoopInk value1Ink = CoopInkIn(coop, value1);
  EXPECT_EQ(0, value1Colour.offLine) << "player 1's value off the white";
  EXPECT_GT(value1Colour.fullest, 0.98f) << "player 1's value is opaque";
  EXPECT_NEAR(korvane.right - korvane.left, value1Ink.right - value1Ink.left, 2) << "the value is Korvane's width";
  EXPECT_NEAR(korvane.bottom - korvane.top, value1Ink.bottom - value1Ink.top, 2) << "the value is Korvane's height";
  EXPECT_NEAR(korvane.count, value1Ink.count, korvane.count / 10) << "the value has Korvane's ink";
  EXPECT_LE(value1Ink.left - value1[0], 4.0f) << "the value starts at its box";
  EXPECT_GE(value1Ink.left - value1[0], -1.0f);
  int inside = 0;
  const std::vector<float> right1 = CoopPart(coop, 0, kSampleCoopArrowLefts[1], kSampleCoopArrowTop,
                                             kSampleCoopArrowSize, kSampleCoopArrowSize);
  const auto [rightIn, rightAround] = ColourInAndAround(coop, right1, kSampleCoopArrowColour, &inside);
  EXPECT_GT(inside, 25) << "the arrow's pixels";
  EXPECT_EQ(inside, rightIn) << "the right arrow at its place in its colour";
  EXPECT_EQ(0, rightAround) << "the right arrow's colour past its edges";
  const std::vector<float> left1 = CoopPart(coop, 0, kSampleCoopArrowLefts[0] - 2, kSampleCoopArrowTop - 2,
                                            kSampleCoopArrowSize + 4, kSampleCoopArrowSize + 4);
  EXPECT_EQ(0, CoopInkIn(coop, left1).count) << "no left arrow at Korvane, the first value";

  // Player 2's selector: dead (no device has joined), its name in the
  // inactive highlight (1, 1, 0) and its value (player 2's keyboard join
  // text) in white, both at 0.6; no arrow (one value).
  const std::vector<float> name2 = CoopPart(coop, 1, 0, 0, kSampleCoopNameBox[0], kSampleCoopNameBox[1]);
  const MenuInk name2Ink = InkIn(coop, highlight, name2[0], name2[1], name2[2], name2[3]);
  EXPECT_GT(name2Ink.count, 10) << "player 2's name";
  EXPECT_EQ(0, name2Ink.offLine) << "player 2's name off (1, 1, 0)";
  EXPECT_NEAR(0.6f, name2Ink.fullest, 0.03f) << "player 2's name at the dead opacity";
  const std::vector<float> value2 =
      CoopPart(coop, 1, kSampleCoopValueLeft, 0, kSampleCoopValueBox[0], kSampleCoopValueBox[1]);
  const MenuInk value2Ink = InkIn(coop, white, value2[0], value2[1], value2[2], value2[3]);
  EXPECT_GT(value2Ink.count, korvane.count) << "player 2's join text";
  EXPECT_EQ(0, value2Ink.offLine) << "player 2's value off the white";
  EXPECT_NEAR(0.6f, value2Ink.fullest, 0.03f) << "player 2's value at the dead opacity";
  for (int arrow = 0; arrow < 2; ++arrow) {
    const std::vector<float> place = CoopPart(coop, 1, kSampleCoopArrowLefts[arrow] - 2, kSampleCoopArrowTop - 2,
                                              kSampleCoopArrowSize + 4, kSampleCoopArrowSize + 4);
    EXPECT_EQ(0, CoopInkIn(coop, place).count) << "player 2's arrow " << arrow;
  }

  // The heroes' cards in their colours at their places: the show sequence
  // has played out, the swap sequence stands at its start.
  for (int hero = 0; hero < 2; ++hero) {
    const auto [in, around] = ColourInAndAround(coop, CoopCard(coop, hero), kSampleCoopCardColours[hero], &inside);
    EXPECT_GT(inside, 1000) << "card " << hero;
    EXPECT_EQ(inside, in) << "card " << hero << " in its colour at its place";
    EXPECT_EQ(0, around) << "card " << hero << "'s colour past its edges";
  }

  // Back: the main window again, "Korvane" selected (white) and the others
  // in (1, 0.9, 0); nothing of the co-op window is left.
  for (int i = 0; i < kSampleMainButtonCount; ++i) {
    const float top = (0.48f + i * kSampleMenuRowSpacing * 0.875f) * back.height;
    const float left = 0.4f * back.width;
    const MenuInk ink =
        InkIn(back, i == 0 ? white : yellow, left, top, left + kSampleMenuLabelBox[0] * sx, top + rowHeight);
    EXPECT_GT(ink.count, 10) << kSampleMainButtons[i] << " after Back";
    EXPECT_EQ(0, ink.offLine) << kSampleMainButtons[i] << " after Back: pixels off its colour";
    if (i > 0) {
      EXPECT_GT(ink.fullest, 0.98f) << kSampleMainButtons[i];
    }
  }
  for (int row = 0; row < 2; ++row) {
    const std::vector<float> rest = CoopPart(back, row, kSampleCoopValueLeft, 0,
                                             kSampleCoopArrowLefts[1] + kSampleCoopArrowSize - kSampleCoopValueLeft,
                                             kSampleMenuLabelBox[1]);
    EXPECT_EQ(0, CoopInkIn(back, rest).count) << "co-op row " << row << " after Back";
  }
  for (int hero = 0; hero < 2; ++hero) EXPECT_EQ(0, CoopInkIn(back, CoopCard(back, hero)).count) << "card " << hero;
}

// A run whose save folder holds a damaged settings archive
// (data/damagedsettings/, copied into a temporary project folder so that
// the run's saves land there), played by data/input/warning.input on the
// 17 ms clock: after the title's Return the settings load fails and the
// warning window shows the damaged-settings warning, its description,
// "Continue" (accept, right) and "Retry" (cancel, left), each in its box
// over the backdrop (shot 250), until Return (frame 300) goes on: the
// window is gone and the main window opens (shot 340).
const int kWarningShot = 250;
const int kWarningGoneShot = 340;

TEST(SampleScreenshotDeathTest, ADamagedSettingsArchiveShowsTheWarningWithItsTwoButtonsUntilReturn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_WARNING_PROJECT", (dir.Path() + "/run/damagedsettings").c_str(), 0);
  const std::string project = std::getenv("VELMAR_WARNING_PROJECT");
  const std::string share = project.substr(0, project.size() - std::strlen("/run/damagedsettings"));
  const std::string source = TestDataPath() + "/../../data/damagedsettings";
  mkdir((share + "/run").c_str(), 0755);
  mkdir(project.c_str(), 0755);
  mkdir((project + "/SaveData").c_str(), 0755);
  mkdir((project + "/SaveData/Profile1").c_str(), 0755);
  ASSERT_TRUE(symlink((TestDataPath() + "/../../data").c_str(), (share + "/data").c_str()) == 0 || errno == EEXIST);
  for (const char* file : {"/local_config.txt", "/SaveData/Profile1/SETTINGS.vlm"}) {
    const std::string bytes = ReadWalkShot(source + file);
    ASSERT_FALSE(bytes.empty()) << source << file;
    FILE* out = std::fopen((project + file).c_str(), "wb");
    ASSERT_NE(nullptr, out) << project << file;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  const std::string warningPath = project + "/warning.bmp", gonePath = project + "/gone.bmp";
  setenv("VELMAR_FRAMES", std::to_string(kWarningGoneShot + 1).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/warning.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT", (warningPath + "@" + std::to_string(kWarningShot) + "," + gonePath + "@" +
                               std::to_string(kWarningGoneShot))
                                  .c_str(),
         1);
  FunctionStep idle("idle", STARTUP_NONE, SHUTDOWN_TERRAIN_HEIGHTS - 1, nullptr, nullptr);
  EXPECT_EXIT(RunSampleInProject(project, &idle), ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_SCREENSHOT", "VELMAR_INPUT", "VELMAR_WARNING_PROJECT"})
    unsetenv(variable);
  const std::string warningBmp = ReadWalkShot(warningPath), goneBmp = ReadWalkShot(gonePath);
  ASSERT_GT(warningBmp.size(), 54u);
  ASSERT_GT(goneBmp.size(), 54u);
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frames hold nothing drawn";
  const SampleShot warning(warningBmp, ShotPose()), gone(goneBmp, ShotPose());
  const Vector white(1, 1, 1), yellow(1, 0.9f, 0);
  const float headingBox[2] = {900.0f, 40.0f};
  const std::vector<float> heading = TextRect(warning, kSampleMenuHeadingAnchors, headingBox);
  const struct {
    const char* what;
    const float* anchors;
    const float* box;
    int least;
    float fullest;  // a short text's thin glyphs cover no pixel whole
  } texts[] = {{"description", kSampleWarningDescriptionAnchors, kSampleWarningDescriptionBox, 100, 0.98f},
               {"Continue", kSampleWarningAcceptAnchors, kSampleWarningButtonBox, 20, 0.9f},
               {"Retry", kSampleWarningCancelAnchors, kSampleWarningButtonBox, 15, 0.9f}};
  std::vector<std::vector<float>> boxes = {heading};
  for (const auto& text : texts) {
    const std::vector<float> box = TextRect(warning, text.anchors, text.box);
    boxes.push_back(box);
    const MenuInk ink = InkIn(warning, white, box[0], box[1], box[2], box[3]);
    EXPECT_GT(ink.count, text.least) << text.what << "'s glyphs";
    EXPECT_EQ(0, ink.offLine) << text.what << ": pixels off the white";
    EXPECT_GT(ink.fullest, text.fullest) << text.what << " is opaque white";
    EXPECT_LE(ink.left - box[0], 4.0f) << text.what << " starts at its anchors";
    EXPECT_LE(ink.top - box[1], 5.0f) << text.what;
  }
  EXPECT_EQ(0, InkOutside(warning, boxes)) << "ink on the panel outside the heading and the warning's texts";

  // After Return: no warning text; the main window's rows.
  for (size_t i = 1; i < boxes.size(); ++i)
    EXPECT_EQ(0, CoopInkIn(gone, boxes[i]).count) << texts[i - 1].what << " after Return";
  const float sx = gone.width / 1280.0f, rowHeight = kSampleMenuRowSpacing * 0.875f * gone.height;
  for (int i = 1; i < kSampleMainButtonCount; ++i) {
    const float top = (0.48f + i * kSampleMenuRowSpacing * 0.875f) * gone.height, left = 0.4f * gone.width;
    const MenuInk ink = InkIn(gone, yellow, left, top, left + kSampleMenuLabelBox[0] * sx, top + rowHeight);
    EXPECT_GT(ink.count, 10) << kSampleMainButtons[i] << " after the warning";
    EXPECT_EQ(0, ink.offLine) << kSampleMainButtons[i];
  }
}

// ---- The combo build-up row (data/input/combo.input on the level scene).

// Where the first and the last inked texel column of a line's glyphs land
// when the sample font draws it with its pen at x: the texels the font's
// alpha test keeps, each column's centre on the screen (a glyph's quad
// starts at its offset and takes its texture from half a texel before its
// cell, a texel to each font-scaled pixel step); (0, 0) for a line with
// none. The brightest pixels of a stroke lie on those centres.
std::pair<float, float> GlyphInkSpan(const FontBuffer& font, const char* text, float x) {
  const BakedFontDesc& desc = FontBuffer::GetDefaultDesc();
  const int width = font.GetTextureWidth(), height = font.GetTextureHeight();
  const int rows = static_cast<int>(std::lround(font.GetCellHeight() * static_cast<float>(height)));
  float first = 0.0f, last = 0.0f;
  bool any = false;
  for (const char* c = text; *c; ++c) {
    const FontGlyph* glyph = font.GetGlyphOrMissing(static_cast<uint16_t>(static_cast<unsigned char>(*c)));
    if (!glyph) continue;
    const int u0 = static_cast<int>(std::lround(glyph->u * static_cast<float>(width)));
    const int v0 = static_cast<int>(std::lround(glyph->v * static_cast<float>(height)));
    const int columns = static_cast<int>(std::lround(glyph->uWidth * static_cast<float>(width)));
    for (int j = 0; j < columns; ++j) {
      bool inked = false;
      for (int r = 0; r < rows && !inked; ++r) {
        const int at = (v0 + r) * width + u0 + j;
        const uint32_t nibble = (desc.pixels[at / 8] >> (28 - 4 * (at % 8))) & 15;
        inked = static_cast<int>(nibble * 255 / 15) > font.GetAlphaRef();
      }
      if (!inked) continue;
      const float texel = 1.0f / static_cast<float>(width);
      const float centre = x + (glyph->xOffset - texel + static_cast<float>(j) + 1.0f) * font.GetScaleX();
      first = any ? std::min(first, centre) : centre;
      last = any ? std::max(last, centre) : centre;
      any = true;
    }
    x += font.GetCharWidth(static_cast<uint16_t>(static_cast<unsigned char>(*c)));
  }
  return {first, last};
}

// The frames of the combo run, on the 17 ms clock of the level scene.
// "[Sample] Scene activated: Level01 (1) at frame 5" starts the world
// clock; "[Sample] Enemy enemy: state ENEMY___CHASING -> ENEMY___ATTACKING
// ..., world clock 4.352" puts the thug that targets the hero before him
// from frame 261 on, and the file's first press comes at frame 305
// ("[Sample] Input: mouse button left pressed at frame 305"), the second
// once that jab (0.6 s) has ended, at frame 350 ("... pressed at frame
// 350"). The second jab starts in the frame after; the row's newest button
// pulses 0.35 s (21 frames) and the other slides 0.25 s, so from frame 373
// the row stands still until the combo ends with the second jab (0.6 s,
// then 0.15 s out of an attack: frame 395). The shot falls between.
const int kComboSecondPressFrame = 350;
const int kComboShotFrame = 380;

// Each frame from the first press on: "ROW <frame> <buttons shown> <offset
// x> <text scale x> ..." for the shown buttons of the build-up row in the
// order of the HUD's children, written at the last frame to the file
// VELMAR_COMBO_MARKS names.
class ComboWatchStage : public FrameStage {
public:
  explicit ComboWatchStage(int last) : m_last(last) {}
  const char* GetName() const override { return "combo watch"; }
  int GetFrameSlot() const override { return FRAME_SCENE_TICK + 6; }
  FrameStageResult Run(VelmarEngineClass& engine) override {
    const int frame = engine.GetFramesRun();
    SceneNode* scene = engine.GetSceneRoot();
    // The single-play HUD's row (the co-op HUDs hold rows of the same name).
    Node* hud = scene ? scene->FindByName(kSampleHudName) : nullptr;
    Node* row = hud ? hud->FindByName(kSampleComboHudName) : nullptr;
    if (row && frame >= 300) {
      std::string shown;
      int count = 0;
      for (Node* child = row->GetFirstChild(); child; child = child->GetNextSibling()) {
        TextBox* button = CastToTextBox(child);
        if (!button || std::strncmp(button->GetName(), "combo button ", 13) != 0 || !button->IsEnabled()) continue;
        char entry[64];
        std::snprintf(entry, sizeof(entry), " %.3f %.3f", button->GetPixelOffset().x, button->GetScale().x);
        shown += entry;
        ++count;
      }
      m_text += "ROW " + std::to_string(frame) + " " + std::to_string(count) + shown + "\n";
    }
    NoteEffects(scene, frame);
    if (frame == m_last) {
      if (FILE* file = std::fopen(std::getenv("VELMAR_COMBO_MARKS"), "wb")) {
        std::fputs(m_text.c_str(), file);
        std::fclose(file);
      }
    }
    return FRAME_GO_ON;
  }

private:
  // "WOBBLE <frame> <the wobbler's text scale x>" from frame 300 on, and
  // "FX <frame> <the badge's corners' u and v, corners 0 to 3> <the
  // wobbler's text scale x> <the name plate's width> <its offset x> <its
  // text's string width>" for the last two frames.
  void NoteEffects(SceneNode* scene, int frame) {
    TextBox* wobbler = scene && frame >= 300 ? CastToTextBox(scene->FindByName(kSampleWobblerName)) : nullptr;
    if (wobbler) m_text += "WOBBLE " + std::to_string(frame) + " " + std::to_string(wobbler->GetScale().x) + "\n";
    if (!scene || frame < m_last - 1) return;
    Sprite* badge = CastToSprite(scene->FindByName(kSampleBadgeName));
    Sprite* plate = CastToSprite(scene->FindByName(kSampleNamePlateName));
    TextBox* name = CastToTextBox(scene->FindByName(kSampleNamePlateTextName));
    if (!badge || !wobbler || !plate || !name) return;
    char line[512];
    int at = std::snprintf(line, sizeof(line), "FX %d", frame);
    for (int corner = 0; corner < 4; ++corner)
      at += std::snprintf(line + at, sizeof(line) - at, " %.6f %.6f", badge->GetUV(corner, 0), badge->GetUV(corner, 1));
    std::snprintf(line + at, sizeof(line) - at, " %.4f %.4f %.4f %d\n", wobbler->GetScale().x, plate->GetSpriteSize().x,
                  plate->GetPixelOffset().x, name->GetStringWidth());
    m_text += line;
  }

  int m_last;
  std::string m_text;
};

struct HudEffectsMark {
  float uv[4][2] = {};
  float wobblerScale = 0.0f, plateWidth = 0.0f, plateOffset = 0.0f;
  int nameWidth = 0;
};

std::map<int, HudEffectsMark> ReadHudEffectsMarks(const std::string& path) {
  std::map<int, HudEffectsMark> marks;
  for (const std::string& line : ReadLockLines(path)) {
    HudEffectsMark mark;
    int frame = 0;
    if (std::sscanf(line.c_str(), "FX %d %f %f %f %f %f %f %f %f %f %f %f %d", &frame, &mark.uv[0][0], &mark.uv[0][1],
                    &mark.uv[1][0], &mark.uv[1][1], &mark.uv[2][0], &mark.uv[2][1], &mark.uv[3][0], &mark.uv[3][1],
                    &mark.wobblerScale, &mark.plateWidth, &mark.plateOffset, &mark.nameWidth) == 13)
      marks[frame] = mark;
  }
  return marks;
}

// The angle the badge's texture is turned by: the direction in which u
// grows across the sprite (left to right, top to bottom), from its corners
// (top left, bottom left, bottom right, top right).
float BadgeTurn(const HudEffectsMark& mark) {
  const float across = (mark.uv[3][0] - mark.uv[0][0] + mark.uv[2][0] - mark.uv[1][0]) / 2;
  const float down = (mark.uv[1][0] - mark.uv[0][0] + mark.uv[2][0] - mark.uv[3][0]) / 2;
  return std::atan2(down, across);
}

class ComboWatchStep : public EngineStep {
public:
  explicit ComboWatchStep(int last) : m_stage(last) {}
  const char* GetName() const override { return "combo watch"; }
  int GetStartupSlot() const override { return STARTUP_SCENE_LOAD + 2; }
  void Create(VelmarEngineClass& engine) override { engine.AddFrameStage(&m_stage); }

private:
  ComboWatchStage m_stage;
};

struct ComboRowMark {
  int shown = 0;
  std::vector<float> offsets, scales;
};

std::map<int, ComboRowMark> ReadComboMarks(const std::string& path) {
  std::map<int, ComboRowMark> marks;
  for (const std::string& line : ReadLockLines(path)) {
    std::istringstream words(line);
    std::string tag;
    int frame = 0;
    ComboRowMark mark;
    if (!(words >> tag >> frame >> mark.shown) || tag != "ROW") continue;
    float offset = 0.0f, scale = 0.0f;
    while (words >> offset >> scale) {
      mark.offsets.push_back(offset);
      mark.scales.push_back(scale);
    }
    marks[frame] = mark;
  }
  return marks;
}

// The "[Sample] Input: " lines of the run, to the file VELMAR_COMBO_LINES names.
class ComboLines : public LogCapture {
public:
  void OnLogLine(const char* text) override {
    LogCapture::OnLogLine(text);
    for (const char* prefix : {"[Sample] Input: ", "[Sample] Scene activated: ", "[Sample] Hit: "}) {
      if (std::strncmp(text, prefix, std::strlen(prefix)) != 0) continue;
      if (FILE* file = std::fopen(std::getenv("VELMAR_COMBO_LINES"), "ab")) {
        std::fputs(text, file);
        std::fclose(file);
      }
    }
  }
};
void RunSampleForCombo(EngineStep* watch) {
  static ComboLines* lines = new ComboLines();
  (void)lines;
  RunSampleForScreenshot(kLevelProject, watch);
}

// The master scope's pieces in the shot, from what the watch saw of them
// in the shot's frame (and the frame before).
// The badge: its texture turns at its speed on the game clock (17 ms a
// frame); every probe on rings about its centre shows the texture's colour
// at the turned texture coordinates (those within a tenth of the border or
// of the texture's edge left out), and enough of them differ from what an
// upright border would show.
void ExpectTheBadge(const SampleShot& shot, const HudEffectsMark& before, const HudEffectsMark& mark) {
  const float turn = BadgeTurn(mark);
  EXPECT_NEAR(kSampleBadgeTurnSpeed * 0.017f, std::remainder(turn - BadgeTurn(before), 6.2831853f), 1e-4f);
  const float quarter = 1.5707963f;
  const float off = std::fabs(std::remainder(turn, quarter));
  EXPECT_GT(off, 0.2f) << "the border at " << turn << " radians is not axis-aligned";
  const float side = kSampleBadgeSize * static_cast<float>(shot.height) / kSampleHudReference[1];
  const float left = kSampleBadgeAnchors[0] * static_cast<float>(shot.width);
  const float top = kSampleBadgeAnchors[1] * static_cast<float>(shot.height);
  int probed = 0, turned = 0;
  for (float r : {0.15f, 0.25f, 0.35f}) {
    for (int degree = 0; degree < 360; degree += 5) {
      const float phi = static_cast<float>(degree) * 3.14159265f / 180.0f;
      const int x = static_cast<int>(std::lround(left + side * (0.5f + r * std::cos(phi))));
      const int y = static_cast<int>(std::lround(top + side * (0.5f + r * std::sin(phi))));
      const float s = (static_cast<float>(x) - left) / side, t = (static_cast<float>(y) - top) / side;
      const float u = (1 - s) * (1 - t) * mark.uv[0][0] + (1 - s) * t * mark.uv[1][0] + s * t * mark.uv[2][0] +
                      s * (1 - t) * mark.uv[3][0];
      if (std::fabs(u - 0.5f) < 0.1f || u < 0.1f || u > 0.9f) continue;
      const int half = u < 0.5f ? 0 : 1;
      ++probed;
      if (half != (s < 0.5f ? 0 : 1)) ++turned;
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(kSampleBadgeColours[half][c], shot.Shown(x, y, c), 10) << "badge probe " << x << "," << y << " (u " << u << ")";
      }
    }
  }
  EXPECT_GT(probed, 100);
  EXPECT_GT(turned, 10) << "probes whose colour the turn changed";
}

// The first and last column between the rows in which a pixel passes the
// test, or (-1, -1).
template <typename Inked>
std::pair<int, int> InkedColumns(int x0, int x1, int y0, int y1, Inked inked) {
  std::pair<int, int> span(-1, -1);
  for (int x = x0; x < x1; ++x) {
    for (int y = y0; y < y1; ++y) {
      if (!inked(x, y)) continue;
      if (span.first == -1) span.first = x;
      span.second = x;
      break;
    }
  }
  return span;
}

// The wobbler: drawn from its box's left edge at its text scale times 1 or
// 1.3 (the factor the watch saw), its glyphs where the font puts them.
void ExpectTheWobbler(const SampleShot& shot, const HudEffectsMark& mark) {
  const float factor = mark.wobblerScale / kSampleWobblerTextScale;
  EXPECT_TRUE(std::fabs(factor - 1.0f) < 1e-4f || std::fabs(factor - 1.3f) < 1e-4f) << factor;
  const float sx = static_cast<float>(shot.width) / kSampleHudReference[0];
  const float sy = static_cast<float>(shot.height) / kSampleHudReference[1];
  const float left = kSampleWobblerAnchors[0] * static_cast<float>(shot.width);
  const float top = kSampleWobblerAnchors[1] * static_cast<float>(shot.height);
  FontBuffer font(FontBuffer::GetDefaultDesc());
  font.SetScale(sx * mark.wobblerScale, sy * mark.wobblerScale);
  const std::pair<float, float> ink = GlyphInkSpan(font, kSampleWobblerText, left);
  const std::pair<int, int> shown =
      InkedColumns(static_cast<int>(left) - 4, static_cast<int>(left + 2.0f * kSampleWobblerBox[0] * sx),
                   static_cast<int>(top), static_cast<int>(top + font.GetLineHeight()), [&shot](int x, int y) {
                     const int r = shot.Shown(x, y, 0), g = shot.Shown(x, y, 1), b = shot.Shown(x, y, 2);
                     return r >= 130 && r - g >= 50 && b - g >= 30;
                   });
  ASSERT_NE(-1, shown.first) << "the wobbler's glyphs show";
  EXPECT_NEAR(ink.first, static_cast<float>(shown.first), 1.0f) << "the wobbler's first glyph column at " << factor;
  EXPECT_NEAR(ink.second, static_cast<float>(shown.second), 1.0f) << "the wobbler's last glyph column at " << factor;
  FontBuffer other(FontBuffer::GetDefaultDesc());
  const float otherScale = kSampleWobblerTextScale * (factor > 1.15f ? 1.0f : 1.3f);
  other.SetScale(sx * otherScale, sy * otherScale);
  const std::pair<float, float> otherInk = GlyphInkSpan(other, kSampleWobblerText, left);
  EXPECT_GT(std::fabs(otherInk.second - ink.second), 5.0f) << "the two sizes' extents differ";
}

// The wobbler's text scale, frame by frame: its size and 1.3 times it in
// turn, each for a quarter second of the real clock (17 ms a frame: 14 or
// 15 frames, the counter carrying what is left over).
void ExpectTheWobblerToAlternate(const std::string& marksPath) {
  std::vector<std::pair<int, float>> scales;
  for (const std::string& line : ReadLockLines(marksPath)) {
    int frame = 0;
    float scale = 0.0f;
    if (std::sscanf(line.c_str(), "WOBBLE %d %f", &frame, &scale) == 2) scales.emplace_back(frame, scale);
  }
  ASSERT_GT(scales.size(), 60u) << "the watch saw the wobbler";
  int changes = 0, since = -1;
  for (size_t i = 1; i < scales.size(); ++i) {
    const float previous = scales[i - 1].second, scale = scales[i].second;
    const bool small = std::fabs(scale - kSampleWobblerTextScale) < 1e-4f;
    EXPECT_TRUE(small || std::fabs(scale - 1.3f * kSampleWobblerTextScale) < 1e-4f) << "frame " << scales[i].first;
    if (scale == previous) continue;
    if (since != -1) {
      const int run = scales[i].first - since;
      EXPECT_TRUE(run == 14 || run == 15) << "a size held " << run << " frames to frame " << scales[i].first;
    }
    since = scales[i].first;
    ++changes;
  }
  EXPECT_GE(changes, 4) << "the wobbler changed its size";
}

// The name plate: as wide as its name (the text box's string width),
// centred on its left anchor, the name's glyphs centred on it.
void ExpectTheNamePlate(const SampleShot& shot, const HudEffectsMark& mark) {
  const float sx = static_cast<float>(shot.width) / kSampleHudReference[0];
  const float sy = static_cast<float>(shot.height) / kSampleHudReference[1];
  FontBuffer font(FontBuffer::GetDefaultDesc());
  font.SetScale(sx, sy);
  const float line = font.GetTextWidth(kSampleNamePlateText);
  ASSERT_GT(line, kSampleNamePlateSize[0] * sx) << "the name is wider than the plate was";
  EXPECT_EQ(static_cast<int>(line), mark.nameWidth);
  const float width = static_cast<float>(mark.nameWidth);
  EXPECT_FLOAT_EQ(width, mark.plateWidth) << "the plate widened to the name";
  EXPECT_FLOAT_EQ(-width / 2, mark.plateOffset) << "centred on its anchor";
  const float centre = kSampleNamePlateAnchors[0] * static_cast<float>(shot.width);
  const float top = kSampleNamePlateAnchors[1] * static_cast<float>(shot.height);
  const float height = kSampleNamePlateSize[1] * sy;
  auto isPlate = [&shot](int x, int y) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(shot.Shown(x, y, c) - static_cast<int>(kSampleNamePlateColour[c] * 255.0f + 0.5f)) > 6) return false;
    return true;
  };
  const int below = static_cast<int>(top + 0.85f * height);
  const std::pair<int, int> plate = InkedColumns(static_cast<int>(centre - width), static_cast<int>(centre + width), below,
                                                 below + 1, isPlate);
  ASSERT_NE(-1, plate.first) << "the plate shows below its name";
  EXPECT_NEAR(centre - width / 2, static_cast<float>(plate.first), 1.0f) << "the plate's left edge";
  EXPECT_NEAR(centre + width / 2, static_cast<float>(plate.second + 1), 1.0f) << "the plate's right edge";
  const std::pair<float, float> ink = GlyphInkSpan(font, kSampleNamePlateText, centre - width / 2 + (width - line) / 2);
  const std::pair<int, int> shown =
      InkedColumns(static_cast<int>(centre - width), static_cast<int>(centre + width), static_cast<int>(top),
                   static_cast<int>(top + height), [&shot](int x, int y) {
                     return shot.Shown(x, y, 1) >= 150 && shot.Shown(x, y, 2) >= 150 && shot.Shown(x, y, 0) >= 90;
                   });
  ASSERT_NE(-1, shown.first) << "the name's glyphs show";
  EXPECT_NEAR(ink.first, static_cast<float>(shown.first), 1.0f) << "the name's first glyph column";
  EXPECT_NEAR(ink.second, static_cast<float>(shown.second), 1.0f) << "the name's last glyph column";
  EXPECT_NEAR(centre, (static_cast<float>(shown.first) + static_cast<float>(shown.second)) / 2, 1.5f)
      << "the name centred on the plate";
}

// The hero's two jabs of combo.input make a two-item chain: the player
// HUD's build-up row shows two buttons, the first at -h and the second at 0
// from the row's box (h its authored height: the row of n items starts at
// -(n x 0.5 x h), centred on the box's left edge), each drawing its "H"
// centred in its square at the buttons' text scale, the pulse over. The
// same shot serves the master scope's pieces in the lower right corner
// (which no other check looks at): the badge's turned two-colour texture,
// the wobbler's glyphs at one of its two sizes and the name plate widened
// to its name.
TEST(SampleScreenshotDeathTest, TwoJabsShowTwoComboButtonsCentredOnTheRowAndTheBadgeWobblerAndNamePlateShowTheirEffects) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string shotPath = shots + "/combo.bmp", marksPath = shots + "/marks.txt", linesPath = shots + "/lines.txt";
  setenv("VELMAR_FRAMES", std::to_string(kComboShotFrame + 1).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_COMBO_MARKS", marksPath.c_str(), 1);
  setenv("VELMAR_COMBO_LINES", linesPath.c_str(), 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/combo.input").c_str(), 1);
  setenv("VELMAR_SCREENSHOT", (shotPath + "@" + std::to_string(kComboShotFrame)).c_str(), 1);
  ComboWatchStep watch(kComboShotFrame);
  EXPECT_EXIT(RunSampleForCombo(&watch), ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_SCREENSHOT", "VELMAR_SHOTS_DIR", "VELMAR_COMBO_MARKS",
                               "VELMAR_COMBO_LINES", "VELMAR_INPUT"})
    unsetenv(variable);

  const std::vector<std::string> lines = ReadLockLines(linesPath);
  EXPECT_NE(-1, LineStarting(lines, "[Sample] Scene activated: Level01 (1) at frame 5 "));
  EXPECT_NE(-1, LineStarting(lines, "[Sample] Input: mouse button left pressed at frame 305\n"));
  EXPECT_NE(-1, LineStarting(lines, "[Sample] Input: mouse button left pressed at frame " +
                                        std::to_string(kComboSecondPressFrame) + "\n"));
  const std::map<int, ComboRowMark> marks = ReadComboMarks(marksPath);
  ASSERT_TRUE(marks.count(kComboShotFrame)) << "the watch saw the row at the shot's frame";
  // Hidden until the second jab starts the two-item chain, then two shown.
  int two = -1;
  for (const auto& entry : marks) {
    if (entry.first <= kComboSecondPressFrame) {
      EXPECT_EQ(0, entry.second.shown) << "frame " << entry.first;
    }
    if (two == -1 && entry.second.shown == 2) two = entry.first;
    if (two != -1) {
      EXPECT_EQ(2, entry.second.shown) << "frame " << entry.first;
    }
  }
  ASSERT_NE(-1, two) << "the row showed two buttons";
  EXPECT_EQ(kComboSecondPressFrame + 1, two) << "with the second jab";
  // At the shot: at -h and 0, the pulse back at the buttons' text scale.
  const float h = kSampleComboButtonSize * 480.0f / kSampleHudReference[1];
  const ComboRowMark& still = marks.at(kComboShotFrame);
  ASSERT_EQ(2u, still.offsets.size());
  std::vector<float> offsets = still.offsets;
  std::sort(offsets.begin(), offsets.end());
  EXPECT_NEAR(-h, offsets[0], 0.01f);
  EXPECT_NEAR(0.0f, offsets[1], 0.01f);
  for (float scale : still.scales) EXPECT_FLOAT_EQ(kSampleComboButtonTextScale, scale);

  const std::string bmp = ReadWalkShot(shotPath);
  ASSERT_GT(bmp.size(), 54u) << "the shot was written";
  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  const SampleShot shot(bmp, ShotPose());
  ASSERT_EQ(854, shot.width);
  ASSERT_EQ(480, shot.height);
  // The glyphs: the buttons' colour, bright (the strokes' cores).
  auto yellow = [&shot](int x, int y) {
    return shot.Shown(x, y, 0) >= 200 && shot.Shown(x, y, 1) >= 180 && shot.Shown(x, y, 2) <= 90;
  };
  FontBuffer font(FontBuffer::GetDefaultDesc());
  const float sx = static_cast<float>(shot.width) / kSampleHudReference[0];
  font.SetScale(sx * kSampleComboButtonTextScale, static_cast<float>(shot.height) / kSampleHudReference[1] * kSampleComboButtonTextScale);
  const float x0 = kSampleComboAnchors[0] * static_cast<float>(shot.width);
  const float y0 = kSampleComboAnchors[1] * static_cast<float>(shot.height);
  const float line = font.GetTextWidth(kSampleComboButtonText);
  // Over the row's band, from three squares left of the box to three right.
  std::vector<int> columns;
  for (int x = static_cast<int>(x0 - 3 * h); x < static_cast<int>(x0 + 3 * h); ++x) {
    bool inked = false;
    for (int y = static_cast<int>(y0); y < static_cast<int>(y0 + h) && !inked; ++y) inked = yellow(x, y);
    if (inked) columns.push_back(x);
  }
  ASSERT_FALSE(columns.empty()) << "the buttons' glyphs show";
  for (int k = 0; k < 2; ++k) {
    const float left = x0 + (static_cast<float>(k) - 1.0f) * h;
    const std::pair<float, float> ink = GlyphInkSpan(font, kSampleComboButtonText, left + (h - line) / 2);
    int first = -1, last = -1;
    for (int x : columns) {
      if (x < left || x >= left + h) continue;
      if (first == -1) first = x;
      last = x;
    }
    ASSERT_NE(-1, first) << "button " << k << " in its square from " << left;
    EXPECT_NEAR(ink.first, static_cast<float>(first), 1.0f) << "button " << k << ": its glyph's left edge";
    EXPECT_NEAR(ink.second, static_cast<float>(last), 1.0f) << "button " << k << ": its glyph's right edge";
  }
  for (int x : columns) {
    EXPECT_TRUE(x >= x0 - h && x < x0 + h) << "a glyph column at " << x << " outside the row of two from " << x0 - h;
  }

  // The master scope's pieces in the same shot.
  const std::map<int, HudEffectsMark> effects = ReadHudEffectsMarks(marksPath);
  ASSERT_TRUE(effects.count(kComboShotFrame) && effects.count(kComboShotFrame - 1)) << "the watch saw the pieces";
  ExpectTheBadge(shot, effects.at(kComboShotFrame - 1), effects.at(kComboShotFrame));
  ExpectTheWobbler(shot, effects.at(kComboShotFrame));
  ExpectTheWobblerToAlternate(marksPath);
  ExpectTheNamePlate(shot, effects.at(kComboShotFrame));
}


// The playthrough (data/input/playthrough.input, on the 50 ms frame clock,
// in the configuration data/playthrough: the sample scene from its title,
// the session log on), replayed in a copy of that configuration folder so
// that the log lands there. Its sections, in the session log's order: the
// main menu's activation (the front end), the first level's start checkpoint
// (2) and activation, the hero's death to the thugs, the level's restart
// from the game-over menu, the checkpoint reported again and the level
// activated again (restored from it), then both thugs dead by the heroes'
// hands (the fights won), then the lever pulled and the gate open (the door
// opened) and the yard's checkpoint 3 reported as the hero runs through the
// doorway (the checkpoint saved); then, the hero having run back out of the
// yard to the underboss, its fight (the game objects' lines: its flight,
// phases 1 to 4, then its defeat), the level complete as the defeat ends it, and the
// main menu activated again (its main window) once the final cutscene has
// played. The music and the speech are heard in the run's
// mix where they should sound. Shots, one a section, each with the camera the
// watch noted: the title over the main menu's backdrop; the first fight,
// where the HUD's health bar is as long as the hero's noted health makes it
// and his shirt shows at his chest; the game-over window's backdrop at its
// anchors; after the fights the HUD's health bar again as long as the
// hero's health makes it, and both thugs lying on the floor; the hero in
// the yard behind the wall; in the boss's first phase, after the hero's
// first blow has landed, the boss's shirt by where its noted chest projects,
// the boss HUD's bar at the boss's logged health and the hero's at his;
// at the end the main window back on the screen.
const int kPlaythroughTitleFrame = 50;
// The first fight's shot falls between two of the thug's blows (frames
// 477 and 501), where the HUD's bar and the noted health agree.
const int kPlaythroughFightFrame = 489;
const int kPlaythroughGameOverFrame = 799;
const int kPlaythroughWonFrame = 1199;
const int kPlaythroughYardFrame = 1393;
const int kPlaythroughBossFrame = 1697;
// The last frame of its 2391, the main window back.
const int kPlaythroughFrontEndFrame = 2390;

// The value of a record's attribute ("" without one).
std::string RecordAttribute(const std::string& record, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const size_t at = record.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return record.substr(from, record.find('"', from) - from);
}
bool IsRecord(const std::string& line, const char* tag) { return line.compare(0, std::strlen(tag), tag) == 0; }

// The health bar's value pixels along its middle row, and its full width,
// as ExpectTheLevelHud places the bar.
std::pair<int, int> HealthBarShown(const SampleShot& shot) {
  const float sx = static_cast<float>(shot.width) / kSampleHudReference[0];
  const float sy = static_cast<float>(shot.height) / kSampleHudReference[1];
  const float label = HudLabelWidth(shot);
  const SampleHudRow& row = kSampleHudRows[0];
  const float barStart = row.anchors[0] * static_cast<float>(shot.width) + kSampleHudIconSize * sx + label + 3.0f;
  const int y = static_cast<int>(row.anchors[1] * static_cast<float>(shot.height) +
                                 (kSampleHudValueRows[0] + kSampleHudValueRows[1]) / 2 * sy);
  return CountColour(shot, barStart, barStart + kSampleHudBarWidth * sx, y, row.valueColour);
}

// A line the child formed, after the mixer's passes done then.
struct PassLine {
  long pass = -1;
  std::string text;  // from "[Sample] " on, without its newline
};
std::vector<PassLine> ReadPassLines(const std::string& path) {
  std::vector<PassLine> lines;
  for (const std::string& line : ReadTextLines(path)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    PassLine marked;
    marked.pass = std::atol(line.c_str());
    marked.text = line.substr(space + 1);
    if (!marked.text.empty() && marked.text.back() == '\n') marked.text.pop_back();
    lines.push_back(marked);
  }
  return lines;
}

// The playthrough's music and speech, from the lines and the mix. The music
// follows the fight: its intensity rises from 0 as the heroes first know
// the thugs, falls to 0 as the level is left for its restart, rises again
// in the restarted level and falls to 0 once both thugs are dead; then it
// rises in the underboss's fight as the heroes come to know the boss, falls
// as they lose it landing on the raised floor for phase 3 and rises again
// at once; phase 4's minion, which comes on at the hero from the phase's
// start, keeps the fight on while the boss is up on its platform, and it is
// 0 once the level is left for the main menu. In every
// stretch between two track states the state's tone sounds (the calm
// track's 220 Hz, the fight track's 330 Hz) and the other track's hardly:
// from the state's line (calm switches at once, fight at the stream's next
// cue point, at most one 3 s loop later) to about the next state's, wherever the
// mix is not faded out (the scenes' fades take the master volume down).
// Each spoken line's tone sounds in the half second from the pass its
// start was logged at, well above what the mix holds at its pitch once it
// has ended.
void ExpectThePlaythroughsMusicAndSpeech(const std::vector<PassLine>& lines, const std::vector<float>& mix) {
  ASSERT_FALSE(mix.empty()) << "the mix was written";
  std::vector<int> levels;
  std::vector<std::pair<int, long>> states;  // track (0 calm, 1 fight), pass
  std::vector<long> spoken;
  for (const PassLine& line : lines) {
    int level = 0, frame = 0;
    char state[32] = {};
    if (std::sscanf(line.text.c_str(), "[Sample] Music intensity %d at frame %d", &level, &frame) == 2) {
      if (levels.empty() || (levels.back() > 0) != (level > 0)) levels.push_back(level > 0 ? 1 : 0);
    } else if (std::sscanf(line.text.c_str(), "[Sample] Music state %31s", state) == 1) {
      states.emplace_back(std::string(state) == "Fight" ? 1 : 0, line.pass);
    } else if (line.text.find(" starts at ") != std::string::npos) {
      spoken.push_back(line.pass);
    }
  }
  EXPECT_EQ((std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0}), levels) << "the fights' intensity, on and off";
  ASSERT_GE(states.size(), 4u);
  EXPECT_EQ(0, states.front().first) << "calm first";
  EXPECT_EQ(0, states.back().first) << "calm once the fights are won and the level is left";

  const long kWindow = 5;
  const size_t window = static_cast<size_t>(kWindow * kXAudio2PassFrames);
  const long passes = static_cast<long>(mix.size() / kXAudio2PassFrames);
  auto tone = [&](long first, int track) {
    return ToneAmplitude(mix, static_cast<size_t>(first) * kXAudio2PassFrames, window, kSampleMusicHz[track]);
  };
  float peak = 0.0f;
  for (long first = 0; first + kWindow <= passes; first += kWindow) peak = std::max({peak, tone(first, 0), tone(first, 1)});
  ASSERT_GT(peak, 0.01f) << "the music in the mix";
  const long kLoop = static_cast<long>(std::lround(100.0 * kSampleMusicFrames / kSampleMusicRate));
  int stretches = 0;
  for (size_t i = 0; i < states.size(); ++i) {
    const int own = states[i].first;
    const long from = states[i].second + (own == 1 ? kLoop : 0) + 2 * kWindow;
    // The game objects see a state a frame after the sound controller has
    // set it at the latest: the stretch ends two windows before the next
    // state's line.
    const long to = i + 1 < states.size() ? states[i + 1].second - 2 * kWindow : passes;
    int loud = 0;
    for (long first = from; first + kWindow <= to; first += kWindow) {
      const float mine = tone(first, own), other = tone(first, 1 - own);
      if (mine + other < 0.25f * peak) continue;
      ++loud;
      EXPECT_GT(mine, 10.0f * other) << "track " << own << " alone at pass " << first;
    }
    if (to - from < 20 * kWindow) continue;
    ++stretches;
    EXPECT_GT(loud, 0) << "track " << own << " sounds from pass " << from << " to " << to;
  }
  EXPECT_GE(stretches, 3) << "calm, fight and calm again held long enough to hear";

  ASSERT_GE(spoken.size(), 2u) << "the thug's taunt in each fight";
  const long kLine = static_cast<long>(kSampleToneSeconds * 100.0f);
  for (long start : spoken) {
    float line = 0.0f, after = 0.0f;
    for (long first = start; first + kWindow <= start + kLine; ++first)
      line = std::max(line, ToneAmplitude(mix, static_cast<size_t>(first) * kXAudio2PassFrames, window, kSampleTauntHz));
    for (long first = start + kLine + 2 * kWindow; first + kWindow <= start + 2 * kLine; ++first)
      after = std::max(after, ToneAmplitude(mix, static_cast<size_t>(first) * kXAudio2PassFrames, window, kSampleTauntHz));
    EXPECT_GT(line, 0.01f) << "the line from pass " << start;
    EXPECT_GT(line, 4.0f * after) << "the line from pass " << start << " over what follows it";
  }
}

TEST(SampleScreenshotDeathTest, ThePlaythroughGoesFromTheTitleThroughADeathAndTheCheckpointsReloadToTheFightsWonThroughTheOpenedGateToTheUnderbossDefeatAndBackToTheMainMenu) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  const std::string project = CopiedSessionLogProject(dir, "VELMAR_PLAYTHROUGH_PROJECT", "playthrough");
  ASSERT_FALSE(project.empty()) << "the project folder";
  std::map<int, SampleShot> shots;
  std::map<int, FightFrameMark> marks;
  InputShotRun run;
  run.frameMs = 50;
  run.project = project;
  run.marks = &marks;
  // In the copied project, which the child shares (its own temporary
  // folder is another).
  run.linesPath = project + "/lines.txt";
  run.linePrefixes = {"[Sample] Music intensity ", "[Sample] Music state ", "[Sample] Speech ", "[Sample] Lever: ",
                      "[Sample] Gate: ", "[Sample] Boss: ", "[Sample] Level end ", "[Sample] Final cutscene ",
                      "[Sample] Front end "};
  run.wavPath = project + "/mix.wav";
  TakeInputShots("playthrough.input",
                 {kPlaythroughTitleFrame, kPlaythroughFightFrame, kPlaythroughGameOverFrame, kPlaythroughWonFrame,
                  kPlaythroughYardFrame, kPlaythroughBossFrame, kPlaythroughFrontEndFrame},
                 &shots, run);
  unsetenv("VELMAR_PLAYTHROUGH_PROJECT");
  if (HasFatalFailure()) return;

  // The session log's sections, in order.
  const std::vector<std::string> logs = FolderEntries(project + "/SessionLogs");
  ASSERT_EQ(1u, logs.size()) << "one log file";
  const std::vector<std::string> records = ReadTextLines(project + "/SessionLogs/" + logs[0]);
  std::set<std::string> heroes, thugs;
  for (const std::string& record : records) {
    if (!IsRecord(record, "<CharacterRoot ")) continue;
    const std::string name = RecordAttribute(record, "Name");
    if (name == "hero" || name == "partner") heroes.insert(RecordAttribute(record, "Id"));
    if (RecordAttribute(record, "DefId") == "2" && name != "spawn slot") thugs.insert(RecordAttribute(record, "Id"));
  }
  ASSERT_EQ(2u, heroes.size()) << "the heroes' roots";
  // The group's thug, and the spawner's, made again as the level is.
  ASSERT_GE(thugs.size(), 2u) << "the thugs' roots";
  std::vector<std::string> sections;
  std::set<std::string> felled;
  for (const std::string& record : records) {
    const std::string checkpoint = "checkpoint " + RecordAttribute(record, "CheckpointId");
    if (IsRecord(record, "<SceneActivated ")) sections.push_back("activated " + RecordAttribute(record, "Name"));
    if (IsRecord(record, "<CheckpointReached ") && (checkpoint == "checkpoint 2" || checkpoint == "checkpoint 3"))
      sections.push_back(checkpoint);
    if (IsRecord(record, "<LevelRestart ")) sections.push_back("restart " + RecordAttribute(record, "Name"));
    if (IsRecord(record, "<LevelComplete ")) sections.push_back("level complete");
    if (!IsRecord(record, "<CharacterDead ")) continue;
    const std::string id = RecordAttribute(record, "Id");
    if (heroes.count(id) && thugs.count(RecordAttribute(record, "InflictorId"))) sections.push_back("hero dead");
    if (thugs.count(id) && heroes.count(RecordAttribute(record, "InflictorId")) && felled.insert(id).second && felled.size() == 2)
      sections.push_back("fights won");
  }
  EXPECT_EQ((std::vector<std::string>{"activated MainMenu", "checkpoint 2", "activated Level01", "hero dead", "restart Level01",
                                      "checkpoint 2", "activated Level01", "fights won", "checkpoint 3", "level complete",
                                      "activated MainMenu"}),
            sections);
  EXPECT_EQ("</Log>\n", records.back()) << "the log closed";
  const std::vector<PassLine> lines = ReadPassLines(run.linesPath);
  ExpectThePlaythroughsMusicAndSpeech(lines, ReadMixFile(run.wavPath));
  // The door: the lever pulled (active, then passive), then the gate open,
  // its leaf in the wall.
  std::vector<std::string> door;
  for (const PassLine& line : lines) {
    char look[32] = {};
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int frame = 0;
    if (std::sscanf(line.text.c_str(), "[Sample] Lever: %31s at frame", look) == 1) door.push_back(std::string("lever ") + look);
    if (std::sscanf(line.text.c_str(), "[Sample] Gate: open at frame %d, leaf at (%f, %f, %f)", &frame, &x, &y, &z) == 4) {
      door.push_back("gate open");
      EXPECT_NEAR(kSampleGateLeafOpen.x, x, 1e-3f);
      EXPECT_NEAR(kSampleGateLeafOpen.z, z, 1e-3f);
      EXPECT_GT(frame, kPlaythroughWonFrame) << "after the fights";
    }
  }
  EXPECT_EQ((std::vector<std::string>{"lever glowing", "lever active", "lever passive", "gate open"}), door);

  // The boss, after the gate: its phases as its combat behaviour runs them,
  // its defeat, the level's end with it, the final cutscene played, and the
  // front end's main window.
  std::vector<std::string> texts, story;
  int defeated = -1, ended = -1, played = -1, back = -1;
  for (const PassLine& line : lines) {
    texts.push_back(line.text);
    int frame = 0, title = 0, main = 0, phase = 0;
    if (line.text.compare(0, 19, "[Sample] Gate: open") == 0) story.push_back("gate open");
    if (std::sscanf(line.text.c_str(), "[Sample] Boss: phase %d at frame %d", &phase, &frame) == 2)
      story.push_back("phase " + std::to_string(phase));
    if (std::sscanf(line.text.c_str(), "[Sample] Boss: game event UNDERBOSS_DEFEATED (704) at frame %d", &frame) == 1) {
      story.push_back("boss defeated");
      defeated = frame;
    }
    // The level's end comes in the defeat's frame (its line may come first).
    if (std::sscanf(line.text.c_str(), "[Sample] Level end at frame %d", &frame) == 1) ended = frame;
    if (line.text.find("[Sample] Final cutscene level final movie: playing") == 0) story.push_back("final cutscene");
    if (std::sscanf(line.text.c_str(), "[Sample] Final cutscene level final movie: over at frame %d", &frame) == 1) played = frame;
    if (std::sscanf(line.text.c_str(), "[Sample] Front end at frame %d: title screen %d, main window %d", &frame, &title,
                    &main) == 3 && frame > kPlaythroughYardFrame) {
      story.push_back(main == 1 && title == 0 ? "main window" : "front end " + std::to_string(title) + std::to_string(main));
      if (back == -1) back = frame;
    }
  }
  EXPECT_EQ((std::vector<std::string>{"gate open", "phase 0", "phase 1", "phase 2", "phase 3", "phase 4", "boss defeated",
                                      "final cutscene", "main window"}),
            story);
  EXPECT_GE(ended, defeated) << "the level ends with the defeat";
  EXPECT_LE(ended, defeated + 1);
  EXPECT_GT(played, ended);
  EXPECT_GT(back, played) << "the main window after the cutscene";
  EXPECT_LT(back, kPlaythroughFrontEndFrame);
  // The boss's health: full as the fight begins, then lower at every
  // change (each landed blow, at most the hero's fast damage), down to 1 as
  // it is defeated.
  const BossLines boss = ParseBossLines(texts);
  ASSERT_NE(-1, boss.setUpFrame) << "the boss group was set up as the hero came near";
  EXPECT_GT(boss.setUpFrame, kPlaythroughYardFrame);
  ASSERT_GE(boss.healths.size(), 3u);
  const float full = boss.healths.front().first.y;
  ASSERT_GT(full, 0.0f);
  EXPECT_NEAR(full, boss.healths[0].first.x, 1e-3f) << "phase 1 begins at full health";
  for (size_t i = 1; i < boss.healths.size(); ++i) {
    const float lost = boss.healths[i - 1].first.x - boss.healths[i].first.x;
    EXPECT_GT(lost, 0.0f) << "the health at frame " << boss.healths[i].second;
    EXPECT_LE(lost, kSampleHeroFastDamage + 1e-3f) << "the health at frame " << boss.healths[i].second;
  }
  EXPECT_NEAR(1.0f, boss.healths.back().first.x, 1e-3f);
  EXPECT_GE(defeated, boss.healths.back().second);
  EXPECT_LE(defeated, boss.healths.back().second + 1);
  ExpectTheFlight(boss);
  ExpectPhase4Minions(boss);

  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frames hold nothing drawn";

  // The title: the main menu's backdrop left of its heading.
  const SampleShot& title = shots.at(kPlaythroughTitleFrame);
  int backdrop = 0, probed = 0;
  for (int y = static_cast<int>(0.45f * title.height); y < static_cast<int>(0.6f * title.height); ++y)
    for (int x = static_cast<int>((kSampleMenuBackdropRect[0] + 0.01f) * title.width);
         x < static_cast<int>((kSampleMenuBackdropRect[0] + 0.04f) * title.width); ++x, ++probed)
      backdrop += ShowsColour(title, x, y, kSampleMenuBackdropColour) ? 1 : 0;
  EXPECT_GT(backdrop, probed * 9 / 10) << "the title's backdrop";

  // The first fight: the health bar as long as the noted health makes it
  // (of the definitions' 100), the hero's shirt at his chest.
  const FightFrameMark& fight = marks.at(kPlaythroughFightFrame);
  const FightCharacterMark* hero = FindFightCharacter(fight, "hero");
  ASSERT_TRUE(hero);
  EXPECT_GT(hero->health, 0.0f);
  EXPECT_LT(hero->health, 100.0f) << "the thugs have hit him by then";
  const std::pair<int, int> bar = HealthBarShown(shots.at(kPlaythroughFightFrame));
  ASSERT_GT(bar.second, 100) << "the bar's width";
  EXPECT_NEAR(hero->health / 100.0f * static_cast<float>(bar.second), static_cast<float>(bar.first), 3.0f)
      << "health " << hero->health;
  const FightView fightView{shots.at(kPlaythroughFightFrame), fight};
  ASSERT_TRUE(fightView.Before(hero->bones[2])) << "the hero in front of his camera";
  EXPECT_GT(fightView.LookNear(hero->bones[2], 3, HeroShirtAt), 10) << "the hero's shirt at his chest";

  // The game-over window's backdrop at its anchors.
  const SampleShot& over = shots.at(kPlaythroughGameOverFrame);
  int window = 0, inside = 0;
  for (int y = static_cast<int>(kSampleMenuBackdropAnchors[2] * over.height) + 2;
       y < static_cast<int>(kSampleMenuBackdropAnchors[3] * over.height) - 2; ++y)
    for (int x = static_cast<int>(kSampleMenuBackdropAnchors[0] * over.width) + 2;
         x < static_cast<int>(kSampleMenuBackdropAnchors[0] * over.width) + 40; ++x, ++inside) {
      bool shown = true;
      for (int c = 0; c < 3; ++c) shown = shown && std::abs(over.Shown(x, y, c) - kSampleIngameBackdropColour[c] * 255.0f) <= 3.0f;
      window += shown ? 1 : 0;
    }
  EXPECT_GT(window, inside * 3 / 4) << "the game-over window's backdrop left of its labels";

  // The fights won: the HUD shows again after the reload, its health bar as
  // long as the hero's health then; every thug lies on the floor, dead.
  const FightCharacterMark* winner = FindFightCharacter(marks.at(kPlaythroughWonFrame), "hero");
  ASSERT_TRUE(winner);
  EXPECT_GT(winner->health, 0.0f);
  const std::pair<int, int> after = HealthBarShown(shots.at(kPlaythroughWonFrame));
  ASSERT_GT(after.second, 100) << "the bar's width";
  EXPECT_NEAR(winner->health / 100.0f * static_cast<float>(after.second), static_cast<float>(after.first), 3.0f)
      << "health " << winner->health;
  int lying = 0;
  for (const FightCharacterMark& character : marks.at(kPlaythroughWonFrame).characters) {
    if (character.name == "hero" || character.name == "partner" || character.bones.empty()) continue;
    float floor = character.bones[0].y, highest = character.bones[0].y;
    for (const Vector& bone : character.bones) floor = std::min(floor, bone.y), highest = std::max(highest, bone.y);
    EXPECT_EQ(0.0f, character.health) << character.name;
    EXPECT_LT(highest - floor, 0.5f) << character.name << " lies on the floor";
    ++lying;
  }
  EXPECT_EQ(2, lying) << "both thugs";

  // The yard: the hero stands behind the wall, past the doorway, alive.
  const FightCharacterMark* through = FindFightCharacter(marks.at(kPlaythroughYardFrame), "hero");
  ASSERT_TRUE(through);
  ASSERT_FALSE(through->bones.empty());
  EXPECT_GT(through->health, 0.0f);
  EXPECT_LT(through->bones[0].z, kSampleGateWallZ - kSampleGateWallThickness) << "behind the wall";
  EXPECT_GT(through->bones[0].z, kSampleGateSouthZ) << "on the floor";
  EXPECT_GT(through->bones[0].x, kSampleGateWallWestX);
  EXPECT_LT(through->bones[0].x, kSampleGateSideX);

  // The boss fight: the boss's shirt at its noted chest, its HUD's bar at
  // the health logged by then (after the first blow, before the next), the
  // hero's bar at his noted health.
  const FightFrameMark& fought = marks.at(kPlaythroughBossFrame);
  const FightCharacterMark* underboss = FindFightCharacter(fought, "underboss");
  const FightCharacterMark* fighter = FindFightCharacter(fought, "hero");
  ASSERT_TRUE(underboss && fighter);
  ASSERT_GE(boss.healths.size(), 3u);
  ASSERT_GT(kPlaythroughBossFrame, boss.healths[1].second) << "the first blow lands before the shot";
  ASSERT_LT(kPlaythroughBossFrame, boss.healths[2].second) << "the next after it";
  EXPECT_NEAR(boss.healths[1].first.x, underboss->health, 1e-3f) << "the watch's health and the logged one";
  const FightView bossView{shots.at(kPlaythroughBossFrame), fought};
  ASSERT_TRUE(bossView.Before(underboss->bones[2])) << "the boss in front of the camera";
  // The hero stands half before it, his back to the camera: its shirt
  // shows beside him, within 10 pixels of where its chest projects.
  EXPECT_GT(bossView.LookNear(underboss->bones[2], 10, ThugShirtAt), 10) << "the boss's shirt at its chest";
  ExpectBossBar(shots.at(kPlaythroughBossFrame), boss.healths[1].first.x / full);
  EXPECT_GT(fighter->health, 0.0f);
  const std::pair<int, int> heroBar = HealthBarShown(shots.at(kPlaythroughBossFrame));
  ASSERT_GT(heroBar.second, 100) << "the bar's width";
  EXPECT_NEAR(fighter->health / 100.0f * static_cast<float>(heroBar.second), static_cast<float>(heroBar.first), 3.0f)
      << "health " << fighter->health;

  // The front end again: the main window, its first button selected.
  ExpectTheMainWindow(shots.at(kPlaythroughFrontEndFrame), "the main window after the level's end");
}


// The co-op game (data/input/coop.input on the 50 ms frame clock, the sample
// scene from its title): player 1 on the keyboard, player 2's pad joins the
// co-op window and the game starts in the co-op mode; the player manager
// hands Korvane to player 1 and Brannock to player 2, each control showing
// its co-op camera on its half of the screen and its co-op HUD in that half. The watch notes both scene
// cameras and the characters' bones as both heroes stand (kCoopStillFrame),
// and again once the keys have walked Korvane and the pad's stick has pushed
// Brannock (kCoopShotFrame, the shot); then the pad's X makes Brannock swing,
// and a thug's blow hurts Korvane (frame 278), whose bar shows it in a
// second shot (kCoopHurtFrame); the pad's start (its right shoulder) opens
// the pause menu (the level asks for any player's start, which in co-op
// takes player 2's pad): its window in the third shot (kCoopPauseFrame).
const int kCoopStillFrame = 226;
const int kCoopShotFrame = 276;
const int kCoopHurtFrame = 300;
const int kCoopPauseFrame = 318;
const int kCoopLastFrame = 320;
const int kLogicalFastAttack = 21;  // PLAYER_ATTACK_0, the pad map's X

// A scene camera as the views watch noted it: its slot (0 the game camera,
// 1 additional camera 1), name, pose, vertical view and viewport.
struct CoopView {
  int slot = -1;
  std::string name;
  Vector eye;
  Quat turn;
  float fov = 0.0f;
  int use = 0, x = 0, y = 0, w = 0, h = 0;
  Vector Forward() const { return turn.Rotate(Vector(0, 0, 1)); }
};

// Notes the scene's game camera and its additional camera 1 at the chosen
// frames and writes them, at the last, to the file the variable
// VELMAR_COOP_VIEWS names: "VIEW <frame> <slot> <eye> <turn> <fov> <use>
// <x> <y> <w> <h> <name>".
class CoopViewsStage : public FrameStage {
public:
  explicit CoopViewsStage(std::vector<int> frames) : m_frames(std::move(frames)) {}
  const char* GetName() const override { return "co-op views watch"; }
  int GetFrameSlot() const override { return FRAME_SCENE_TICK + 6; }
  FrameStageResult Run(VelmarEngineClass& engine) override {
    const int frame = engine.GetFramesRun();
    SceneNode* scene = engine.GetSceneRoot();
    if (scene && std::find(m_frames.begin(), m_frames.end(), frame) != m_frames.end()) {
      Entity* const shown[2] = {scene->GetGameCamera(), scene->GetAdditionalCamera(1)};
      for (int slot = 0; slot < 2; ++slot) {
        const Camera* camera = CastToCamera(shown[slot]);
        if (!camera) continue;
        const Vector eye = camera->GetWorldPos();
        const Quat turn = camera->GetWorldMatrix().GetRotationQuat().GetNormalized();
        char line[384];
        std::snprintf(line, sizeof(line), "VIEW %d %d %.4f %.4f %.4f %.6f %.6f %.6f %.6f %.4f %d %d %d %d %d %s\n", frame,
                      slot, eye.x, eye.y, eye.z, turn.x, turn.y, turn.z, turn.w, camera->GetFOVVertical(),
                      camera->GetUseViewport() ? 1 : 0, camera->GetViewportPositionX(), camera->GetViewportPositionY(),
                      camera->GetViewportWidth(), camera->GetViewportHeight(), camera->GetName() ? camera->GetName() : "");
        m_text += line;
      }
    }
    if (!m_frames.empty() && frame == m_frames.back()) {
      const char* path = std::getenv("VELMAR_COOP_VIEWS");
      if (FILE* file = path ? std::fopen(path, "wb") : nullptr) {
        std::fputs(m_text.c_str(), file);
        std::fclose(file);
      }
    }
    return FRAME_GO_ON;
  }

private:
  std::vector<int> m_frames;
  std::string m_text;
};

class CoopViewsStep : public EngineStep {
public:
  explicit CoopViewsStep(std::vector<int> frames) : m_stage(std::move(frames)) {}
  const char* GetName() const override { return "co-op views watch"; }
  int GetStartupSlot() const override { return STARTUP_SCENE_LOAD + 1; }
  void Create(VelmarEngineClass& engine) override { engine.AddFrameStage(&m_stage); }

private:
  CoopViewsStage m_stage;
};

// The views noted, by frame and slot.
std::map<int, std::map<int, CoopView>> ReadCoopViews(const std::string& path) {
  std::map<int, std::map<int, CoopView>> views;
  for (const std::string& line : ReadTextLines(path)) {
    CoopView view;
    int frame = 0, used = 0;
    if (std::sscanf(line.c_str(), "VIEW %d %d %f %f %f %f %f %f %f %f %d %d %d %d %d %n", &frame, &view.slot, &view.eye.x,
                    &view.eye.y, &view.eye.z, &view.turn.x, &view.turn.y, &view.turn.z, &view.turn.w, &view.fov, &view.use,
                    &view.x, &view.y, &view.w, &view.h, &used) != 15)
      continue;
    view.name = line.substr(static_cast<size_t>(used));
    while (!view.name.empty() && view.name.back() == '\n') view.name.pop_back();
    views[frame][view.slot] = view;
  }
  return views;
}

// Where a view shows a world point in the shot: the camera's projection
// (its aspect its viewport's, on the 16:9 display) mapped into its viewport.
std::pair<int, int> CoopPixelOf(const CoopView& view, const SampleShot& shot, const Vector& p) {
  const Vector local = view.turn.GetConjugate().Rotate(p - view.eye);
  const float tanHalf = std::tan(0.5f * view.fov * 3.14159265f / 180.0f);
  const float aspect = static_cast<float>(view.w) / static_cast<float>(view.h) * static_cast<float>(shot.height) *
                       (16.0f / 9.0f) / static_cast<float>(shot.width);
  const float nx = local.x / (local.z * tanHalf * aspect), ny = local.y / (local.z * tanHalf);
  return std::make_pair(view.x + static_cast<int>((nx * 0.5f + 0.5f) * static_cast<float>(view.w)),
                        view.y + static_cast<int>((0.5f - ny * 0.5f) * static_cast<float>(view.h)));
}

// The hero's shirt within r pixels of where a view shows a point, inside
// that view's viewport only.
int CoopShirtNear(const CoopView& view, const SampleShot& shot, const Vector& p, int r) {
  const auto xy = CoopPixelOf(view, shot, p);
  int count = 0;
  for (int y = std::max(view.y, xy.second - r); y <= std::min(view.y + view.h - 1, xy.second + r); ++y)
    for (int x = std::max(view.x, xy.first - r); x <= std::min(view.x + view.w - 1, xy.first + r); ++x)
      count += HeroShirtAt(shot, x, y) ? 1 : 0;
  return count;
}

// The heroes' definitions keep the default maximum health.
const float kCoopHeroMaxHealth = 100.0f;

// A hero's co-op HUD in a shot of the co-op game, inside his view: the
// health bar's value from its start as long as his health makes it of its
// full width, the maximum's background for the rest of it, the label's
// background just before it; the second bar (no rage, no electrify power:
// neither hero has the upgrade) its background over the whole width and
// none of its value.
void ExpectACoopHud(const SampleShot& shot, const SampleCoopHud& hud, const CoopView& view, float health) {
  const CoopHudRowPlace bar = CoopHudRowIn(shot, hud, 0), second = CoopHudRowIn(shot, hud, 1);
  const std::string at = hud.name;
  EXPECT_GE(bar.barStart, static_cast<float>(view.x)) << at << " inside its hero's view";
  EXPECT_LE(second.barEnd + 3.0f, static_cast<float>(view.x + view.w)) << at;
  const SampleHudRow& healthRow = hud.rows[0];
  const std::pair<int, int> filled = CountColour(shot, bar.barStart, bar.barEnd, bar.y, healthRow.valueColour);
  ASSERT_GT(filled.second, 100) << at << ": the bar's width";
  // The value's length is its share of the bar's width; the whole pixels
  // whose centres it covers show it.
  const float length = health / kCoopHeroMaxHealth * (bar.barEnd - bar.barStart);
  const int covered =
      CountColour(shot, bar.barStart, std::min(bar.barStart + length + 1.0f, bar.barEnd), bar.y, healthRow.valueColour).second;
  EXPECT_NEAR(covered, filled.first, 1) << at << ": health " << health;
  EXPECT_EQ(filled.first,
            CountColour(shot, bar.barStart, std::min(bar.barStart + length + 2.0f, bar.barEnd), bar.y, healthRow.valueColour)
                .first)
      << at << ": the value from the bar's start";
  const std::pair<int, int> rest = CountColour(shot, bar.barStart + length + 1.0f, bar.barEnd, bar.y, healthRow.backgroundColour);
  EXPECT_EQ(rest.second, rest.first) << at << ": the background past the value";
  EXPECT_TRUE(ShowsColour(shot, static_cast<int>(bar.barStart - 1.5f), bar.y, kSampleHudLabelBackgroundColour)) << at;
  const SampleHudRow& secondRow = hud.rows[1];
  const std::pair<int, int> empty = CountColour(shot, second.barStart, second.barEnd, second.y, secondRow.backgroundColour);
  ASSERT_GT(empty.second, 100) << at;
  EXPECT_EQ(empty.second, empty.first) << at << ": the second bar's background";
  EXPECT_EQ(0, CountColour(shot, second.barStart - 1.0f, second.barEnd + 1.0f, second.y, secondRow.valueColour).first)
      << at << ": no second value";
}

// A run of the sample scene from its title on the 50 ms clock, played by
// an input file: the lines of the prefixes, and the characters and the
// scene's cameras noted at the watched frames.
struct PlayedSampleRun {
  std::vector<std::string> lines;
  std::map<int, FightFrameMark> marks;
  std::map<int, std::map<int, CoopView>> views;
};

// Runs it in a death test with its files in shots (a folder the child
// shares), the screenshots as VELMAR_SCREENSHOT lists them ("" for none).
PlayedSampleRun PlaySampleInput(const std::string& shots, const char* input, int lastFrame, const std::vector<int>& watched,
                                const std::vector<std::string>& prefixes, const std::string& screenshots) {
  const std::string marksPath = shots + "/marks.txt", viewsPath = shots + "/views.txt", linesPath = shots + "/lines.txt";
  setenv("VELMAR_FRAMES", std::to_string(lastFrame).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "50", 1);
  setenv("VELMAR_INPUT", (TestDataPath() + "/../../data/input/" + input).c_str(), 1);
  if (!screenshots.empty()) setenv("VELMAR_SCREENSHOT", screenshots.c_str(), 1);
  setenv("VELMAR_FIGHT_MARKS", marksPath.c_str(), 1);
  setenv("VELMAR_COOP_VIEWS", viewsPath.c_str(), 1);
  FightWatchStep watch(watched);
  CoopViewsStep views(watched);
  EXPECT_EXIT(
      {
        new SampleLineFile(linesPath, prefixes);
        RunSampleForScreenshot("", &watch, &views);
      },
      ::testing::ExitedWithCode(0), "RECORDED 0 calls\n");
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_INPUT", "VELMAR_SCREENSHOT", "VELMAR_FIGHT_MARKS",
                               "VELMAR_COOP_VIEWS", "VELMAR_SHOTS_DIR"})
    unsetenv(variable);
  PlayedSampleRun run;
  run.lines = ReadTextLines(linesPath);
  run.marks = ReadFightMarks(marksPath);
  run.views = ReadCoopViews(viewsPath);
  return run;
}

// The character moved more than least metres between the two marks, along
// the view's look across the ground.
void ExpectWalkedAlongView(const FightFrameMark& from, const FightFrameMark& to, const char* character, const CoopView& view,
                           float least) {
  const FightCharacterMark* before = FindFightCharacter(from, character);
  const FightCharacterMark* after = FindFightCharacter(to, character);
  ASSERT_TRUE(before && after) << character;
  const Vector moved = after->bones[0] - before->bones[0];
  const float length = std::hypot(moved.x, moved.z);
  const Vector ahead = view.Forward();
  const float aheadLength = std::hypot(ahead.x, ahead.z);
  ASSERT_GT(aheadLength, 0.5f) << "the camera looks across the ground";
  EXPECT_GT(length, least) << character << " moved";
  EXPECT_GT((moved.x * ahead.x + moved.z * ahead.z) / (length * aheadLength), 0.95f)
      << character << " moved (" << moved.x << ", " << moved.z << ") along his camera's view (" << ahead.x << ", "
      << ahead.z << ")";
}

// What a player control's lines ("[Sample] Player <control>: ... stick
// heading h, length l, last button b") read: the stick fully pushed once,
// and every last button.
struct PlayerStickLines {
  bool pushed = false;
  std::vector<int> buttons;
};
PlayerStickLines ReadPlayerStickLines(const std::vector<std::string>& lines, const std::string& control) {
  const std::string head = "[Sample] Player " + control + ":";
  PlayerStickLines read;
  for (const std::string& line : lines) {
    float heading = 0.0f, stick = 0.0f;
    int button = 0;
    const size_t at = line.find("stick heading ");
    if (line.compare(0, head.size(), head) != 0 || at == std::string::npos ||
        std::sscanf(line.c_str() + at, "stick heading %f, length %f, last button %d", &heading, &stick, &button) != 3)
      continue;
    read.pushed = read.pushed || stick > 0.99f;
    read.buttons.push_back(button);
  }
  return read;
}
bool Holds(const std::vector<int>& values, int value) { return std::find(values.begin(), values.end(), value) != values.end(); }

// A logged player control's activation.
struct CoopActivation {
  std::string control, character, camera;
  int frame = 0, player = -1, coop = 0, use = 0, x = 0, y = 0, w = 0, h = 0;
};

TEST(SampleScreenshotDeathTest, ACoopGameFromTheFrontEndSplitsTheScreenBetweenKorvaneOnTheKeysAndBrannockOnThePad) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  // The child, which runs the test again, writes into the parent's folder.
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const std::string shots = std::getenv("VELMAR_SHOTS_DIR");
  const std::string shotPath = shots + "/coop.bmp", hurtPath = shots + "/hurt.bmp", pausePath = shots + "/pause.bmp";
  const PlayedSampleRun run = PlaySampleInput(
      shots, "coop.input", kCoopLastFrame, {kCoopStillFrame, kCoopShotFrame, kCoopHurtFrame},
      {"[Sample] Game mode ", "[Sample] Scene activated: ", "[Sample] Player control ", "[Sample] Player "},
      shotPath + "@" + std::to_string(kCoopShotFrame) + "," + hurtPath + "@" + std::to_string(kCoopHurtFrame) + "," +
          pausePath + "@" + std::to_string(kCoopPauseFrame));
  const std::vector<std::string>& lines = run.lines;
  const std::string bmp = ReadWalkShot(shotPath);
  const std::string hurtBmp = ReadWalkShot(hurtPath);
  const std::string pauseBmp = ReadWalkShot(pausePath);
  ASSERT_GT(bmp.size(), 54u) << "the shot at frame " << kCoopShotFrame << " was written";
  ASSERT_GT(hurtBmp.size(), 54u) << "the shot at frame " << kCoopHurtFrame << " was written";
  ASSERT_GT(pauseBmp.size(), 54u) << "the shot at frame " << kCoopPauseFrame << " was written";
  const SampleShot shot(bmp, ShotPose()), hurtShot(hurtBmp, ShotPose()), paused(pauseBmp, ShotPose());

  // The game mode: the main menu's, then co-op, chosen before the level is
  // activated.
  std::vector<int> modes;
  int coopFrame = -1, level = -1;
  for (const std::string& line : lines) {
    int mode = 0, frame = 0;
    if (std::sscanf(line.c_str(), "[Sample] Game mode %d at frame %d", &mode, &frame) == 2) {
      modes.push_back(mode);
      if (mode == 3) coopFrame = frame;
    }
    if (std::sscanf(line.c_str(), "[Sample] Scene activated: Level01 (1) at frame %d", &frame) == 1) level = frame;
  }
  EXPECT_EQ((std::vector<int>{4, 3}), modes) << "the main menu's mode, then GAME_MODE___COOP";
  ASSERT_NE(-1, level) << "Level01 was activated";
  EXPECT_LT(coopFrame, level) << "the co-op mode chosen in the front end";

  // Both controls activated as the level is: player 1 (index 0) drives
  // Korvane, player 2 Brannock, both for co-op, each with its co-op camera.
  // Player 1 plays Korvane, so the cameras' swap flag is set: Korvane's
  // camera takes the left half (the game camera), Brannock's the right one
  // (additional camera 1).
  const std::regex activation(
      "\\[Sample\\] Player control (.+) at frame ([0-9]+): player (-?[0-9]+), character (.+), co-op ([01]), camera (.+), "
      "viewport ([01]) \\(([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+)\\)\n?");
  std::map<std::string, CoopActivation> activated;
  for (const std::string& line : lines) {
    std::smatch m;
    if (!std::regex_match(line, m, activation)) continue;
    CoopActivation a;
    a.control = m[1];
    a.frame = std::stoi(m[2]);
    a.player = std::stoi(m[3]);
    a.character = m[4];
    a.coop = std::stoi(m[5]);
    a.camera = m[6];
    a.use = std::stoi(m[7]);
    a.x = std::stoi(m[8]), a.y = std::stoi(m[9]), a.w = std::stoi(m[10]), a.h = std::stoi(m[11]);
    EXPECT_FALSE(activated.count(a.control)) << a.control << " activated once";
    activated[a.control] = a;
  }
  ASSERT_EQ(2u, activated.size()) << "both player controls";
  const int half = shot.width / 2;
  const struct {
    const char* control;
    int player;
    const char* character;
    const char* camera;
    int x;
  } wanted[] = {{"korvane control", 0, "hero", "camera control", 0},
                {"brannock control", 1, "partner", kSampleCoopCameraName, half}};
  for (const auto& w : wanted) {
    ASSERT_TRUE(activated.count(w.control)) << w.control;
    const CoopActivation& a = activated.at(w.control);
    EXPECT_GE(a.frame, level) << w.control << " activated with the level";
    EXPECT_LE(a.frame, level + 1) << w.control;
    EXPECT_EQ(w.player, a.player) << w.control;
    EXPECT_EQ(w.character, a.character) << w.control;
    EXPECT_EQ(1, a.coop) << w.control;
    EXPECT_EQ(w.camera, a.camera) << w.control;
    EXPECT_EQ(1, a.use) << w.control << " in its own viewport";
    EXPECT_EQ((std::vector<int>{w.x, 0, half, shot.height}), (std::vector<int>{a.x, a.y, a.w, a.h})) << w.control;
  }

  // The scene shows both cameras, each at the viewport its control logged.
  const std::map<int, std::map<int, CoopView>>& noted = run.views;
  const std::map<int, FightFrameMark>& marks = run.marks;
  ASSERT_EQ(3u, noted.size()) << "the views watch noted each frame";
  ASSERT_EQ(3u, marks.size()) << "the fight watch noted each frame";
  for (const auto& frame : noted) {
    ASSERT_EQ(2u, frame.second.size()) << "two scene cameras at frame " << frame.first;
    for (int slot = 0; slot < 2; ++slot) {
      const CoopView& view = frame.second.at(slot);
      const CoopActivation& a = activated.at(wanted[slot].control);
      EXPECT_EQ(a.camera, view.name) << "slot " << slot;
      EXPECT_EQ((std::vector<int>{1, a.x, a.y, a.w, a.h}), (std::vector<int>{view.use, view.x, view.y, view.w, view.h}))
          << view.name;
    }
  }

  // The keys walked Korvane and the pad's stick, pushed ahead, ran Brannock
  // along his own camera's view; each moved several metres.
  const char* const heroes[2] = {"hero", "partner"};
  const float least[2] = {2.0f, 3.0f};
  for (int slot = 0; slot < 2; ++slot)
    ExpectWalkedAlongView(marks.at(kCoopStillFrame), marks.at(kCoopShotFrame), heroes[slot],
                          noted.at(kCoopStillFrame).at(slot), least[slot]);
  // The controls' lines: Brannock's stick read fully pushed, and his pad's
  // X started his fast attack; Korvane, who was given no attack, started
  // none.
  const PlayerStickLines brannock = ReadPlayerStickLines(lines, "brannock control");
  const PlayerStickLines korvane = ReadPlayerStickLines(lines, "korvane control");
  EXPECT_FALSE(korvane.buttons.empty()) << "Korvane's control's lines";
  for (int button : korvane.buttons) EXPECT_EQ(0, button);
  const bool pushed = brannock.pushed, swung = Holds(brannock.buttons, kLogicalFastAttack);
  EXPECT_TRUE(pushed) << "the pad's stick pushed Brannock";
  EXPECT_TRUE(swung) << "the pad's X made Brannock attack";

  if (!DeviceCanDraw()) GTEST_SKIP() << "no GL context: the frame holds nothing drawn";
  // Each half shows its hero: his shirt where his chest projects through
  // his own camera, inside his own viewport.
  for (int slot = 0; slot < 2; ++slot) {
    const CoopView& view = noted.at(kCoopShotFrame).at(slot);
    const FightCharacterMark* hero = FindFightCharacter(marks.at(kCoopShotFrame), heroes[slot]);
    ASSERT_TRUE(hero);
    const auto xy = CoopPixelOf(view, shot, hero->bones[2]);
    EXPECT_GE(xy.first, view.x) << heroes[slot] << "'s chest inside his half";
    EXPECT_LT(xy.first, view.x + view.w) << heroes[slot];
    EXPECT_GT(CoopShirtNear(view, shot, hero->bones[2], 3), 10)
        << heroes[slot] << "'s shirt at " << xy.first << "," << xy.second;
  }
  // Each half shows its hero's co-op HUD: his health bar as long as his
  // health noted at the shot's frame makes it, and his second bar; so it
  // does once the thug's blow has hurt Korvane. The pause window hides both
  // HUDs: no health value shows in the last shot.
  const FightCharacterMark* hurt = FindFightCharacter(marks.at(kCoopHurtFrame), heroes[0]);
  ASSERT_TRUE(hurt);
  EXPECT_LT(hurt->health, kCoopHeroMaxHealth) << "Korvane hurt by the second shot";
  for (int slot = 0; slot < 2; ++slot) {
    const FightCharacterMark* hero = FindFightCharacter(marks.at(kCoopShotFrame), heroes[slot]);
    const FightCharacterMark* later = FindFightCharacter(marks.at(kCoopHurtFrame), heroes[slot]);
    ASSERT_TRUE(hero && later);
    ExpectACoopHud(shot, kSampleCoopHuds[slot], noted.at(kCoopShotFrame).at(slot), hero->health);
    ExpectACoopHud(hurtShot, kSampleCoopHuds[slot], noted.at(kCoopHurtFrame).at(slot), later->health);
    const CoopHudRowPlace bar = CoopHudRowIn(paused, kSampleCoopHuds[slot], 0);
    EXPECT_EQ(0, CountColour(paused, bar.barStart, bar.barEnd, bar.y, kSampleCoopHuds[slot].rows[0].valueColour).first)
        << kSampleCoopHuds[slot].name << " hidden while the game is paused";
  }
  // The pause window's backdrop left of its labels at its anchors, once
  // player 2's start has opened it, and not before.
  const auto backdrop = [](const SampleShot& picture) {
    int shown = 0, inside = 0;
    for (int y = static_cast<int>(kSampleMenuBackdropAnchors[2] * picture.height) + 2;
         y < static_cast<int>(kSampleMenuBackdropAnchors[3] * picture.height) - 2; ++y)
      for (int x = static_cast<int>(kSampleMenuBackdropAnchors[0] * picture.width) + 2;
           x < static_cast<int>(kSampleMenuBackdropAnchors[0] * picture.width) + 40; ++x, ++inside) {
        bool same = true;
        for (int c = 0; c < 3; ++c)
          same = same && std::abs(picture.Shown(x, y, c) - kSampleIngameBackdropColour[c] * 255.0f) <= 3.0f;
        shown += same ? 1 : 0;
      }
    return std::make_pair(shown, inside);
  };
  const auto before = backdrop(shot), after = backdrop(paused);
  EXPECT_LT(before.first, before.second / 4) << "no pause window before the pad's start";
  EXPECT_GT(after.first, after.second * 3 / 4) << "the pause window the pad's start opened";
}

// A player with a pad alone (data/input/pad.input, in the sample's own
// configuration): the pad, there from the start, is player 1's, and its
// START, A and stick take him from the title through the main window and
// the start cutscene to the hero's walk; no key is pressed. The hero and
// his camera are noted as he stands (kPadStillFrame) and once the stick has
// walked him (kPadWalkedFrame).
const int kPadStillFrame = 155;
const int kPadWalkedFrame = 225;
const int kPadLastFrame = 260;
const int kPadStartPress = 55, kPadSelectPress = 65;

TEST(SampleScreenshotDeathTest, APadAloneTakesThePlayerFromTheTitleThroughTheMainMenuAndTheCutsceneToTheHerosWalk) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  setenv("VELMAR_SHOTS_DIR", dir.Path().c_str(), 0);
  const PlayedSampleRun run = PlaySampleInput(
      std::getenv("VELMAR_SHOTS_DIR"), "pad.input", kPadLastFrame, {kPadStillFrame, kPadWalkedFrame},
      {"[Sample] Front end at frame ", "[Sample] Game mode ", "[Sample] Scene activated: ", "[Sample] Player "}, "");
  const std::vector<std::string>& lines = run.lines;

  // The pad's START opened the main window, its A chose Korvane's game (mode
  // 1) and skipped the start cutscene, which otherwise plays on while the
  // level waits: the level was activated.
  int mainWindow = -1, level = -1;
  std::vector<std::pair<int, int>> modes;
  for (const std::string& line : lines) {
    int frame = 0, title = 0, window = 0, mode = 0;
    if (std::sscanf(line.c_str(), "[Sample] Front end at frame %d: title screen %d, main window %d", &frame, &title,
                    &window) == 3 &&
        window == 1 && mainWindow == -1)
      mainWindow = frame;
    if (std::sscanf(line.c_str(), "[Sample] Game mode %d at frame %d", &mode, &frame) == 2) modes.emplace_back(mode, frame);
    if (std::sscanf(line.c_str(), "[Sample] Scene activated: Level01 (1) at frame %d", &frame) == 1) level = frame;
  }
  EXPECT_GT(mainWindow, kPadStartPress) << "the main window after the pad's START";
  EXPECT_LE(mainWindow, kPadStartPress + 5);
  ASSERT_EQ(2u, modes.size()) << "the main menu's mode, then the one chosen";
  EXPECT_EQ(4, modes[0].first);
  EXPECT_EQ(1, modes[1].first) << "GAME_MODE___KORVANE";
  EXPECT_GT(modes[1].second, kPadSelectPress - 1) << "chosen by the pad's A";
  EXPECT_LE(modes[1].second, kPadSelectPress + 2);
  ASSERT_GT(level, modes[1].second) << "Level01 activated once the cutscene was skipped";
  EXPECT_LT(level, kPadStillFrame);

  // Korvane's control, for player 1 alone, is the pad's: its stick read fully
  // pushed and its X as the fast attack.
  int activations = 0;
  for (const std::string& line : lines) {
    int frame = 0, player = -1, coop = -1;
    if (std::sscanf(line.c_str(), "[Sample] Player control korvane control at frame %d: player %d, character hero, co-op %d",
                    &frame, &player, &coop) == 3) {
      ++activations;
      EXPECT_EQ(0, player);
      EXPECT_EQ(0, coop);
      EXPECT_GE(frame, level);
    }
    EXPECT_EQ(std::string::npos, line.find("Player control brannock control")) << "one player: " << line;
  }
  EXPECT_EQ(1, activations);
  const PlayerStickLines korvane = ReadPlayerStickLines(lines, "korvane control");
  EXPECT_TRUE(korvane.pushed) << "the pad's stick pushed the hero";
  EXPECT_TRUE(Holds(korvane.buttons, kLogicalFastAttack)) << "the pad's X made the hero attack";

  // The stick walked the hero along his camera's view.
  ASSERT_EQ(2u, run.marks.size()) << "the fight watch noted both frames";
  ASSERT_TRUE(run.views.count(kPadStillFrame) && run.views.at(kPadStillFrame).count(0)) << "the game camera noted";
  ExpectWalkedAlongView(run.marks.at(kPadStillFrame), run.marks.at(kPadWalkedFrame), "hero", run.views.at(kPadStillFrame).at(0),
                        2.0f);
}

}  // namespace
