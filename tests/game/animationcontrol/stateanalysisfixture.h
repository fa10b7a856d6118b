#pragma once
// The editor analyses of AnimationStateVG on real characters: an asset
// manager over a temporary folder, the skeleton of the six named bones
// ("GamePivot", "interact", the feet and the toes) written as a character
// model, keyed clips written as the sample data writes its clip, and the
// graph the analyses walk: an AnimationClassVG whose reference character
// (found through a CharacterDef in the scene) shows the model, and below it
// an attack state with one AnimationSlot.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/animation/animation.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/fragment/fragment.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/animation/animslot.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/game/animationcontrol/graphnodefixture.h"
#include "tests/support/analyticclips.h"
#include "tests/support/assetkit.h"
#include "tests/support/characterfixture.h"
#include "tests/support/textureassetkit.h"

class StateAnalysisFixture : public GraphNodeFixture {
public:
  // Bone (pivot) numbers of the skeleton; clip track k drives bone k.
  enum Bone { kGamePivot = 1, kInteract = 2, kLeftFoot = 3, kLeftToe = 4, kRightFoot = 5, kRightToe = 6 };
  static constexpr const char* kModel = "/models/rig.model";
  static constexpr const char* kFootlessModel = "/models/footless.model";
  static constexpr int kClassId = 2;

  void SetUp() override {
    GraphNodeFixture::SetUp();
    m_assets.reset(new TextureAssetKit());
    m_ownsModelRes = ModelRes::s_type == nullptr;
    if (m_ownsModelRes) ModelRes::Register();
    m_ownsClip = Animation::s_type == nullptr;
    if (m_ownsClip) Animation::Register();
    CharacterModelRecipe recipe;
    recipe.path = kModel;
    recipe.boneNames = {"GamePivot", "interact", "L Foot", "L Toe0", "R Foot", "R Toe0"};
    recipe.boneParents = {-1, -1, -1, -1, -1, -1};
    recipe.collision = false;
    recipe.texture = false;
    ASSERT_NE(nullptr, LoadCharacterModel(Manager(), recipe, nullptr, nullptr));
    recipe.path = kFootlessModel;
    recipe.boneNames.pop_back();
    recipe.boneParents.pop_back();
    ASSERT_NE(nullptr, LoadCharacterModel(Manager(), recipe, nullptr, nullptr));
    BuildGraph();
  }
  void TearDown() override {
    // The users of models and clips go first, then the assets, then their types.
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
      if (Entity* e = it->Get()) Kit().DeleteEntity(e);
    }
    m_made.clear();
    for (::Node* c = Root()->GetFirstChild(); c;) {
      ::Node* next = c->GetNextSibling();
      if (IsCharacter(c)) Kit().DeleteEntity(c);
      c = next;
    }
    Manager().DeleteAllAssets();
    if (m_ownsClip) Animation::Unregister();
    if (m_ownsModelRes) ModelRes::Unregister();
    m_assets.reset();
    GraphNodeFixture::TearDown();
  }

  AssetManager& Manager() { return m_assets->Manager(); }
  ::Node* Root() { return Game().Scene(); }
  static bool IsCharacter(Entity* e) { return e && std::string(e->GetType()->GetName().CStr()) == "Character"; }
  // Character nodes directly under the scene root (where the rigs are made).
  int CharactersInScene() {
    int count = 0;
    for (::Node* c = Root()->GetFirstChild(); c; c = c->GetNextSibling()) count += IsCharacter(c) ? 1 : 0;
    return count;
  }
  Entity* Keep(Entity* e) {
    m_made.push_back(EntityRef(e));
    return e;
  }

  // class (id 2, outside the scene) > state (an attack) > slot; the
  // scene's CharacterDef names a model fragment whose model carries a
  // controller of class 2, so the class's reference character is that model.
  void BuildGraph() {
    m_class = Keep(Under("AnimationClassVG", "class", nullptr));
    Set(m_class, "m_iclassid", kClassId);
    m_state = Keep(Under("AnimationStateVG", "attack", m_class));
    Set(m_state, "m_tisattackstate", true);
    m_slot = Keep(Slot("slot", m_state));
    Entity* def = Keep(Game().Make("CharacterDef", "def", "Node", Root()));
    Keep(Game().MakeNode("Node", "def child", CastToNodeClass(def)));
    Entity* fragment = Keep(Game().MakeNode("Node", "model fragment"));
    m_reference = Keep(Game().MakeNode("Character", "reference", CastToNodeClass(fragment)));
    Entity* ctrl = Keep(Game().Make("AnimationCtrlVG", "ctrl", "Node", CastToNodeClass(m_reference)));
    Set(ctrl, "m_ianimationclassid", kClassId);
    Set(def, "m_emodelfragment", fragment);
    UseModel(kModel);
  }
  void UseModel(const char* path) { Set(m_reference, "modelRes", ScriptText(path)); }

  // A clip of the frame rate and duration; tracks 1 to 6 drive the bones of
  // the same numbers (track 0 names no bone), each at the function's
  // position for its frame, the pivot turned by pivotYaw about y.
  using Path = std::function<Vector(int frame)>;
  bool Clip(const char* path, float rate, float duration, const std::vector<Path>& bones, float pivotYaw = 0.0f) {
    std::vector<KeyedClipTrack> tracks;
    tracks.push_back({"root", [](int) { return Vector(0.0f, 0.0f, 0.0f); }, Quat()});
    static const char* const kNames[] = {"GamePivot", "interact", "L Foot", "L Toe0", "R Foot", "R Toe0"};
    for (size_t b = 0; b < bones.size() && b < 6; ++b) {
      Quat turn;
      if (b == 0) turn = Quat(0.0f, std::sin(pivotYaw / 2.0f), 0.0f, std::cos(pivotYaw / 2.0f));
      tracks.push_back({kNames[b], bones[b], turn});
    }
    return WriteKeyedClip(Manager(), path, rate, duration, tracks) != nullptr;
  }
  void Play(const char* path) { CastToAnimSlot(m_slot)->SetTargetAnimName(path); }
  static Path At(const Vector& p) {
    return [p](int) { return p; };
  }

  // Walks up from e: the first fragment node (the scene root is one here).
  std::vector<Entity*> Children(Entity* parent) {
    std::vector<Entity*> out;
    for (::Node* c = CastToNodeClass(parent)->GetFirstChild(); c; c = c->GetNextSibling()) out.push_back(c);
    return out;
  }
  // An empty fragment file at path, as the asset the fragment node loads.
  void FragmentFile(const char* path) {
    Entity* source = Game().MakeNode("Group", "source");
    MemoryStreamBuffer out;
    ASSERT_TRUE(WriteFragmentFile(CastToNodeClass(source), out, "", false, false));
    std::vector<uint8_t> body(out.GetData(), out.GetData() + out.GetSize());
    Kit().DeleteEntity(source);
    ASSERT_NE(nullptr, m_assets->Assets().MakeFragment(path, body));
  }

  std::unique_ptr<TextureAssetKit> m_assets;
  std::vector<EntityRef> m_made;
  bool m_ownsModelRes = false;
  bool m_ownsClip = false;
  Entity* m_class = nullptr;
  Entity* m_state = nullptr;
  Entity* m_slot = nullptr;
  Entity* m_reference = nullptr;
};
