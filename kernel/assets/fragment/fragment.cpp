/*
 * Captures a node subtree as a flat stream of 32-bit words and replays it under a target node.
 * Entity records, which give an id and a type name, come first; switch records then pick the
 * entity that the following property records belong to. The editor form stores a type id and a
 * cell count with each value, while the runtime form drops both and relies on measuring values
 * through their types. Applying maps stored ids to new entities; values whose references cannot be
 * resolved yet wait in a shared list until deferred mode ends.
 */
#include "kernel/assets/fragment/fragment.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/assets/assetmanager.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/valuestream.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/multipartbuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/log.h"

namespace {

const int kFragmentMemoryCategory = 75;
const uint32_t kIdMapBuckets = 101;
// Type names longer than this are damage, not names.
const uint32_t kMaxTypeNameCells = 64;

// The fragment whose records are being applied, null outside an apply. Apply saves and restores
// it, so after a nested apply it names the outer fragment again.
Fragment* g_applying = nullptr;

// The entity type a record names. A script on another native base than the
// one it was registered with ("Script(Folder)") is made on demand, as an
// entity read from a stream is; null for a name of no entity type.
EntityType* ResolveRecordType(const Str& name) {
  DataType* type = ResolveDataType(name.CStr());
  return type && type->GetKind() == DATATYPE_ENTITY ? static_cast<EntityType*>(type) : nullptr;
}
// Created on the first deferred value and deleted when a resolve pass empties it, so null means
// that nothing waits.
vec<DeferredPropertyAssignment*>* g_deferredAssignments = nullptr;

// Records are built by placement new in tracked memory, hence the separate destructor call and
// free.
void DeleteDeferredAssignment(DeferredPropertyAssignment* record) {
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
  // Without memory the value is not retried later; the caller still sets what it could read now.
  if (!memory) return;
  DeferredPropertyAssignment* record = ::new (memory) DeferredPropertyAssignment();
  record->entity.Set(entity);
  record->propertyId = id;
  record->cellCount = static_cast<int32_t>(count);
  // The cells get their room before the record enters the list, so a listed record has storage for
  // its value and padding. If either step fails, the record is deleted here and the list does not
  // hold it.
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
  // The remaining length is compared in 64 bits, so a huge count cannot wrap round and pass. A
  // count of zero is refused because even an empty name needs a cell for its terminator.
  if (n == 0 || n > kMaxTypeNameCells || n > static_cast<uint64_t>(end - at)) return false;
  const char* text = reinterpret_cast<const char*>(at);
  // The search is bounded by the n cells. "Node" stored in 2 cells gives length 4, less than 8,
  // and passes; 8 characters without a zero give length 8 and fail below.
  const size_t length = strnlen(text, n * 4);
  if (length == n * 4) return false;
  out = Str(text, static_cast<int32_t>(length));
  at += n;
  return true;
}

void WriteTypeName(vec<uint32_t>& out, const char* name) {
  const size_t length = std::strlen(name);
  // Adding 4 before dividing leaves room for at least one zero byte: "abc" takes (3 + 4) / 4 = 1
  // cell, "Node" takes (4 + 4) / 4 = 2.
  const uint32_t n = static_cast<uint32_t>((length + 4) / 4);
  out.PushBack(n);
  uint32_t cells[kMaxTypeNameCells] = {};
  std::memcpy(cells, name, length < kMaxTypeNameCells * 4 - 1 ? length : kMaxTypeNameCells * 4 - 1);
  for (uint32_t i = 0; i < n && i < kMaxTypeNameCells; ++i) out.PushBack(cells[i]);
}

// The count cells form exactly one value of the type, measured as the
// conversion measures them: on a copy padded with zero cells.
bool CellsFormOneValue(DataType* valueType, const uint32_t* cells, uint32_t count) {
  // The measuring runs on a copy because the cells may be the last of the stream, with no padding
  // of their own after them. The result must equal the count, so a value that ends early is
  // refused as well as one that runs over.
  StreamWord* staged = ReserveValueScratchBuffer(static_cast<int64_t>(count) + kValueStreamPadWords);
  if (!staged) return false;
  std::memcpy(staged, cells, sizeof(StreamWord) * count);
  std::memset(staged + count, 0, sizeof(StreamWord) * kValueStreamPadWords);
  return MeasureValueStream(valueType, staged, count) == static_cast<int64_t>(count);
}

// Walks the records without applying them: every count must stay inside
// the stream; runtime-form values are measured through their types.
bool CheckRecords(const uint32_t* at, const uint32_t* end, bool editorForm) {
  // Read calls this before it changes the fragment, so a damaged stream leaves the old contents in
  // place. The walk only follows the record layout; it does not check that a switch names a
  // declared entity.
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
      // Two cells must remain before the count in at[1] may be read. The count is then held
      // against what follows those two cells.
      if (end - at < 2 || at[1] > static_cast<uint64_t>(end - at - 2)) return false;
      // The cells of a value of a known type must form one value of it: the
      // conversion to the runtime form measures them so.
      DataType* valueType = GetPropertyValueType(static_cast<int32_t>(tag));
      // A value of an unknown property, or one stored under another type id, passes unmeasured:
      // its count is enough to step over it, and applying or converting leaves it out.
      if (valueType && at[0] == valueType->GetTypeId() && !CellsFormOneValue(valueType, at + 2, at[1])) return false;
      at += 2 + at[1];
    } else {
      DataType* valueType = GetPropertyValueType(static_cast<int32_t>(tag));
      // The runtime form has no count, so the next record is found only by measuring this value.
      // An unknown property therefore fails the whole stream.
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
  // Without node services no type can be compared and the answer is false. The exception for the
  // scene type lets a capture that includes the scene root go on into its children.
  NodeServices* services = GetNodeServices();
  EntityType* fragmentType = services ? services->GetFragmentNodeType() : nullptr;
  EntityType* sceneType = exceptScene && services ? services->GetSceneNodeType() : nullptr;
  EntityType* type = node->GetType();
  return fragmentType && type && type->IsOfType(fragmentType) && !(sceneType && type->IsOfType(sceneType));
}

// Each node goes with the entities embedded in it (an embedded joint, an
// embedded actor), which the node's properties refer to.
void CollectCaptured(Node* root, vec<Entity*>& out) {
  for (Node* child = root->GetFirstChild(); child; child = child->GetNextSibling()) {
    // The flag leaves out the node and its embedded entities only; the walk below still visits its
    // children. The order is parent before child, sibling after sibling.
    if ((child->GetFlags() & kFragmentCaptureSkipFlag) == 0) {
      out.PushBack(child);
      child->CollectEmbeddedEntities(out);
    }
    // A fragment node is captured itself, but the walk does not go below it.
    if (!IsCapturedFragmentNode(child, false)) CollectCaptured(child, out);
  }
}

bool WritePropertyRecord(Entity* entity, int32_t id, Node* scope, vec<uint32_t>& out) {
  DataType* valueType = GetPropertyValueType(id);
  // A property without a known value type writes nothing and counts as success, so the capture
  // carries on.
  if (!valueType) return true;
  ValueCell value[kMaxValueCells] = {};
  entity->GetProperty(id, value);
  // Counting first gives the size of the scratch buffer. The record's count is the number of cells
  // actually written, which is what a reader uses to step to the next record.
  const int64_t cells = valueType->CountStreamCells(value, entity, id, scope);
  StreamWord* staged = ReserveValueScratchBuffer(cells + kValueStreamPadWords);
  if (!staged) return false;
  const int32_t written = valueType->WriteToStream(value, staged, entity, id, scope);
  out.PushBack(static_cast<uint32_t>(id));
  out.PushBack(valueType->GetTypeId());
  out.PushBack(static_cast<uint32_t>(written));
  for (int32_t w = 0; w < written; ++w) out.PushBack(staged[w]);
  return true;
}

// "levels/house.scene" gives "house". The dot is searched only after the last slash, so a dot in a
// directory name cuts nothing: "a.b/c" gives "c".
Str BaseName(const Str& path) {
  const char* text = path.CStr();
  const char* slash = std::strrchr(text, '/');
  const char* start = slash ? slash + 1 : text;
  const char* dot = std::strrchr(start, '.');
  return Str(start, dot ? static_cast<int32_t>(dot - start) : static_cast<int32_t>(std::strlen(start)));
}

}  // namespace

AssetType* Fragment::s_type = nullptr;

namespace {

// A stream that cannot tell its length (an inflating one) is read in
// pieces, so that a damaged size runs out of bytes, not of memory.
bool ReadFragmentPart(StreamBuffer& stream, int32_t size, vec<uint8_t>& bytes) {
  const int32_t kPiece = 1 << 16;
  for (int32_t done = 0; done < size;) {
    // A size of 150000 is read as 65536, 65536 and 18928 bytes. Each piece is appended, so
    // successive parts of the stream join into one run of bytes.
    const int32_t piece = size - done < kPiece ? size - done : kPiece;
    const int count = bytes.Count();
    if (!bytes.Resize(count + piece)) return false;
    if (stream.Read(bytes.Data() + count, piece) != piece) return false;
    done += piece;
  }
  return true;
}

}  // namespace

// Starts in the editor form and without a stream; Apply refuses until Read or Capture supplies
// one.
Fragment::Fragment(AssetType* type)
    : Asset(type),
      m_version(0),
      m_singleton(0),
      m_smartSelectable(0),
      m_reapplyable(0),
      m_editorForm(1),
      m_stream(nullptr),
      m_entityIds(kFragmentMemoryCategory, ALLOCATOR_DEFAULT),
      m_idMap(nullptr),
      m_applyTarget(nullptr) {}

Fragment::~Fragment() {
  // Otherwise GetApplying would go on returning a deleted fragment.
  if (g_applying == this) g_applying = nullptr;
  delete m_idMap;
  delete m_stream;
}

// The result belongs to the caller. The allocator follows m_reapplyable at the time of the call,
// so the flag has to be set before the stream is made.
MultipartBuffer* Fragment::MakeStream(const uint32_t* words, int count) const {
  // Only a reapplyable fragment keeps its stream after the apply: the
  // others' streams stay out of the asset memory.
  const int allocator = m_reapplyable ? GetAssetAllocatorId() : ALLOCATOR_WAYFIND;
  MultipartBuffer* stream = new MultipartBuffer(kFragmentStreamPartSize, kFragmentMemoryCategory, allocator);
  const int32_t bytes = count * 4;
  // No words still give a valid, empty stream; null means that the bytes could not be written
  // whole.
  if (bytes > 0 && stream->Write(words, bytes) != bytes) {
    delete stream;
    return nullptr;
  }
  stream->SetReadMode(true);
  return stream;
}

// Takes ownership, and null just frees the old stream. The old one is deleted first, so the
// argument must not be the stream already held.
void Fragment::SetStream(MultipartBuffer* stream) {
  delete m_stream;
  m_stream = stream;
}

vec<uint32_t> Fragment::GetStreamWords() const {
  // Returns a copy that stays valid when the stream is replaced or freed, and an empty list when
  // there is no stream.
  vec<uint32_t> words(kFragmentMemoryCategory, ALLOCATOR_DEFAULT);
  if (!m_stream) return words;
  // Reading moves the stream's position although the method is const, so the position is noted
  // here and put back at the end.
  MultipartBuffer* stream = const_cast<MultipartBuffer*>(m_stream);
  const int32_t position = stream->Tell();
  stream->SeekToEnd();
  const int32_t bytes = stream->Tell();
  if (bytes > 0 && words.Resize(bytes / 4)) {
    stream->SeekToStart();
    stream->Read(words.Data(), (bytes / 4) * 4);
  }
  stream->Seek(position);
  return words;
}

// Reads the fields in the order in which WriteFragmentBody writes them. Everything is parsed and
// checked into locals first; the fragment's own fields change only once the words are valid and
// the new stream exists, apart from the reapplyable flag, which is put back on failure.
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
    const int64_t left = stream.GetBytesLeft();
    // A negative byte count left means that the stream cannot tell its length; the size is then
    // tested by reading it piece by piece.
    if (stream.HasError() || size < 0 || (left >= 0 && size > left)) return false;
    if (!ReadFragmentPart(stream, size, bytes)) return false;
  }
  // Only the joined total has to be whole words; a single part may end in the middle of one.
  if (bytes.Count() % 4 != 0) return false;
  vec<uint32_t> words(kFragmentMemoryCategory, ALLOCATOR_DEFAULT);
  if (!words.Resize(bytes.Count() / 4)) return false;
  if (words.Count() > 0) std::memcpy(words.Data(), bytes.Data(), static_cast<size_t>(bytes.Count()));
  if (!CheckRecords(words.Data(), words.Data() + words.Count(), editorForm != 0)) return false;
  const uint8_t wasReapplyable = m_reapplyable;
  // Set ahead of MakeStream, which chooses the allocator by this flag, and restored below if no
  // stream can be made.
  m_reapplyable = reapplyable ? 1 : 0;
  MultipartBuffer* read = MakeStream(words.Data(), words.Count());
  if (!read) {
    m_reapplyable = wasReapplyable;
    return false;
  }
  m_version = version;
  // Through the setters: the fragment nodes using the fragment hear of it.
  m_singleton = 0;
  // The name is stored directly before the singleton flag is set, because SetSingleton already
  // notifies the fragment nodes and they should find the new name.
  m_fragmentName = name.CStr();
  // SetSingleton refuses when more than one node uses the fragment; the flag then stays 0 whatever
  // the stream says, and the read still succeeds.
  if (singleton) SetSingleton(true);
  SetFragmentName(name.CStr());
  m_smartSelectable = smartSelectable ? 1 : 0;
  m_editorForm = editorForm ? 1 : 0;
  SetStream(read);
  return true;
}

namespace {

// The body's fields in little-endian order; the words as they stand.
bool WriteFragmentBody(StreamBuffer& stream, const Fragment& fragment, uint8_t editorForm,
                       const vec<uint32_t>& words) {
  // Each step runs only while ok holds, so nothing more is written after the first failure.
  bool ok = stream.WriteInt32(fragment.GetVersion());
  ok = ok && stream.WriteUInt8(fragment.IsSingleton() ? 1 : 0) && stream.WriteUInt8(fragment.IsSmartSelectable() ? 1 : 0);
  ok = ok && stream.WriteCountedString(fragment.GetFragmentName().CStr());
  ok = ok && stream.WriteUInt8(fragment.IsReapplyable() ? 1 : 0) && stream.WriteUInt8(editorForm);
  const int32_t bytes = words.Count() * 4;
  // Rounds up, which matches the loop below: an empty stream gives 0 parts, exactly one full part
  // gives 1, and one word more gives 2.
  const int32_t parts = (bytes + kFragmentStreamPartSize - 1) / kFragmentStreamPartSize;
  ok = ok && stream.WriteInt32(parts);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(words.Data());
  for (int32_t at = 0; ok && at < bytes; at += kFragmentStreamPartSize) {
    const int32_t size = bytes - at < kFragmentStreamPartSize ? bytes - at : kFragmentStreamPartSize;
    ok = stream.WriteInt32(size) && stream.Write(data + at, size) == size;
  }
  return ok;
}

}  // namespace

bool Fragment::Write(StreamBuffer& stream) const {
  return WriteFragmentBody(stream, *this, m_editorForm, GetStreamWords());
}

namespace {

void PushConvertedWord(vec<uint32_t>& out, uint32_t word, bool swap) {
  if (swap) SwapBytes32(&word);
  out.PushBack(word);
}

void AppendFragmentDebugLine(Str* debug, const char* format, ...) {
  if (!debug) return;
  // A longer line is cut to 1023 characters and its terminator, so a long property value can lose
  // its end and the line break.
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  *debug += line;
}

}  // namespace

// Rewrites the records in the runtime form, optionally in the other byte order, and describes them
// in debug when it is given. Dropping the type id and count shrinks a one-cell property record
// from 4 words to 2. The walk replays the switch records to know which type each property belongs
// to. On false, out holds only the records before the bad one and must not be used.
bool Fragment::ConvertStream(bool swap, vec<uint32_t>& out, Str* debug) const {
  const vec<uint32_t> words = GetStreamWords();
  const uint32_t* at = words.Data();
  const uint32_t* end = at + words.Count();
  // The type declared for each stored id, null when its name resolves to no entity type. In the
  // editor form the properties of such an entity are dropped, though its entity record is kept.
  HashMap<uint32_t, EntityType*> types(kFragmentMemoryCategory, ALLOCATOR_DEFAULT, kIdMapBuckets);
  EntityType* current = nullptr;
  Str name;
  while (at < end) {
    const uint32_t tag = *at++;
    if (tag == kFragmentEntityTag || tag == kFragmentSwitchTag) {
      if (at >= end) return false;
      const uint32_t id = *at++;
      PushConvertedWord(out, tag, swap);
      // The byte position of the id word, not of the tag: for the first record the tag is at 0 and
      // this is 1 * 4 = 4.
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
      EntityType* type = ResolveRecordType(name);
      // An id declared twice takes the later type.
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
      // The same conditions as in ApplyProperty: the type id must still match, and the entity's
      // type must have the property and not hide it. What fails them is left out, since the
      // runtime form keeps no count with which a reader could skip it.
      keep = keep && current && typeId == valueType->GetTypeId() && current->HasProperty(id) &&
             !current->IsPropertyHidden(id);
    } else {
      // The stream is already in the runtime form, so the value is measured for its length. The
      // entity's type is not consulted here; unwanted properties were dropped when the form was
      // made.
      if (!valueType) return false;
      const int64_t used = MeasureValueStream(valueType, at, end - at);
      if (used < 0) return false;
      count = static_cast<uint32_t>(used);
    }
    if (keep) {
      StreamWord* staged = ReserveValueScratchBuffer(static_cast<int64_t>(count) + kValueStreamPadWords);
      if (!staged) return false;
      std::memcpy(staged, at, sizeof(StreamWord) * count);
      std::memset(staged + count, 0, sizeof(StreamWord) * kValueStreamPadWords);
      // The value must fill its count exactly, because a reader of the runtime form finds the next
      // record by this same measure.
      if (MeasureValueStream(valueType, staged, count) != static_cast<int64_t>(count)) return false;
      Str text;
      // The text is made before the swap below, because it is read from cells in native order.
      if (debug) {
        int32_t used = 0;
        valueType->StreamToText(text, staged, &used, 0);
      }
      PushConvertedWord(out, static_cast<uint32_t>(id), swap);
      const int32_t offset = out.Count() * 4;
      // Swapped through the type, which knows the layout of the cells, and only after the
      // measuring, which needs them in native order.
      if (swap) valueType->SwapEndian(staged);
      for (uint32_t w = 0; w < count; ++w) out.PushBack(staged[w]);
      const PropertyType* property = FindPropertyType(static_cast<uint32_t>(id));
      AppendFragmentDebugLine(debug, "\t Offset: %d, Property ID: %u, Property signature: %s, Property value: %s\n",
                              offset, static_cast<uint32_t>(id),
                              property ? property->GetSignatureText().CStr() : "", text.CStr());
    }
    // Steps over the value whether it was kept or dropped.
    at += count;
  }
  return true;
}

// The conversion finishes before the first byte is written, so a record that fails leaves the
// output stream untouched.
bool Fragment::WriteRuntimeForm(StreamBuffer& stream, bool swap, Str* debug) const {
  vec<uint32_t> converted(kFragmentMemoryCategory, ALLOCATOR_DEFAULT);
  if (!ConvertStream(swap, converted, debug)) return false;
  return WriteFragmentBody(stream, *this, 0, converted);
}

// Replaces the fragment's stream with the editor form of the subtree. The first pass declares the
// entities and the second writes their properties, so during an apply the entities already exist
// when a property refers to one of them.
void Fragment::Capture(Node* root, bool includeRoot) {
  vec<Entity*> nodes;
  if (includeRoot) {
    nodes.PushBack(root);
    root->CollectEmbeddedEntities(nodes);
  }
  // An included root that is a fragment node is captured without its children, unless it is the
  // scene root. When the root is not included, its children are walked whatever its type is.
  if (!includeRoot || !IsCapturedFragmentNode(root, true)) CollectCaptured(root, nodes);
  // References are written relative to the node the captured set hangs
  // from: the root's parent when the root itself is captured.
  Node* reference = includeRoot && root->GetParent() ? root->GetParent() : root;
  vec<uint32_t> words(kFragmentMemoryCategory, ALLOCATOR_DEFAULT);
  m_entityIds.Clear();
  m_editorForm = 1;
  for (int i = 0; i < nodes.Count(); ++i) {
    // The fragment id of the live entity becomes the stored id that the switch records below refer
    // to.
    m_entityIds.PushBack(nodes[i]->GetFragmentID());
    words.PushBack(kFragmentEntityTag);
    words.PushBack(nodes[i]->GetFragmentID());
    WriteTypeName(words, nodes[i]->GetTypeName());
  }
  for (int i = 0; i < nodes.Count(); ++i) {
    words.PushBack(kFragmentSwitchTag);
    words.PushBack(nodes[i]->GetFragmentID());
    vec<int32_t> ids;
    nodes[i]->CollectSavedPropertyIds(ids);
    for (int p = 0; p < ids.Count(); ++p) WritePropertyRecord(nodes[i], ids[p], reference, words);
  }
  m_version = kFragmentStreamVersion;
  // If the stream cannot be made, this stores null and a later Apply reports it and returns false.
  SetStream(MakeStream(words.Data(), words.Count()));
}

// After this Apply refuses until Read or Capture gives the fragment a stream again. An apply
// already running is not disturbed, since it works on its own copy of the words.
void Fragment::FreeStream() {
  SetStream(nullptr);
  m_entityIds.Clear();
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
  for (int i = 0; i < nodes.Count(); ++i)
    if (nodes[i]->GetFragment() == fragment) nodes[i]->RegisterFragmentId();
}

}  // namespace

// Null counts as an empty name. The nodes using the fragment register their id again, as it may
// depend on the name.
void Fragment::SetFragmentName(const char* name) {
  m_fragmentName = name ? name : "";
  NotifyFragmentNodeUsers(this);
}

bool Fragment::SetSingleton(bool on) {
  // With two nodes using the fragment, switching on is refused: the flag stays as it was and no
  // node is notified. Switching off succeeds with any number of users.
  if (on && CountFragmentNodeUsers(this) > 1) return false;
  m_singleton = on ? 1 : 0;
  NotifyFragmentNodeUsers(this);
  return true;
}

Str Fragment::GetDisplayName() const {
  // An asset named "levels/house.scene" without a fragment name shows as "house".
  return m_fragmentName.Length() > 0 ? m_fragmentName : BaseName(Str(GetAssetName()));
}

Fragment* Fragment::GetApplying() { return g_applying; }

// Finds an entity by its stored id, which can differ from the entity's own id in old streams. The
// map exists only while Apply runs; at other times the answer is false and out is left alone.
bool Fragment::FindAppliedEntity(uint32_t id, Entity** out) const {
  Entity* const* found = m_idMap ? m_idMap->Find(id) : nullptr;
  if (!found) return false;
  *out = *found;
  return true;
}

// Creates the stream's entities, sets their properties and hangs parentless nodes under the
// target. Script construct messages and unresolved references are held back until the records are
// through. A record that does not parse stops the walk, but the steps after it still run, so the
// saved state is restored in either case.
bool Fragment::Apply(Node* target) {
  if (!m_stream) {
    FormLogLine("WARNING! Tried to apply free'd fragment '%s' - stuff may be missing; FIXME\n", GetAssetName());
    return false;
  }
  if (!target) return false;
  // The words stay whole while the apply runs: a property set below may
  // free this fragment's stream.
  const vec<uint32_t> words = GetStreamWords();
  // Setting a property can start another apply, even of this same fragment, so the previous state
  // is kept on the stack and put back at the end.
  Fragment* outer = g_applying;
  Node* outerTarget = m_applyTarget;
  HashMap<uint32_t, Entity*>* outerMap = m_idMap;
  m_idMap = new HashMap<uint32_t, Entity*>(kFragmentMemoryCategory, ALLOCATOR_DEFAULT, kIdMapBuckets);
  m_applyTarget = target;
  g_applying = this;
  m_entityIds.Clear();
  // Creating an entity must not send its script the construct message yet, as its properties are
  // not set. The messages go out further down, and only if sending was on when the apply began.
  const bool sendConstruct = GetSendScriptConstructMessages();
  SetSendScriptConstructMessages(false);
  // References to entities not made yet wait for the end of deferred mode.
  EntityRegistry* registry = EntityRegistry::GetInstance();
  // In a nested apply the mode is already on and is left on, so the references wait for the
  // outermost apply.
  const bool wasDeferred = registry && registry->GetDeferUpdates();
  if (registry) registry->SetDeferUpdates(true);
  vec<Entity*> created;
  const bool ok = ApplyRecords(words.Data(), words.Data() + words.Count(), target, created);
  SetSendScriptConstructMessages(sendConstruct);
  // A node the stream never gave a parent would belong to nobody.
  for (int i = 0; i < created.Count(); ++i) {
    Node* node = CastToNodeClass(created[i]);
    if (node && !node->GetParent() && node != target) node->SetParent(target);
  }
  const uint32_t constructId = GetScriptConstructMessageId();
  for (auto it = m_idMap->begin(); it != m_idMap->end(); ++it) {
    Entity* entity = it->GetValue();
    // Recorded only now because the ids of entities from old streams may have been renewed while
    // the records were applied.
    m_entityIds.PushBack(entity->GetFragmentID());
    Script* script = entity->GetType() ? entity->GetType()->GetScript() : nullptr;
    if (script && sendConstruct) entity->SendScriptMessage(constructId, nullptr);
  }
  delete m_idMap;
  m_idMap = outerMap;
  m_applyTarget = outerTarget;
  g_applying = outer;
  // Leaving deferred mode resolves the deferred assignments.
  if (registry) registry->SetDeferUpdates(wasDeferred);
  // Entities made before the bad record stay in place; false does not undo them.
  if (!ok) FormLogLine("Fragment '%s': a record does not parse; the apply stopped there\n", GetAssetName());
  return ok;
}

// Entity records create and register entities, switch records choose the current one, and any
// other tag is a property id for it. Needs the id map that Apply sets up.
bool Fragment::ApplyRecords(const uint32_t* at, const uint32_t* end, Node* target, vec<Entity*>& created) {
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
        // An id whose entity was not made gives null; the properties that follow are then stepped
        // over until the next switch.
        current = found ? *found : nullptr;
        continue;
      }
      if (!ReadTypeName(at, end, name)) return false;
      EntityType* type = ResolveRecordType(name);
      // A missing type costs only its own entity: the apply goes on, and later switches to this id
      // find nothing.
      if (!type) {
        FormLogLine("Fragment '%s': no entity type '%s'\n", GetAssetName(), name.CStr());
        continue;
      }
      Entity* entity = nullptr;
      if (sceneType && type->IsOfType(sceneType)) {
        // The scene root already exists and is reused, so the stream's properties are set on it.
        // It is not put in the created list, which keeps Apply from giving it a parent.
        entity = services->GetSceneRoot();
      } else {
        entity = type->CreateInstance(0);
        if (entity) created.PushBack(entity);
      }
      if (!entity) continue;
      if (m_version >= 2) {
        entity->SetFragmentID(id);
      } else {
        // Old streams keep the ids their entities were made with; one that
        // a stored id of this apply already names is renewed.
        while (m_idMap->Contains(entity->GetFragmentID())) entity->SetFragmentID(NewEntityLocalId());
      }
      // Keyed by the stored id even when the entity carries another one, because the switch
      // records name the stored id.
      m_idMap->Insert(id, entity);
      continue;
    }
    // The word just read is the property id, which ApplyProperty reads for itself.
    --at;
    if (!ApplyProperty(current, at, end, target)) return false;
  }
  return true;
}

// Applies one property record and moves at past it. A value that does not suit the entity is
// skipped with true; false means that the end of the record cannot be found or the value cannot be
// read, and it stops the apply.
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
    // The stored type id guards against a property whose type has changed since the capture: its
    // cells would be read in the wrong layout.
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
    // The flag serves as a result of ReadFromStream. It is cleared first, as a bit left from an
    // earlier property would defer a value that did resolve.
    entity->SetFlags(entity->GetFlags() & ~Entity::FLAG_UNRESOLVED_REFERENCE);
    valueType->ReadFromStream(staged, value, entity, id, target, this);
    // The cells are kept for a second read, and the property still gets its provisional value
    // below. With every reference found, nothing is deferred.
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

// Reads the waiting values again and sets those whose references now resolve. The others stay in
// the list for a later pass. Does nothing while the registry is still in deferred mode.
void ResolveDeferredAssignments() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  // A property set below may apply a fragment and end deferred mode again:
  // the outer pass carries on with the list.
  static bool s_resolving = false;
  if (s_resolving || !g_deferredAssignments || (registry && registry->GetDeferUpdates())) return;
  s_resolving = true;
  // The reference stays valid through the loop because a nested call returns above, before it
  // could reach the delete at the end.
  vec<DeferredPropertyAssignment*>& list = *g_deferredAssignments;
  for (int i = 0; i < list.Count();) {
    DeferredPropertyAssignment* record = list[i];
    Entity* entity = record->entity.Get();
    DataType* valueType = GetPropertyValueType(record->propertyId);
    // With the entity or the property type gone the value has nowhere to go, so its record is
    // dropped as if it were done.
    bool done = entity == nullptr || valueType == nullptr;
    if (!done) {
      ValueCell value[kMaxValueCells] = {};
      int32_t used = 0;
      done = valueType->ReadFromStreamResolving(record->cells.Data(), value, &used, entity, record->propertyId);
      if (done) entity->SetProperty(record->propertyId, value);
      valueType->DestroyValue(value);
    }
    if (!done) {
      // Only an unresolved record moves the index on. A finished one is erased, and the next
      // record slides into its place.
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
  if (list.Count() == 0) {
    delete g_deferredAssignments;
    g_deferredAssignments = nullptr;
  }
}

// Discards the waiting values without setting them; the properties keep their provisional values.
void ClearDeferredAssignments() {
  if (!g_deferredAssignments) return;
  for (int i = 0; i < g_deferredAssignments->Count(); ++i) DeleteDeferredAssignment((*g_deferredAssignments)[i]);
  delete g_deferredAssignments;
  g_deferredAssignments = nullptr;
}

int GetDeferredAssignmentCount() { return g_deferredAssignments ? g_deferredAssignments->Count() : 0; }

// Captures the subtree into a temporary fragment, writes that in the editor form and deletes it
// whether or not the write succeeded. Returns false when the fragment type is not registered.
bool WriteFragmentFile(Node* root, StreamBuffer& out, const char* fragmentName, bool singleton, bool reapplyable) {
  Fragment* fragment = Fragment::s_type ? CastToFragment(Fragment::s_type->CreateAsset(nullptr)) : nullptr;
  if (!fragment) return false;
  // Comes before the capture, which picks the stream's allocator by this flag.
  fragment->SetReapplyable(reapplyable);
  fragment->Capture(root);
  fragment->SetFragmentName(fragmentName);
  fragment->SetSingleton(singleton);
  const bool written = fragment->Write(out);
  DeleteEntity(fragment);
  return written;
}

// ---------------------------------------------------------------- the asset

namespace {

// The thunks are handed an Entity pointer as void*, so the cast must pass through Entity to reach
// the right address.
Fragment* AsFragmentObject(void* object) { return static_cast<Fragment*>(static_cast<Entity*>(object)); }
const char* FragmentNameThunk(void* o) { return AsFragmentObject(o)->GetFragmentName().CStr(); }
void FragmentSetNameThunk(void* o, const char* name) { AsFragmentObject(o)->SetFragmentName(name); }
uint8_t FragmentSingletonThunk(void* o) { return AsFragmentObject(o)->IsSingleton() ? 1 : 0; }
// The result of SetSingleton is dropped here: after a refused change the property simply reads
// back its old value.
void FragmentSetSingletonThunk(void* o, uint8_t v) { AsFragmentObject(o)->SetSingleton(v != 0); }
uint8_t FragmentSmartSelectableThunk(void* o) { return AsFragmentObject(o)->IsSmartSelectable() ? 1 : 0; }
void FragmentSetSmartSelectableThunk(void* o, uint8_t v) { AsFragmentObject(o)->SetSmartSelectable(v != 0); }
uint8_t FragmentReapplyableThunk(void* o) { return AsFragmentObject(o)->IsReapplyable() ? 1 : 0; }
void FragmentSetReapplyableThunk(void* o, uint8_t v) { AsFragmentObject(o)->SetReapplyable(v != 0); }

// The reapplyable property's descriptor flag bit 3.
const uint32_t kFragmentReapplyableDescriptorFlag = 1u << 3;

// The version is the checksum of this literal, so it changes only when the text does.
int32_t FragmentTypeVersion() {
  Crc32 crc;
  crc.AddString("14");
  return static_cast<int32_t>(crc.GetValue());
}

// Writes the conversion's description beside the derived file: a stream named "house.bin" gives
// "house.bin.debug_info". A stream without a name gets none, and a failure is only logged, so it
// does not fail the derived data.
void WriteFragmentDebugInfo(StreamBuffer* derived, const Str& text) {
  const char* name = derived ? derived->GetName() : "";
  if (!name || !name[0]) return;
  char path[1024];
  std::snprintf(path, sizeof(path), "%s.debug_info", name);
  FileBuffer file(path, kFileWrite);
  if (!file.IsOpen()) {
    FormLogLine("Fragment: cannot write '%s'\n", path);
    return;
  }
  if (file.Write(text.CStr(), text.Length()) != text.Length() || !file.Flush())
    FormLogLine("Fragment: '%s' was not written whole\n", path);
}

}  // namespace

void Fragment::CollectPropertyInstances(vec<ValueCell*>& list) {
  for (int i = 0; s_type && i < s_type->GetNativePropertyCount(); ++i) {
    const PropertyDescriptor* descriptor = s_type->GetDescriptor(i);
    // Inherited properties and those without a global id are left out.
    if (descriptor->m_owner != s_type || descriptor->m_globalId == -1) continue;
    if (ValueCell* instance = NewPropertyInstance(descriptor->m_globalId, this, false, true)) list.PushBack(instance);
  }
}

int32_t Fragment::GetObjectMemorySize() const {
  int32_t size = static_cast<int32_t>(sizeof(Fragment)) + 4 * m_entityIds.Count();
  // Only a reapplyable fragment's stream lies in the asset's own memory (see MakeStream), so only
  // that one is counted.
  if (m_stream && m_reapplyable) size += m_stream->GetMemoryUsage();
  return size;
}

void Fragment::CollectFiles(vec<Str>& files) const { files.PushBack(GetFullFilePath()); }

// Opens the file for writing and closes it again without writing anything.
void Fragment::SaveInfoFile(const char* path) { FileBuffer file(path, kFileWrite | kFileBinary); }

void Fragment::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter*) {
  vec<uint32_t> words(kFragmentMemoryCategory, ALLOCATOR_DEFAULT);
  uint8_t editorForm = m_editorForm;
  // The editor keeps the editor form, with its counts and type ids; the other platforms get the
  // runtime form in their own byte order.
  if (writer.GetPlatformKind() != PLATFORM_EDITOR) {
    Str debug;
    if (!ConvertStream(writer.IsBigEndian(), words, &debug)) {
      // A runtime form cut at the record would lose every property after it.
      FormLogLine("Fragment '%s': a record does not convert; the runtime form is not written\n", GetAssetName());
      // Nothing of the body has been written yet, so the writer is told of the failure instead of
      // receiving a partial body.
      writer.MarkFailed();
      return;
    }
    WriteFragmentDebugInfo(writer.GetStream(), debug);
    editorForm = 0;
  } else {
    words = GetStreamWords();
  }
  StreamBuffer* out = writer.GetStream();
  // The order of the fields must match Read. Integers go through the writer for the target's byte
  // order, while single bytes have none and go straight to the stream.
  writer.WriteInt32(m_version);
  out->WriteUInt8(m_singleton);
  out->WriteUInt8(m_smartSelectable);
  writer.WriteStr(m_fragmentName);
  out->WriteUInt8(m_reapplyable);
  out->WriteUInt8(editorForm);
  // The parts in the target's byte order; the stream's words are already.
  MultipartBuffer parts(kFragmentStreamPartSize, kFragmentMemoryCategory, ALLOCATOR_TEMP);
  const int32_t bytes = words.Count() * 4;
  if (bytes > 0) parts.Write(words.Data(), bytes);
  parts.Serialize(writer);
}

bool Fragment::ReadDerived(StreamBuffer& stream) {
  if (Read(stream)) return true;
  FormLogLine("Fragment '%s': the derived body does not read\n", GetAssetName());
  return false;
}

// Null for a null entity, for an entity of another type, and while the fragment type is not
// registered.
Fragment* CastToFragment(Entity* entity) {
  return entity && Fragment::s_type && entity->GetType() && entity->GetType()->IsOfType(Fragment::s_type)
             ? static_cast<Fragment*>(entity)
             : nullptr;
}

Asset* Fragment::Create(void* memory, AssetType* type) { return ConstructAsset<Fragment>(memory, type); }

AssetType* Fragment::Register() {
  // Later calls return the same type, so calling this more than once adds no second set of
  // properties.
  if (s_type) return s_type;
  AssetType* type = new AssetType("fragment", FragmentTypeVersion(), RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(Fragment::Create);
  type->AddStringProperty("fragmentName", FragmentNameThunk, "Fragment::GetFragmentName", FragmentSetNameThunk,
                          "Fragment::SetFragmentName", "category=Fragment|caption=Fragment name|control=string",
                          "const char*");
  type->AddTruthProperty("singletonFragment", FragmentSingletonThunk, "Fragment::GetIsSingletonFragment",
                         FragmentSetSingletonThunk, "Fragment::SetIsSingletonFragment",
                         "category=Fragment|caption=Is singleton|control=truth", "bool");
  type->AddTruthProperty("smartSelectable", FragmentSmartSelectableThunk, "Fragment::GetIsSmartSelectable",
                         FragmentSetSmartSelectableThunk, "Fragment::SetSmartSelectable",
                         "category=Fragment|caption=Smart selectable|control=truth", "bool");
  PropertyDescriptor* reapplyable =
      type->AddTruthProperty("reapplyable", FragmentReapplyableThunk, "Fragment::GetReapplyable",
                             FragmentSetReapplyableThunk, "Fragment::SetReapplyable",
                             "category=Fragment|caption=Can be reapplied|control=truth", "bool");
  if (reapplyable) reapplyable->m_flags |= kFragmentReapplyableDescriptorFlag;
  type->Finalize();
  type->SetHasInfoFile(true);
  type->SetInfoExtension("fragment");
  type->AddSourceExtension("scene");
  type->AddSourceExtension("fragment");
  // Walks the platform constants from the editor to PS3 inclusive, so the kinds in between get
  // derived data too.
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) type->SetHasDerived(true, kind);
  return type;
}

void Fragment::Unregister() {
  delete s_type;
  // With the pointer cleared, casts return null and Register can build the type anew.
  s_type = nullptr;
}
