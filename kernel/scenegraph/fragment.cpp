/*
 * Turns a node tree into a flat stream of 32-bit words and builds entities from it again. Capture
 * writes entity records first and then, after a switch record for each node, its property records;
 * Read and Write move the stream through a buffer, and ConvertStream rewrites it into the shorter
 * runtime form. Apply creates the entities, sets their properties and queues values whose
 * references cannot be resolved yet; ResolveDeferredAssignments retries those once deferred mode
 * is over. FragmentLibrary shares fragments by path and counts their users.
 */
#include "kernel/scenegraph/fragment.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/valuestream.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/log.h"

namespace {

const int kFragmentMemoryCategory = 75;
const uint32_t kIdMapBuckets = 101;
// Type names longer than this are damage, not names.
const uint32_t kMaxTypeNameCells = 64;

// The fragment whose Apply is running, null outside of one. Apply saves and restores it, so that
// nested applies unwind correctly.
Fragment* g_applying = nullptr;
// Made by the first Hold and deleted when Release removes the last fragment; null means an empty
// library.
vec<Fragment*>* g_library = nullptr;
vec<DeferredPropertyAssignment*>* g_deferredAssignments = nullptr;

void DeleteDeferredAssignment(DeferredPropertyAssignment* record) {
  // The record was built by placement new in tracked memory, so it is destroyed and freed in two
  // steps; a plain delete would not match the allocation.
  record->~DeferredPropertyAssignment();
  FreeMem(record);
}

// Keeps a copy of the cells a value was read from, for reading it again
// once the registry leaves deferred mode.
void AddDeferredAssignment(Entity* entity, int32_t id, const uint32_t* cells, uint32_t count) {
  if (!g_deferredAssignments)
    g_deferredAssignments = new vec<DeferredPropertyAssignment*>(kFragmentMemoryCategory, ALLOCATOR_DEFAULT);
  void* memory = TrackedAllocMayFail(kFragmentMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT,
                                     sizeof(DeferredPropertyAssignment));
  // Without memory the retry is given up; the value that ApplyProperty sets at once is then the
  // final one.
  if (!memory) return;
  DeferredPropertyAssignment* record = ::new (memory) DeferredPropertyAssignment();
  record->entity.Set(entity);
  record->propertyId = id;
  record->cellCount = static_cast<int32_t>(count);
  // Zeroed padding follows the value, as in the scratch copies made elsewhere in this file.
  // cellCount leaves the padding out.
  if (!record->cells.Resize(static_cast<int>(count) + kValueStreamPadWords) ||
      !g_deferredAssignments->PushBack(record)) {
    DeleteDeferredAssignment(record);
    return;
  }
  std::memcpy(record->cells.Data(), cells, sizeof(uint32_t) * count);
  std::memset(record->cells.Data() + count, 0, sizeof(uint32_t) * kValueStreamPadWords);
}

// The string stream form of a type name at `at`: a cell count n, then n
// cells holding the zero-terminated text. False when it runs past end or
// holds no terminator.
bool ReadTypeName(const uint32_t*& at, const uint32_t* end, Str& out) {
  if (at >= end) return false;
  const uint32_t n = *at++;
  // The count comes from the stream, so it is checked against the remaining cells before any text
  // is touched. A count of 0 could not even hold the terminator.
  if (n == 0 || n > kMaxTypeNameCells || n > static_cast<uint64_t>(end - at)) return false;
  const char* text = reinterpret_cast<const char*>(at);
  const size_t length = strnlen(text, n * 4);
  // strnlen stops at the end of the cells; reaching it means that no terminator was found.
  if (length == n * 4) return false;
  out = Str(text, static_cast<int32_t>(length));
  at += n;
  return true;
}

void WriteTypeName(vec<uint32_t>& out, const char* name) {
  const size_t length = std::strlen(name);
  // Leaves room for the terminator: a name of 3 characters takes (3 + 4) / 4 = 1 cell, one of 4
  // characters takes 2. The unused bytes stay zero because the cell array starts zeroed.
  const uint32_t n = static_cast<uint32_t>((length + 4) / 4);
  out.PushBack(n);
  uint32_t cells[kMaxTypeNameCells] = {};
  std::memcpy(cells, name, length < kMaxTypeNameCells * 4 - 1 ? length : kMaxTypeNameCells * 4 - 1);
  for (uint32_t i = 0; i < n && i < kMaxTypeNameCells; ++i) out.PushBack(cells[i]);
}

// Walks the records without applying them: every count must stay inside
// the stream; runtime-form values are measured through their types.
bool CheckRecords(const uint32_t* at, const uint32_t* end, bool editorForm) {
  Str name;
  while (at < end) {
    const uint32_t tag = *at++;
    if (tag == kFragmentEntityTag) {
      if (at >= end) return false;
      ++at;
      if (!ReadTypeName(at, end, name)) return false;
    } else if (tag == kFragmentSwitchTag) {
      if (at >= end) return false;
      ++at;
    } else if (editorForm) {
      // After the property id come the value's type id and its cell count, then the value. With 5
      // cells left, a count of 3 fits exactly and 4 fails.
      if (end - at < 2 || at[1] > static_cast<uint64_t>(end - at - 2)) return false;
      at += 2 + at[1];
    } else {
      DataType* valueType = GetPropertyValueType(static_cast<int32_t>(tag));
      // The runtime form stores no count, so the length of a value is known only through its type.
      // An unknown property id makes everything behind it unreadable, whereas the editor form can
      // step over it.
      if (!valueType) return false;
      const int64_t used = MeasureValueStream(valueType, at, end - at);
      if (used < 0) return false;
      at += used;
    }
  }
  return true;
}

// Entity flag bit 1: the node stays out of captures (its children do not).
const uint32_t kFragmentCaptureSkipFlag = 1u << 1;

// A fragment node; with exceptScene the scene root's type does not count.
bool IsCapturedFragmentNode(Node* node, bool exceptScene) {
  NodeServices* services = GetNodeServices();
  EntityType* fragmentType = services ? services->GetFragmentNodeType() : nullptr;
  EntityType* sceneType = exceptScene && services ? services->GetSceneNodeType() : nullptr;
  EntityType* type = node->GetType();
  return fragmentType && type && type->IsOfType(fragmentType) && !(sceneType && type->IsOfType(sceneType));
}

void CollectCaptured(Node* root, vec<Node*>& out) {
  // Depth first, with a parent ahead of its children. A nested fragment node is itself recorded
  // but not entered, since its children come from its own fragment.
  for (Node* child = root->GetFirstChild(); child; child = child->GetNextSibling()) {
    if ((child->GetFlags() & kFragmentCaptureSkipFlag) == 0) out.PushBack(child);
    if (!IsCapturedFragmentNode(child, false)) CollectCaptured(child, out);
  }
}

bool WritePropertyRecord(Entity* entity, int32_t id, Node* scope, vec<uint32_t>& out) {
  DataType* valueType = GetPropertyValueType(id);
  // A property without a value type is left out and counts as success; false means that no scratch
  // buffer could be had.
  if (!valueType) return true;
  ValueCell value[kMaxValueCells] = {};
  entity->GetProperty(id, value);
  const int64_t cells = valueType->CountStreamCells(value, entity, id, scope);
  StreamWord* staged = ReserveValueScratchBuffer(cells + kValueStreamPadWords);
  if (!staged) return false;
  const int32_t written = valueType->WriteToStream(value, staged, entity, id, scope);
  out.PushBack(static_cast<uint32_t>(id));
  out.PushBack(valueType->GetTypeId());
  // Records the number of cells really written, not the earlier count, which serves to size the
  // buffer.
  out.PushBack(static_cast<uint32_t>(written));
  for (int32_t w = 0; w < written; ++w) out.PushBack(staged[w]);
  return true;
}

Str BaseName(const Str& path) {
  const char* text = path.CStr();
  // The dot is looked for behind the last slash, so one in a folder name does no harm:
  // "a.b/door.x" gives "door", and "a.b/door" gives "door" too.
  const char* slash = std::strrchr(text, '/');
  const char* start = slash ? slash + 1 : text;
  const char* dot = std::strrchr(start, '.');
  return Str(start, dot ? static_cast<int32_t>(dot - start) : static_cast<int32_t>(std::strlen(start)));
}

}  // namespace

Fragment::Fragment(const char* path)
    : m_path(path ? path : ""),
      m_version(0),
      m_singleton(0),
      m_smartSelectable(0),
      m_reapplyable(0),
      m_editorForm(1),
      m_hasStream(0),
      m_stream(kFragmentMemoryCategory, ALLOCATOR_DEFAULT),
      m_entityIds(kFragmentMemoryCategory, ALLOCATOR_DEFAULT),
      m_idMap(nullptr),
      m_applyTarget(nullptr) {}

Fragment::~Fragment() {
  if (g_applying == this) g_applying = nullptr;
  delete m_idMap;
}

// Everything is parsed into locals, and the members are assigned after CheckRecords has passed. A
// failed read therefore leaves the fragment as it was.
bool Fragment::Read(StreamBuffer& stream) {
  const int32_t version = stream.ReadInt32();
  const uint8_t singleton = stream.ReadUInt8();
  const uint8_t smartSelectable = stream.ReadUInt8();
  Str name;
  stream.ReadString(name);
  const uint8_t reapplyable = stream.ReadUInt8();
  const uint8_t editorForm = stream.ReadUInt8();
  const int32_t parts = stream.ReadInt32();
  if (stream.HasError() || parts < 0) return false;
  vec<uint8_t> bytes(kFragmentMemoryCategory, ALLOCATOR_DEFAULT);
  for (int32_t i = 0; i < parts; ++i) {
    const int32_t size = stream.ReadInt32();
    // Checking the size against the bytes left keeps a damaged count from asking for a huge
    // buffer.
    if (stream.HasError() || size < 0 || size > stream.GetBytesLeft()) return false;
    const int count = bytes.Count();
    if (!bytes.Resize(count + size)) return false;
    if (size > 0 && stream.Read(bytes.Data() + count, size) != size) return false;
  }
  // The parts are joined before they are cut into words, so a single part need not end on a word
  // boundary: parts of 6 and 2 bytes give 8 bytes, or 2 words.
  if (bytes.Count() % 4 != 0) return false;
  vec<uint32_t> words(kFragmentMemoryCategory, ALLOCATOR_DEFAULT);
  if (!words.Resize(bytes.Count() / 4)) return false;
  if (words.Count() > 0) std::memcpy(words.Data(), bytes.Data(), static_cast<size_t>(bytes.Count()));
  if (!CheckRecords(words.Data(), words.Data() + words.Count(), editorForm != 0)) return false;
  m_version = version;
  m_singleton = singleton ? 1 : 0;
  m_smartSelectable = smartSelectable ? 1 : 0;
  m_fragmentName = name;
  m_reapplyable = reapplyable ? 1 : 0;
  m_editorForm = editorForm ? 1 : 0;
  m_stream = words;
  m_hasStream = 1;
  return true;
}

// Mirrors the field order of Read, and the two must change together. The stream goes out as one
// part, or as zero parts when empty: 10 words give a part count of 1, then a size of 40. Once a
// write fails, the later ones are skipped.
bool Fragment::Write(StreamBuffer& stream) const {
  bool ok = stream.WriteInt32(m_version);
  ok = ok && stream.WriteUInt8(m_singleton) && stream.WriteUInt8(m_smartSelectable);
  ok = ok && stream.WriteCountedString(m_fragmentName.CStr());
  ok = ok && stream.WriteUInt8(m_reapplyable) && stream.WriteUInt8(m_editorForm);
  const int32_t bytes = m_stream.Count() * 4;
  ok = ok && stream.WriteInt32(bytes > 0 ? 1 : 0);
  if (bytes > 0) ok = ok && stream.WriteInt32(bytes) && stream.Write(m_stream.Data(), bytes) == bytes;
  return ok;
}

namespace {

void PushConvertedWord(vec<uint32_t>& out, uint32_t word, bool swap) {
  if (swap) SwapBytes32(&word);
  out.PushBack(word);
}

void AppendFragmentDebugLine(Str* debug, const char* format, ...) {
  if (!debug) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  // Lines longer than the buffer are cut at 1023 characters.
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  *debug += line;
}

}  // namespace

// Walks the records in order and copies them to out without their type ids and counts. No entities
// are made; the types map stands in for them and tells which type the current id has, so that
// properties can be checked. With swap, the words are written in the opposite byte order.
bool Fragment::ConvertStream(bool swap, vec<uint32_t>& out, Str* debug) const {
  const uint32_t* at = m_stream.Data();
  const uint32_t* end = at + m_stream.Count();
  HashMap<uint32_t, EntityType*> types(kFragmentMemoryCategory, ALLOCATOR_DEFAULT, kIdMapBuckets);
  EntityType* current = nullptr;
  Str name;
  while (at < end) {
    const uint32_t tag = *at++;
    if (tag == kFragmentEntityTag || tag == kFragmentSwitchTag) {
      if (at >= end) return false;
      const uint32_t id = *at++;
      PushConvertedWord(out, tag, swap);
      // The byte position of the id in the output. For the first record the tag is already there,
      // so the offset is 1 * 4 = 4.
      const int32_t offset = out.Count() * 4;
      PushConvertedWord(out, id, swap);
      if (tag == kFragmentSwitchTag) {
        EntityType* const* found = types.Find(id);
        current = found ? *found : nullptr;
        AppendFragmentDebugLine(debug, "Offset: %d, Changing to entity: %s\n", offset,
                                current ? current->GetName().CStr() : "");
        continue;
      }
      const uint32_t* nameCells = at;
      if (!ReadTypeName(at, end, name)) return false;
      // The string form: only its cell count has a byte order.
      PushConvertedWord(out, nameCells[0], swap);
      for (const uint32_t* cell = nameCells + 1; cell < at; ++cell) out.PushBack(*cell);
      // An unknown type is stored as null. The record is still copied, but in the editor form its
      // properties are dropped below.
      EntityType* type = FindEntityTypeByName(name.CStr());
      if (EntityType** known = types.Find(id)) {
        *known = type;
      } else {
        types.Insert(id, type);
      }
      AppendFragmentDebugLine(debug, "Offset: %d: Entity ID: %u Signature: %s\n", offset, id, name.CStr());
      continue;
    }
    const int32_t id = static_cast<int32_t>(tag);
    DataType* valueType = GetPropertyValueType(id);
    uint32_t count = 0;
    bool keep = valueType != nullptr;
    if (m_editorForm) {
      if (end - at < 2) return false;
      const uint32_t typeId = at[0];
      count = at[1];
      at += 2;
      if (count > static_cast<uint64_t>(end - at)) return false;
      // An editor stream may be older than the present types. Values whose type has changed, or
      // whose property is gone or hidden, are left out here, because the runtime form has no count
      // by which a reader could skip them.
      keep = keep && current && typeId == valueType->GetTypeId() && current->HasProperty(id) &&
             !current->IsPropertyHidden(id);
    } else {
      if (!valueType) return false;
      const int64_t used = MeasureValueStream(valueType, at, end - at);
      if (used < 0) return false;
      count = static_cast<uint32_t>(used);
    }
    if (keep) {
      // Work is done on a padded copy, as SwapEndian changes the cells in place and m_stream must
      // stay as it is.
      StreamWord* staged = ReserveValueScratchBuffer(static_cast<int64_t>(count) + kValueStreamPadWords);
      if (!staged) return false;
      std::memcpy(staged, at, sizeof(StreamWord) * count);
      std::memset(staged + count, 0, sizeof(StreamWord) * kValueStreamPadWords);
      // The measured length has to match the stored count exactly: a runtime reader finds the next
      // record by measuring, and one cell of difference would shift all that follows.
      if (MeasureValueStream(valueType, staged, count) != static_cast<int64_t>(count)) return false;
      Str text;
      if (debug) {
        int32_t used = 0;
        // The text is made before the swap, while the cells are still in native byte order.
        valueType->StreamToText(text, staged, &used, 0);
      }
      PushConvertedWord(out, static_cast<uint32_t>(id), swap);
      const int32_t offset = out.Count() * 4;
      if (swap) valueType->SwapEndian(staged);
      for (uint32_t w = 0; w < count; ++w) out.PushBack(staged[w]);
      const PropertyType* property = FindPropertyType(static_cast<uint32_t>(id));
      AppendFragmentDebugLine(debug, "\t Offset: %d, Property ID: %u, Property signature: %s, Property value: %s\n",
                              offset, static_cast<uint32_t>(id),
                              property ? property->GetSignatureText().CStr() : "", text.CStr());
    }
    // Dropped values are stepped over as well, so the walk stays on record boundaries.
    at += count;
  }
  return true;
}

bool Fragment::WriteRuntimeForm(StreamBuffer& stream, bool swap, Str* debug) const {
  vec<uint32_t> converted(kFragmentMemoryCategory, ALLOCATOR_DEFAULT);
  // Conversion comes before the first write, so a stream that does not convert leaves the output
  // untouched.
  if (!ConvertStream(swap, converted, debug)) return false;
  bool ok = stream.WriteInt32(m_version);
  ok = ok && stream.WriteUInt8(m_singleton) && stream.WriteUInt8(m_smartSelectable);
  ok = ok && stream.WriteCountedString(m_fragmentName.CStr());
  // The zero is the editor form flag: Read then expects values without type ids and counts.
  ok = ok && stream.WriteUInt8(m_reapplyable) && stream.WriteUInt8(0);
  const int32_t bytes = converted.Count() * 4;
  ok = ok && stream.WriteInt32(bytes > 0 ? 1 : 0);
  if (bytes > 0) ok = ok && stream.WriteInt32(bytes) && stream.Write(converted.Data(), bytes) == bytes;
  return ok;
}

void Fragment::Capture(Node* root, bool includeRoot) {
  vec<Node*> nodes;
  if (includeRoot) nodes.PushBack(root);
  // A root that is itself a fragment node, other than the scene root, is recorded alone; its
  // children belong to its own fragment.
  if (!includeRoot || !IsCapturedFragmentNode(root, true)) CollectCaptured(root, nodes);
  // References are written relative to the node the captured set hangs
  // from: the root's parent when the root itself is captured.
  Node* reference = includeRoot && root->GetParent() ? root->GetParent() : root;
  m_stream.Clear();
  m_entityIds.Clear();
  m_editorForm = 1;
  // All entities are listed before any property, so Apply has created the whole set by the time
  // the first reference to one of them is read.
  for (int i = 0; i < nodes.Count(); ++i) {
    m_entityIds.PushBack(nodes[i]->GetFragmentID());
    m_stream.PushBack(kFragmentEntityTag);
    m_stream.PushBack(nodes[i]->GetFragmentID());
    WriteTypeName(m_stream, nodes[i]->GetTypeName());
  }
  for (int i = 0; i < nodes.Count(); ++i) {
    // Properties carry no entity id of their own; they belong to the entity named by the last
    // switch record.
    m_stream.PushBack(kFragmentSwitchTag);
    m_stream.PushBack(nodes[i]->GetFragmentID());
    vec<int32_t> ids;
    nodes[i]->CollectSavedPropertyIds(ids);
    for (int p = 0; p < ids.Count(); ++p) WritePropertyRecord(nodes[i], ids[p], reference, m_stream);
  }
  m_version = kFragmentStreamVersion;
  m_hasStream = 1;
}

// Gives up the records but keeps the name and flags. Apply refuses to run until Read or Capture
// fills the stream again.
void Fragment::FreeStream() {
  m_stream.Clear();
  m_entityIds.Clear();
  m_hasStream = 0;
}

namespace {

int CountFragmentNodeUsers(const Fragment* fragment) {
  const vec<FragmentNode*>& nodes = FragmentNode::GetAllFragmentNodes();
  int count = 0;
  for (int i = 0; i < nodes.Count(); ++i)
    if (nodes[i]->GetFragment() == fragment) ++count;
  return count;
}

void NotifyFragmentNodeUsers(const Fragment* fragment) {
  const vec<FragmentNode*>& nodes = FragmentNode::GetAllFragmentNodes();
  // The nodes register their id again after a change of name or singleton state.
  for (int i = 0; i < nodes.Count(); ++i)
    if (nodes[i]->GetFragment() == fragment) nodes[i]->RegisterFragmentId();
}

}  // namespace

void Fragment::SetFragmentName(const char* name) {
  m_fragmentName = name ? name : "";
  NotifyFragmentNodeUsers(this);
}

bool Fragment::SetSingleton(bool on) {
  // Refused when more than one node already uses the fragment, in which case nothing changes. A
  // single user is no obstacle, and switching off works with any number.
  if (on && CountFragmentNodeUsers(this) > 1) return false;
  m_singleton = on ? 1 : 0;
  NotifyFragmentNodeUsers(this);
  return true;
}

Str Fragment::GetName() const { return m_fragmentName.Length() > 0 ? m_fragmentName : BaseName(m_path); }

Fragment* Fragment::GetApplying() { return g_applying; }

// Answers only while an Apply of this fragment is running, because the id map lives no longer than
// that. When false is returned, out is not written.
bool Fragment::FindAppliedEntity(uint32_t id, Entity** out) const {
  Entity* const* found = m_idMap ? m_idMap->Find(id) : nullptr;
  if (!found) return false;
  *out = *found;
  return true;
}

// Builds the entities under target in a fixed order: save the state of an enclosing apply, apply
// the records in deferred mode with construct messages off, give parentless nodes a parent, send
// the messages, restore the state, and leave deferred mode. A bad record stops the walk, but the
// later steps still run for what was made so far, and the result is false.
bool Fragment::Apply(Node* target) {
  if (!m_hasStream) {
    FormLogLine("WARNING! Tried to apply free'd fragment '%s' - stuff may be missing; FIXME\n", m_path.CStr());
    return false;
  }
  if (!target) return false;
  // Applying may lead to another apply, even of this same fragment. The outer target, map and
  // current fragment are kept in locals and put back at the end.
  Fragment* outer = g_applying;
  Node* outerTarget = m_applyTarget;
  HashMap<uint32_t, Entity*>* outerMap = m_idMap;
  m_idMap = new HashMap<uint32_t, Entity*>(kFragmentMemoryCategory, ALLOCATOR_DEFAULT, kIdMapBuckets);
  m_applyTarget = target;
  g_applying = this;
  m_entityIds.Clear();
  const bool sendConstruct = GetSendScriptConstructMessages();
  // Held back so that scripts do not see an entity whose properties are not set yet; the messages
  // follow once all records are through.
  SetSendScriptConstructMessages(false);
  // References to entities not made yet wait for the end of deferred mode.
  EntityRegistry* registry = EntityRegistry::GetInstance();
  // If deferred mode was already on, it stays on afterwards, and the enclosing user of it triggers
  // the resolving.
  const bool wasDeferred = registry && registry->GetDeferUpdates();
  if (registry) registry->SetDeferUpdates(true);
  vec<Entity*> created;
  const bool ok = ApplyRecords(target, created);
  SetSendScriptConstructMessages(sendConstruct);
  // A node the stream never gave a parent would belong to nobody.
  for (int i = 0; i < created.Count(); ++i) {
    Node* node = CastToNodeClass(created[i]);
    if (node && !node->GetParent() && node != target) node->SetParent(target);
  }
  const uint32_t constructId = GetScriptConstructMessageId();
  for (auto it = m_idMap->begin(); it != m_idMap->end(); ++it) {
    Entity* entity = it->GetValue();
    m_entityIds.PushBack(entity->GetFragmentID());
    Script* script = entity->GetType() ? entity->GetType()->GetScript() : nullptr;
    // Sent only if such messages were switched on when Apply was called.
    if (script && sendConstruct) entity->SendScriptMessage(constructId, nullptr);
  }
  delete m_idMap;
  m_idMap = outerMap;
  m_applyTarget = outerTarget;
  g_applying = outer;
  // Leaving deferred mode resolves the deferred assignments.
  if (registry) registry->SetDeferUpdates(wasDeferred);
  if (!ok) FormLogLine("Fragment '%s': a record does not parse; the apply stopped there\n", m_path.CStr());
  return ok;
}

// Returns false for a record that cannot be parsed. An unknown type or a failed creation is passed
// over instead, and the rest is still applied.
bool Fragment::ApplyRecords(Node* target, vec<Entity*>& created) {
  const uint32_t* at = m_stream.Data();
  const uint32_t* end = at + m_stream.Count();
  NodeServices* services = GetNodeServices();
  EntityType* sceneType = services ? services->GetSceneNodeType() : nullptr;
  Entity* current = nullptr;
  Str name;
  while (at < end) {
    const uint32_t tag = *at++;
    if (tag == kFragmentEntityTag || tag == kFragmentSwitchTag) {
      if (at >= end) return false;
      const uint32_t id = *at++;
      if (tag == kFragmentSwitchTag) {
        Entity* const* found = m_idMap->Find(id);
        // An id that produced no entity makes current null; its property records are then read
        // past without effect.
        current = found ? *found : nullptr;
        continue;
      }
      if (!ReadTypeName(at, end, name)) return false;
      EntityType* type = FindEntityTypeByName(name.CStr());
      if (!type) {
        FormLogLine("Fragment '%s': no entity type '%s'\n", m_path.CStr(), name.CStr());
        continue;
      }
      Entity* entity = nullptr;
      if (sceneType && type->IsOfType(sceneType)) {
        // A scene record stands for the existing scene root. It is not added to created, so Apply
        // does not try to give it a parent.
        entity = services->GetSceneRoot();
      } else {
        entity = type->CreateInstance(0);
        if (entity) created.PushBack(entity);
      }
      if (!entity) continue;
      // The entity takes over the stored id from stream version 2 on. The map below uses that id
      // in either case, so switch records work for older streams too.
      if (m_version >= 2) entity->SetFragmentID(id);
      m_idMap->Insert(id, entity);
      continue;
    }
    // Steps back onto the tag, which is the property id that ApplyProperty reads itself.
    --at;
    if (!ApplyProperty(current, at, end, target)) return false;
  }
  return true;
}

// Reads one record and moves at behind it, whether or not the value is used. In the editor form an
// unfitting value is skipped through its count; in the runtime form an id without a value type
// ends the apply.
bool Fragment::ApplyProperty(Entity* entity, const uint32_t*& at, const uint32_t* end, Node* target) {
  const int32_t id = static_cast<int32_t>(*at++);
  DataType* valueType = GetPropertyValueType(id);
  uint32_t count = 0;
  bool apply = entity != nullptr && valueType != nullptr;
  if (m_editorForm) {
    if (end - at < 2) return false;
    const uint32_t typeId = at[0];
    count = at[1];
    at += 2;
    if (count > static_cast<uint64_t>(end - at)) return false;
    EntityType* type = entity ? entity->GetType() : nullptr;
    apply = apply && typeId == valueType->GetTypeId() && type && type->HasProperty(id) && !type->IsPropertyHidden(id);
  } else {
    if (!valueType) return false;
    const int64_t used = MeasureValueStream(valueType, at, end - at);
    if (used < 0) return false;
    count = static_cast<uint32_t>(used);
  }
  if (apply) {
    StreamWord* staged = ReserveValueScratchBuffer(static_cast<int64_t>(count) + kValueStreamPadWords);
    if (!staged) return false;
    std::memcpy(staged, at, sizeof(StreamWord) * count);
    std::memset(staged + count, 0, sizeof(StreamWord) * kValueStreamPadWords);
    if (MeasureValueStream(valueType, staged, count) < 0) return false;
    ValueCell value[kMaxValueCells] = {};
    // Cleared first, so that the flag seen after reading speaks for this value and not for an
    // earlier one.
    entity->SetFlags(entity->GetFlags() & ~Entity::FLAG_UNRESOLVED_REFERENCE);
    valueType->ReadFromStream(staged, value, entity, id, target, this);
    // Copies the cells from the stream while at still points to the value. The property is set
    // right away with what could be read and set again when the reference resolves.
    if (entity->GetFlags() & Entity::FLAG_UNRESOLVED_REFERENCE) AddDeferredAssignment(entity, id, at, count);
    entity->SetProperty(id, value);
    valueType->DestroyValue(value);
  }
  at += count;
  return true;
}

// ---------------------------------------------------------------- deferred assignments

DeferredPropertyAssignment::DeferredPropertyAssignment()
    : cells(kFragmentMemoryCategory, ALLOCATOR_DEFAULT), propertyId(-1), cellCount(0) {}

void ResolveDeferredAssignments() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  // A property set below may apply a fragment and end deferred mode again:
  // the outer pass carries on with the list.
  static bool s_resolving = false;
  if (s_resolving || !g_deferredAssignments || (registry && registry->GetDeferUpdates())) return;
  s_resolving = true;
  vec<DeferredPropertyAssignment*>& list = *g_deferredAssignments;
  // The index moves on only past records that stay, because erasing one brings the next into its
  // place.
  for (int i = 0; i < list.Count();) {
    DeferredPropertyAssignment* record = list[i];
    Entity* entity = record->entity.Get();
    DataType* valueType = GetPropertyValueType(record->propertyId);
    // A record whose entity is gone, or whose property has no value type any more, counts as done
    // and is dropped.
    bool done = entity == nullptr || valueType == nullptr;
    if (!done) {
      ValueCell value[kMaxValueCells] = {};
      int32_t used = 0;
      // False means that a reference is still open; the record then waits for a later pass.
      done = valueType->ReadFromStreamResolving(record->cells.Data(), value, &used, entity, record->propertyId);
      if (done) entity->SetProperty(record->propertyId, value);
      valueType->DestroyValue(value);
    }
    if (!done) {
      ++i;
      continue;
    }
    // Setting a property may have run code that added to the list.
    for (int at = 0; at < list.Count(); ++at) {
      if (list[at] != record) continue;
      list.Erase(at);
      break;
    }
    DeleteDeferredAssignment(record);
  }
  s_resolving = false;
  // The list is made again when the next assignment is queued.
  if (list.Count() == 0) {
    delete g_deferredAssignments;
    g_deferredAssignments = nullptr;
  }
}

void ClearDeferredAssignments() {
  if (!g_deferredAssignments) return;
  // Drops the waiting records without setting their properties.
  for (int i = 0; i < g_deferredAssignments->Count(); ++i) DeleteDeferredAssignment((*g_deferredAssignments)[i]);
  delete g_deferredAssignments;
  g_deferredAssignments = nullptr;
}

int GetDeferredAssignmentCount() { return g_deferredAssignments ? g_deferredAssignments->Count() : 0; }

// ---------------------------------------------------------------- library

namespace {

vec<Fragment*>& Library() {
  if (!g_library) g_library = new vec<Fragment*>(kFragmentMemoryCategory, ALLOCATOR_DEFAULT);
  return *g_library;
}

int IndexOfPath(const char* path) {
  if (!g_library) return -1;
  for (int i = 0; i < g_library->Count(); ++i)
    if (std::strcmp((*g_library)[i]->GetPath().CStr(), path) == 0) return i;
  return -1;
}

Fragment* Hold(const char* path) {
  const int index = IndexOfPath(path);
  if (index >= 0) {
    // Every successful hold needs one Release: a first Hold gives 1 user, a second gives 2, and
    // the fragment goes with the second Release.
    ++Library()[index]->m_users;
    return Library()[index];
  }
  Fragment* fragment = new Fragment(path);
  fragment->m_users = 1;
  Library().PushBack(fragment);
  return fragment;
}

}  // namespace

Fragment* FragmentLibrary::Acquire(const char* path, bool readFile) {
  if (!path || !path[0]) return nullptr;
  const bool held = IndexOfPath(path) >= 0;
  Fragment* fragment = Hold(path);
  // A path already held is not read, whatever readFile says. A failed read still returns the held
  // fragment: it has no stream, Apply refuses it, and the caller must release it all the same.
  if (held || !readFile) return fragment;
  FileBuffer file(path, kFileRead | kFileBinary);
  if (!file.IsOpen()) {
    FormLogLine("Fragment: cannot open '%s'\n", path);
  } else if (!fragment->Read(file)) {
    FormLogLine("Fragment: '%s' is not a readable fragment file\n", path);
  }
  return fragment;
}

Fragment* FragmentLibrary::AcquireFromMemory(const char* path, const void* data, int32_t size) {
  if (!path || !path[0] || size < 0) return nullptr;
  Fragment* fragment = Hold(path);
  MemoryStreamBuffer stream(const_cast<void*>(data), static_cast<uint32_t>(size), false);
  // Reads even when the path is already held, so new content reaches all users of the fragment. If
  // the read fails, the former content stays.
  if (!fragment->Read(stream)) FormLogLine("Fragment: '%s' is not a readable fragment\n", path);
  return fragment;
}

void FragmentLibrary::AddUse(Fragment* fragment) {
  if (fragment) ++fragment->m_users;
}

void FragmentLibrary::Release(Fragment* fragment) {
  // Only the release that brings the count to zero goes on; from 2 users it drops to 1 and
  // returns.
  if (!fragment || --fragment->m_users > 0) return;
  const int index = IndexOfPath(fragment->GetPath().CStr());
  if (index >= 0) {
    // Taken out of the list before the delete, since IndexOfPath reads the path of the listed
    // fragments.
    Library().Erase(index);
  }
  delete fragment;
  if (g_library && g_library->Count() == 0) {
    delete g_library;
    g_library = nullptr;
  }
}

// Adds no user, so the result is good only while somebody else holds the fragment.
Fragment* FragmentLibrary::Find(const char* path) {
  const int index = path ? IndexOfPath(path) : -1;
  return index >= 0 ? (*g_library)[index] : nullptr;
}

int FragmentLibrary::GetCount() { return g_library ? g_library->Count() : 0; }

bool WriteFragmentFile(Node* root, StreamBuffer& out, const char* fragmentName, bool singleton, bool reapplyable) {
  // A temporary outside the library. No fragment node uses it, so the limit in SetSingleton does
  // not apply.
  Fragment fragment("");
  fragment.Capture(root);
  fragment.SetFragmentName(fragmentName);
  fragment.SetSingleton(singleton);
  fragment.SetReapplyable(reapplyable);
  return fragment.Write(out);
}
