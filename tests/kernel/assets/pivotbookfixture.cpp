/*
 * Sets up a physics system and the book types around each test, and gives the tests short ways to
 * write a book to memory and load it again. Sheets keep their materials in the physics system, so
 * it is made before any book and deleted after all assets. The user nodes lie between the two:
 * they outlive the sheets that notify them, but not their own type.
 */
#include "tests/kernel/assets/pivotbookfixture.h"

#include "kernel/scenegraph/collisionservices.h"

std::vector<std::string> PivotBookFixture::s_boxes;

void PivotBookFixture::SetUp() {
  AssetFixture::SetUp();
  m_physics = Physics::PhysicsSystem::Create(false, false);
  ASSERT_NE(nullptr, m_physics);
  ASSERT_NE(nullptr, PivotBook::Register());
  s_boxes.clear();
  // The earlier handler is kept so that TearDown can put it back.
  m_previousBoxes = SetMessageBoxHandler(RecordBox);
}

void PivotBookFixture::TearDown() {
  SetMessageBoxHandler(m_previousBoxes);
  // The sheets go first: they tell their users.
  Manager().DeleteAllAssets();
  for (Entity* user : m_users) DeleteEntity(user);
  // The users' node type goes with the registries it was made in: a later
  // test registering the scene-graph types would derive from it.
  if (!m_users.empty()) UnregisterNodeType();
  m_users.clear();
  PivotBook::Unregister();
  PivotSheet::Unregister();
  Sheet::Unregister();
  // By now the assets are deleted, so no sheet is left that would still have a material to release
  // here.
  delete m_physics;
  m_physics = nullptr;
  AssetFixture::TearDown();
}

int PivotBookFixture::RecordBox(HWND, LPCSTR text, LPCSTR caption, UINT) {
  // A null caption or text becomes an empty string, since std::string must not be built from a
  // null pointer.
  s_boxes.push_back(std::string(caption ? caption : "") + ": " + (text ? text : ""));
  return IDOK;
}

PivotBook* PivotBookFixture::MakeBook(const char* path) {
  return CastToPivotBook(m_assets->MakeAsset(PivotBook::s_type, path));
}

SheetUserNode* PivotBookFixture::MakeUser() {
  SheetUserNode* node = new SheetUserNode(RegisterNodeType());
  m_users.push_back(node);
  return node;
}

std::string PivotBookFixture::DerivedBody(PivotBook* book, int platformKind) {
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(platformKind, &stream);
  book->WriteDerived(writer, nullptr);
  return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

bool PivotBookFixture::ReadBody(PivotBook* book, std::string bytes) {
  // The bytes come by value, so the stream reads from a copy that lasts for the whole call.
  MemoryStreamBuffer stream(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
  return book->ReadDerived(stream);
}

std::string PivotBookFixture::InfoXml(PivotBook* book) {
  XmlDocument document;
  XmlElement* root = document.GetRoot();
  root->SetName("PivotBook");
  book->WriteInfoXml(root);
  // The asset's info goes before the book under the same root. A test compares this text with the
  // saved file, so the order matters.
  book->GetBook()->WriteXml(root);
  MemoryStreamBuffer stream;
  document.Write(stream);
  return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

bool PivotBookFixture::LoadSourceText(PivotBook* book, std::string text) {
  MemoryStreamBuffer stream(text.empty() ? nullptr : &text[0], static_cast<uint32_t>(text.size()), false);
  return book->LoadSource(stream);
}

PivotMaterialDesc PivotBookFixture::MaterialOf(int64_t id) const {
  PivotMaterialDesc desc;
  // No test expects -1, so a value that was never filled in shows up as a failure.
  desc.dynamicFriction = desc.staticFriction = desc.restitution = -1.0f;
  ScenePivotMaterials* materials = GetScenePivotMaterials();
  if (materials) materials->GetMaterialDesc(id, &desc);
  return desc;
}
