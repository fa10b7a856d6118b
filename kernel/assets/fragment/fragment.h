#pragma once
// The fragment asset: a serialised set of entities (scene nodes and what
// they embed) with their property values, and the flags that go with it.
// Scene files (".scene") and fragment files (".fragment") are fragments;
// fragment nodes, load blocks and scene loading reach them through the
// scene graph's SceneFragments seam (sceneassets.h).
//
// Property stream (a MultipartBuffer of 10240-byte parts): 32-bit words,
// little endian (big endian once converted for a console), records one
// after another:
//   entity header   -1, entity id, the type name in the string type's stream form
//   switch entity   -2, entity id: the following properties belong to it
//   property        property id, value type id, cell count n, n cells
//                   (runtime form: property id, then the value's cells)
// The writer emits every entity header first, then per entity one switch
// record and its saved properties.
//
// Body (derived data and block records): int32 version, byte
// singletonFragment, byte smartSelectable, string fragmentName (u32 length
// + 1, the text, its zero), byte reapplyable, byte editorForm, int32 part
// count, then per part an int32 byte count and the bytes of the stream.
#include <cstdint>

#include "kernel/assets/asset.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class Entity;
class MultipartBuffer;
class Node;
class StreamBuffer;

const int32_t kFragmentStreamVersion = 4;
const uint32_t kFragmentEntityTag = 0xFFFFFFFFu;
const uint32_t kFragmentSwitchTag = 0xFFFFFFFEu;
// Bytes per part of the property stream.
const int32_t kFragmentStreamPartSize = 10240;

class Fragment : public Asset {
public:
  explicit Fragment(AssetType* type);
  ~Fragment() override;

  // --- Asset.
  // Only the four properties the fragment type declares.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  // The object, 4 bytes per entity id and, for a reapplyable fragment, the
  // stream's memory.
  int32_t GetObjectMemorySize() const override;
  // The fragment's own source file.
  void CollectFiles(vec<Str>& files) const override;
  // An empty file at path.
  void SaveInfoFile(const char* path) override;
  // The body; for any target but the Editor the stream in its runtime form
  // (byte-swapped for a big-endian target), with the conversion's debug
  // lines in "<derived file>.debug_info".
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  bool ReadDerived(StreamBuffer& stream) override;

  // Replaces flags and stream by what the body holds; false (and nothing
  // changed) for a malformed body: counts that run past its end, a stream
  // that is not whole words, or one whose records do not parse.
  bool Read(StreamBuffer& stream);
  // The body as it stands (the editor form for a captured fragment).
  bool Write(StreamBuffer& stream) const;
  // The runtime form of the stream: property records that Apply would skip
  // (the editor-form filter) are dropped, the kept ones lose their type id
  // and cell count; with swap every word of tags, ids and values is
  // byte-swapped (values through their types). With debug, one line per
  // record. False when a record does not parse (out holds what came before).
  bool ConvertStream(bool swap, vec<uint32_t>& out, Str* debug) const;
  // The body with the converted stream and editorForm 0.
  bool WriteRuntimeForm(StreamBuffer& stream, bool swap, Str* debug) const;
  bool IsEditorForm() const { return m_editorForm != 0; }

  // Records the subtree below root in the editor form: nodes in pre-order,
  // without descending into nested fragment nodes, leaving out nodes whose
  // entity flag bit 1 is set (not their children). With includeRoot root
  // comes first (and a fragment node root brings none of its children).
  void Capture(Node* root, bool includeRoot = false);
  // Creates the stream's entities under target and sets their properties;
  // scripted entities then receive "script_construct". Nothing (and a log
  // line) without a stream. A record that does not parse ends the apply
  // with false; what was created so far stays under target.
  bool Apply(Node* target);
  void FreeStream();

  bool HasStream() const { return m_stream != nullptr; }
  // fragmentName when not empty, else the base name of the asset's path.
  Str GetDisplayName() const;
  const Str& GetFragmentName() const { return m_fragmentName; }
  // Both tell the fragment nodes using the fragment (they register their
  // singleton entry again). A fragment used by more than one fragment node
  // cannot become a singleton: false, nothing changed.
  void SetFragmentName(const char* name);
  bool IsSingleton() const { return m_singleton != 0; }
  bool SetSingleton(bool on);
  bool IsSmartSelectable() const { return m_smartSelectable != 0; }
  void SetSmartSelectable(bool on) { m_smartSelectable = on ? 1 : 0; }
  bool IsReapplyable() const { return m_reapplyable != 0; }
  void SetReapplyable(bool on) { m_reapplyable = on ? 1 : 0; }
  int32_t GetVersion() const { return m_version; }
  // The stream's words (empty without a stream).
  vec<uint32_t> GetStreamWords() const;
  const MultipartBuffer* GetStreamBuffer() const { return m_stream; }
  const vec<uint32_t>& GetEntityIds() const { return m_entityIds; }

  // While Apply runs: the node being applied to and the entity of a stored
  // id (false when none).
  Node* GetApplyTarget() const { return m_applyTarget; }
  bool FindAppliedEntity(uint32_t id, Entity** out) const;
  // The fragment whose Apply is running, or null.
  static Fragment* GetApplying();

  static AssetType* s_type;
  static Asset* Create(void* memory, AssetType* type);
  static AssetType* Register();
  static void Unregister();

private:
  bool ApplyRecords(const uint32_t* at, const uint32_t* end, Node* target, vec<Entity*>& created);
  bool ApplyProperty(Entity* entity, const uint32_t*& at, const uint32_t* end, Node* target);
  // A new stream holding the words, from the allocator the reapplyable flag
  // chooses; null when memory runs out.
  MultipartBuffer* MakeStream(const uint32_t* words, int count) const;
  void SetStream(MultipartBuffer* stream);

  Str m_fragmentName;
  int32_t m_version;
  uint8_t m_singleton;
  uint8_t m_smartSelectable;
  uint8_t m_reapplyable;
  uint8_t m_editorForm;
  MultipartBuffer* m_stream;
  vec<uint32_t> m_entityIds;
  HashMap<uint32_t, Entity*>* m_idMap;
  Node* m_applyTarget;
};

Fragment* CastToFragment(Entity* entity);

// A property value whose entity reference did not resolve while a fragment
// was applied (its target not there yet): the value's stream cells, kept
// until the entity registry leaves deferred mode and reads them again.
struct DeferredPropertyAssignment {
  DeferredPropertyAssignment();

  vec<uint32_t> cells;
  EntityRef entity;
  int32_t propertyId;
  int32_t cellCount;
};

// Reads every deferred value again with reference resolution and sets the
// ones that resolve now; those, and the ones whose entity is gone, leave the
// list. Nothing while the registry is in deferred mode.
void ResolveDeferredAssignments();
void ClearDeferredAssignments();
int GetDeferredAssignmentCount();

// Writes the body of a fragment captured from the subtree below root (the
// editor form) with the given flags.
bool WriteFragmentFile(Node* root, StreamBuffer& out, const char* fragmentName, bool singleton, bool reapplyable);

// The fragments' side of the scene graph's SceneFragments seam.
void InstallSceneFragments();
void RemoveSceneFragments();
