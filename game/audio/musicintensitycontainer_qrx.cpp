// MusicIntensityContainer (module 302): the intensity definitions of a
// music set-up (its MusicIntensityDefinition children, found at start) and
// the one in use, which only a definition of its own may become.
#include "game/audio/musicintensity_qrx.h"

namespace musicintensity {

using C = MusicIntensityContainer;

// Replaced as a whole at start by OnInitializeLocal, and the list a new default is checked
// against.
const C::Property<ScriptList<EntityRef>> kIntensityDefinitionList{"m_eIntensityDefinitionList:list(entity)", nullptr,
                                                                   nullptr, 3};  // 0
// Changed here only by OnSetDefaultIntensityDefinition, so it keeps its last accepted value when a
// request is refused.
const C::Property<EntityRef> kDefaultIntensityDefinition{
    "m_edefaultintensitydefinition:entity", nullptr,
    "control=entityref|caption=Default intensity definition|category=MusicIntensityContainer|subcategory=General",
    3};  // 1
// The script name a child must carry to count as a definition; findIntensityDefinition reads it
// afresh for each node it tests.
const C::Property<ScriptText> kIntensityDefinitionScriptName{"_sIntensityDefinitionScriptName:string",
                                                             "MusicIntensityDefinition", nullptr, 0};  // 2


namespace {

const char* const kContainerName = "MusicIntensityContainer";

struct ContainerFunctions : C::Functions<ContainerFunctions> {
  // The children, in child order, that are nodes with the definition script.
  void findIntensityDefinition(ScriptReply<ScriptList<EntityRef>> out) {
    ScriptFunctionLocal<ScriptList<EntityRef>> found;
    for (EntityRef child = PropertyOf(EntityRef(Self()), kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      // Both flags start false for every child, so a child that is not a node skips the script
      // question and is left out, and no answer carries over from the sibling before.
      bool node = false;
      HANDLER_ASK(node, child, kIsOfTypeMessage, ScriptText("Node"));
      bool scripted = false;
      if (node) HANDLER_ASK(scripted, child, kHasScriptMessage, Property(kIntensityDefinitionScriptName).Get());
      if (scripted) found.Get().PushBack(child);
    }
    out = found.Get();
  }
};
constexpr ScriptFunctionRef<&ContainerFunctions::findIntensityDefinition> kFindIntensityDefinition{
    "findIntensityDefinition():list(entity)"};

}  // namespace

struct ContainerRoot : C::Block<ContainerRoot> {
  // Scratch list shared by OnInitializeLocal and OnFilterExposedProperties; each refills it
  // through findIntensityDefinition before reading it.
  SCRIPT_LOCAL(ScriptList<EntityRef>, l);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Takes a snapshot of the children: a definition added afterwards is not in the list, and cannot
  // become the default, until this runs again.
  void OnInitializeLocal() {
    HANDLER_CALL_FOR(l, kFindIntensityDefinition);
    Property(kIntensityDefinitionList) = l.Get();
  }
  void OnSetDefaultIntensityDefinition(EntityRef definition) {
    // Find gives an index, so the test is >= 0: with definitions A and B listed, A is found at 0
    // and accepted. A null or unlisted definition is ignored without any reply, and the old
    // default stays.
    if (definition.Get() && Property(kIntensityDefinitionList).Find(definition) >= 0)
      Property(kDefaultIntensityDefinition) = definition;
  }
  void OnSetName() { PropertyOf(EntityRef(Self()), kNameProperty) = ScriptText(kContainerName); }
  // Editor: the node's name, and the first definition as the default while none is set.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    HANDLER_SEND(Self(), kSetName);
    for (int32_t n = 0; n < p.Size(); ++n) {
      if (!(p[n]->propertyname().Get() == ScriptText("m_edefaultintensitydefinition"))) continue;
      // A default that is already set is left alone, so opening the properties does not undo an
      // earlier choice.
      if (Property(kDefaultIntensityDefinition).Get().Get()) continue;
      HANDLER_CALL_FOR(l, kFindIntensityDefinition);
      // With no matching child this is null, which the handler of the message below ignores.
      const EntityRef first = l.Size() > 0 ? l[0].Get() : EntityRef();
      // Sent as a message instead of written directly, so that the membership check in
      // OnSetDefaultIntensityDefinition applies here too.
      HANDLER_SEND(Self(), kSetDefaultIntensityDefinition, first);
    }
  }
};

}  // namespace musicintensity

Script* RegisterMusicIntensityContainerScript(int moduleIndex) {
  using namespace musicintensity;
  using R = ContainerRoot;
  return RegisterScriptModule<MusicIntensityContainer>(
      ScriptModuleHeader("MusicIntensityContainer", moduleIndex).Base("Node"),
      {
          RootBlock<R>(),
          On<&R::OnInitializeLocal>(kInitializeLocalMessage),
          On<&R::OnSetDefaultIntensityDefinition>(kSetDefaultIntensityDefinition),
          On<&R::OnSetName>(kSetName),
          On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
          Function(kFindIntensityDefinition, kAccessPrivate),
      });
}
