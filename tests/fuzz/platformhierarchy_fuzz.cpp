// The platform node's hierarchy records ("deserializehierarchy") on arbitrary
// lists of words, applied to a root with two nested nodes whose number,
// string, integer, vector and list properties the records may name (and the
// node's own, which may move a node out of the hierarchy). No record is read
// past the list; afterwards the records of the fuzz type's properties,
// applied to the hierarchy again, write back the same records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/scenegraph/input/platformnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

class HierarchyFuzzNode : public Node {
public:
  explicit HierarchyFuzzNode(EntityType* type) : Node(type) {}
  ~HierarchyFuzzNode() override { m_listType->DestroyValue(&m_list); }
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(HierarchyFuzzNode)); }
  float m_speed = 0.0f;
  Str m_label;
  uint32_t m_count = 0;
  Vector m_spot;
  ListType* m_listType = nullptr;
  ValueCell m_list = 0;
};

HierarchyFuzzNode* AsFuzzNode(void* e) { return static_cast<HierarchyFuzzNode*>(static_cast<Entity*>(e)); }
float GetSpeed(void* e) { return AsFuzzNode(e)->m_speed; }
void SetSpeed(void* e, float v) { AsFuzzNode(e)->m_speed = v; }
const char* GetLabel(void* e) { return AsFuzzNode(e)->m_label.CStr(); }
void SetLabel(void* e, const char* v) { AsFuzzNode(e)->m_label = v ? v : ""; }
uint32_t GetCount(void* e) { return AsFuzzNode(e)->m_count; }
void SetCount(void* e, uint32_t v) { AsFuzzNode(e)->m_count = v; }
Vector GetSpot(void* e) { return AsFuzzNode(e)->m_spot; }
void SetSpot(void* e, const Vector& v) { AsFuzzNode(e)->m_spot = v; }
ListStorage* GetNumbers(void* e) { return ListType::GetStorage(&AsFuzzNode(e)->m_list); }
// The node keeps its own copy; the old one goes first (a copy overwrites).
void SetNumbers(void* e, ListStorage* storage) {
  HierarchyFuzzNode* node = AsFuzzNode(e);
  if (ListType::GetStorage(&node->m_list) == storage) return;
  ValueCell source = 0;
  SetCellPointer(&source, storage);
  node->m_listType->DestroyValue(&node->m_list);
  node->m_listType->CopyValue(&source, &node->m_list);
}

struct HierarchyFuzzSetting {
  EntityType* type;
  ListType* listType;
};

Entity* CreateFuzzNode(int, EntityType* type) {
  HierarchyFuzzNode* node = new HierarchyFuzzNode(type);
  node->m_listType = static_cast<ListType*>(ResolveDataType("list(integer)"));
  node->m_listType->InitValue(&node->m_list);
  return node;
}

const HierarchyFuzzSetting& Set() {
  static const HierarchyFuzzSetting setting = [] {
    FuzzWorkFolder();
    InitPropertyRegistry();
    InitMessageRegistry();
    DataTypeRegistry* types = new DataTypeRegistry();
    types->CreateBuiltinDataTypes();
    new EntityRegistry();
    RegisterEntityType();
    EntityType* type = new EntityType("HierarchyFuzzNode", RegisterNodeType());
    type->SetFactory(CreateFuzzNode);
    type->AddNumberProperty("speed", GetSpeed, "", SetSpeed, "", "control=slider", "float");
    type->AddStringProperty("label", GetLabel, "", SetLabel, "", "control=string", "const char*");
    type->AddIntegerProperty("count", GetCount, "", SetCount, "", "control=spinner", "int");
    type->AddVectorProperty("spot", GetSpot, "", SetSpot, "", "control=vector", "Vector");
    ListType* listType = static_cast<ListType*>(ResolveDataType("list(integer)"));
    type->AddPropertyOfType(listType, "numbers", MakeAccessor(GetNumbers), "", MakeAccessor(SetNumbers), "",
                            "control=list", "list");
    type->Finalize();
    return HierarchyFuzzSetting{type, listType};
  }();
  return setting;
}

// The records of the fuzz type's own properties: the node's engine
// properties (parent links, sibling order) may rearrange the hierarchy
// when applied, so they take no part in the round trip.
std::vector<uint32_t> HierarchyRecords(Entity* root) {
  static const char* const kOwn[] = {"speed", "label", "count", "spot", "numbers"};
  vec<uint32_t> words;
  SerializeHierarchy(root, false, words);
  std::vector<uint32_t> out;
  for (int at = 0; at + 4 <= words.Count(); at += 4 + static_cast<int>(words[at + 3])) {
    bool own = false;
    for (const char* name : kOwn) own = own || words[at + 1] == static_cast<uint32_t>(GetPropertyId(name));
    if (own) out.insert(out.end(), words.Data() + at, words.Data() + at + 4 + words[at + 3]);
  }
  return out;
}

int32_t CountLiveEntities() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  int32_t count = 0;
  for (Entity* e = registry ? registry->GetFirstEntity() : nullptr; e; e = registry->GetNextEntity(e)) ++count;
  return count;
}

struct FuzzHierarchy {
  Node* root;
  Node* child;
  Node* grandchild;
};

FuzzHierarchy MakeFuzzHierarchy() {
  const HierarchyFuzzSetting& setting = Set();
  FuzzHierarchy made{CastToNodeClass(setting.type->CreateInstance(0)), CastToNodeClass(setting.type->CreateInstance(0)),
                     CastToNodeClass(setting.type->CreateInstance(0))};
  FUZZ_CHECK(made.root && made.child && made.grandchild);
  made.root->SetFragmentID(1);
  made.child->SetFragmentID(2);
  made.grandchild->SetFragmentID(3);
  made.child->SetParent(made.root);
  made.grandchild->SetParent(made.child);
  return made;
}

// Seeds: the records of a hierarchy whose values are set, all and the fuzz
// type's own.
void WriteHierarchySeeds(const char* folder) {
  FuzzHierarchy h = MakeFuzzHierarchy();
  HierarchyFuzzNode* child = static_cast<HierarchyFuzzNode*>(h.child);
  child->m_speed = 2.5f;
  child->m_label = "seed";
  child->m_count = 7;
  child->m_spot = Vector(1, 2, 3);
  ListStorage* numbers = ListType::GetStorage(&child->m_list);
  numbers->Resize(2);
  SetCellWord(&(*numbers)[0], 4);
  SetCellWord(&(*numbers)[1], 5);
  vec<uint32_t> all;
  SerializeHierarchy(h.root, false, all);
  const std::vector<uint32_t> own = HierarchyRecords(h.root);
  FuzzWriteSeed(folder, "all_records",
                std::string(reinterpret_cast<const char*>(all.Data()), static_cast<size_t>(all.Count()) * 4));
  FuzzWriteSeed(folder, "own_records", std::string(reinterpret_cast<const char*>(own.data()), own.size() * 4));
  DeleteEntity(h.root);
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit:
//   VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/platformhierarchy build/fuzz/fuzz/fuzz_platformhierarchy
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteHierarchySeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  Set();
  const int32_t entitiesBefore = CountLiveEntities();
  const FuzzHierarchy h = MakeFuzzHierarchy();
  Node* root = h.root;
  // Records may move a node out of the hierarchy: each is let go on its own.
  EntityRef childRef(h.child), grandchildRef(h.grandchild);

  // An exact-size copy: a read past the list is a read past this block.
  std::vector<uint32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  uint32_t* input = words.empty() ? nullptr : new uint32_t[words.size()];
  if (input) std::memcpy(input, words.data(), words.size() * 4);
  DeserializeHierarchy(root, input, static_cast<int32_t>(words.size()));
  delete[] input;

  const std::vector<uint32_t> first = HierarchyRecords(root);
  FUZZ_CHECK(DeserializeHierarchy(root, first.data(), static_cast<int32_t>(first.size())) > 0);
  FUZZ_CHECK(HierarchyRecords(root) == first);
  DeleteEntity(root);
  if (Entity* left = childRef.Get()) DeleteEntity(left);
  if (Entity* left = grandchildRef.Get()) DeleteEntity(left);
  FUZZ_CHECK(CountLiveEntities() == entitiesBefore);
  return 0;
}
