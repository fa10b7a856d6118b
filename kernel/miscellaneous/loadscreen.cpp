/*
 * Shows a full-screen picture by drawing it straight to the graphics device, and lets scripts
 * control it through a node type. A LoadScreenNode holds the texture and hands it to the global
 * LoadScreen on activation; deactivation goes through DisableCurrentLoadScreen and just clears the
 * active flag. The node reaches the screen through a global set by the LoadScreen constructor, so
 * activating a node before one exists does nothing. The load bar is kept reachable in the same
 * way.
 */
#include "kernel/miscellaneous/loadscreen.h"

#include "kernel/scenegraph/sceneassets.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/streaming/shellgraphics.h"
#include "libs/toolbox/logsink.h"

namespace {

// Neither global owns its object: the newest one constructed takes the pointer, and a destructor
// clears it only if it still points to that object.
LoadScreen* g_loadScreen = nullptr;
LoadBar* g_loadBar = nullptr;

// The picture goes into both buffers of the swap chain.
const int kSwapChainBuffers = 2;
// One frame at 60 Hz.
const uint32_t kFrameUs = 16667;

}  // namespace

// ---------------------------------------------------------------- load screen

LoadScreen::LoadScreen() : m_active(0) {
  if (g_loadScreen) FormWarning("LoadScreen", "A second load screen was created");
  g_loadScreen = this;
}

LoadScreen::~LoadScreen() {
  if (g_loadScreen == this) g_loadScreen = nullptr;
}

void LoadScreen::Activate(Texture* texture) {
  if (m_active) return;
  FormLogLine("[LoadScreen] Enabling load screen\n");
  // Set before the device is looked up, so without graphics the screen still counts as active and
  // further calls return early until Deactivate.
  m_active = 1;
  ShellGraphics* graphics = GetShellGraphics();
  if (!graphics) return;
  int width = 0;
  int height = 0;
  graphics->GetRenderSize(&width, &height);
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Corner i takes texture coordinate i, so both tables must keep the same order: on a 1280 by 720
  // target the third corner (1280, 720) gets (1, 1).
  const float corners[4][2] = {{0.0f, 0.0f}, {0.0f, h}, {w, h}, {w, 0.0f}};
  const float uvs[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // Each pass is a frame of its own with its own sleep, so two good passes sleep the caller for 2
  // x 16,667 = 33,334 microseconds.
  for (int pass = 0; pass < kSwapChainBuffers; ++pass) {
    if (!graphics->BeginScene()) continue;
    graphics->SetLoadScreenStates(texture);
    graphics->DrawQuad2D(corners, uvs, white);
    graphics->EndScene();
    graphics->CallShowFrameCallback();
    graphics->SleepMicroseconds(kFrameUs);
  }
}

LoadScreen* GetLoadScreen() { return g_loadScreen; }

bool IsLoadScreenActive() { return g_loadScreen && g_loadScreen->IsActive(); }

void DisableCurrentLoadScreen() {
  if (g_loadScreen) g_loadScreen->Deactivate();
}

// ---------------------------------------------------------------- node

EntityType* LoadScreenNode::s_type = nullptr;

LoadScreenNode::LoadScreenNode(EntityType* type) : Node(type), m_image(nullptr) {}

LoadScreenNode::~LoadScreenNode() { ReleaseImage(); }

void LoadScreenNode::ReleaseImage() {
  SceneTextures* textures = GetSceneTextures();
  // Released under the holder that Acquire was given, this node; once the texture manager is gone
  // the pointer is just dropped.
  if (m_image && textures) textures->Release(m_image, this);
  m_image = nullptr;
}

const char* LoadScreenNode::GetImage() const {
  SceneTextures* textures = GetSceneTextures();
  return m_image && textures ? textures->GetPath(m_image) : "";
}

void LoadScreenNode::SetImage(const char* name) {
  SceneTextures* textures = GetSceneTextures();
  // Acquired into a local because ReleaseImage still needs the old pointer in m_image and then
  // nulls it.
  Texture* image = name && name[0] && textures ? textures->Acquire(name, this) : nullptr;
  ReleaseImage();
  m_image = image;
}

void LoadScreenNode::Activate() {
  // The texture is handed over only here, so a SetImage while the screen is active does not change
  // the picture shown.
  if (g_loadScreen) g_loadScreen->Activate(m_image);
}

// Switches off the global screen, whichever node activated it.
void LoadScreenNode::Deactivate() { DisableCurrentLoadScreen(); }

namespace {

LoadScreenNode* AsLoadScreenNode(void* object) { return static_cast<LoadScreenNode*>(object); }

const char* GetImageThunk(void* n) { return AsLoadScreenNode(n)->GetImage(); }
void SetImageThunk(void* n, const char* v) { AsLoadScreenNode(n)->SetImage(v); }
void ActivateMSG(void* n, ValueCell*) { AsLoadScreenNode(n)->Activate(); }
void DeactivateMSG(void* n, ValueCell*) { AsLoadScreenNode(n)->Deactivate(); }

Entity* LoadScreenNodeFactory(int, EntityType* type) { return new LoadScreenNode(type); }

}  // namespace

EntityType* RegisterLoadScreenNodeType() {
  if (LoadScreenNode::s_type) return LoadScreenNode::s_type;
  EntityType* type = new EntityType("LoadScreenNode", RegisterNodeType());
  LoadScreenNode::s_type = type;
  type->SetFactory(LoadScreenNodeFactory);
  type->AddStringProperty("image", GetImageThunk, "LoadScreenNode::GetImage", SetImageThunk,
                          "LoadScreenNode::SetImage", "control=resource|type=*.bmp", "const char*");
  type->AddMessageHandler("activate", ActivateMSG, "control=button|text=Activate", "LoadScreenNode::ActivateMSG");
  type->AddMessageHandler("deactivate", DeactivateMSG, "control=button|text=Deactivate",
                          "LoadScreenNode::DeactivateMSG");
  type->Finalize();
  return type;
}

void UnregisterLoadScreenNodeType() {
  delete LoadScreenNode::s_type;
  // Nulled so that a later registration builds a new type instead of returning the deleted one.
  LoadScreenNode::s_type = nullptr;
}

// ---------------------------------------------------------------- load bar

LoadBar::LoadBar() {
  if (g_loadBar) FormWarning("LoadBar", "A second load bar was created");
  g_loadBar = this;
}

LoadBar::~LoadBar() {
  if (g_loadBar == this) g_loadBar = nullptr;
}

LoadBar* GetLoadBar() { return g_loadBar; }
