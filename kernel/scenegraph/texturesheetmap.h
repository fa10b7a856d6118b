#pragma once
// The texture sheet each mesh of a model node is drawn with, and the two
// texts the choices are saved in: the legacy "textureSheets" text (groups of
// pivot, texture name, sheet id, for model entry 0) and the sheets
// description ("2," then groups of model, pivot, LOD, texture name, sheet
// id; the older "1," form has no LOD and is rewritten as "2,").
//
// The map is a StaticMap from sheet key to sheet (not owned). It takes new
// keys only when rebuilt from the model resources: one key per mesh, the
// mesh texture's first sheet as its value, then the saved texts applied.
// Between rebuilds only the sheets under existing keys change.
#include <cstdint>

#include "libs/toolbox/staticmap.h"
#include "libs/toolbox/str.h"

class Entity;
class ModelRes;
class Texture;

// The model resources of a node's model list, null where an entry has none.
struct SheetModels {
  ModelRes* const* entries;
  int count;
  ModelRes* Get(int index) const { return index >= 0 && index < count ? entries[index] : nullptr; }
};

class TextureSheetMap {
public:
  static constexpr int kMapCategory = 70;
  static constexpr int kBuildCategory = 76;

  TextureSheetMap();

  // model << 24 | pivot << 16 | lod << 8 | mesh, each index taken as 8 bits.
  static uint32_t MakeSheetKey(int model, int pivot, int lod, int mesh);
  static void SplitSheetKey(uint32_t key, int* model, int* pivot, int* lod, int* mesh);

  // One key per mesh of the models, then the saved texts applied. False
  // (and an empty map) when the map cannot be built.
  bool RebuildSheetMap(const SheetModels& models);
  void Clear() { m_map.FreeStorage(); }

  // Null when the map has no such key.
  Entity* GetTextureSheet(int model, int pivot, int lod, int mesh) const;
  // Replaces the sheet under an existing key and clears the description, so
  // the next read regenerates it. A key the map lacks changes nothing and
  // gives false.
  bool SetTextureSheet(int model, int pivot, int lod, int mesh, Entity* sheet);

  // Setting either text stores it and empties the map until the next rebuild.
  void SetLegacyText(const char* text);
  void SetDescription(const char* text);
  const Str& GetLegacyText() const { return m_legacy; }
  // The stored description, regenerated from the map first when empty.
  const Str& GetTextureSheetsDescription(const SheetModels& models);

  void ApplySheetsDescription(const SheetModels& models);
  void ApplyLegacySheets(const SheetModels& models);

  const StaticMap<uint32_t, Entity*>& GetMap() const { return m_map; }

private:
  // Stores under (model, pivot, lod, mesh) of every mesh of the pivot at the
  // given levels whose texture is named name, the sheet of that id in the
  // texture's book (its first sheet when it has none of that id).
  void StoreForTextureName(ModelRes* res, int model, int pivot, int firstLod, int endLod, const char* name,
                           bool ignoreCase, uint64_t sheetId);
  void StoreSheet(uint32_t key, Entity* sheet);

  StaticMap<uint32_t, Entity*> m_map;
  Str m_legacy;
  Str m_description;
};
