/*
 * Settles the allocator sizes in layers. The constructor fills in defaults, and the Read overload
 * without a key source loads a configuration store for platformKind and hands it, wrapped as a key
 * source, to the other overload. That one walks a table pairing key names with fields and
 * overwrites the fields whose key is present.
 */
#include "libs/memory/memorysettings.h"

#include "libs/toolbox/configsystem.h"

MemorySettings::MemorySettings()
    : moviePlayerBlock(10485760),
      physicalBlock(0),
      defragmentingBlock(5242880),
      defragmentingTableSize(40000),
      physXBlockNormal(10485760),
      physXBlockLarge(12582912),
      physXBlockCloth(870400),
      wayfindBlock(12582912),
      sceneNodeBlock(15728640),
      assetBlock(0),
      listTypeStructPoolSize(40000),
      gfxBlock(0),
      assetBlockGfx(0),
      tempBlock(524288),
      tempThreadBlock(131072),
      platformKind(1),
      useAssetBlocks(false) {}

void MemorySettings::Read(bool useAssetBlocksFlag, const MemoryKeySource& keys) {
  struct Key {
    const char* name;
    int32_t MemorySettings::*field;
  };
  // A new size needs a row here as well as its field and default. platformKind has no row, so no
  // key can change it.
  static const Key kKeys[] = {
      {"MoviePlayerBlock", &MemorySettings::moviePlayerBlock},
      {"PhysicalBlock", &MemorySettings::physicalBlock},
      {"DefragmentingBlock", &MemorySettings::defragmentingBlock},
      {"DefragmentingTableSize", &MemorySettings::defragmentingTableSize},
      {"PhysXBlockNormal", &MemorySettings::physXBlockNormal},
      {"PhysXBlockLarge", &MemorySettings::physXBlockLarge},
      {"PhysXBlockCloth", &MemorySettings::physXBlockCloth},
      {"WayfindBlock", &MemorySettings::wayfindBlock},
      {"SceneNodeBlock", &MemorySettings::sceneNodeBlock},
      {"AssetBlock", &MemorySettings::assetBlock},
      {"ListTypeStructPoolSize", &MemorySettings::listTypeStructPoolSize},
      {"GfxBlock", &MemorySettings::gfxBlock},
      {"AssetBlockGfx", &MemorySettings::assetBlockGfx},
      {"TempBlock", &MemorySettings::tempBlock},
      {"TempThreadBlock", &MemorySettings::tempThreadBlock},
  };
  useAssetBlocks = useAssetBlocksFlag;
  for (const Key& key : kKeys) {
    // Stays unset when the key is absent, so it may be read only after GetSize returned true.
    int32_t value;
    if (keys.GetSize(key.name, &value)) this->*key.field = value;
  }
}

void MemorySettings::Read(bool useAssetBlocksFlag) {
  ConfigSystem store;
  // platformKind picks the store, so a caller wanting a kind other than the constructor's 1 sets
  // it before this call.
  ConfigSystem::Load(platformKind, &store);
  Read(useAssetBlocksFlag, ConfigMemoryKeySource(store));
}
