#pragma once
// The script-type test kit: runs script modules headless.
//
// A ScriptKit brings up what script types need (the defragmenting pool, the
// property, message and data-type registries with the built-in types, the
// "Entity" type, the entity registry, the "script_construct" and
// "script_destruct" ids) for modules registered while it lives, creates
// entities that carry scripts, and steps frames the way the
// engine's frame does: the clocks advance by injected times, the script
// update runs every task that is due, then the frame counters advance. It
// records every message a script module sends (sender, receiver, id,
// handled) and every message a test sends, so tests can ask what an entity
// sent and received, and reads and writes script properties by name.
//
// One kit at a time; it tears everything down again (entities, scripts,
// tasks on the free lists, types and registries).
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/script/interface/datatype.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/scriptdeliverytap.h"

class DataTypeRegistry;
class Entity;
class EntityRegistry;
class EntityType;

struct RecordedMessage {
  Entity* sender;  // null for messages the test or the engine sent
  Entity* receiver;
  uint32_t messageId;
  bool handled;  // a script or native handler took it
};

class ScriptKit {
public:
  ScriptKit();
  ~ScriptKit();

  ScriptKit(const ScriptKit&) = delete;
  ScriptKit& operator=(const ScriptKit&) = delete;

  // The library entities, after every library module is registered.
  void CreateLibraryEntities();

  // An entity of type "Script(Base)"; the kit deletes it at teardown unless
  // it is gone by then.
  Entity* CreateEntity(const char* scriptName, const char* baseTypeName = "Entity");
  // An entity of a native type (by name).
  Entity* CreateNativeEntity(const char* typeName);
  void DeleteEntity(Entity* entity);

  // --- Time. One frame: the real clock advances by realSeconds and the game
  // clock by realSeconds x timeScale; the script update runs every entity
  // with a task that is marked for the update (unless it runs on game time
  // and the scaled time is 0); then the game frame counter advances (unless
  // the load screen is up) and the real frame counter advances. Game time
// runs only while the scaled time is above 0 (the pause stops it).
  void Step(float realSeconds, float timeScale = 1.0f);
  void StepFrames(int count, float realSeconds, float timeScale = 1.0f);
  void SetLoadScreen(bool up) { m_loadScreen = up; }
  // The entity that receives "preScriptUpdate" before the tasks run and
  // "postScriptUpdate" after them (null: none), as "SetScriptUpdateHandler"
  // sets it in the engine.
  void SetScriptUpdateHandler(Entity* entity) { m_updateHandler = entity; }
  // Sets both clocks and frame counters directly.
  void SetClocks(float realSeconds, float gameSeconds, int32_t realFrame, int32_t gameFrame);

  // --- Messages.
  // Sends a message by signature ("Hit(number)", or with parameter names) to
  // entity with the given argument cells after the result cells (cells may
  // be null for none); returns whether a handler took it.
  bool Send(Entity* entity, const char* signature, ValueCell* cells = nullptr);
  template <typename... A>
  bool SendValues(Entity* entity, const char* signature, const A&... values) {
    ValueCell cells[CellCount<ScriptArgKind<A>...>::kValue + kMaxValueCells + 1] = {};
    WriteKitCells(cells, values...);
    return Send(entity, signature, cells);
  }
  std::vector<RecordedMessage> ReceivedBy(const Entity* entity) const;
  std::vector<RecordedMessage> SentBy(const Entity* entity) const;
  // Counts of one message by signature.
  int CountReceived(const Entity* entity, const char* signature) const;
  int CountSent(const Entity* entity, const char* signature) const;
  // Enters the entity's state of that name above its root block, as a
  // scene script does for a state its own pages never lead to; it starts at
  // the entity's next task run. False without a running task or that state.
  bool EnterState(Entity* entity, const char* stateName);
  const std::vector<RecordedMessage>& GetLog() const { return m_log; }
  void ClearLog() { m_log.clear(); }
  // Also told of every recorded message as it is delivered (null: none).
  typedef void (*MessageHook)(void* context, const RecordedMessage& message);
  void SetMessageHook(MessageHook hook, void* context) {
    m_hook = hook;
    m_hookContext = context;
  }

  // --- The delivery tap: the arguments of what written modules receive.
  // Every message delivered to an entity whose script is named in
  // scriptNames, or derives from one so named, reaches sink as its delivery
  // starts (before a handler runs, so a message a handler sends on comes
  // after the one that caused it) as one line (DescribeDelivery). Without
  // amongThemselves, what such entities send one another (or themselves) is
  // left out: the log holds what reached them from elsewhere, as a recording
  // double of each would have seen it. A later call replaces the tap; an
  // empty list ends it.
  typedef std::function<void(const std::string& line)> DeliverySink;
  void TapDeliveries(const std::vector<std::string>& scriptNames, DeliverySink sink, bool amongThemselves = true);
  // "<receiver>: <message>(<arguments>)": the receiver's name ("null" for an
  // unnamed one); the message as the receiving type's handler spells it (the
  // registered lower-cased name when it has none); the arguments, by the
  // message's layout, as numbers (%g), integers, true/false, entity names
  // ("null" for none), vectors "(x,y,z)", quaternions "q" and "..." for any
  // other kind.
  static std::string DescribeDelivery(Entity* receiver, uint32_t messageId, const ValueCell* cells);
  // The arguments of a delivery, each worded as DescribeDelivery words it.
  static std::vector<std::string> DeliveredArguments(uint32_t messageId, const ValueCell* cells);
  // Watchers beside the tap (TapDeliveries leaves them alone; they last as
  // long as the kit): every message delivered to an entity whose script is
  // named in scriptNames, or derives from one so named, reaches watcher as
  // its delivery starts; without amongThemselves, what such entities send
  // one another (or themselves) is left out.
  typedef std::function<void(const ScriptDelivery& delivery)> DeliveryWatcher;
  void WatchDeliveries(const std::vector<std::string>& scriptNames, DeliveryWatcher watcher, bool amongThemselves = false);
  // The same for every message delivered to one entity, scripted or native
  // (an engine node a module talks to), from any sender, while it lives.
  void WatchDeliveriesTo(Entity* target, DeliveryWatcher watcher);

  // --- Properties by name (script or native). Cells hold at least four.
  void GetProperty(Entity* entity, const char* name, ValueCell* out) const;
  // T is a script value kind, or Entity* for entity properties.
  template <typename T>
  T Property(Entity* entity, const char* name) const {
    ValueCell cells[kMaxValueCells] = {};
    GetProperty(entity, name, cells);
    if constexpr (std::is_same<T, Entity*>::value) {
      return static_cast<Entity*>(GetCellPointer(cells));
    } else {
      return CellTraits<T>::Read(cells);
    }
  }
  // A property declared by id (a nameless record), read and written by it.
  template <typename T>
  T Property(Entity* entity, ScriptPropertyId id) const {
    ValueCell cells[kMaxValueCells] = {};
    GetProperty(entity, id, cells);
    return CellTraits<T>::Read(cells);
  }
  template <typename T>
  void SetPropertyValue(Entity* entity, ScriptPropertyId id, const T& value) {
    ValueCell cells[kMaxValueCells] = {};
    WriteKitCells(cells, value);
    SetProperty(entity, id, cells);
  }
  void GetProperty(Entity* entity, ScriptPropertyId id, ValueCell* out) const;
  void SetProperty(Entity* entity, ScriptPropertyId id, const ValueCell* value);
  // Script text properties as std::string ("" for none).
  std::string TextProperty(Entity* entity, const char* name) const;
  // A name the entity's type does not declare fails the test.
  void SetProperty(Entity* entity, const char* name, const ValueCell* value);
  template <typename T>
  void SetPropertyValue(Entity* entity, const char* name, const T& value) {
    ValueCell cells[kMaxValueCells] = {};
    WriteKitCells(cells, value);
    SetProperty(entity, name, cells);
  }
  // For fixtures shared by a double and the written module: writes only
  // where the entity's type declares the name.
  bool Declares(Entity* entity, const char* name) const;
  template <typename T>
  void SetPropertyValueWhereDeclared(Entity* entity, const char* name, const T& value) {
    if (Declares(entity, name)) SetPropertyValue(entity, name, value);
  }

  // The entity's task, or null.
  Task* GetTask(const Entity* entity) const;

  // --- Plain functions. Runs the plain function called name of the
  // entity's script (private ones too) as the script's own code would: the
  // argument cells follow the result cells, as for Send. A name the script
  // has no function of fails the test and answers false.
  bool CallFunction(Entity* entity, const char* name, ValueCell* cells);
  template <typename R, typename... A>
  R CallFunctionFor(Entity* entity, const char* name, const A&... values) {
    ValueCell cells[CellTraits<R>::kCells + CellCount<ScriptArgKind<A>...>::kValue + kMaxValueCells] = {};
    WriteKitCells(cells + CellTraits<R>::kCells, values...);
    CallFunction(entity, name, cells);
    return CellTraits<R>::Read(cells);
  }
  template <typename... A>
  void CallFunctionValues(Entity* entity, const char* name, const A&... values) {
    ValueCell cells[CellCount<ScriptArgKind<A>...>::kValue + kMaxValueCells] = {};
    WriteKitCells(cells, values...);
    CallFunction(entity, name, cells);
  }

  DataTypeRegistry* GetTypes() const { return m_types; }
  EntityRegistry* GetEntityRegistry() const { return m_entities; }

private:
  // Raw cells of test values: script kinds, texts and entity pointers.
  static void WriteKitCells(ValueCell*) {}
  template <typename A, typename... R>
  static void WriteKitCells(ValueCell* cells, const A& value, const R&... rest) {
    typedef ScriptArgKind<A> Kind;
    CellTraits<Kind>::Write(cells, ToScriptKind<Kind>(value));
    WriteKitCells(cells + CellTraits<Kind>::kCells, rest...);
  }

  static void Observe(void* context, Entity* sender, Entity* receiver, uint32_t messageId, bool handled);
  static void Tap(void* context, const ScriptDelivery& delivery);
  static bool Tapped(const std::vector<std::string>& scriptNames, const Entity* receiver);
  void UpdateTap();

  DataTypeRegistry* m_types;
  EntityRegistry* m_entities;
  // Counted references: a script may delete an entity the kit created.
  std::vector<EntityRef> m_created;
  std::vector<RecordedMessage> m_log;
  bool m_loadScreen;
  Entity* m_updateHandler;
  MessageHook m_hook = nullptr;
  void* m_hookContext = nullptr;
  std::vector<std::string> m_tapped;
  DeliverySink m_tapSink;
  bool m_tapAmongThemselves = true;
  struct Watcher {
    std::vector<std::string> scriptNames;
    DeliveryWatcher watcher;
    bool amongThemselves;
    // Set: the watcher takes what reaches this entity alone.
    EntityRef target;
  };
  std::vector<Watcher> m_watchers;
};
