#pragma once
// A recording stand-in for the asset manager's pivot books. The test adds
// books by path with named sheets (id, collision mask); sheets are plain
// entities. Records acquires, releases, sheet users and every sheet applied
// (with the node), and answers Apply with the sheet's apply result. Installs
// itself while alive; deletes its entities when destroyed.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/scenegraph/collisionservices.h"

class FakePivotBooks : public ScenePivotBooks {
public:
  struct Sheet {
    Entity* entity = nullptr;
    std::string name;
    int64_t id = 0;
    uint32_t mask = 0;
    uint16_t materialIndex = 0;
    bool applyResult = true;
    std::vector<Entity*> users;
  };
  struct Book {
    std::string path;
    Entity* entity = nullptr;
    std::vector<std::unique_ptr<Sheet>> sheets;
    int uses = 0;
  };

  FakePivotBooks();
  ~FakePivotBooks() override;

  Book& AddBook(const char* path);
  Sheet& AddSheet(Book& book, const char* name, int64_t id, uint32_t mask);
  Sheet* FindSheet(Entity* sheet) const;

  PivotBook* Acquire(const char* path, Entity* owner) override;
  void Release(PivotBook* book, Entity* owner) override;
  const char* GetName(PivotBook* book) const override { return Get(book).path.c_str(); }
  Entity* GetEntity(PivotBook* book) const override { return Get(book).entity; }
  int GetSheetCount(PivotBook* book) const override { return static_cast<int>(Get(book).sheets.size()); }
  Entity* GetSheet(PivotBook* book, int index) const override;
  Entity* FindSheetById(PivotBook* book, int64_t id) const override;
  Entity* FindSheetByName(PivotBook* book, const char* name) const override;
  const char* GetSheetName(Entity* sheet) const override { return FindSheet(sheet)->name.c_str(); }
  int64_t GetSheetId(Entity* sheet) const override { return FindSheet(sheet)->id; }
  uint32_t GetCollisionMask(Entity* sheet) const override { return FindSheet(sheet)->mask; }
  void AddUser(Entity* sheet, Entity* node) override { FindSheet(sheet)->users.push_back(node); }
  void RemoveUser(Entity* sheet, Entity* node) override;
  bool Apply(Entity* sheet, Entity* node) override;
  bool IsPivotSheet(Entity* entity) const override { return FindSheet(entity) != nullptr; }
  uint16_t GetMaterialIndex(Entity* sheet) const override { return FindSheet(sheet)->materialIndex; }

  std::vector<std::pair<std::string, Entity*>> m_acquires;
  std::vector<std::pair<std::string, Entity*>> m_releases;
  // Every sheet applied, by name, with the node.
  std::vector<std::pair<std::string, Entity*>> m_applied;

private:
  static Book& Get(PivotBook* book) { return *reinterpret_cast<Book*>(book); }

  std::map<std::string, std::unique_ptr<Book>> m_books;
  ScenePivotBooks* m_previous;
};
