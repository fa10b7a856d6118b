/*
 * Maps packed mesh indices to sheet entities and converts that map to and from comma-separated
 * text. A rebuild empties the map, gathers one key per mesh in a temporary map, builds the static
 * map from it and then parses the saved texts, whose entries can replace values but not add keys.
 * Names and ids are resolved through two process-wide services, the model resources and the scene
 * textures, which must be installed before a rebuild. Setting a text empties the map, so lookups
 * find nothing until the next rebuild. Changing one sheet clears the description, and the next
 * read writes it again.
 */
#include "kernel/scenegraph/texturesheetmap.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/scenegraph/sceneassets.h"
#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/strsplit.h"
#include "libs/toolbox/textutils.h"
#include "libs/toolbox/vec.h"

namespace {

SceneModelResources* g_modelResources = nullptr;

// Decimal conversion; a malformed number counts as 0.
int64_t ReadNumber(const Str& token) { return std::strtoll(token.CStr(), nullptr, 10); }
int ReadIndex(const Str& token) { return static_cast<int>(ReadNumber(token)); }

// Callers read tokens[0] or walk the groups only after this returns true.
bool SplitTokens(const Str& text, vec<Str>& tokens) {
  tokens.Reserve(50);
  return SplitByChar(text.CStr(), tokens, ',');
}

// The ignoring-case branch compares strlen(a) + 1 characters so that the terminator takes part.
// "wood" against "woodfloor" compares five characters and differs at the fifth, so a prefix is no
// match.
bool NamesMatch(const char* a, const char* b, bool ignoreCase) {
  if (!a || !b) return false;
  if (!ignoreCase) return std::strcmp(a, b) == 0;
  return CompareNoCaseN(a, b, static_cast<int>(std::strlen(a)) + 1) == 0;
}

Entity* FirstSheet(SceneTextures* textures, Texture* texture) {
  return textures->FindSheetById(texture, textures->GetFirstSheetId(texture));
}

}  // namespace

SceneModelResources* GetSceneModelResources() { return g_modelResources; }

// Returns the previous service so the caller can put it back. Neither pointer is deleted here.
SceneModelResources* SetSceneModelResources(SceneModelResources* resources) {
  SceneModelResources* previous = g_modelResources;
  g_modelResources = resources;
  return previous;
}

TextureSheetMap::TextureSheetMap() : m_map(kMapCategory, ALLOCATOR_DEFAULT) {}

// Model 1, pivot 2, LOD 0, mesh 3 gives 0x01020003. Indices must stay within 0 to 255 for two
// meshes to have different keys.
uint32_t TextureSheetMap::MakeSheetKey(int model, int pivot, int lod, int mesh) {
  return (static_cast<uint32_t>(model) & 0xFFu) << 24 | (static_cast<uint32_t>(pivot) & 0xFFu) << 16 |
         (static_cast<uint32_t>(lod) & 0xFFu) << 8 | (static_cast<uint32_t>(mesh) & 0xFFu);
}

void TextureSheetMap::SplitSheetKey(uint32_t key, int* model, int* pivot, int* lod, int* mesh) {
  *model = static_cast<int>(key >> 24);
  *pivot = static_cast<int>((key >> 16) & 0xFFu);
  *lod = static_cast<int>((key >> 8) & 0xFFu);
  *mesh = static_cast<int>(key & 0xFFu);
}

bool TextureSheetMap::RebuildSheetMap(const SheetModels& models) {
  SceneModelResources* resources = GetSceneModelResources();
  SceneTextures* textures = GetSceneTextures();
  // Freed before the service check, so an early return leaves an empty map and no sheets of the
  // previous models.
  m_map.FreeStorage();
  if (!resources || !textures) return false;
  AssocMap<uint32_t, Entity*> fresh(kBuildCategory, ALLOCATOR_DEFAULT, false);
  for (int d = 0; d < models.count; ++d) {
    ModelRes* res = models.Get(d);
    // Skipped entries still use up their index: with entry 1 null, the meshes of entry 2 keep
    // model number 2 in their keys.
    if (!res) continue;
    const int pivots = resources->GetNumPivots(res);
    const int lods = resources->GetNumLods(res);
    for (int p = 0; p < pivots; ++p)
      for (int l = 0; l < lods; ++l)
        for (int m = 0, n = resources->GetNumMeshes(res, p, l); m < n; ++m) {
          Texture* texture = resources->GetMeshTexture(res, p, l, m);
          // A mesh without a texture still gets a key, with a null sheet, so SetTextureSheet can
          // give it one later.
          Entity* sheet = texture ? FirstSheet(textures, texture) : nullptr;
          if (!fresh.InsertOrAssign(MakeSheetKey(d, p, l, m), sheet)) return false;
        }
  }
  if (!m_map.Build(fresh)) return false;
  if (!m_legacy.IsEmpty()) {
    // The description wins when both texts are present. The legacy text is applied only when there
    // is no description, and the result is then saved as one.
    if (!m_description.IsEmpty()) {
      ApplySheetsDescription(models);
    } else {
      ApplyLegacySheets(models);
      // Called for its side effect of filling m_description; the returned text is not needed.
      GetTextureSheetsDescription(models);
    }
  } else if (!m_description.IsEmpty()) {
    ApplySheetsDescription(models);
  }
  return true;
}

Entity* TextureSheetMap::GetTextureSheet(int model, int pivot, int lod, int mesh) const {
  Entity* const* sheet = m_map.Find(MakeSheetKey(model, pivot, lod, mesh));
  return sheet ? *sheet : nullptr;
}

bool TextureSheetMap::SetTextureSheet(int model, int pivot, int lod, int mesh, Entity* sheet) {
  Entity** stored = m_map.Find(MakeSheetKey(model, pivot, lod, mesh));
  if (!stored) {
    FormLogLine("[BaseModel] No mesh %d of LOD %d of pivot %d of model %d to set a texture sheet on.\n", mesh, lod,
                pivot, model);
    return false;
  }
  *stored = sheet;
  m_description = "";
  return true;
}

void TextureSheetMap::SetLegacyText(const char* text) {
  m_legacy = text ? text : "";
  m_map.FreeStorage();
}

void TextureSheetMap::SetDescription(const char* text) {
  m_description = text ? text : "";
  m_map.FreeStorage();
}

// A key the map lacks is ignored, so a saved text naming a mesh that is gone adds nothing.
void TextureSheetMap::StoreSheet(uint32_t key, Entity* sheet) {
  if (Entity** stored = m_map.Find(key)) *stored = sheet;
}

// Relies on its callers to have checked both services, the model and the pivot range. The levels
// run from firstLod up to, but not including, endLod.
void TextureSheetMap::StoreForTextureName(ModelRes* res, int model, int pivot, int firstLod, int endLod,
                                          const char* name, bool ignoreCase, uint64_t sheetId) {
  SceneModelResources* resources = GetSceneModelResources();
  SceneTextures* textures = GetSceneTextures();
  for (int l = firstLod; l < endLod; ++l)
    for (int m = 0, n = resources->GetNumMeshes(res, pivot, l); m < n; ++m) {
      Texture* texture = resources->GetMeshTexture(res, pivot, l, m);
      if (!texture || !NamesMatch(textures->GetName(texture), name, ignoreCase)) continue;
      Entity* sheet = textures->FindSheetById(texture, sheetId);
      StoreSheet(MakeSheetKey(model, pivot, l, m), sheet ? sheet : FirstSheet(textures, texture));
    }
}

void TextureSheetMap::ApplySheetsDescription(const SheetModels& models) {
  SceneModelResources* resources = GetSceneModelResources();
  if (!resources || !GetSceneTextures() || !models.Get(0)) return;
  vec<Str> tokens;
  if (!SplitTokens(m_description, tokens)) return;
  const int version = ReadIndex(tokens[0]);
  const int n = tokens.Count();
  if (version == 1) {
    // The bound demands a whole group of four, so an incomplete group or an empty token after a
    // trailing comma is left out. "1,0,2,wood,5" has five tokens: i = 1 passes with 5 <= 5, and i
    // = 5 ends the loop.
    for (int i = 1; i + 4 <= n; i += 4) {
      const int model = ReadIndex(tokens[i]);
      const int pivot = ReadIndex(tokens[i + 1]);
      ModelRes* res = models.Get(model);
      if (!res || pivot < 0 || pivot >= resources->GetNumPivots(res)) continue;
      StoreForTextureName(res, model, pivot, 0, resources->GetNumLods(res), tokens[i + 2].CStr(), false,
                          static_cast<uint64_t>(ReadNumber(tokens[i + 3])));
    }
    // Must be emptied first, or the next call would return the old "1," text unchanged instead of
    // writing a "2," one.
    m_description = "";
    GetTextureSheetsDescription(models);
  } else if (version == 2) {
    // For "2,0,1,0,wood,7," the group at i = 1 puts sheet 7 on the meshes of model 0, pivot 1, LOD
    // 0 whose texture is named wood in any letter case.
    for (int i = 1; i + 5 <= n; i += 5) {
      const int model = ReadIndex(tokens[i]);
      const int pivot = ReadIndex(tokens[i + 1]);
      const int lod = ReadIndex(tokens[i + 2]);
      ModelRes* res = models.Get(model);
      if (!res || pivot < 0 || pivot >= resources->GetNumPivots(res) || lod < 0 || lod >= resources->GetNumLods(res))
        continue;
      StoreForTextureName(res, model, pivot, lod, lod + 1, tokens[i + 3].CStr(), true,
                          static_cast<uint64_t>(ReadNumber(tokens[i + 4])));
    }
  }
}

void TextureSheetMap::ApplyLegacySheets(const SheetModels& models) {
  SceneModelResources* resources = GetSceneModelResources();
  ModelRes* res = models.Get(0);
  if (!resources || !GetSceneTextures() || !res) return;
  vec<Str> tokens;
  if (!SplitTokens(m_legacy, tokens)) return;
  // The legacy text has no version token, so groups start at 0. It names no LOD either, so a group
  // applies to every level of its pivot.
  for (int i = 0; i + 3 <= tokens.Count(); i += 3) {
    const int pivot = ReadIndex(tokens[i]);
    if (pivot < 0 || pivot >= resources->GetNumPivots(res)) continue;
    StoreForTextureName(res, 0, pivot, 0, resources->GetNumLods(res), tokens[i + 1].CStr(), false,
                        static_cast<uint64_t>(ReadNumber(tokens[i + 2])));
  }
}

// Meshes without a texture or sheet have nothing to save and are left out.
const Str& TextureSheetMap::GetTextureSheetsDescription(const SheetModels& models) {
  SceneModelResources* resources = GetSceneModelResources();
  SceneTextures* textures = GetSceneTextures();
  if (!m_description.IsEmpty() || !resources || !textures) return m_description;
  // The prefix keeps the result from being empty even with no sheets, so a generated description
  // is not generated again on the next read.
  Str text("2,");
  for (int i = 0; i < m_map.GetCount(); ++i) {
    int model, pivot, lod, mesh;
    SplitSheetKey(m_map.GetKey(i), &model, &pivot, &lod, &mesh);
    ModelRes* res = models.Get(model);
    Entity* sheet = m_map.GetValue(i);
    Texture* texture = res ? resources->GetMeshTexture(res, pivot, lod, mesh) : nullptr;
    if (!texture || !sheet) continue;
    char head[48];
    char id[24];
    std::snprintf(head, sizeof(head), "%d,%d,%d,", model, pivot, lod);
    // An id with its top bit set prints as a negative number, and the reading side's cast to
    // uint64_t restores it: the largest id is written as -1.
    std::snprintf(id, sizeof(id), "%" PRId64, static_cast<int64_t>(textures->GetSheetId(sheet)));
    text += head;
    text += textures->GetName(texture);
    text += ',';
    text += id;
    text += ',';
  }
  m_description = text;
  return m_description;
}
