#pragma once
// A sheet: one material of a book (book.h), a script-visible entity with a
// 64-bit unique id, the asset that owns its book and a volatile flag (a
// volatile sheet exists at run time only and is never written). Nodes that
// use a sheet register as its users and hear OnNotify (sheet, code):
//   0 name changed or NotifyUser, 1 the sheet is being destroyed,
//   3 friction, 4 restitution, 5 collision mask changed (pivot sheets).
#include <cstdint>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/vec.h"

class Asset;
class Book;
class EntityType;
class Node;

const int kSheetUserMemoryCategory = 72;

class Sheet : public Entity {
public:
  enum NotifyCode {
    NOTIFY_CHANGED = 0,
    NOTIFY_DESTROYED = 1,
    NOTIFY_FRICTION = 3,
    NOTIFY_RESTITUTION = 4,
    NOTIFY_COLLISION_MASK = 5
  };

  explicit Sheet(EntityType* type);
  // Users hear code 1 first.
  ~Sheet() override;

  // --- Entity.
  int32_t GetSize() const override;
  void OnNameChanged() override;
  // The entity list without "fragmentID", "id", "typename", "userealtime"
  // and "recordInSavepoints".
  void CollectPropertyInstances(vec<ValueCell*>& list) override;

  // --- Sheet operations.
  virtual void OnUniqueIDChanged(int64_t oldId);
  // Code 0 to node, or to every user when node is null.
  virtual void NotifyUser(Node* node);

  int64_t GetUniqueID() const { return m_uniqueID; }
  // Stores the id, then OnUniqueIDChanged (old id).
  void SetUniqueID(int64_t id);
  bool IsVolatile() const { return m_isVolatile != 0; }
  void SetVolatile(bool on) { m_isVolatile = on ? 1 : 0; }
  Book* GetBook() const { return m_book; }
  Asset* GetOwnerAsset() const;
  // Points the owner reference at asset and takes its book. A null asset is
  // refused (false, nothing changes): a sheet always belongs to a book.
  bool SetOwnerAsset(Asset* asset);

  void AddUser(Node* node);
  void RemoveUser(Node* node);
  int GetUserCount() const { return m_users.Count(); }
  Node* GetUser(int index) const { return m_users[index]; }
  void NotifyUsers(int code);

  // The "Sheet" type (null until Register) and its factory.
  static EntityType* s_type;
  static Entity* Create(int argument, EntityType* type);
  // "Sheet" with base "Entity": "uniqueID", "isVolatile", "ownerAsset" and
  // the messages "Clone:entity" and "DeleteThis". Returns the type (the
  // existing one on a second call).
  static EntityType* Register();
  static void Unregister();

protected:
  // Code to node, or to every user when node is null.
  void SendNotify(Node* node, int code);

private:
  vec<Node*> m_users;
  int64_t m_uniqueID;
  Book* m_book;
  EntityRef m_ownerAsset;
  uint8_t m_isVolatile;
};

// The sheet when the entity is one (its type is "Sheet" or derives from
// it), else null.
Sheet* CastToSheet(Entity* entity);

// A fresh 64-bit unique id (low word the performance counter, high word
// the time in seconds).
int64_t NewSheetUniqueID();
