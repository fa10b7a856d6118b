/*
 * Keeps a particle system as an owned list of particle types plus system-wide settings, and moves
 * it between memory and its stored forms: XML, older line-based text and a binary derived stream.
 * Loading starts by releasing the old types, then builds new ones through AddType and sorts the
 * modules into lists by kind with AddParticleModuleTo. At run time UpdateInstance steps an
 * instance, while SendEvent passes its events to the owning node and to the spawners. Releasing or
 * replacing types first finishes the particle manager's job, and a replaced list is followed by
 * rebinding the instances that use the asset.
 */
#include "kernel/assets/particles/particlesystemasset.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kernel/assets/particles/particlemanager.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/entityxml.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/toolbox/logsink.h"
#include "libs/xml/xmldocument.h"

AssetType* ParticleSystemAsset::s_type = nullptr;

namespace {

// Tells ReadXmlForm that the render styles already use the current numbering; it converts version
// 3 alone.
const int32_t kParticleAssetWrittenVersion = 4;
// Far above any authored asset; a larger count in a derived stream is damage.
const int32_t kMaxParticleAssetItems = 1 << 16;

// Render styles of the old forms: 1 additive billboard, 2 model, else a
// normal billboard.
void ConvertOldRenderStyle(ParticleType* type) {
  // Read before either setter runs, because SetRenderStyle overwrites the value that the blend
  // choice still needs. Use this on old files only: a current 1 (Model) would turn into an
  // additive billboard.
  const int32_t old = type->GetRenderStyle();
  type->SetRenderStyle(old == 2 ? PARTICLE_RENDER_MODEL : PARTICLE_RENDER_BILLBOARD);
  type->SetBlendMode(old == 1 ? PARTICLE_BLEND_ADDITIVE : PARTICLE_BLEND_NORMAL);
}

// Adds a made module to the list its kind belongs to; a module of the wrong
// kind (or none) is dropped.
enum ParticleModuleList { PARTICLE_LIST_SPAWNERS, PARTICLE_LIST_INITIALIZERS, PARTICLE_LIST_AFFECTORS };

// Takes over the entity: the caller must not use or delete it afterwards, since it may already be
// gone. Null is accepted and ignored, so the result of a failed creation can be passed straight
// in.
void AddParticleModuleTo(ParticleType* type, ParticleModuleList list, Entity* entity) {
  if (!entity) return;
  EntityType* entityType = entity->GetType();
  // The base type is tested for null before IsOfType. If the module types are not registered, the
  // entity ends in the last branch and is deleted.
  if (list == PARTICLE_LIST_SPAWNERS && ParticleSpawner::s_type && entityType->IsOfType(ParticleSpawner::s_type)) {
    type->AddSpawner(static_cast<ParticleSpawner*>(entity));
  } else if (list == PARTICLE_LIST_INITIALIZERS && ParticleInitializer::s_type &&
             entityType->IsOfType(ParticleInitializer::s_type)) {
    type->AddInitializer(static_cast<ParticleInitializer*>(entity));
  } else if (list == PARTICLE_LIST_AFFECTORS && ParticleAffector::s_type &&
             entityType->IsOfType(ParticleAffector::s_type)) {
    // The count before and after shows whether AddAffector took the module. If it did not, nobody
    // else owns the entity, so it is deleted here.
    const int before = type->GetAffectors().Count();
    type->AddAffector(static_cast<ParticleAffector*>(entity));
    if (type->GetAffectors().Count() == before) DeleteEntity(entity);
  } else {
    FormLogLine("[ParticleSystemAsset] a '%s' does not belong in that module list\n", entity->GetTypeName());
    DeleteEntity(entity);
  }
}

// The second token of a value line: tokens split at blanks, tabs, line
// ends, '<', '>' and "/>".
Str ParticleLineToken(const char* line, int wanted) {
  // Tokens count from 1, and a missing one gives an empty string. In "<version 2>" token 1 is
  // "version" and token 2 is "2". A '/' separates only when '>' follows, so "a/b" stays one token.
  // The loops test *at before strchr because strchr also finds the terminating zero and would run
  // past the end.
  int token = 0;
  const char* at = line;
  while (*at) {
    while (*at && (std::strchr("<> \t\r\n", *at) || (at[0] == '/' && at[1] == '>'))) at += (at[0] == '/') ? 2 : 1;
    if (!*at) break;
    const char* start = at;
    while (*at && !std::strchr("<> \t\r\n", *at) && !(at[0] == '/' && at[1] == '>')) ++at;
    if (++token == wanted) return Str(start, static_cast<int32_t>(at - start));
  }
  return Str("");
}

// A line without a second token gives 0, as atoi returns 0 for an empty string; a missing count
// therefore means no items.
int32_t ParticleLineInt(const char* line) { return std::atoi(ParticleLineToken(line, 2).CStr()); }

// Separates two kinds of failure. An unreadable record sets *ok to false, and the caller has to
// stop. An unknown type returns null and leaves *ok alone: its cells are already consumed, so the
// stream stands at the next record and loading can go on. The caller sets *ok to true beforehand.
Entity* MakeParticleEntityFromRecord(StreamBuffer& stream, bool* ok) {
  Str typeName;
  vec<uint32_t> cells(kParticleMemoryCategory, ALLOCATOR_DEFAULT);
  if (!ReadDerivedRecordCells(stream, typeName, cells)) {
    *ok = false;
    return nullptr;
  }
  // A name can resolve to a type that is not an entity type, so the kind is checked before the
  // downcast below.
  DataType* type = ResolveDataType(typeName.CStr());
  if (!type || type->GetKind() != DATATYPE_ENTITY) return nullptr;
  Entity* entity = static_cast<EntityType*>(type)->CreateInstance(0);
  if (entity && cells.Count() > 0) ApplyPropertyRecords(entity, cells.Data(), cells.Data() + cells.Count());
  return entity;
}

// A count followed by that many records, the layout ReadDerived expects for each module list.
template <typename T>
void WriteParticleModules(const vec<T*>& modules, NativeStreamWriter& writer) {
  writer.WriteInt32(modules.Count());
  for (T* module : modules) WriteDerivedRecord(module, writer);
}

template <typename T>
void SaveParticleModules(const vec<T*>& modules, XmlElement* list, const char* name) {
  if (!list) return;
  for (T* module : modules)
    if (XmlElement* element = list->AddChild(name)) module->SaveToXml(element);
}

}  // namespace

ParticleSystemAsset::ParticleSystemAsset(AssetType* type)
    : Asset(type),
      m_types(kParticleMemoryCategory, ALLOCATOR_DEFAULT),
      m_typeList(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_duration(1.0f),
      m_loop(true),
      m_enableUpdateEvents(false),
      m_enableDieEvents(false),
      m_enableSpawnEvents(false),
      m_alwaysUpdate(false),
      m_evolveFramesOnStart(0),
      m_cullingRadius(1.0f),
      m_cullingDistance(60.0f) {}

// The types are owned and deleted here; the storage of the script-side list is freed separately.
ParticleSystemAsset::~ParticleSystemAsset() {
  ReleaseTypes();
  m_typeList.FreeStorage();
}

// Returns a type that the asset already owns, or null if the type is unregistered, creation fails
// or the list cannot grow. In the last case the new entity is deleted, as nothing else refers to
// it.
ParticleType* ParticleSystemAsset::AddType() {
  if (!ParticleType::s_type) return nullptr;
  ParticleType* type = CastToParticleType(ParticleType::s_type->CreateInstance(0));
  if (!type) return nullptr;
  if (!m_types.PushBack(type)) {
    DeleteEntity(type);
    return nullptr;
  }
  type->SetOwnerAsset(this);
  // The index equals the position in m_types: after the third push it is 2. SendEvent reports it
  // as the message's type index.
  type->SetIndex(m_types.Count() - 1);
  return type;
}

// The job is finished before anything is deleted, so it cannot still be working with these types.
void ParticleSystemAsset::ReleaseTypes() {
  ParticleManager::GetInstance()->FinishJob();
  for (ParticleType* type : m_types) DeleteEntity(type);
  m_types.Clear();
}

ListStorage* ParticleSystemAsset::GetParticleTypesAsProperty() {
  FillEntityList(m_typeList, m_types);
  return &m_typeList;
}

// Replaces the whole set; a null list empties it. Duplicates are skipped because ReleaseTypes
// would delete such a type twice: [A, A, B] becomes A and B with indices 0 and 1.
void ParticleSystemAsset::SetParticleTypesAsProperty(const ListStorage* list) {
  ParticleManager::GetInstance()->FinishJob();
  vec<ParticleType*> types(kParticleMemoryCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; list && i < list->Count(); ++i) {
    ParticleType* type = CastToParticleType(GetCellEntity(list->Data() + i));
    if (!type || ParticleListHolds(types, type)) {
      FormLogLine("[ParticleSystemAsset] list entry %d is not a particle type the asset can take\n", i);
      continue;
    }
    types.PushBack(type);
  }
  // Runs while m_types still holds the old set. Types missing from the new one lose their owner
  // but are not deleted here.
  for (ParticleType* type : m_types)
    if (!ParticleListHolds(types, type)) type->SetOwnerAsset(nullptr);
  m_types.Assign(types);
  // Owner and index are set again for kept types too, since their positions may have changed.
  for (int i = 0; i < m_types.Count(); ++i) {
    m_types[i]->SetOwnerAsset(this);
    m_types[i]->SetIndex(i);
  }
  RebindUsers();
}

// Users are collected into a local list first, then rebound one by one. An instance with an owner
// node is rebound through that node; one without gets the asset set directly.
void ParticleSystemAsset::RebindUsers() {
  ParticleManager* manager = ParticleManager::GetInstance();
  manager->FinishJob();
  vec<ParticleSystemInstance*> users(kParticleMemoryCategory, ALLOCATOR_DEFAULT);
  manager->CollectInstancesOf(this, users);
  for (ParticleSystemInstance* instance : users) {
    if (ParticleSystemNode* node = instance->GetOwnerNode()) node->RebindParticleAsset();
    else instance->SetAsset(this);
  }
}

// An asset without types counts as worker safe.
bool ParticleSystemAsset::AllTypesWorkerSafe() const {
  for (ParticleType* type : m_types)
    if (!type->IsWorkerSafe()) return false;
  return true;
}

// Emitters advance first, so the type instances update against this step's emitter state.
void ParticleSystemAsset::UpdateInstance(ParticleSystemInstance* instance, float dt) {
  instance->AdvanceEmitters(dt);
  const vec<ParticleTypeInstance*>& typeInstances = instance->GetTypeInstances();
  for (int i = 0; i < typeInstances.Count(); ++i) typeInstances[i]->Update(dt);
}

void ParticleSystemAsset::SendEvent(ParticleSystemEvent& event) {
  ParticleSystemInstance* instance = event.instance;
  if (ParticleSystemNode* node = instance ? instance->GetOwnerNode() : nullptr) {
    ParticleEventMessage message;
    message.code = event.code;
    message.emitterHandle = event.emitter ? event.emitter->GetHandle() : 0;
    message.typeIndex = event.type ? event.type->GetIndex() : -1;
    message.position = event.particle
                           ? Vector(event.particle->position[0], event.particle->position[1], event.particle->position[2])
                           : Vector();
    message.particleHandle = instance->GetParticleHandle(event.particle);
    ParticleManager::GetInstance()->DeliverEvent(node, message);
  }
  for (ParticleType* type : m_types)
    for (ParticleSpawner* spawner : type->GetSpawners()) spawner->OnParticleSystemEvent(event);
}

// ---------------------------------------------------------------- info file

bool ParticleSystemAsset::LoadSource(StreamBuffer&) { return LoadInfoFile(); }

bool ParticleSystemAsset::LoadInfoFile() {
  // Released before the file is looked for, so a failed load leaves no types from an earlier one.
  ReleaseTypes();
  const Str path = GetFullFilePath();
  if (!FileExists(path.CStr())) {
    FormWarning("ParticleSystemAsset", "Could not load particle system (could not find %s)", path.CStr());
    return false;
  }
  FileBuffer file(path.CStr(), kFileRead);
  if (!file.IsOpen()) {
    FormWarning("ParticleSystemAsset", "Could not load particle system (could not find %s)", path.CStr());
    return false;
  }
  return ReadInfoText(file, path.CStr());
}

bool ParticleSystemAsset::ReadInfoText(StreamBuffer& stream, const char* path) {
  ReleaseTypes();
  Str first;
  stream.ReadLine(first);
  // The first five characters choose the reader. The line form gets the first line passed along
  // because it is already consumed; the XML parser needs the whole text, hence the rewind below.
  if (std::strncmp(first.CStr(), "<?xml", 5) != 0) {
    ReadLineForm(stream, path, first.CStr());
    return true;
  }
  stream.SeekToStart();
  XmlDocument document;
  if (!document.Read(stream) || !document.GetRoot()) {
    FormWarning("", "ParticleSystemAsset file isn't a valid xml file (%s)", path);
    return false;
  }
  const XmlElement* root = document.GetRoot();
  if (std::strcmp(root->GetName() ? root->GetName() : "", "ParticleSystemAsset") != 0) return false;
  // A file missing "Version", "ParticleTypes" or a module list is not
  // loaded whole: say so (the types read so far stay).
  return ReadXmlForm(root);
}

bool ParticleSystemAsset::ReadXmlForm(const XmlElement* root) {
  int32_t version = 0;
  if (!root->GetAttributeInt("Version", version)) return false;
  if (!ReadInfoXml(root)) return false;
  const XmlElement* list = root->FindChild("ParticleTypes");
  if (!list) return false;
  for (int i = 0; i < list->GetChildCount(); ++i) {
    const XmlElement* element = list->GetChild(i);
    ParticleType* type = AddType();
    if (!type) return false;
    type->LoadFromXml(element);
    // Must follow LoadFromXml, which supplies the style to convert.
    if (version == 3) ConvertOldRenderStyle(type);
    const XmlElement* spawners = element->FindChild("Spawners");
    const XmlElement* initializers = element->FindChild("Initializers");
    const XmlElement* affectors = element->FindChild("Affectors");
    // All three elements must be present, even if they have no children.
    if (!spawners || !initializers || !affectors) return false;
    for (int m = 0; m < spawners->GetChildCount(); ++m)
      AddParticleModuleTo(type, PARTICLE_LIST_SPAWNERS, CreateEntityFromXml(spawners->GetChild(m)));
    for (int m = 0; m < initializers->GetChildCount(); ++m)
      AddParticleModuleTo(type, PARTICLE_LIST_INITIALIZERS, CreateEntityFromXml(initializers->GetChild(m)));
    for (int m = 0; m < affectors->GetChildCount(); ++m)
      AddParticleModuleTo(type, PARTICLE_LIST_AFFECTORS, CreateEntityFromXml(affectors->GetChild(m)));
  }
  return true;
}

void ParticleSystemAsset::ReadLineForm(StreamBuffer& stream, const char* path, const char* firstLine) {
  Str line;
  // Without "<version" the file counts as version 1, and its first line holds the duration
  // instead.
  int32_t version = 1;
  const bool versioned = std::strstr(firstLine, "<version") != nullptr;
  if (versioned) version = ParticleLineInt(firstLine);
  if (version == 2) {
    stream.ReadLine(line);
    ReadPropertiesFromTextBlock(this, stream);
  } else if (version == 1) {
    FormWarning("ParticleSystemAsset", "Particle asset '%s' is an old format. It should be re-saved", path);
    // A duration no float holds (an overflowing text) keeps the default: it
    // could be neither cycled through nor written back.
    const float duration = static_cast<float>(std::atof(ParticleLineToken(firstLine, 2).CStr()));
    if (std::isfinite(duration)) m_duration = duration;
    else FormLogLine("[ParticleSystemAsset] %s: the duration is not a number\n", path);
    if (stream.ReadLine(line)) m_loop = ParticleLineInt(line.CStr()) != 0;
  }
  if (!stream.ReadLine(line)) return;
  const int32_t typeCount = ParticleLineInt(line.CStr());
  for (int32_t t = 0; t < typeCount && t < kMaxParticleAssetItems; ++t) {
    ParticleType* type = AddType();
    if (!type || !stream.ReadLine(line)) return;
    ReadPropertiesFromTextBlock(type, stream);
    ConvertOldRenderStyle(type);
    // The lists come in this fixed order, unlike the XML form, which finds them by name.
    const ParticleModuleList order[3] = {PARTICLE_LIST_AFFECTORS, PARTICLE_LIST_SPAWNERS,
                                         PARTICLE_LIST_INITIALIZERS};
    for (ParticleModuleList list : order) {
      if (!stream.ReadLine(line)) return;
      const int32_t count = ParticleLineInt(line.CStr());
      // The end-of-stream test stops a count that promises more modules than the file holds.
      for (int32_t m = 0; m < count && m < kMaxParticleAssetItems && !stream.IsEOF(); ++m)
        AddParticleModuleTo(type, list, CreateEntityFromTextBlock(stream));
    }
  }
}

void ParticleSystemAsset::WriteInfoXml(XmlElement* root) {
  root->SetName("ParticleSystemAsset");
  root->SetAttributeInt("Version", kParticleAssetWrittenVersion);
  Asset::WriteInfoXml(root);
  XmlElement* list = root->AddChild("ParticleTypes");
  if (!list) return;
  for (ParticleType* type : m_types) {
    XmlElement* element = list->AddChild("ParticleType");
    if (!element) continue;
    type->SaveToXml(element);
    SaveParticleModules(type->GetSpawners(), element->AddChild("Spawners"), "Spawner");
    SaveParticleModules(type->GetInitializers(), element->AddChild("Initializers"), "Initializer");
    SaveParticleModules(type->GetAffectors(), element->AddChild("Affectors"), "Affector");
  }
}

void ParticleSystemAsset::SaveInfoFile(const char* path) {
  // Read-only on disk, or inside a mounted archive: left alone.
  if (FileExists(path) && (!FileExistsOnDisk(path) || IsFileReadOnly(path))) return;
  FileBuffer file(path, kFileWrite);
  if (!file.IsOpen()) return;
  XmlDocument document;
  if (XmlElement* root = document.GetRoot()) {
    WriteInfoXml(root);
    document.Write(file);
  }
}

// ---------------------------------------------------------------- derived stream

void ParticleSystemAsset::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter*) {
  // Types and modules are written without list names, so this order has to match ReadDerived
  // exactly.
  WriteDerivedHeader(writer);
  writer.WriteInt32(m_types.Count());
  for (ParticleType* type : m_types) {
    WriteDerivedRecord(type, writer);
    WriteParticleModules(type->GetAffectors(), writer);
    WriteParticleModules(type->GetSpawners(), writer);
    WriteParticleModules(type->GetInitializers(), writer);
  }
}

bool ParticleSystemAsset::ReadDerived(StreamBuffer& stream) {
  ReleaseTypes();
  if (!ReadDerivedHeader(stream)) return false;
  const int32_t typeCount = stream.ReadInt32();
  // Checked before the loop, so a damaged count cannot drive thousands of allocations; 65536
  // itself still passes.
  if (stream.HasError() || typeCount < 0 || typeCount > kMaxParticleAssetItems) return false;
  for (int32_t t = 0; t < typeCount; ++t) {
    ParticleType* type = AddType();
    if (!type) return false;
    Str typeName;
    vec<uint32_t> cells(kParticleMemoryCategory, ALLOCATOR_DEFAULT);
    if (!ReadDerivedRecordCells(stream, typeName, cells)) return false;
    if (cells.Count() > 0) ApplyPropertyRecords(type, cells.Data(), cells.Data() + cells.Count());
    // If this order differed from the writer's, modules would arrive in the wrong list and be
    // dropped by AddParticleModuleTo.
    const ParticleModuleList order[3] = {PARTICLE_LIST_AFFECTORS, PARTICLE_LIST_SPAWNERS,
                                         PARTICLE_LIST_INITIALIZERS};
    for (ParticleModuleList list : order) {
      const int32_t count = stream.ReadInt32();
      if (stream.HasError() || count < 0 || count > kMaxParticleAssetItems) return false;
      for (int32_t m = 0; m < count; ++m) {
        bool ok = true;
        Entity* module = MakeParticleEntityFromRecord(stream, &ok);
        if (!ok) return false;
        // A module of unknown type arrives as null and is skipped, while the rest of the list
        // still loads.
        AddParticleModuleTo(type, list, module);
      }
    }
  }
  return !stream.HasError();
}

ParticleSystemAsset* CastToParticleSystemAsset(Entity* entity) {
  return entity && ParticleSystemAsset::s_type && entity->GetType()->IsOfType(ParticleSystemAsset::s_type)
             ? static_cast<ParticleSystemAsset*>(entity)
             : nullptr;
}

Asset* ParticleSystemAsset::Create(void* memory, AssetType* type) {
  return ConstructAsset<ParticleSystemAsset>(memory, type);
}
