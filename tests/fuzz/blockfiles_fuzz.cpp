// Fragment files and block header files. The first byte picks the reader:
// even, a fragment file read and applied under a fragment node; odd, a block
// header file (written as the block's ".block_h") loaded into a load block
// in asset-block mode. Either way: a file is read whole or refused; a load
// that fails leaves the block unloaded with no reader left; whatever a file
// created is deleted with its node, leaving the entity registry as it was.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/scenegraph/assetblockloader.h"
#include "kernel/scenegraph/blockfile.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/fragment/fragment.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/scenegraph/streamblocknode.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/asyncfilebuffer.h"
#include "libs/adapter/compressingstreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

const uint32_t kTextureType = 0x1234u;

// A texture type of raw bytes whose every asset is one entity; fragments
// go to the asset manager's own header assets.
class FuzzHeaderAssets : public BlockHeaderAssets {
public:
  Entity* PrepareAsset(uint32_t typeId, const char* path) override {
    if (typeId == kTextureType) return m_asset;
    return m_manager ? m_manager->PrepareAsset(typeId, path) : nullptr;
  }
  bool ReadDerivedData(Entity* asset, StreamBuffer& stream, int32_t size) override {
    if (asset != m_asset) return m_manager && m_manager->ReadDerivedData(asset, stream, size);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    return size == 0 || stream.Read(bytes.data(), size) == size;
  }
  void BeginBlockUpdate() override {
    if (m_manager) m_manager->BeginBlockUpdate();
  }
  void EndBlockUpdate() override {
    if (m_manager) m_manager->EndBlockUpdate();
  }
  void DeleteAssetsIn(const void* begin, const void* end) override {
    if (m_manager) m_manager->DeleteAssetsIn(begin, end);
  }
  Entity* m_asset = nullptr;
  BlockHeaderAssets* m_manager = nullptr;
};

struct Setting {
  EntityRegistry* registry;
  SceneNode* scene;
  AsyncFileManager* files;
  FuzzHeaderAssets assets;
};

Setting* g_setting = nullptr;

// The scene and what it holds go before the process ends, so that the leak
// check sees only what inputs left behind.
void TearDown() {
  if (!g_setting) return;
  SetBlockHeaderAssets(g_setting->assets.m_manager);
  DeleteEntity(g_setting->assets.m_asset);
  delete g_setting->files;
}

Setting& Set() {
  Setting*& setting = g_setting;
  if (setting) return *setting;
  MemorySettings memory;
  memory.useAssetBlocks = true;
  memory.assetBlock = 4 << 20;
  MemoryManager::Get().SetUpAllocators(memory);
  const std::string& folder = FuzzWorkFolder();
  InitDirectoryRoots(folder.c_str(), nullptr, nullptr, nullptr);
  mkdir((folder + "/derived_pc").c_str(), 0755);
  InitPropertyRegistry();
  InitMessageRegistry();
  DataTypeRegistry* types = new DataTypeRegistry();
  types->CreateBuiltinDataTypes();
  setting = new Setting();
  setting->registry = new EntityRegistry();
  RegisterEntityType();
  RegisterSceneGraphTypes();
  RegisterAssetType();
  Fragment::Register();
  new AssetManager(false);
  setting->files = new AsyncFileManager();
  setting->scene = nullptr;
  setting->assets.m_asset = static_cast<EntityType*>(FindDataTypeByName("Entity"))->CreateInstance(0);
  setting->assets.m_manager = SetBlockHeaderAssets(&setting->assets);
  std::atexit(TearDown);
  return *setting;
}

int CountEntities(EntityRegistry* registry) {
  int count = 0;
  for (Entity* e = registry->GetFirstEntity(); e; e = registry->GetNextEntity(e)) ++count;
  return count;
}

void CheckFragment(Setting& setting, const uint8_t* data, size_t size) {
  LoadBlock::SetUseAssetBlocks(false);
  Asset* asset = AssetManager::GetInstance()->FindAsset("/fuzz.fragment", Fragment::s_type);
  if (asset) {
    AssetManager::GetInstance()->ResetAsset(asset);
  } else {
    asset = Fragment::s_type->CreateAsset(nullptr);
    asset->SetName("/fuzz.fragment");
  }
  Fragment* fragment = CastToFragment(asset);
  MemoryStreamBuffer in(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  fragment->Read(in);
  FragmentNode* node = CastToFragmentNodeClass(FragmentNode::s_type->CreateInstance(0));
  node->SetParent(setting.scene);
  node->SetFragment(fragment);
  const bool readable = fragment->HasStream();
  const bool applied = node->Reapply();
  // A refused file applies nothing.
  FUZZ_CHECK(readable || (!applied && node->GetFirstChild() == nullptr));
  // What the stream created hangs below the node.
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) FUZZ_CHECK(child->GetParent() == node);
  DeleteEntity(node);
}

void CheckBlock(Setting& setting, const uint8_t* data, size_t size) {
  LoadBlock::SetUseAssetBlocks(true);
  FuzzWriteFile("derived_pc/fuzz.block_h", data, size);
  // Streamed parts are checked against the stream file beside it.
  static const uint8_t kStreamFile[64] = {};
  FuzzWriteFile("derived_pc/fuzz.block_s", kStreamFile, sizeof(kStreamFile));
  LoadBlock* block = CastToLoadBlock(LoadBlock::s_type->CreateInstance(0));
  block->SetParent(setting.scene);
  block->SetFileAndLoad("/fuzz.fragment");
  const bool loaded = block->Load(nullptr);
  FUZZ_CHECK(loaded == block->GetIsLoaded());
  FUZZ_CHECK(block->GetLoader() == nullptr);
  if (loaded) block->Unload();
  FUZZ_CHECK(!block->GetIsLoaded());
  DeleteEntity(block);
}

// A fragment file of a pivot node and a stream block node, and a block
// header file showing it with a texture, stream blocks and the node record.
void WriteSeeds(const char* folder) {
  Setting& setting = Set();
  setting.scene = CastToSceneNode(SceneNode::s_type->CreateInstance(0));
  Node* source = CastToNodeClass(FindEntityTypeByName("Group")->CreateInstance(0));
  source->SetParent(setting.scene);
  Node* pivot = CastToNodeClass(FindEntityTypeByName("PivotNode")->CreateInstance(0));
  pivot->SetName("pivot");
  pivot->SetParent(source);
  Node* area = CastToNodeClass(StreamBlockNode::s_type->CreateInstance(0));
  area->SetParent(source);
  MemoryStreamBuffer out;
  WriteFragmentFile(source, out, "seed", false, false);
  std::vector<uint8_t> fragment(out.GetData(), out.GetData() + out.GetSize());
  // The block's record of the fragment: its derived body for the PC,
  // deflated as the kind stores it.
  Fragment* written = CastToFragment(Fragment::s_type->CreateAsset(nullptr));
  written->Capture(source);
  MemoryStreamBuffer record;
  {
    CompressingStreamBuffer deflater(&record, -1);
    NativeStreamWriter recordWriter(PLATFORM_PC, &deflater);
    written->WriteDerived(recordWriter, nullptr);
    deflater.Finish();
  }
  DeleteEntity(written);
  BlockHeaderWriter writer;
  writer.AddSharedAsset(GetFragmentAssetTypeId(), "/fuzz.fragment",
                        std::vector<uint8_t>(record.GetData(), record.GetData() + record.GetSize()));
  writer.AddSharedAsset(kTextureType, "/wall.tex", std::vector<uint8_t>(24, 7));
  std::vector<uint8_t> localized[kBlockLanguageCount];
  for (int i = 0; i < kBlockLanguageCount; ++i) localized[i] = std::vector<uint8_t>(static_cast<size_t>(4 + i), 1);
  writer.AddLocalizedAsset(kTextureType, "/sign.tex", localized);
  writer.AddStreamBlockRecord(MakeStreamBlockRecord(AABB(Vector4(0, 0, 0, 0), Vector4(1, 1, 1, 0)), "/s/a", 1));
  writer.AddStreamBlockNodeRecord({1234u, area->GetFragmentID()},
                                  MakeStreamBlockRecord(AABB(Vector4(0, 0, 0, 0), Vector4(2, 2, 2, 0)), "/s/n", 2));
  const std::vector<uint8_t> block = writer.Build();
  // Streamed parts outside the 64-byte stream file: at 2^31, and wrapping
  // 32 bits.
  std::vector<uint8_t> farParts[2];
  const BlockHeaderWriter::StreamedPart hostile[2] = {{0x80000000u, 16}, {0xFFFFFFF0u, 0x20}};
  for (int h = 0; h < 2; ++h) {
    BlockHeaderWriter far;
    far.AddSharedAsset(GetFragmentAssetTypeId(), "/fuzz.fragment",
                       std::vector<uint8_t>(record.GetData(), record.GetData() + record.GetSize()));
    far.AddSharedAsset(kTextureType, "/wall.tex", std::vector<uint8_t>(24, 7));
    BlockHeaderWriter::StreamedPart parts[kBlockLanguageCount];
    for (int i = 0; i < kBlockLanguageCount; ++i) parts[i] = hostile[h];
    far.SetStreamedParts(parts);
    farParts[h] = far.Build();
  }
  const struct {
    const char* name;
    uint8_t selector;
    const std::vector<uint8_t>* bytes;
  } seeds[] = {{"fragment", 0, &fragment},
               {"block", 1, &block},
               {"hostile_stream_part_at_2_31", 1, &farParts[0]},
               {"hostile_stream_part_wrapping", 1, &farParts[1]}};
  for (const auto& seed : seeds) {
    FILE* file = std::fopen((std::string(folder) + "/" + seed.name).c_str(), "wb");
    if (!file) continue;
    std::fputc(seed.selector, file);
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
//   VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/blockfiles build/fuzz/fuzz/fuzz_blockfiles
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteSeeds(folder);
    std::exit(0);
  }
  Set();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setting& setting = Set();
  FuzzInputScope scope;
  if (size < 1) return 0;
  const int before = CountEntities(setting.registry);
  // Nodes live in the engine's own heaps, which the leak check does not
  // look into: a scene per input, so that all it made is gone at the end.
  setting.scene = CastToSceneNode(SceneNode::s_type->CreateInstance(0));
  if (data[0] & 1)
    CheckBlock(setting, data + 1, size - 1);
  else
    CheckFragment(setting, data + 1, size - 1);
  DeleteEntity(setting.scene);
  setting.scene = nullptr;
  // Header assets belong to the asset manager, which outlives every block
  // (here its assets live in the default heap, not in the block's frame):
  // each input starts without the ones the last one made.
  AssetManager::GetInstance()->DeleteAllAssets();
  FUZZ_CHECK(CountEntities(setting.registry) == before);
  return 0;
}
