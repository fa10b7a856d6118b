/*
 * Stores a property sequence: entity tracks, each with a reference to its target and the property
 * tracks that hold the keyframes. ReadDerived rebuilds this tree from the binary body WriteDerived
 * produces, so the two must keep the same field order, while SaveInfoFile writes it as XML. A
 * reference gets its kind after loading, and one that names a node is rebound as a path of local
 * ids when first resolved. Tracks are built with placement new in tracked memory, so they end with
 * an explicit destructor call and FreeMem, not delete.
 */
#include "kernel/assets/sequence/propertysequenceasset.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/book.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entityrefforms.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/toolbox/logsink.h"
#include "libs/xml/xmldocument.h"

const char* const kSequenceLoopModeNames = "loop,oneshot,oneshot_reverse,loop_reverse,pingpong";
AssetType* PropertySequenceAsset::s_type = nullptr;

namespace {

// A reference with this name resolves to the context node itself and is not rebound as a path.
const char kSequenceThisName[] = "_this_";
// Ids of one reference path and tracks of one sequence at most: far above
// any authored sequence, low enough that a damaged count is refused.
const int32_t kMaxSequencePathIds = 4096;
// 1,048,576. The same limit also bounds the property tracks of an entity and the keyframes of a
// track.
const int32_t kMaxSequenceTracks = 1 << 20;

Node* SequenceSceneRoot() {
  NodeServices* nodes = GetNodeServices();
  return nodes ? CastToNodeClass(nodes->GetSceneRoot()) : nullptr;
}

// The fragments from the outermost one below the scene root down to
// fragment (inclusive), as the entity-reference paths count them.
void SequenceFragmentChain(Node* fragment, vec<Node*>& out) {
  out.Clear();
  Node* root = SequenceSceneRoot();
  for (Node* at = fragment; at && at != root; at = at->FindParentFragmentNode()) out.PushBack(at);
  // The climb gathers fragments from the inside out. Reversing them puts the outermost first, so
  // that two chains can be compared from the front for their common part.
  for (int i = 0, j = out.Count() - 1; i < j; ++i, --j) {
    Node* swap = out[i];
    out[i] = out[j];
    out[j] = swap;
  }
}

float SequenceFloatThunk(void* object) {
  // The void pointer is taken as an Entity first and only then cast down, so the caller must pass
  // an Entity pointer.
  return static_cast<PropertySequenceAsset*>(static_cast<Entity*>(object))->GetDurationSec();
}
void SequenceSetFloatThunk(void* object, float value) {
  static_cast<PropertySequenceAsset*>(static_cast<Entity*>(object))->SetDuractionSec(value);
}

// The value cells of a keyframe whose property is unknown: u32 k and k
// cells, then, for a number keyframe, u32 m (the component count, which
// equals k for numbers and vectors) and m handle pairs.
bool SkipSequenceKeyframe(StreamBuffer& stream) {
  stream.ReadFloat();
  stream.ReadInt32();
  const int32_t cells = stream.ReadInt32();
  const int64_t left = stream.GetBytesLeft();
  // Checked before the loop, so a damaged count cannot start a long run of reads. The product is
  // 64-bit, so it cannot overflow, and a negative byte count from the stream turns the size test
  // off.
  if (stream.HasError() || cells < 0 || (left >= 0 && cells * int64_t(4) > left)) return false;
  for (int32_t i = 0; i < cells && !stream.HasError(); ++i) stream.ReadInt32();
  if (cells != 1 && cells != 3) return !stream.HasError();
  // The second count is there for number keyframes alone, so it is read on trial. If it equals
  // cells, four floats per component follow, 12 for a vector of 3; if not, the stream goes back to
  // this position.
  const int32_t at = stream.Tell();
  if (stream.GetBytesLeft() >= 4 && stream.ReadInt32() == cells) {
    for (int32_t i = 0; i < cells * 4 && !stream.HasError(); ++i) stream.ReadFloat();
  } else {
    stream.Seek(at);
  }
  return !stream.HasError();
}

}  // namespace

// ---------------------------------------------------------------- references

SequenceEntityRef::SequenceEntityRef()
    : kind(KIND_NAME), levelsUp(0), idPath(kSequenceTrackMemoryCategory, ALLOCATOR_DEFAULT) {}

// Gives the entity meant by the reference, or null. The first resolve of a named node changes the
// reference itself, see ResolveNode.
Entity* SequenceEntityRef::Resolve(Entity* context) {
  switch (kind) {
    case KIND_NAME:
    case KIND_PATH:
      return ResolveNode(context);
    case KIND_ASSET: {
      AssetManager* manager = AssetManager::GetInstance();
      DataType* type = FindDataTypeByName(typeName.CStr());
      const bool isEntityType = type && (type->GetKind() == DATATYPE_ASSET || type->GetKind() == DATATYPE_ENTITY);
      // The type is cast to EntityType only after its kind has shown that it is one.
      return manager && isEntityType ? manager->FindAsset(name.CStr(), static_cast<EntityType*>(type)) : nullptr;
    }
    case KIND_SHEET: {
      const char* text = name.CStr();
      // The name holds a texture and a sheet index: "wood#2" is sheet 2 of the book of texture
      // "wood". Without a '#' the index is -1 and the result is null.
      const char* hash = std::strchr(text, '#');
      const Str textureName = hash ? Str(text, static_cast<int32_t>(hash - text)) : Str(text);
      const int index = hash ? std::atoi(hash + 1) : -1;
      AssetManager* manager = AssetManager::GetInstance();
      Asset* texture = manager && Texture::s_type ? manager->FindAsset(textureName.CStr(), Texture::s_type) : nullptr;
      const Book* book = texture ? texture->GetConstBook() : nullptr;
      return book && index >= 0 && index < book->GetSheetCount() ? book->GetSheet(index) : nullptr;
    }
    default:
      return nullptr;
  }
}

// Finds a node by path or by name. A name is searched for once, in the context's fragment, and the
// reference is then a path, so later calls follow ids instead of searching.
Node* SequenceEntityRef::ResolveNode(Entity* context) {
  Node* node = CastToNodeClass(context);
  if (kind == KIND_PATH) {
    // Also the way out for a reference whose name search failed: it was rebound with no ids, so it
    // gives null from then on without another search.
    if (!node || idPath.Count() == 0) return nullptr;
    EntityRefResolver resolver;
    resolver.m_base = node;
    resolver.m_levelsUp = static_cast<int32_t>(levelsUp);
    for (int i = 0; i < idPath.Count(); ++i) resolver.m_ids.PushBack(idPath[i]);
    Entity* found = nullptr;
    ResolveEntityRef(resolver, &found, false);
    return CastToNodeClass(found);
  }
  if (std::strcmp(name.CStr(), kSequenceThisName) == 0) return node;
  Node* fragment = node ? node->FindFragmentNode() : nullptr;
  Node* found = fragment ? fragment->FindByName(name.CStr()) : nullptr;
  RebindAsPath(context, found);
  return found;
}

// Replaces the name with a path from context to found: how many fragments to climb, then the local
// ids to go down through, ending with the node's own.
void SequenceEntityRef::RebindAsPath(Entity* context, Node* found) {
  name = "";
  kind = KIND_PATH;
  levelsUp = 0;
  idPath.Clear();
  Node* node = CastToNodeClass(context);
  // With nothing to point to, the reference stays an empty path.
  if (!found || !node) {
    typeName = "";
    return;
  }
  vec<Node*> contextChain;
  vec<Node*> foundChain;
  SequenceFragmentChain(node->FindParentFragmentNode(), contextChain);
  SequenceFragmentChain(found->FindParentFragmentNode(), foundChain);
  int common = 0;
  while (common < contextChain.Count() && common < foundChain.Count() &&
         contextChain[common] == foundChain[common])
    ++common;
  // With fragments A, B, C around the context and A, D around the found node, one is common:
  // levelsUp is 3 - 1 = 2, and the ids are those of D and of the node.
  levelsUp = static_cast<uint32_t>(contextChain.Count() - common);
  for (int i = common; i < foundChain.Count(); ++i) idPath.PushBack(foundChain[i]->GetLocalID());
  idPath.PushBack(found->GetLocalID());
  typeName = found->GetType() ? found->GetType()->GetName().CStr() : "";
}

// Works out the kind from the type name and the ids, since the derived body does not store it.
// Both must have been read before the call.
void SequenceEntityRef::DetermineKind() {
  DataType* type = FindDataTypeByName(typeName.CStr());
  // Tested before the asset case, so the sheet type gives KIND_SHEET whatever data type kind it
  // has.
  if (type && TextureSheet::s_type && type == TextureSheet::s_type) {
    kind = KIND_SHEET;
  } else if (type && type->GetKind() == DATATYPE_ASSET) {
    // Asset types are looked up too, so stored asset references work.
    kind = KIND_ASSET;
  } else {
    kind = idPath.Count() > 0 ? KIND_PATH : KIND_NAME;
  }
}

Str SequenceEntityRef::GetPathText() const {
  Str text;
  // One dot stands for the context's own level and one more for each level up: levelsUp 2 with ids
  // 7 and 12 gives ".../7/12".
  for (uint32_t i = 0; i <= levelsUp; ++i) text += '.';
  // The longest id, "/4294967295", takes 11 characters and the terminator, so 16 are enough.
  char id[16];
  for (int i = 0; i < idPath.Count(); ++i) {
    std::snprintf(id, sizeof(id), "/%u", idPath[i]);
    text += id;
  }
  return text;
}

Str SequenceEntityRef::GetDisplayText() const { return kind == KIND_PATH ? GetPathText() : name; }

SequenceEntityTrack::SequenceEntityTrack(int allocatorId)
    : propertyTracks(kSequenceTrackMemoryCategory, allocatorId), allocator(allocatorId) {}

// The entity track owns its property tracks. AddPropertyTrack built them in tracked memory, hence
// the destructor call and FreeMem.
SequenceEntityTrack::~SequenceEntityTrack() {
  for (int i = 0; i < propertyTracks.Count(); ++i) {
    propertyTracks[i]->~PropertyTrack();
    FreeMem(propertyTracks[i]);
  }
}

// ---------------------------------------------------------------- the asset

PropertySequenceAsset::PropertySequenceAsset(AssetType* type)
    : Asset(type), m_duration(0.0f), m_loopMode(0), m_entityTracks(kSequenceTrackMemoryCategory, ALLOCATOR_DEFAULT) {}

PropertySequenceAsset::~PropertySequenceAsset() { DeleteEntityTracks(); }

// Ends each track and empties the list, so that no pointer to freed memory stays in it.
void PropertySequenceAsset::FreeEntityTracks(EntityTrackList& tracks) {
  for (int i = 0; i < tracks.Count(); ++i) {
    tracks[i]->~SequenceEntityTrack();
    FreeMem(tracks[i]);
  }
  tracks.Clear();
}

void PropertySequenceAsset::DeleteEntityTracks() { FreeEntityTracks(m_entityTracks); }

SequenceEntityTrack* PropertySequenceAsset::AddEntityTrack() { return NewEntityTrack(m_entityTracks); }

// Makes a track that the list owns. Null when the memory or the list's growth fails, and in both
// cases the list is as before.
SequenceEntityTrack* PropertySequenceAsset::NewEntityTrack(EntityTrackList& list) {
  const int allocator = GetAssetAllocatorId();
  void* memory =
      TrackedAllocMayFail(kSequenceTrackMemoryCategory, __FILE__, __LINE__, allocator, sizeof(SequenceEntityTrack));
  if (!memory) return nullptr;
  // The track keeps the allocator id, so its property tracks later come from the same allocator as
  // the track.
  SequenceEntityTrack* track = ::new (memory) SequenceEntityTrack(allocator);
  track->sequence = this;
  if (!list.PushBack(track)) {
    // The list did not take the track, so nothing else would free it.
    track->~SequenceEntityTrack();
    FreeMem(memory);
    return nullptr;
  }
  return track;
}

// Adds an empty track for the named property, owned by entityTrack. Null for an unknown property
// name or when memory fails.
PropertyTrack* PropertySequenceAsset::AddPropertyTrack(SequenceEntityTrack* entityTrack, const char* property) {
  const int32_t id = property ? GetPropertyId(property) : -1;
  if (id == -1) return nullptr;
  void* memory = TrackedAllocMayFail(kSequenceTrackMemoryCategory, __FILE__, __LINE__, entityTrack->allocator,
                                     sizeof(PropertyTrack));
  if (!memory) return nullptr;
  PropertyTrack* track = ::new (memory) PropertyTrack(entityTrack, entityTrack->allocator);
  track->SetProperty(id);
  if (!entityTrack->propertyTracks.PushBack(track)) {
    track->~PropertyTrack();
    FreeMem(memory);
    return nullptr;
  }
  return track;
}

bool PropertySequenceAsset::LoadSource(StreamBuffer&) { return true; }

void PropertySequenceAsset::SaveInfoFile(const char* path) {
  FileBuffer file(path, kFileWrite);
  if (!file.IsOpen()) return;
  XmlDocument document;
  XmlElement* root = document.GetRoot();
  if (!root) return;
  root->SetName("sequence");
  // The largest float prints as 39 digits, a point and 6 decimals, 46 characters, so 64 hold any
  // value.
  char duration[64];
  std::snprintf(duration, sizeof(duration), "%f", static_cast<double>(m_duration));
  root->SetAttribute("duration", duration);
  root->SetAttributeFromList("loopmode", kSequenceLoopModeNames, m_loopMode);
  for (int i = 0; i < m_entityTracks.Count(); ++i) {
    const SequenceEntityTrack* entityTrack = m_entityTracks[i];
    XmlElement* entity = root->AddChild("entity");
    // A named reference that has been resolved is a path by now and is saved as one; its name has
    // been cleared.
    if (entityTrack->ref.kind == SequenceEntityRef::KIND_PATH)
      entity->SetAttribute("entitypath", entityTrack->ref.GetPathText().CStr());
    else
      entity->SetAttribute("name", entityTrack->ref.name.CStr());
    entity->SetAttribute("type", entityTrack->ref.typeName.CStr());
    for (int t = 0; t < entityTrack->propertyTracks.Count(); ++t)
      entityTrack->propertyTracks[t]->WriteXml(entity->AddChild("track"));
  }
  document.Write(file);
}

// Writes the body in the order ReadDerived, ReadEntityTrack and ReadPropertyTrack take it back,
// with a count in front of each list. A new field has to be added on both sides at the same place.
void PropertySequenceAsset::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter*) {
  writer.WriteFloat(m_duration);
  writer.WriteUInt32(static_cast<uint32_t>(m_loopMode));
  writer.WriteUInt32(static_cast<uint32_t>(m_entityTracks.Count()));
  for (int i = 0; i < m_entityTracks.Count(); ++i) {
    const SequenceEntityTrack* entityTrack = m_entityTracks[i];
    const SequenceEntityRef& ref = entityTrack->ref;
    writer.WriteStr(ref.name);
    writer.WriteUInt32(ref.levelsUp);
    writer.WriteUInt32(static_cast<uint32_t>(ref.idPath.Count()));
    for (int p = 0; p < ref.idPath.Count(); ++p) writer.WriteUInt32(ref.idPath[p]);
    writer.WriteStr(ref.typeName);
    writer.WriteUInt32(static_cast<uint32_t>(entityTrack->propertyTracks.Count()));
    for (int t = 0; t < entityTrack->propertyTracks.Count(); ++t) {
      const PropertyTrack* track = entityTrack->propertyTracks[t];
      // The property goes out by name, not by id, and the reader looks the id up again in the
      // registry.
      const PropertyType* property =
          track->propertyId == -1 ? nullptr : FindPropertyType(static_cast<uint32_t>(track->propertyId));
      writer.WriteCString(property ? property->GetName().CStr() : "");
      writer.WriteUInt32(static_cast<uint32_t>(track->interpolation));
      writer.WriteUInt32(static_cast<uint32_t>(track->keyframes.Count()));
      for (int k = 0; k < track->keyframes.Count(); ++k) track->keyframes[k]->Write(writer);
    }
  }
}

// Reads one property track. False means the stream cannot be followed any further, and the whole
// body is then refused.
bool PropertySequenceAsset::ReadPropertyTrack(StreamBuffer& stream, SequenceEntityTrack* entityTrack) {
  Str property;
  stream.ReadString(property);
  const int32_t interpolation = stream.ReadInt32();
  const int32_t keyCount = stream.ReadInt32();
  if (stream.HasError() || keyCount < 0 || keyCount > kMaxSequenceTracks) return false;
  const int32_t id = GetPropertyId(property.CStr());
  if (id == -1 || !GetPropertyValueType(id)) {
    FormWarning("InvalidSequenceProperty", "PropertyTrack uses invalid property '%s' on entity %s",
                property.CStr(), entityTrack->ref.GetDisplayText().CStr());
    // The keyframes still have to be stepped over, or the next track would be read from the middle
    // of this one. The sequence then loads without the unknown property.
    for (int32_t k = 0; k < keyCount; ++k)
      if (!SkipSequenceKeyframe(stream)) return false;
    return true;
  }
  PropertyTrack* track = AddPropertyTrack(entityTrack, property.CStr());
  // Room for every key at once: the asset blocks' allocator cannot grow a
  // list.
  if (!track || !track->keyframes.Reserve(keyCount)) return false;
  // A value outside the known range falls back to inherited interpolation instead of failing the
  // load.
  track->interpolation = interpolation >= SEQUENCE_INTERPOLATION_INHERITED &&
                                 interpolation <= SEQUENCE_INTERPOLATION_SPLINE
                             ? interpolation
                             : SEQUENCE_INTERPOLATION_INHERITED;
  for (int32_t k = 0; k < keyCount; ++k) {
    PropertyKeyframe* key = track->AddKeyframe();
    if (!key || !key->Read(stream)) return false;
  }
  return true;
}

bool PropertySequenceAsset::ReadEntityTrack(StreamBuffer& stream, SequenceEntityTrack* entityTrack) {
  SequenceEntityRef& ref = entityTrack->ref;
  stream.ReadString(ref.name);
  // A negative number turns into a huge unsigned one, -1 into 4294967295, so the one upper limit
  // below refuses it too. That limit also bounds the dots GetPathText writes.
  ref.levelsUp = static_cast<uint32_t>(stream.ReadInt32());
  const int32_t idCount = stream.ReadInt32();
  // No scene nests fragments that deep: a larger climb is damage.
  if (stream.HasError() || idCount < 0 || idCount > kMaxSequencePathIds ||
      ref.levelsUp > static_cast<uint32_t>(kMaxSequencePathIds))
    return false;
  for (int32_t i = 0; i < idCount; ++i)
    if (!ref.idPath.PushBack(static_cast<uint32_t>(stream.ReadInt32()))) return false;
  stream.ReadString(ref.typeName);
  // Has to follow the ids and the type name, as it decides by both, and comes before the property
  // tracks, whose warning prints the reference according to its kind.
  ref.DetermineKind();
  const int32_t trackCount = stream.ReadInt32();
  if (stream.HasError() || trackCount < 0 || trackCount > kMaxSequenceTracks) return false;
  // Room for all the tracks is taken at once, as for the keyframes, so adding them does not have
  // to grow the list.
  if (!entityTrack->propertyTracks.Reserve(trackCount)) return false;
  for (int32_t t = 0; t < trackCount; ++t)
    if (!ReadPropertyTrack(stream, entityTrack)) return false;
  return !stream.HasError();
}

// Replaces the sequence with the one in the stream, or returns false and leaves duration, loop
// mode and tracks as they were.
bool PropertySequenceAsset::ReadDerived(StreamBuffer& stream) {
  const float duration = stream.ReadFloat();
  const int32_t loopMode = stream.ReadInt32();
  const int32_t count = stream.ReadInt32();
  if (stream.HasError() || count < 0 || count > kMaxSequenceTracks) return false;
  // Read aside, so that a damaged body keeps the tracks there were.
  EntityTrackList read(kSequenceTrackMemoryCategory, ALLOCATOR_DEFAULT);
  bool ok = true;
  for (int32_t i = 0; ok && i < count; ++i) {
    SequenceEntityTrack* track = NewEntityTrack(read);
    ok = track && ReadEntityTrack(stream, track);
  }
  // Reserve is called while the old tracks are still in place, so its failure can be refused like
  // a damaged body.
  if (!ok || !m_entityTracks.Reserve(read.Count())) {
    FormLogLine("[PropertySequenceAsset] %s: the derived body does not read\n", GetAssetName());
    FreeEntityTracks(read);
    return false;
  }
  FreeEntityTracks(m_entityTracks);
  for (int i = 0; i < read.Count(); ++i) m_entityTracks.PushBack(read[i]);
  // The tracks now belong to m_entityTracks; the local list drops its pointers without ending
  // them.
  read.Clear();
  SetDuractionSec(duration);
  m_loopMode = loopMode;
  return true;
}

// Null for a null entity, for one of another type, and for any entity while the asset type is not
// registered.
PropertySequenceAsset* CastToPropertySequenceAsset(Entity* entity) {
  return entity && PropertySequenceAsset::s_type && entity->GetType()->IsOfType(PropertySequenceAsset::s_type)
             ? static_cast<PropertySequenceAsset*>(entity)
             : nullptr;
}

Asset* PropertySequenceAsset::Create(void* memory, AssetType* type) {
  return ConstructAsset<PropertySequenceAsset>(memory, type);
}

AssetType* PropertySequenceAsset::Register() {
  // A repeated call gives back the type already made, so it is registered once.
  if (s_type) return s_type;
  AssetType* type = new AssetType("PropertySequenceAsset", 4, RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(PropertySequenceAsset::Create);
  // Scripts reach the duration through the two thunks above. The property is added before Finalize
  // closes the type's setup.
  type->AddNumberProperty("duration", SequenceFloatThunk, "PropertySequenceAsset::GetDurationSec",
                          SequenceSetFloatThunk, "PropertySequenceAsset::SetDuractionSec",
                          "control=spinner|min=1|max=10|delta=0.01", "float");
  type->Finalize();
  type->SetHasInfoFile(true);
  type->SetInfoExtension("sequence");
  type->AddSourceExtension("sequence");
  // Counts through the platform values, so PLATFORM_PC to PLATFORM_PS3 must stay consecutive; each
  // one gets a derived body.
  for (int kind = PLATFORM_PC; kind <= PLATFORM_PS3; ++kind) type->SetHasDerived(true, kind);
  return type;
}

// With s_type null again, CastToPropertySequenceAsset gives null and a later Register makes a new
// type.
void PropertySequenceAsset::Unregister() {
  delete s_type;
  s_type = nullptr;
}
