// Fragment files: the body read whole or refused; a readable one converted
// to the runtime form (both byte orders, with debug lines) and applied under
// a fragment node. The runtime form of a readable stream reads back and
// applies too. Whatever an input created goes with its node, leaving the
// entity registry as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/fragment/fragment.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

struct FragmentFuzzSetting {
  EntityRegistry* registry;
  SceneNode* scene;
};

FragmentFuzzSetting* g_fragmentSetting = nullptr;

FragmentFuzzSetting& FragmentSetting() {
  FragmentFuzzSetting*& setting = g_fragmentSetting;
  if (setting) return *setting;
  MemorySettings memory;
  MemoryManager::Get().SetUpAllocators(memory);
  InitPropertyRegistry();
  InitMessageRegistry();
  DataTypeRegistry* types = new DataTypeRegistry();
  types->CreateBuiltinDataTypes();
  setting = new FragmentFuzzSetting();
  setting->registry = new EntityRegistry();
  RegisterEntityType();
  RegisterSceneGraphTypes();
  RegisterAssetType();
  Fragment::Register();
  new AssetManager(false);
  setting->scene = nullptr;
  return *setting;
}

// A fragment asset of path holding the body when it reads (an asset of that
// path made afresh).
Fragment* MakeFuzzFragment(const char* path, const uint8_t* data, size_t size, bool* read) {
  Asset* asset = AssetManager::GetInstance()->FindAsset(path, Fragment::s_type);
  if (asset) {
    AssetManager::GetInstance()->ResetAsset(asset);
  } else {
    asset = Fragment::s_type->CreateAsset(nullptr);
    asset->SetName(path);
  }
  Fragment* fragment = CastToFragment(asset);
  MemoryStreamBuffer in(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  *read = fragment->Read(in);
  if (*read) fragment->SetLoadedFrom(1, 0);
  return fragment;
}

int CountFragmentFuzzEntities(EntityRegistry* registry) {
  int count = 0;
  for (Entity* e = registry->GetFirstEntity(); e; e = registry->GetNextEntity(e)) ++count;
  return count;
}

// Applies the file under a new fragment node; true when it was readable.
bool ApplyFragmentFile(FragmentFuzzSetting& setting, const char* path, const uint8_t* data, size_t size) {
  bool read = false;
  Fragment* fragment = MakeFuzzFragment(path, data, size, &read);
  FragmentNode* node = CastToFragmentNodeClass(FragmentNode::s_type->CreateInstance(0));
  node->SetParent(setting.scene);
  node->SetFragment(fragment);
  const bool readable = fragment->HasStream();
  FUZZ_CHECK(readable == read);
  const bool applied = node->Reapply();
  FUZZ_CHECK(readable || (!applied && node->GetFirstChild() == nullptr));
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) FUZZ_CHECK(child->GetParent() == node);
  DeleteEntity(node);
  return readable;
}

void CheckFragmentFile(FragmentFuzzSetting& setting, const uint8_t* data, size_t size) {
  bool read = false;
  Fragment* fragment = MakeFuzzFragment("/fuzz_scratch.fragment", data, size, &read);
  if (!read) {
    FUZZ_CHECK(!fragment->HasStream());
    DeleteEntity(fragment);
    return;
  }
  vec<uint32_t> swapped;
  Str debug;
  const bool convertsSwapped = fragment->ConvertStream(true, swapped, &debug);
  MemoryStreamBuffer runtime;
  const bool converts = fragment->WriteRuntimeForm(runtime, false, nullptr);
  FUZZ_CHECK(converts == convertsSwapped);
  DeleteEntity(fragment);
  FUZZ_CHECK(ApplyFragmentFile(setting, "/fuzz.fragment", data, size));
  if (converts) {
    const uint8_t* bytes = static_cast<const uint8_t*>(runtime.GetData());
    FUZZ_CHECK(ApplyFragmentFile(setting, "/fuzz_runtime.fragment", bytes, runtime.GetSize()));
  }
}

// The editor and the runtime form of a group with a named pivot node, a
// camera and a nested fragment node.
void WriteFragmentSeeds(const char* folder) {
  FragmentFuzzSetting& setting = FragmentSetting();
  setting.scene = CastToSceneNode(SceneNode::s_type->CreateInstance(0));
  Node* source = CastToNodeClass(FindEntityTypeByName("Group")->CreateInstance(0));
  source->SetParent(setting.scene);
  PivotNode* pivot = CastToPivotNode(FindEntityTypeByName("PivotNode")->CreateInstance(0));
  pivot->SetName("pivot");
  pivot->GetTransform().SetLocalPosition(Vector(1, 2, 3), TRANSFORM_POSITION);
  pivot->SetParent(source);
  Node* camera = CastToNodeClass(FindEntityTypeByName("Camera")->CreateInstance(0));
  camera->SetName("camera");
  camera->SetParent(pivot);
  Node* nested = CastToNodeClass(FragmentNode::s_type->CreateInstance(0));
  nested->SetParent(source);
  MemoryStreamBuffer out;
  WriteFragmentFile(source, out, "seed", true, true);
  const std::vector<uint8_t> editor(out.GetData(), out.GetData() + out.GetSize());
  bool read = false;
  Fragment* fragment = MakeFuzzFragment("/seed.fragment", editor.data(), editor.size(), &read);
  MemoryStreamBuffer runtimeOut;
  fragment->WriteRuntimeForm(runtimeOut, false, nullptr);
  DeleteEntity(fragment);
  const std::vector<uint8_t> runtime(runtimeOut.GetData(), runtimeOut.GetData() + runtimeOut.GetSize());
  const struct {
    const char* name;
    const std::vector<uint8_t>* bytes;
  } seeds[] = {{"editor", &editor}, {"runtime", &runtime}};
  for (const auto& seed : seeds) {
    FILE* file = std::fopen((std::string(folder) + "/" + seed.name).c_str(), "wb");
    if (!file) continue;
    std::fwrite(seed.bytes->data(), 1, seed.bytes->size(), file);
    std::fclose(file);
  }
  DeleteEntity(source);
  DeleteEntity(setting.scene);
  setting.scene = nullptr;
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit:
//   VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/fragment build/fuzz/fuzz/fuzz_fragment
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteFragmentSeeds(folder);
    std::exit(0);
  }
  FragmentSetting();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FragmentFuzzSetting& setting = FragmentSetting();
  FuzzInputScope scope;
  const int before = CountFragmentFuzzEntities(setting.registry);
  setting.scene = CastToSceneNode(SceneNode::s_type->CreateInstance(0));
  CheckFragmentFile(setting, data, size);
  DeleteEntity(setting.scene);
  setting.scene = nullptr;
  // References no input resolves may not wait into the next one.
  ClearDeferredAssignments();
  FUZZ_CHECK(CountFragmentFuzzEntities(setting.registry) == before);
  return 0;
}
