// DatabaseLib: makes sure a database layer of nodes exists under level
// nodes: one child per value of an enumeration, named after the value.
#include "game/gamemodules.h"

namespace databaselib {

struct DatabaseLib : ScriptModule<DatabaseLib> {};

// The node operations the function uses, through the nodes' properties.
const ScriptNamedProperty<EntityRef> kFirstChild{"firstLogicalChild:entity"};
const ScriptNamedProperty<EntityRef> kNextSibling{"nextLogicalSibling:entity"};
const ScriptNamedProperty<ScriptText> kNodeName{"name:string"};
const ScriptNamedProperty<ScriptText> kNodeScript{"script:string"};
const ScriptNamedProperty<int32_t> kSiblingOrder{"siblingOrder:integer"};

struct DatabaseFunctions : DatabaseLib::Functions<DatabaseFunctions> {
  // The found or created layer nodes go into createNodeList (the caller's
  // list), their enumeration values into the result, position by position.
  void GenerateDataBaseLayer(ScriptReply<ScriptList<int32_t>> result, DataBaseLayer layer,
                             ScriptList<EntityRef> createNodeList) {
    ScriptFunctionLocal<ScriptList<EntityRef>> levelNodes;
    ScriptFunctionLocal<ScriptList<int32_t>> values;
    ScriptFunctionLocal<ScriptText> valueName;
    levelNodes = createNodeList;
    createNodeList.Clear();
    const int32_t valueCount = layer.iEnumMaxNumber();
    for (int32_t j = 0; j < levelNodes.Get().Size(); ++j) {
      const EntityRef level = levelNodes.Get()[j];
      for (int32_t i = 0; i < valueCount; ++i) {
        HANDLER_CALL_FOR(valueName, kGetEnumMemberNameFromValueFormattedBuiltin, layer.sLevelEmum(), i);
        bool found = false;
        for (EntityRef node = PropertyOf(level, kFirstChild); node.Get(); node = PropertyOf(node, kNextSibling)) {
          const ScriptText name = PropertyOf(node, kNodeName);
          // An unnamed child never stands for a value.
          if (name.IsEmpty() || !(name == valueName.Get())) continue;
          found = true;
          if (layer.tForceRescripting()) PropertyOf(node, kNodeScript) = layer.sScriptName();
          createNodeList.PushBack(node);
          values.Get().PushBack(i);
        }
        if (found) continue;
        EntityRef created;
        HANDLER_CALL_FOR(created, kCreateNodeBuiltin, layer.sNodeType(), level);
        if (created.Get()) {
          PropertyOf(created, kSiblingOrder) = i;
          PropertyOf(created, kNodeName) = valueName.Get();
          PropertyOf(created, kNodeScript) = layer.sScriptName();
        }
        createNodeList.PushBack(created);
        values.Get().PushBack(i);
      }
    }
    result = values.Get();
  }
};
constexpr ScriptFunctionRef<&DatabaseFunctions::GenerateDataBaseLayer> kGenerateDataBaseLayer{
    "GenerateDataBaseLayer(DataBaseLayerStruct:databaselayer,eCreateNodeList:list(entity)):list(integer)"};
// The generated code's descriptors list enode twice.
const ScriptLocalDecl kGenerateDataBaseLayerLocals[] = {
    {"elevelnodelist", "list(entity)"}, {"ienumvaluelist", "list(integer)"}, {"j", "integer"}, {"i", "integer"},
    {"ttypefound", "truth"},           {"enode", "entity"},                 {"enode", "entity"},
};

}  // namespace databaselib

Script* RegisterDatabaseLibScript(int moduleIndex) {
  using namespace databaselib;
  return RegisterScriptModule<DatabaseLib>(ScriptModuleHeader("DatabaseLib", moduleIndex).Base("Node").Library(),
                                           {
                                               Function(kGenerateDataBaseLayer, kGenerateDataBaseLayerLocals),
                                               RootBlock<SharedRoot<DatabaseLib>>(),
                                           });
}
