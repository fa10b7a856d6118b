/*
 * Builds a script list of property records from two name lists, sends it to an entity's
 * FilterExposedProperties and copies what the list then holds into plain records the tests can
 * compare.
 */
#include "tests/game/animationcontrol/graphnodefixture.h"

std::vector<GraphNodeFixture::Record> GraphNodeFixture::Filter(Entity* e, const std::vector<std::string>& names,
                                                                            const std::vector<std::string>& engine) {
  ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
  auto add = [&](const std::string& name, bool isEngine) {
    ScriptFunctionLocal<ScriptPropertyInstance> instance;
    instance.Get().propertyname() = ScriptText(name.c_str());
    instance.Get().engineproperty() = isEngine;
    instance.Get().enabled() = true;
    instance.Get().max() = 2.0f;
    list.Get().PushBack(instance.Get());
  };
  for (const std::string& name : names) add(name, false);
  for (const std::string& name : engine) add(name, true);
  Kit().SendValues(e, "FilterExposedProperties(list(propertyinstance))", list.Get());
  std::vector<Record> out;
  // Size is read after the call, so the result follows the list even if its length changed.
  for (int32_t i = 0; i < list.Get().Size(); ++i) {
    const ScriptPropertyInstance r = list.Get()[i];
    // The texts are copied into std::string, so the records outlive r and the list.
    out.push_back({r.propertyname().Get().CStr(), r.enabled(), r.readonly(), r.caption().Get().CStr(),
                   r.control().Get().CStr(), r.category().Get().CStr(), r.subcategory().Get().CStr(),
                   r.items().Get().CStr(), r.min(), r.max()});
  }
  return out;
}
