#pragma once
// A fragment: a serialised set of entities (scene nodes and what they
// embed) with their property values, and the flags that go with it. Scene
// files (".scene") and fragment files (".fragment") hold one each.
//
// Property stream: 32-bit little-endian words, records one after another:
//   entity header   -1, entity id, the type name in the string type's stream form
//   switch entity   -2, entity id: the following properties belong to it
//   property        property id, value type id, cell count n, n cells
//                   (runtime form: property id, then the value's cells)
// The writer emits every entity header first, then per entity one switch
// record and its saved properties.
//
// File form: int32 version, byte singletonFragment, byte smartSelectable,
// string fragmentName (u32 length + 1, the text, its zero), byte
// reapplyable, byte editorForm, int32 part count, then per part an int32
// byte count and the bytes of the property stream.
#include <cstdint>

#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class Entity;
class Node;
class StreamBuffer;

const int32_t kFragmentStreamVersion = 4;
const uint32_t kFragmentEntityTag = 0xFFFFFFFFu;
const uint32_t kFragmentSwitchTag = 0xFFFFFFFEu;

class Fragment {
public:
  explicit Fragment(const char* path);
  ~Fragment();
  Fragment(const Fragment&) = delete;
  Fragment& operator=(const Fragment&) = delete;

  // Replaces flags and stream by what the stream holds; false (and nothing
  // changed) for a malformed file: counts that run past its end, a stream
  // that is not whole words, or one whose records do not parse.
  bool Read(StreamBuffer& stream);
  bool Write(StreamBuffer& stream) const;
  // The runtime form of the stream: property records that Apply would skip
  // (the editor-form filter) are dropped, the kept ones lose their type id
  // and cell count; with swap every word of tags, ids and values is
  // byte-swapped (values through their types). With debug, one line per
  // record. False when a record does not parse (out holds what came before).
  bool ConvertStream(bool swap, vec<uint32_t>& out, Str* debug) const;
  // The file form with the converted stream and editorForm 0.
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

  bool HasStream() const { return m_hasStream != 0; }
  const Str& GetPath() const { return m_path; }
  // fragmentName when not empty, else the base name of the path.
  Str GetName() const;
  const Str& GetFragmentName() const { return m_fragmentName; }
  // Both tell the fragment nodes using the fragment (they register their
  // singleton entry again). A fragment used by more than one fragment node
  // cannot become a singleton: false, nothing changed.
  void SetFragmentName(const char* name);
  bool IsSingleton() const { return m_singleton != 0; }
  bool SetSingleton(bool on);
  bool IsReapplyable() const { return m_reapplyable != 0; }
  void SetReapplyable(bool on) { m_reapplyable = on ? 1 : 0; }
  int32_t GetVersion() const { return m_version; }
  const vec<uint32_t>& GetStream() const { return m_stream; }
  const vec<uint32_t>& GetEntityIds() const { return m_entityIds; }

  // While Apply runs: the node being applied to and the entity of a stored
  // id (false when none).
  Node* GetApplyTarget() const { return m_applyTarget; }
  bool FindAppliedEntity(uint32_t id, Entity** out) const;
  // The fragment whose Apply is running, or null.
  static Fragment* GetApplying();

  // Use count kept by the fragment library.
  int m_users = 0;

private:
  bool ApplyRecords(Node* target, vec<Entity*>& created);
  bool ApplyProperty(Entity* entity, const uint32_t*& at, const uint32_t* end, Node* target);

  Str m_path;
  Str m_fragmentName;
  int32_t m_version;
  uint8_t m_singleton;
  uint8_t m_smartSelectable;
  uint8_t m_reapplyable;
  uint8_t m_editorForm;
  uint8_t m_hasStream;
  vec<uint32_t> m_stream;
  vec<uint32_t> m_entityIds;
  HashMap<uint32_t, Entity*>* m_idMap;
  Node* m_applyTarget;
};

// Fragments by path, each read once from its file and kept while used.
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

class FragmentLibrary {
public:
  // The fragment of path with its use count raised; read from the file
  // when not held yet (unless readFile is false: a block load fills it). A file that is missing or malformed still gives a
  // fragment, without a stream (so that its users can ask for its state).
  static Fragment* Acquire(const char* path, bool readFile = true);
  // A fragment made from bytes (tests, cloning): replaces a held fragment of
  // that path in place when its users let it (its stream and flags).
  static Fragment* AcquireFromMemory(const char* path, const void* data, int32_t size);
  static void AddUse(Fragment* fragment);
  // Lowers the use count; the fragment is deleted at zero.
  static void Release(Fragment* fragment);
  static Fragment* Find(const char* path);
  static int GetCount();
};

// Writes a fragment file for the subtree below root: the file form above
// with the given flags.
bool WriteFragmentFile(Node* root, StreamBuffer& out, const char* fragmentName, bool singleton, bool reapplyable);
