#pragma once
// Pivot books over the real physics system: the asset fixture, a physics
// system (whose rigid-body scene makes the sheets' materials), the "Sheet",
// "PivotSheet" and "PivotBook" types, message boxes recorded instead of
// printed, and a node that records the sheet notifications it hears.
#include <string>
#include <vector>

#include "kernel/assets/book/book.h"
#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/book/pivotsheet.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/scenegraph/collisionservices.h"
#include "kernel/scenegraph/node.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/xml/xmldocument.h"
#include "platform/win32/messagebox.h"
#include "tests/kernel/assets/assetfixture.h"

class SheetUserNode : public Node {
public:
  explicit SheetUserNode(EntityType* type) : Node(type) {}
  void OnNotify(Entity* sender, int code) override {
    senders.push_back(sender);
    codes.push_back(code);
  }
  std::vector<Entity*> senders;
  std::vector<int> codes;
};

class PivotBookFixture : public AssetFixture {
protected:
  void SetUp() override;
  void TearDown() override;

  PivotBook* MakeBook(const char* path);
  SheetUserNode* MakeUser();
  // The book's derived body for a platform.
  static std::string DerivedBody(PivotBook* book, int platformKind = PLATFORM_PC);
  static bool ReadBody(PivotBook* book, std::string bytes);
  // The info-file XML the book writes (root "PivotBook").
  static std::string InfoXml(PivotBook* book);
  // Loads a file body through the kind's source reader.
  static bool LoadSourceText(PivotBook* book, std::string text);
  PivotMaterialDesc MaterialOf(int64_t id) const;

  Physics::PhysicsSystem* m_physics = nullptr;
  std::vector<Entity*> m_users;
  static std::vector<std::string> s_boxes;

private:
  static int RecordBox(HWND, LPCSTR text, LPCSTR caption, UINT);
  MessageBoxHandler m_previousBoxes = nullptr;
};
