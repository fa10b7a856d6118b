#include "tests/support/sampledata.h"

#include <sys/stat.h>

#include <cstdio>

#include "kernel/animation/animlayer.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/book/pivotsheet.h"
#include "kernel/assets/textres/textres.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/fragment.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/movieplayer.h"
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/recordingasset.h"

const char* const kSampleTextPath = "/text/sample.txt";
const char* const kSampleTextKeys[2] = {"SAMPLE_GREETING", "SAMPLE_FAREWELL"};
const char* const kSampleTexts[2] = {"Welcome to the VelmarMulti sample scene", "Goodbye"};

namespace {

const char* const kSampleScenePath = "/scenes/sample.scene";
const char* const kSampleCratePath = "/fragments/crate.fragment";
const char* const kSampleMoviePath = "/movies/sample.mkv";
const char* const kSampleBootScreenPath = "/titledata/PC/bootscreen.bmp";
const int kSampleBootScreenWidth = 64, kSampleBootScreenHeight = 36;

// Makes the sample's nodes with fixed fragment ids, in creation order.
class SampleNodeMaker {
public:
  Node* Make(const char* type, const char* name, Node* parent, const Vector& position = Vector(0, 0, 0)) {
    DataType* found = ResolveDataType(type);
    if (!found || found->GetKind() != DATATYPE_ENTITY) return nullptr;
    Node* node = CastToNodeClass(static_cast<EntityType*>(found)->CreateInstance(0));
    if (!node) return nullptr;
    node->SetFragmentID(m_nextId++);
    node->SetName(name);
    node->SetParent(parent);
    if (PivotNode* pivot = CastToPivotNode(node)) pivot->GetTransform().SetLocalPosition(position, TRANSFORM_POSITION);
    return node;
  }

private:
  uint32_t m_nextId = 1;
};

bool WriteSampleFragment(const std::string& path, Node* root, const char* name) {
  MemoryStreamBuffer out;
  if (!WriteFragmentFile(root, out, name, false, false)) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(out.GetData(), 1, out.GetSize(), file) == out.GetSize();
  return std::fclose(file) == 0 && ok;
}

// The sample text resource, written by the asset manager through the kind.
bool WriteSampleText() {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !TextRes::s_type) return false;
  TextRes* text = static_cast<TextRes*>(TextRes::s_type->CreateAsset(nullptr));
  if (!text) return false;
  text->SetName(kSampleTextPath);
  bool ok = true;
  for (int i = 0; i < 2; ++i) ok = ok && text->AddEntry(WideText(kSampleTextKeys[i]).data(), WideText(kSampleTexts[i]).data());
  ok = ok && manager->WriteDerived(text, PLATFORM_PC);
  DeleteEntity(text);
  return ok;
}

// The pivot books the engine loads itself, written by the asset manager
// through the kind, with fixed ids so that the files (and the scene, which
// names a sheet by its id) come out the same each time. The collision
// volumes' book has a "metal" sheet of friction 0.5 beside its "default".
const char* const kSamplePivotBookPaths[3] = {"/pivotbooks/collisionprimitives.pb", "/pivotbooks/default.pb",
                                              "/pivotbooks/mockupbox.pb"};
const int64_t kSamplePivotBookIdBase = 0x5341000000000100ll;
const int64_t kSampleMetalSheetId = 0x5341000000000201ll;

bool WriteSamplePivotBooks() {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !PivotBook::s_type) return false;
  bool ok = true;
  for (int i = 0; i < 3 && ok; ++i) {
    PivotBook* book = CastToPivotBook(PivotBook::s_type->CreateAsset(nullptr));
    if (!book) return false;
    book->SetName(kSamplePivotBookPaths[i]);
    book->GetBook()->SetId(kSamplePivotBookIdBase + i);
    book->GetBook()->GetSheet(0)->SetUniqueID(kSamplePivotBookIdBase + 0x10 + i);
    if (i == 0) {
      PivotSheet* metal = CastToPivotSheet(book->GetBook()->AddSheet("metal", false));
      ok = metal != nullptr;
      if (metal) {
        metal->SetUniqueID(kSampleMetalSheetId);
        metal->SetFriction(0.5f);
      }
    }
    ok = ok && manager->WriteDerived(book, PLATFORM_PC);
    DeleteEntity(book);
  }
  return ok;
}

// A crate of two boards; the scene: a world folder of pivots, the game
// camera, a light, a fragment node showing the crate, an anim slot with a
// layer whose blend source finds the slot by name, a bone attacher, a
// property sequence, a terrain, two collision nodes, a grass collision
// node, the physics world, the physics course (a trigger box the falling box
// passes through, a capsule character controller that walks into a wall),
// the text slot naming the sample text with the text box showing it, and
// the movie player that plays the sample movie.
bool WriteSampleScene(const std::string& folder, Node* scratch) {
  SampleNodeMaker maker;
  Node* crate = maker.Make("Group", "crate source", scratch);
  maker.Make("PivotNode", "board1", crate, Vector(0, 0.5f, 0));
  maker.Make("PivotNode", "board2", crate, Vector(0, 1.0f, 0));
  bool ok = WriteSampleFragment(folder + kSampleCratePath, crate, "crate");
  Node* scene = maker.Make("Group", "scene source", scratch);
  Node* world = maker.Make("Folder", "world", scene);
  maker.Make("PivotNode", "pillar", world, Vector(-4, 0, 2));
  maker.Make("PivotNode", "statue", world, Vector(3, 0, 6));
  Node* camera = maker.Make("Camera", "gamecamera", scene, Vector(0, 2, -8));
  CastToCamera(camera)->SetFOVVertical(60.0f);
  maker.Make("Light", "sun", scene, Vector(10, 20, 10));
  FragmentNode* shown = CastToFragmentNodeClass(maker.Make("FragmentNode", "crate", world, Vector(1, 0, 1)));
  // The capture writes the path; the node's own children stay out of it.
  shown->ApplyFragment(kSampleCratePath);
  // The slot's clip comes with the animation assets; until then it has none.
  maker.Make("AnimSlot", "walk", scene);
  Node* layer = maker.Make("AnimLayer", "upper body", scene);
  CastToAnimBlendSource(maker.Make("AnimBlendSource", "walk source", layer))->SetAnimSlotName("walk");
  maker.Make("BoneAttacher", "hand", scene, Vector(0.3f, 1.4f, 0));
  maker.Make("PropertySequenceNode", "door sequence", world);
  // A static floor and a box 5 m above it that falls onto it.
  CollisionBoxNode* floor = static_cast<CollisionBoxNode*>(maker.Make("CollisionBoxNode", "floor", world));
  floor->SetWidth(20.0f);
  floor->SetDepth(20.0f);
  floor->SetHeight(1.0f);
  floor->SetPivotSheetByName("metal");
  CollisionBoxNode* box =
      static_cast<CollisionBoxNode*>(maker.Make("CollisionBoxNode", "falling box", world, Vector(0, 5.5f, 0)));
  box->SetWidth(1.0f);
  box->SetDepth(1.0f);
  box->SetHeight(1.0f);
  box->SetMovementType(2);
  // Without pivot sheets the node masks are what lets the two collide.
  floor->SetNodeCollisionMask(1);
  box->SetNodeCollisionMask(1);
  maker.Make("PhysicsWorld", "physics world", scene);
  // The course's script subscribes to the gate and walks the walker.
  Node* course = maker.Make("SampleCourse(Group)", "course", world);
  ok = ok && course;
  CollisionBoxNode* gate =
      static_cast<CollisionBoxNode*>(maker.Make("CollisionBoxNode", "gate", course, Vector(0, 3, 0)));
  gate->SetWidth(2.0f);
  gate->SetDepth(2.0f);
  gate->SetHeight(1.0f);
  gate->SetPhysicsType(2);
  gate->SetNodeCollisionMask(1);
  CollisionCapsuleNode* walker =
      static_cast<CollisionCapsuleNode*>(maker.Make("CollisionCapsuleNode", "walker", course, Vector(6, 1.5f, 0)));
  walker->SetHeight(1.8f);
  walker->SetWidth(0.6f);
  walker->SetPhysicsType(4);
  walker->SetMovementType(1);
  walker->SetNodeCollisionMask(1);
  CollisionBoxNode* wall =
      static_cast<CollisionBoxNode*>(maker.Make("CollisionBoxNode", "wall", course, Vector(6, 1.5f, 4)));
  wall->SetWidth(3.0f);
  wall->SetDepth(0.5f);
  wall->SetHeight(3.0f);
  wall->SetNodeCollisionMask(1);
  maker.Make("TerrainNode", "ground", world);
  maker.Make("CollisionNode", "gate post left", world, Vector(-1, 0, 4));
  maker.Make("CollisionNode", "gate post right", world, Vector(1, 0, 4));
  maker.Make("GrassCollisionNode", "grass trail", world, Vector(0, 0, -2));
  // The text slot's script logs the text when the scene plays.
  TextSlot* slot = static_cast<TextSlot*>(maker.Make("SampleText(TextSlot)", "sample text", scene));
  ok = ok && slot;
  if (slot) slot->SetTextRes(kSampleTextPath);
  TextBox* shownText = static_cast<TextBox*>(maker.Make("TextBox", "sample text box", scene));
  ok = ok && shownText;
  if (shownText) {
    shownText->SetTextResMode(true);
    shownText->SetTextSlot(slot);
    shownText->SetTextSlotIndex(0);
    shownText->SetColor(Vector(1, 1, 0));
  }
  MoviePlayer* movie = static_cast<MoviePlayer*>(maker.Make("SampleMovie(MoviePlayer)", "intro movie", scene));
  ok = ok && movie;
  if (movie) {
    movie->SetMovie(kSampleMoviePath);
    movie->SetStopEvent("SampleMovieEnded");
    movie->SetNotificationTextBox(shownText);
  }
  ok = ok && WriteSampleFragment(folder + kSampleScenePath, scene, "sample");
  DeleteEntity(crate);
  DeleteEntity(scene);
  return ok;
}

// A dark blue screen with a lighter band across the middle.
bool WriteSampleBootScreen(const std::string& folder) {
  return WriteTestBmp(folder + kSampleBootScreenPath, kSampleBootScreenWidth, kSampleBootScreenHeight,
                      [](int, int y, uint8_t rgb[3]) {
                        const bool band = y >= kSampleBootScreenHeight / 3 && y < 2 * kSampleBootScreenHeight / 3;
                        rgb[0] = band ? 90 : 10;
                        rgb[1] = band ? 120 : 20;
                        rgb[2] = band ? 200 : 60;
                      });
}

}  // namespace

std::vector<std::string> WriteSampleData(const std::string& folder, Node* scratch) {
  InitDirectoryRoots(folder.c_str(), nullptr, nullptr, nullptr);
  for (const char* sub : {"/scenes", "/fragments", "/titledata", "/titledata/PC"}) mkdir((folder + sub).c_str(), 0755);
  // The text and the pivot books first: the scene's nodes load them when
  // the scene is built.
  const bool ok = WriteSampleText() && WriteSamplePivotBooks() && WriteSampleScene(folder, scratch) &&
                  WriteSampleBootScreen(folder);
  if (!ok) return std::vector<std::string>();
  return {"/derived_pc/text/sample.textres_h_z",
          "/derived_pc/pivotbooks/collisionprimitives.pivotbook_h_z",
          "/derived_pc/pivotbooks/default.pivotbook_h_z",
          "/derived_pc/pivotbooks/mockupbox.pivotbook_h_z",
          kSampleCratePath,
          kSampleScenePath,
          kSampleBootScreenPath};
}
