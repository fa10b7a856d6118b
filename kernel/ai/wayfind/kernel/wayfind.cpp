/*
 * Implements the host's entry points to the middleware: starting and stopping the kernel, and
 * making, updating and destroying worlds and entities. They all work on the one state record from
 * GetKernelState, whose current world tells code deeper down which world it is running for, so
 * most calls that take a world make it current first and leave it so. The order is Initialise,
 * CreateWorld, CreateEntity, which ties the entity to the current world, then AddEntityToWorld,
 * and Terminate last. The functions at the end give the rest of the middleware read access to that
 * state and to the host's stream callbacks.
 */
#include "kernel/ai/wayfind/kernel/wayfind.h"

#include <cstdio>
#include <cstring>

#include "kernel/ai/wayfind/containers/allocator.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/datareader.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/world.h"

namespace Wayfind {

namespace {

using Nav::CKernelState;
using Nav::GetKernelState;

// Longest entity name accepted.
const size_t kMaxEntityNameLength = 1023;
// Child capacity of the world pool.
const uint32_t kWorldPoolChildCapacity = 100;

// The kernel keeps its block pointer on this copy, so the host's own block need not outlive the
// call to Initialise.
CParamBlock& GetBlockCopy() {
  static CParamBlock copy;
  return copy;
}

void CopyKernelParams(const CParamBlock& block, Nav::CKernelParams& params) {
  // Starting from a fresh record resets every field that is not set below. The notify callbacks
  // are not among the copied ones: they live in the kernel state itself.
  params = Nav::CKernelParams();
  params.maxEntities = block.maxEntities;
  params.maxWorlds = block.maxWorlds;
  params.elapsedTime = block.elapsedTime;
  params.timeMark = block.timeMark;
  params.allocate = block.allocate;
  params.reallocate = block.reallocate;
  params.free = block.free;
  params.alignment = block.alignment;
  params.one = 1;
  params.lineOfSight = block.lineOfSight;
  params.rayCast = block.rayCast;
  params.debugLine = block.debugLine;
  params.debugPoint = block.debugPoint;
  params.fileOpen = block.fileOpen;
  params.fileClose = block.fileClose;
  params.fileEof = block.fileEof;
  params.fileReadText = block.fileReadText;
  params.fileWrite = block.fileWrite;
  params.fileRead = block.fileRead;
  params.fileSeek = block.fileSeek;
  params.fileTell = block.fileTell;
  params.streamOpen = block.streamOpen;
  params.streamRead = block.streamRead;
  params.streamClose = block.streamClose;
  params.reserved33 = block.reserved33;
}

Nav::CDataReader* AskForDataReader() {
  // The block is null outside Initialise and Terminate, so no reader is asked for then.
  const CParamBlock* block = GetKernelState().block;
  return block && block->createDataReader ? block->createDataReader() : nullptr;
}

// The world pool stays until Terminate, after the host's readers: every
// object made while it is current (other worlds, entities, definitions, the
// readers the host makes when a world is created) lives in it, and giving
// its block back with a world would leave them in freed memory.
void ReleaseWorldPool() {
  CKernelState& kernel = GetKernelState();
  if (!kernel.worldPool) return;
  // The pool must stop being current before it is deleted, or the next allocation would go to a
  // destroyed allocator.
  if (Nav::GetCurrentAllocator() == kernel.worldPool) Nav::SetCurrentAllocator(&Nav::GetBasicAllocator());
  delete kernel.worldPool;
  kernel.worldPool = nullptr;
}

// Appends to destination a copy of the named child of the definition's
// list node, keyed key and valued with its name; false when there is none.
bool CopyNamedComponent(Nav::CData& destination, const Nav::CData& definition, const char* listKey, const char* key,
                        const char* name) {
  const Nav::CData* list = definition.FindChild(listKey);
  const Nav::CData* source = list && name ? list->FindChild(key, name) : nullptr;
  if (!source) return false;
  Nav::CData* copy = destination.AddChildCopy(*source);
  // On failure the copy may already hang in destination; the callers pass false upwards until
  // GetEntityDefinition deletes the whole definition.
  return copy && copy->SetKey(key) && copy->SetValue(copy->GetName());
}

// Expands the references in a brain description. An "Agent" or "Service" child carries only a name
// as its value, so a child "Agent" with value "walk" is replaced by a copy of the node named
// "walk" in the definition's "Agents" list. Other children, keyless ones included, are copied as
// they are. One missing reference makes the whole copy fail.
bool CopyBrainNode(Nav::CData& brain, const Nav::CData& source, const Nav::CData& definition) {
  for (uint32_t i = 0; i < source.GetChildCount(); ++i) {
    const Nav::CData* child = source.GetChild(i);
    const char* key = child->GetKey();
    if (key && Nav::KeysEqual(key, "Agent")) {
      if (!CopyNamedComponent(brain, definition, "Agents", "Agent", child->GetValue())) return false;
    } else if (key && Nav::KeysEqual(key, "Service")) {
      if (!CopyNamedComponent(brain, definition, "Services", "Service", child->GetValue())) return false;
    } else if (!brain.AddChildCopy(*child)) {
      return false;
    }
  }
  return true;
}

// The entity's brain from the definition's "Brain" node. False when the
// entity must not be made; a brain class that is not registered leaves the
// entity without a brain.
bool CreateEntityBrain(Nav::CEntity& entity, Nav::CData& definition) {
  Nav::CData* brainNode = definition.FindChild("Brain");
  if (!brainNode) return true;
  Nav::CBrainClass* brainClass =
      static_cast<Nav::CBrainClass*>(Nav::CBrainClass::FindByName(brainNode->GetChildValue("Class")));
  if (!brainClass) return true;
  Nav::CActionClass* actionClass =
      static_cast<Nav::CActionClass*>(Nav::CActionClass::FindByName(definition.GetChildValue("ActionClass")));
  // Once a brain class is known, a missing action class or factory refuses the entity, whereas an
  // unknown brain class above only leaves it brainless.
  if (!actionClass || !brainClass->GetFactory()) return false;
  Nav::CBrain* brain = brainClass->GetFactory()(&entity, actionClass);
  if (!brain) return false;
  // The entity gets the brain before Init runs, so when Init fails the caller deletes just the
  // entity.
  entity.SetBrain(brain);
  return brain->Init(brainNode);
}

void MakeWorldCurrent(Nav::CWorld* world) {
  // A null world leaves the current one in place, unlike SetCurrentWorld, which stores the null.
  if (world) GetKernelState().currentWorld = world;
}

}  // namespace

CParamBlock::CParamBlock()
    : maxEntities(1000),
      maxWorlds(1),
      allocate(nullptr),
      reallocate(nullptr),
      free(nullptr),
      allocationNotify(nullptr),
      freeNotify(nullptr),
      alignment(nullptr),
      allocatorListCapacity(0),
      elapsedTime(nullptr),
      timeMark(nullptr),
      lineOfSight(nullptr),
      rayCast(nullptr),
      reserved14(nullptr),
      reserved15(nullptr),
      reserved16(nullptr),
      reserved17(nullptr),
      debugLine(nullptr),
      debugPoint(nullptr),
      fileOpen(nullptr),
      fileClose(nullptr),
      fileEof(nullptr),
      fileReadText(nullptr),
      fileWrite(nullptr),
      fileRead(nullptr),
      fileSeek(nullptr),
      fileTell(nullptr),
      createDataReader(nullptr),
      releaseDataReaders(nullptr),
      streamOpen(nullptr),
      streamRead(nullptr),
      streamClose(nullptr),
      reserved33(0) {}

bool Initialise(const CParamBlock& block) {
  Nav::RegisterClassRecords();
  CKernelState& kernel = GetKernelState();
  // A kernel that is already built keeps everything: renewing the basic
  // allocator would drop a live world pool from its children, and blocks of
  // the pool would then reach the host's free.
  if (kernel.initialised) return false;
  // The callbacks, the parameters and the basic allocator must all be in place before the two
  // lists below are created, because those allocations already go through them.
  kernel.allocationNotify = block.allocationNotify;
  kernel.freeNotify = block.freeNotify;
  CParamBlock& copy = GetBlockCopy();
  copy = block;
  kernel.block = &copy;
  CopyKernelParams(block, kernel.params);
  Nav::SetCurrentAllocator(&Nav::GetBasicAllocator());
  // A negative capacity counts as 0; cast directly, -1 would become 4294967295.
  const uint32_t listCapacity =
      block.allocatorListCapacity > 0 ? static_cast<uint32_t>(block.allocatorListCapacity) : 0;
  Nav::GetBasicAllocator().Init(listCapacity, block.allocate, block.free);

  kernel.initialised = true;
  // Terminate does not clear the free allocator, so a later Initialise finds it set and keeps it.
  if (!kernel.freeAllocator) kernel.freeAllocator = Nav::GetCurrentAllocator();
  // A limit of 0 or less leaves the list null, and CreateWorld or CreateEntity then refuses every
  // request.
  kernel.worlds = kernel.params.maxWorlds > 0 ? new Nav::CVarList<Nav::CWorld*>(kernel.params.maxWorlds) : nullptr;
  kernel.entities =
      kernel.params.maxEntities > 0 ? new Nav::CVarList<Nav::CEntity*>(kernel.params.maxEntities) : nullptr;
  return true;
}

// Takes the kernel down from the inside out: worlds, entities, the host's readers, the world pool,
// the basic allocator, and the host's callbacks last, since each earlier step may still free
// memory through them. It also answers true for a kernel that was never initialised.
bool Terminate() {
  CKernelState& kernel = GetKernelState();
  if (kernel.initialised) {
    if (kernel.worlds) {
      // The head is read afresh on each turn, because DestroyWorld removes the world's cell from
      // this list.
      while (Nav::CVarList<Nav::CWorld*>::CCell* head = kernel.worlds->GetHead()) {
        DestroyWorld(head->value);
        // A world that lost track of its cell still leaves the list.
        if (kernel.worlds->GetHead() == head) kernel.worlds->Remove(head);
      }
      delete kernel.worlds;
      kernel.worlds = nullptr;
    }
    if (kernel.entities) {
      while (Nav::CVarList<Nav::CEntity*>::CCell* head = kernel.entities->GetHead()) {
        // The worlds are gone by now, so the entities are deleted directly; DestroyEntity would
        // call into the world an entity still points at.
        Nav::CEntity* entity = head->value;
        kernel.entities->Remove(head);
        delete entity;
      }
      delete kernel.entities;
      kernel.entities = nullptr;
    }
    kernel.initialised = false;
  }
  kernel.currentWorld = nullptr;
  if (kernel.block && kernel.block->releaseDataReaders) kernel.block->releaseDataReaders();
  ReleaseWorldPool();
  // What the basic allocator frees while it is reset goes straight to it instead of through the
  // free allocator. The host's free-notify callback still hears of these blocks, which is why it
  // is cleared only further down.
  kernel.freeRoutine = Nav::FreeThroughBasicAllocator;
  Nav::GetBasicAllocator().Init(0, nullptr, nullptr);
  kernel.block = nullptr;
  kernel.freeRoutine = nullptr;
  // Nothing of the host is called once it has been let go.
  kernel.params = Nav::CKernelParams();
  kernel.allocationNotify = nullptr;
  kernel.freeNotify = nullptr;
  return true;
}

bool IsInitialised() { return GetKernelState().initialised; }

Nav::CWorldDefinition* LoadWorldDefinition(void* file) {
  Nav::CWorldDefinition* definition = new Nav::CWorldDefinition();
  if (!definition) return nullptr;
  // Without a reader from the host the definition is returned just as it was constructed.
  if (Nav::CDataReader* reader = AskForDataReader()) reader->Load(file, definition);
  return definition;
}

Nav::CWorld* CreateWorld(Nav::CWorldDefinition* definition, uint32_t poolBytes) {
  CKernelState& kernel = GetKernelState();
  // Only the first call with a nonzero poolBytes makes the pool; later worlds share it and their
  // poolBytes has no effect. The pool stays current after the call, even when the world is then
  // refused.
  if (!kernel.worldPool && poolBytes > 0) {
    Nav::CAllocator* parent = static_cast<Nav::CAllocator*>(Nav::GetCurrentAllocator());
    kernel.worldPool = new Nav::CPoolBasedAllocator(poolBytes, parent, kWorldPoolChildCapacity);
    if (kernel.worldPool) Nav::SetCurrentAllocator(kernel.worldPool);
  }
  // Asked for after the pool became current, so a reader the host creates now is allocated from
  // the pool.
  Nav::CDataReader* reader = AskForDataReader();
  if (!kernel.initialised || !kernel.worlds || kernel.worlds->IsFull()) return nullptr;

  const char* className = definition ? definition->GetChildValue("WorldClass") : nullptr;
  Nav::CWorldClass* worldClass = static_cast<Nav::CWorldClass*>(Nav::CWorldClass::FindByName(className));
  // A missing definition, a missing "WorldClass" value and an unregistered name all end up at the
  // plain "CWorld" class.
  if (!worldClass) worldClass = static_cast<Nav::CWorldClass*>(Nav::CWorldClass::FindByName("CWorld"));
  if (!worldClass || !worldClass->GetFactory()) return nullptr;
  Nav::CWorld* world = worldClass->GetFactory()(reader);
  if (!world) return nullptr;
  Nav::CWorld* previous = kernel.currentWorld;
  // The new world is current while Init runs, so code called from there finds it through
  // GetCurrentWorld and gets its GetOneMeter. If Init fails, the previous world becomes current
  // again once the new one is deleted.
  kernel.currentWorld = world;
  if (!world->Init(definition)) {
    delete world;
    kernel.currentWorld = previous;
    return nullptr;
  }
  // Only a world whose Init succeeded enters the list. It keeps its cell so that DestroyWorld can
  // remove it without a search.
  world->SetWorldListCell(kernel.worlds->Insert(world));
  return world;
}

bool DestroyWorld(Nav::CWorld* world) {
  CKernelState& kernel = GetKernelState();
  if (world) {
    Nav::CWorld* previous = kernel.currentWorld;
    kernel.currentWorld = world;
    // The cell has to be read before the delete, since it is stored in the world itself.
    Nav::CVarList<Nav::CWorld*>::CIterator cell = world->GetWorldListCell();
    delete world;
    if (kernel.worlds) kernel.worlds->Remove(cell.GetCell());
    // If the destroyed world was the current one, null replaces it, so that no pointer to freed
    // memory is left behind; otherwise the earlier world comes back.
    kernel.currentWorld = previous == world ? nullptr : previous;
  }
  return true;
}

bool DestroyData(Nav::CData* data) {
  delete data;
  return true;
}

void UpdateWorld(Nav::CWorld* world, float elapsedSeconds) {
  if (!world) return;
  GetKernelState().currentWorld = world;
  world->Update(elapsedSeconds);
}

// Builds a self-contained definition for CreateEntity out of the world's definition. The entity
// node's children are copied first, then the brain it names is looked up under "Brains" and
// expanded by CopyBrainNode. The caller owns the result and can release it with DestroyData.
Nav::CEntityDefinition* GetEntityDefinition(Nav::CWorld* world, const char* name) {
  if (!world) return nullptr;
  MakeWorldCurrent(world);
  const Nav::CData* worldDefinition = world->GetDefinition();
  if (!worldDefinition) return nullptr;
  const Nav::CData* entities = worldDefinition->FindChild("Entities");
  const Nav::CData* entityNode = entities ? entities->FindChild("Entity", name) : nullptr;
  if (!entityNode) return nullptr;

  Nav::CEntityDefinition* definition = new Nav::CEntityDefinition();
  if (!definition) return nullptr;
  bool complete = true;
  for (uint32_t i = 0; i < entityNode->GetChildCount() && complete; ++i) {
    const Nav::CData* child = entityNode->GetChild(i);
    // The entity's own "Brain" child holds only a name, so it is left out here and the full node
    // takes its place below.
    if (!Nav::KeysEqual(child->GetKey(), "Brain")) complete = definition->AddChildCopy(*child) != nullptr;
  }
  const char* brainName = entityNode->GetChildValue("Brain");
  if (complete && brainName) {
    const Nav::CData* brains = worldDefinition->FindChild("Brains");
    const Nav::CData* brainNode = brains ? brains->FindChild("Brain", brainName) : nullptr;
    Nav::CData* brain = brainNode ? definition->AddChild() : nullptr;
    // A brain name with no matching node makes the whole definition fail, while an entity without
    // a "Brain" value simply gets none.
    complete = brain && brain->SetKey("Brain") && CopyBrainNode(*brain, *brainNode, *worldDefinition);
  }
  if (!complete) {
    delete definition;
    return nullptr;
  }
  return definition;
}

// Creates an entity for the current world without placing it there; AddEntityToWorld does that
// later. The definition is used only during the call and stays with the caller.
Nav::CEntity* CreateEntity(const char* name, Nav::CData* definition, int32_t userValue, void* userData) {
  CKernelState& kernel = GetKernelState();
  if (!kernel.initialised || !kernel.currentWorld || !definition || !kernel.entities || kernel.entities->IsFull())
    return nullptr;
  char generated[16];
  if (name) {
    if (std::strlen(name) > kMaxEntityNameLength) return nullptr;
  } else {
    // Gives "_0", "_1" and so on. The longest int takes 11 characters, so with the underscore and
    // the terminator 13 of the 16 bytes are enough. The counter also advances when creation fails
    // later, and Terminate does not reset it.
    std::snprintf(generated, sizeof(generated), "_%d", kernel.nameCounter++);
    name = generated;
  }
  Nav::CEntityClass* entityClass =
      static_cast<Nav::CEntityClass*>(Nav::CEntityClass::FindByName(definition->GetChildValue("Class")));
  if (!entityClass || !entityClass->GetFactory()) return nullptr;
  Nav::CEntity* entity = entityClass->GetFactory()(name, userData);
  if (!entity) return nullptr;
  entity->SetWorld(nullptr);
  entity->SetOwnerWorld(kernel.currentWorld);
  // Set only while Init and the brain are being built, and cleared again before returning, because
  // the caller may delete the definition afterwards.
  entity->SetDefinition(definition);
  if (!entity->Init(definition) || !CreateEntityBrain(*entity, *definition)) {
    // The entity is not in the kernel's list yet, so deleting it is all the cleanup needed.
    delete entity;
    return nullptr;
  }
  entity->SetKernelCell(kernel.entities->Insert(entity));
  entity->SetWorldCell(Nav::CVarList<Nav::CEntity*>::CIterator());
  entity->SetUserValue(userValue);
  entity->SetDefinition(nullptr);
  return entity;
}

bool AddEntityToWorld(Nav::CWorld* world, Nav::CEntity* entity) {
  if (!world || !entity) return false;
  MakeWorldCurrent(world);
  // An entity can enter only its owner world, which CreateEntity set to the world current at that
  // time, and only while it is in no world.
  if (entity->GetOwnerWorld() != world || entity->IsInWorld()) return false;
  return world->AddEntity(entity);
}

bool RemoveEntityFromWorld(Nav::CWorld* world, Nav::CEntity* entity) {
  if (!world || !entity) return false;
  MakeWorldCurrent(world);
  return world->RemoveEntity(entity);
}

bool DestroyEntity(Nav::CEntity* entity) {
  if (!entity) return false;
  CKernelState& kernel = GetKernelState();
  // The owner world becomes current first, for an entity that is in no world; if it is in one,
  // that world replaces it before the removal runs.
  MakeWorldCurrent(entity->GetOwnerWorld());
  if (Nav::CWorld* world = entity->GetWorld()) {
    kernel.currentWorld = world;
    world->RemoveEntity(entity);
  }
  // The entity stores its own cell, so it has to leave the list before it is deleted.
  if (kernel.entities) kernel.entities->Remove(entity->GetKernelCell().GetCell());
  delete entity;
  return true;
}

// This function and the three after it do nothing for a null world and otherwise leave the given
// world current.
void AddEntityAddedCallback(Nav::CWorld* world, EntityCallback function, void* data) {
  if (!world) return;
  MakeWorldCurrent(world);
  world->GetEntityAddedCallbacks().Add(function, data);
}

void RemoveEntityAddedCallback(Nav::CWorld* world, EntityCallback function, void* data) {
  if (!world) return;
  MakeWorldCurrent(world);
  world->GetEntityAddedCallbacks().Remove(function, data);
}

void AddEntityRemovedCallback(Nav::CWorld* world, EntityCallback function, void* data) {
  if (!world) return;
  MakeWorldCurrent(world);
  world->GetEntityRemovedCallbacks().Add(function, data);
}

void RemoveEntityRemovedCallback(Nav::CWorld* world, EntityCallback function, void* data) {
  if (!world) return;
  MakeWorldCurrent(world);
  world->GetEntityRemovedCallbacks().Remove(function, data);
}

void SetCurrentWorld(Nav::CWorld* world) { GetKernelState().currentWorld = world; }

}  // namespace Wayfind

namespace Nav {

const CKernelParams& GetKernelParams() { return GetKernelState().params; }

const Wayfind::CParamBlock* GetParamBlock() { return GetKernelState().block; }

CWorld* GetCurrentWorld() { return GetKernelState().currentWorld; }

// The answer depends on the current world, so a length computed with it holds only for that world;
// without one the scale is 1.
float GetOneMeter() {
  const CWorld* world = GetKernelState().currentWorld;
  return world ? world->GetOneMeter() : 1.0f;
}

// Null before Initialise, after Terminate and when the host's entity limit is not positive, so
// callers have to test it.
CVarList<CEntity*>* GetGlobalEntityList() { return GetKernelState().entities; }

CVarList<CWorld*>* GetWorldList() { return GetKernelState().worlds; }

void* StreamOpen(const char* name) {
  const Wayfind::StreamOpenCallback open = GetKernelState().params.streamOpen;
  return open ? open(name) : nullptr;
}

int StreamRead(void* stream, uint32_t offset, uint32_t size, void* buffer, uint32_t unused1, uint32_t unused2,
               std::atomic<int32_t>* done) {
  const Wayfind::StreamReadCallback read = GetKernelState().params.streamRead;
  // Without a host callback the answer is 0 and done is left untouched, so a caller must not wait
  // on it in that case.
  return read ? read(stream, offset, size, buffer, unused1, unused2, done) : 0;
}

int StreamClose(void* stream) {
  const Wayfind::StreamCloseCallback close = GetKernelState().params.streamClose;
  return close ? close(stream) : 0;
}

}  // namespace Nav
