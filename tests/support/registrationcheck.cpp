/*
 * Checks registered scripts against hand-written tables and collects each difference as a line of
 * text, so one mismatch does not hide the next. A table check goes from the type line to the
 * properties and then the members, while the behaviour rule compares a script with the registered
 * Behavior script instead of a table. Static entry objects in the test files put table makers into
 * one shared map before the tests look modules up by index. The same kind of row can also be
 * printed from a live script, to start a table that does not exist yet.
 */
#include "tests/support/registrationcheck.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/scriptmessages.h"
#include "libs/toolbox/str.h"

namespace {

// The prefix, eight digits and the terminator take 11 of the 16 bytes, so no 32-bit id is cut
// short.
std::string Hex(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x", id);
  return text;
}

// Recomputed here, apart from the runtime's hasher: the case-blind hash up
// to the result's colon of the signature without parameter names.
uint32_t SignatureMessageId(const char* signature) {
  return Crc32NoCaseToColon(StripParameterNames(signature).CStr());
}

// Quotes a present text and leaves a null one as the bare word none, so the two cannot be confused
// in a message.
std::string Text(const char* text) { return text ? std::string("'") + text + "'" : std::string("none"); }

// Two nulls are equal, but a null never equals a present text, even an empty one. The early return
// also keeps null away from strcmp.
bool SameText(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// A null type becomes a question mark, so a type that was not resolved shows up as a mismatch in
// the message instead of being dereferenced.
std::string TypeName(const DataType* type) { return type ? type->GetName().CStr() : "?"; }

void CheckType(const Script* script, const ExpectedType& type, std::vector<std::string>& out) {
  if (std::strcmp(script->GetName().CStr(), type.name) != 0)
    out.push_back(std::string("type: name '") + script->GetName().CStr() + "' != '" + type.name + "'");
  if (script->GetModuleIndex() != type.moduleIndex)
    out.push_back("type: module index " + std::to_string(script->GetModuleIndex()) + " != " +
                  std::to_string(type.moduleIndex));
  if (TypeName(script->GetNativeBase()) != type.nativeBase)
    out.push_back("type: native base '" + TypeName(script->GetNativeBase()) + "' != '" + type.nativeBase + "'");
  const Script* parent = script->GetParentScript();
  // A script without a parent and a null parent in the table fall back to the same text, so they
  // compare as equal.
  const std::string parentName = parent ? parent->GetName().CStr() : "";
  if (parentName != (type.parent ? type.parent : ""))
    out.push_back("type: parent '" + parentName + "' != '" + (type.parent ? type.parent : "") + "'");
  // The wording follows the table: "missing" when the table wants the flag, "set" when the table
  // does not.
  if (script->IsLibrary() != type.library) out.push_back(std::string("type: library flag ") + (type.library ? "missing" : "set"));
  // The masked bit is turned into a bool before the comparison, because its value in the flags
  // word need not be 1.
  if (((script->GetFlags() & Script::kSecondFlag) != 0) != type.secondFlag)
    out.push_back(std::string("type: second flag ") + (type.secondFlag ? "missing" : "set"));
}

// Compares one table row with the property at the same index, so the order of the rows matters: a
// property inserted early in the script shifts every later row.
void CheckProperty(const Script* script, int index, const ExpectedProperty& expected, std::vector<std::string>& out) {
  const std::string name = "property " + std::to_string(index) + " " + expected.name + ": ";
  // Must come before GetProperty, since the table may have more rows than the script has
  // properties.
  if (index >= script->GetPropertyCount()) {
    out.push_back(name + "missing");
    return;
  }
  const ScriptProperty& property = script->GetProperty(index);
  // The property's name is compared only through its hash. A row with an id of its own skips the
  // hash, and its name then serves just to label the messages.
  const uint32_t id = expected.id ? expected.id : ScriptSignatureId(expected.name);
  if (property.GetId() != id) out.push_back(name + "id " + Hex(property.GetId()) + " != " + Hex(id));
  if (TypeName(property.GetValueType()) != expected.type)
    out.push_back(name + "type '" + TypeName(property.GetValueType()) + "' != '" + expected.type + "'");
  if (!SameText(property.m_defaultText, expected.defaultText))
    out.push_back(name + "default " + Text(property.m_defaultText) + " != " + Text(expected.defaultText));
  // Unlike the default text above, where null and empty differ, a null descriptor counts as an
  // empty one on both sides.
  const char* descriptor = property.m_editorDescriptor ? property.m_editorDescriptor : "";
  if (!SameText(descriptor, expected.descriptor ? expected.descriptor : ""))
    out.push_back(name + "descriptor " + Text(descriptor) + " != " + Text(expected.descriptor ? expected.descriptor : ""));
  if (property.m_flags != expected.flags)
    out.push_back(name + "flags " + std::to_string(property.m_flags) + " != " + std::to_string(expected.flags));
}

// Derives the kind from what the member carries: a handler, else a function, else it is a block.
// Only the block at the script's root index is the root; the other blocks are states.
ExpectedMemberKind KindOf(const Script* script, int index, const ScriptMember* member) {
  if (member->GetHandler()) return EXPECT_HANDLER;
  if (member->GetFunction()) return EXPECT_FUNCTION;
  return index == script->GetRootBlock() ? EXPECT_ROOT : EXPECT_STATE;
}

std::string NameOf(const char* signature) {
  const char* open = std::strchr(signature, '(');
  const char* colon = std::strchr(signature, ':');
  // The name ends at the parameters or, before them, at a result kind
  // (which may itself hold parentheses: ":list(integer)").
  const char* end = signature + std::strlen(signature);
  // Whichever mark comes first ends the name. "command_use(entity)" is cut at the parenthesis,
  // "command_check_preconditions:truth" at the colon, and "_root" has neither and stays whole.
  if (open && open < end) end = open;
  if (colon && colon < end) end = colon;
  return std::string(signature, end);
}

// Compares one row with the member at the same index. Apart from a missing member, each column is
// tested even when an earlier one differs.
void CheckMember(const Script* script, int index, const ExpectedMember& expected, std::vector<std::string>& out) {
  const std::string name = "member " + std::to_string(index) + " " + expected.name + ": ";
  if (index >= script->GetMemberCount()) {
    out.push_back(name + "missing");
    return;
  }
  const ScriptMember* member = script->GetMember(index);
  // The right side is a std::string, so this compares the characters and not the pointers.
  if (member->GetName().CStr() != NameOf(expected.name))
    out.push_back(name + "name '" + member->GetName().CStr() + "'");
  const ExpectedMemberKind kind = KindOf(script, index, member);
  if (kind != expected.kind) out.push_back(name + "kind " + std::to_string(kind) + " != " + std::to_string(expected.kind));
  if (member->GetAccess() != expected.access)
    out.push_back(name + "access " + std::to_string(member->GetAccess()) + " != " + std::to_string(expected.access));
  if (member->GetParentBlock() != expected.block)
    out.push_back(name + "block " + std::to_string(member->GetParentBlock()) + " != " + std::to_string(expected.block));
  // Roots, states and functions are expected to carry no message. The table's kind decides this,
  // so a row of the wrong kind can report both its kind and its message id.
  uint32_t message = kNoMessage;
  if (expected.kind == EXPECT_HANDLER) {
    message = SignatureMessageId(expected.name);
    if (expected.messageId && expected.messageId != message) {
      out.push_back(name + "table id " + Hex(expected.messageId) + " is not the signature's " + Hex(message));
      // From here the table's id counts. If the registration agrees with the table, only the line
      // above is reported; if it agrees with the signature, a second line follows.
      message = expected.messageId;
    }
  }
  if (member->GetMessageId() != message)
    out.push_back(name + "message id " + Hex(member->GetMessageId()) + " != " + Hex(message));
  // A member without an owner gets -1, which differs from any module a row names. A row with 0
  // skips the comparison.
  const int owner = member->GetOwner() ? member->GetOwner()->GetModuleIndex() : -1;
  if (expected.ownerModule && owner != expected.ownerModule)
    out.push_back(name + "module " + std::to_string(owner) + " != " + std::to_string(expected.ownerModule));
  std::vector<std::string> params;
  for (int i = 0; i < member->GetParamCount(); ++i)
    params.push_back(std::string(member->GetParam(i).m_name.CStr()) + ":" + TypeName(member->GetParam(i).m_type));
  // The lists must agree in length, order, names and types. One line shows the whole registered
  // list, because a single extra local would shift all entries after it.
  if (params != expected.params) {
    std::string got;
    for (const std::string& p : params) got += (got.empty() ? "" : ", ") + p;
    out.push_back(name + "parameters and locals [" + got + "]");
  }
}

}  // namespace

std::vector<std::string> CheckRegistration(const Script* script, const ExpectedType& type,
                                           const std::vector<ExpectedProperty>& properties,
                                           const std::vector<ExpectedMember>& members) {
  std::vector<std::string> out;
  // The other checks dereference the script, so an unregistered module ends here with a single
  // line.
  if (!script) return {std::string("type ") + type.name + " is not registered"};
  CheckType(script, type, out);
  // The loop below walks the table, so surplus properties of the script show up only in this
  // count. With 5 rows and 4 properties, both this line and "property 4 ...: missing" appear.
  if (script->GetPropertyCount() != static_cast<int>(properties.size()))
    out.push_back("type: " + std::to_string(script->GetPropertyCount()) + " properties != " +
                  std::to_string(properties.size()));
  for (size_t i = 0; i < properties.size(); ++i) CheckProperty(script, static_cast<int>(i), properties[i], out);
  // An empty member table skips the member count as well as the rows.
  if (members.empty()) return out;
  if (script->GetMemberCount() != static_cast<int>(members.size()))
    out.push_back("type: " + std::to_string(script->GetMemberCount()) + " members != " + std::to_string(members.size()));
  for (size_t i = 0; i < members.size(); ++i) CheckMember(script, static_cast<int>(i), members[i], out);
  return out;
}

std::vector<std::string> CheckEnumValues(const std::vector<ExpectedEnumValue>& values) {
  std::vector<std::string> out;
  for (const ExpectedEnumValue& expected : values) {
    int value = 0;
    // A negative result means that the name is unknown; value is then not used.
    if (FindEnumValue(expected.name, &value) < 0) {
      out.push_back(std::string(expected.name) + ": not registered");
      continue;
    }
    // Looks the value up again from the other side, within the expected enumeration. A name
    // registered with the right number but not found there still fails, and its message then shows
    // two equal numbers.
    const char* byValue = GetEnumValueName(expected.enumeration, expected.value);
    if (value != expected.value || !byValue || std::strcmp(byValue, expected.name) != 0)
      out.push_back(std::string(expected.name) + ": value " + std::to_string(value) + " != " +
                    std::to_string(expected.value) + " in " + expected.enumeration);
  }
  return out;
}

namespace {

std::string ParamsOf(const ScriptMember* member) {
  std::string text;
  for (int i = 0; i < member->GetParamCount(); ++i)
    text += std::string(i ? "," : "") + member->GetParam(i).m_name.CStr() + ":" + TypeName(member->GetParam(i).m_type);
  return text;
}

// A result is kept as an ordinary parameter with this reserved name, in the last place after any
// locals.
bool IsResult(const ScriptParam& param) { return std::strcmp(param.m_name.CStr(), "<return>") == 0; }

// Whether got keeps what a caller of base sees: the kinds of a block's
// arguments, of a handler's or function's parameters and of its result. The
// names and the locals are the body's own: a derived type that gives an
// inherited member a body of its own may name its parameters otherwise
// (PlayerCtrlBehavior's "ePivot") and declare locals after them (the
// standard root's string, PlayerCtrlBehavior's root's four).
bool KeepsCallersView(const ScriptMember* got, const ScriptMember* base) {
  // Base decides how both members are read. CompareBehaviorMember reports a difference in kind
  // separately.
  const bool block = !base->GetHandler() && !base->GetFunction();
  const int gotCount = got->GetParamCount();
  const int baseCount = base->GetParamCount();
  const bool baseResult = baseCount > 0 && IsResult(base->GetParam(baseCount - 1));
  const bool gotResult = gotCount > 0 && IsResult(got->GetParam(gotCount - 1));
  // Gaining or losing a result changes what a caller gets, so both must have one or neither. The
  // next line can then read the last entry of both lists.
  if (baseResult != gotResult) return false;
  if (baseResult && got->GetParam(gotCount - 1).m_type != base->GetParam(baseCount - 1).m_type) return false;
  // The number of entries that must agree in type. For a base with "eAttacker:Entity" and
  // "<return>:truth" it is 2 - 1 = 1.
  const int leading = block ? base->GetArgumentCount() : baseCount - (baseResult ? 1 : 0);
  if (block && got->GetArgumentCount() != leading) return false;
  // More entries are allowed, since they are locals, but fewer are not. With one leading
  // parameter, a parameter, a local and a result give 3 - 1 = 2 and pass. This also keeps the loop
  // below within got's list.
  if (gotCount - (gotResult ? 1 : 0) < leading) return false;
  for (int i = 0; i < leading; ++i)
    if (got->GetParam(i).m_type != base->GetParam(i).m_type) return false;
  return true;
}

// Default text and descriptor are not compared. The owner must be Behavior's module even when the
// script is a derived one.
void CompareBehaviorProperty(const ScriptProperty& got, const ScriptProperty& base, int index, std::vector<std::string>& out) {
  const std::string name = "behaviour property " + std::to_string(index) + ": ";
  if (got.GetId() != base.GetId()) out.push_back(name + "id " + Hex(got.GetId()) + " != Behavior's " + Hex(base.GetId()));
  if (got.GetValueType() != base.GetValueType())
    out.push_back(name + "type '" + TypeName(got.GetValueType()) + "' != '" + TypeName(base.GetValueType()) + "'");
  if (got.m_flags != base.m_flags) out.push_back(name + "flags differ");
  if (!got.m_owner || got.m_owner->GetModuleIndex() != kBehaviorModuleIndex) out.push_back(name + "not owned by Behavior's module");
}

void CompareBehaviorMember(const ScriptMember* got, const ScriptMember* base, int index, std::vector<std::string>& out) {
  const std::string name = "behaviour member " + std::to_string(index) + " " + base->GetName().CStr() + ": ";
  if (!(got->GetName() == base->GetName())) out.push_back(name + "name '" + got->GetName().CStr() + "'");
  // Only the presence of a handler or function is compared, not the pointers, since an override
  // has a body of its own. The owner is left out for the same reason.
  if ((got->GetHandler() != nullptr) != (base->GetHandler() != nullptr) ||
      (got->GetFunction() != nullptr) != (base->GetFunction() != nullptr))
    out.push_back(name + "another kind");
  if (got->GetAccess() != base->GetAccess()) out.push_back(name + "access differs");
  if (got->GetParentBlock() != base->GetParentBlock()) out.push_back(name + "block differs");
  if (got->GetMessageId() != base->GetMessageId())
    out.push_back(name + "message id " + Hex(got->GetMessageId()) + " != Behavior's " + Hex(base->GetMessageId()));
  if (!KeepsCallersView(got, base)) out.push_back(name + "parameters and locals [" + ParamsOf(got) + "]");
}

}  // namespace

std::vector<std::string> CheckBehaviorRule(const Script* script) {
  const Script* behavior = GetScriptByModuleIndex(kBehaviorModuleIndex);
  if (!script) return {"no script"};
  // Checks the name as well, so that another script registered at this index is not taken as the
  // model for the comparison.
  if (!behavior || std::strcmp(behavior->GetName().CStr(), "Behavior") != 0) return {"Behavior is not registered at 136"};
  std::vector<std::string> out;
  bool derives = false;
  // The walk starts at the script itself, so Behavior passes its own derivation test.
  for (const Script* s = script; s; s = s->GetParentScript()) derives = derives || s == behavior;
  if (!derives) out.push_back(std::string("type: ") + script->GetName().CStr() + " does not derive from Behavior");
  if (behavior->GetPropertyCount() < kBehaviorPropertyCount || behavior->GetMemberCount() < kBehaviorMemberCount)
    out.push_back("Behavior has fewer than 4 properties or 24 members");
  if (script->GetPropertyCount() < kBehaviorPropertyCount || script->GetMemberCount() < kBehaviorMemberCount) {
    out.push_back("type: fewer than Behavior's 4 properties and 24 members");
    // The loops below read the script at fixed indices, so a script that is too short must stop
    // here.
    return out;
  }
  // The second bound covers a Behavior that is itself too short, which was reported above but did
  // not end the check. A script that does not derive from Behavior is compared as well.
  for (int i = 0; i < kBehaviorPropertyCount && i < behavior->GetPropertyCount(); ++i)
    CompareBehaviorProperty(script->GetProperty(i), behavior->GetProperty(i), i, out);
  for (int i = 0; i < kBehaviorMemberCount && i < behavior->GetMemberCount(); ++i)
    CompareBehaviorMember(script->GetMember(i), behavior->GetMember(i), i, out);
  return out;
}

std::vector<ExpectedMember> BehaviorMembers(int ownModule, const std::vector<int>& own,
                                            const std::vector<std::string>& rootLocals) {
  const int b = kBehaviorModuleIndex;
  // A row's position is its member index, which both the own list and CheckMember rely on, so the
  // order must not change. Handlers sit in block 0, the root, while the root and the functions are
  // at top level with -1. A handler row with message id 0 is checked against the hash of its
  // signature alone.
  std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {}, -1, 0, b},
      {"command_init(entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity"}, 0, 0x5cb2e0ffu, b},
      {"command_clear", EXPECT_HANDLER, 3, {}, 0, 0, b},
      {"command_got_focus", EXPECT_HANDLER, 3, {}, 0, 0x07b149fcu, b},
      {"command_lost_focus", EXPECT_HANDLER, 3, {}, 0, 0x7b0a5557u, b},
      {"command_react_to_attack(entity)", EXPECT_HANDLER, 3, {"eAttacker:Entity"}, 0, 0xb646e249u, b},
      {"command_when_attacked(entity)", EXPECT_HANDLER, 3, {"eAttacker:Entity"}, 0, 0xf17c19edu, b},
      {"command_is_behavior_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x6d6d1d70u, b},
      {"command_attack_animation_started", EXPECT_HANDLER, 3, {}, 0, 0, b},
      {"command_force_update", EXPECT_HANDLER, 3, {}, 0, 0x048a1885u, b},
      {"command_force_step_back", EXPECT_HANDLER, 3, {}, 0, 0xba809460u, b},
      {"command_set_follow_pivot(entity,number,truth)", EXPECT_HANDLER, 3,
       {"ePosition:Entity", "nDistance:number", "tAlignToZAxis:truth"}, 0, 0, b},
      {"command_use(entity)", EXPECT_HANDLER, 3, {"eUseTrigger:Entity"}, 0, 0, b},
      {"command_stop_forced_state", EXPECT_HANDLER, 3, {}, 0, 0, b},
      {"command_is_attack_successful(entity):truth", EXPECT_HANDLER, 3, {"eAttacker:Entity", "<return>:truth"}, 0,
       0xb9ec6e92u, b},
      {"command_fill_debug_view(entity,integer)", EXPECT_HANDLER, 3, {"eTextBox:Entity", "iIndentation:integer"}, 0,
       0xc5b7befbu, b},
      {"command_check_preconditions:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x93b83c54u, b},
      {"command_prep_attack", EXPECT_FUNCTION, 1, {"eCallingBehavior:Entity"}, -1, 0, b},
      {"command_prep_combo", EXPECT_FUNCTION, 1, {"eCallingBehavior:Entity"}, -1, 0, b},
      {"command_lock_target", EXPECT_FUNCTION, 1, {"eTarget:Entity", "<return>:truth"}, -1, 0, b},
      {"command_force_lock_target", EXPECT_FUNCTION, 1, {"eTarget:Entity", "<return>:truth"}, -1, 0, b},
      {"TargetLock", EXPECT_FUNCTION, 1, {"eTarget:Entity", "tForceLock:truth", "<return>:truth"}, -1, 0, b},
      {"StopMovementAndResetAiBrain", EXPECT_FUNCTION, 1, {}, -1, 0, b},
      {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0, b},
  };
  // Indices outside the rows are ignored. With own {1, 12}, command_init and command_use get
  // ownModule and the other rows keep Behavior's.
  for (int i : own)
    if (i >= 0 && i < static_cast<int>(members.size())) members[i].ownerModule = ownModule;
  // The root's locals are replaced on every call, but its owner changes only if own contains 0.
  members[0].params = rootLocals;
  return members;
}

std::vector<ExpectedMember> BehaviorInheritedMembers() { return BehaviorMembers(kBehaviorModuleIndex, {}, {}); }

namespace {

// A module's table: made alone, or picked by module index from a maker of several.
struct EnteredTable {
  // The entry constructors set one of the two makers and leave the other null; RegistrationTableOf
  // tests this one first.
  RegistrationTableMaker one = nullptr;
  RegistrationTablesMaker several = nullptr;
};
struct EnteredTables {
  std::map<int, EnteredTable> tables;
  // Gets one item for each repeated entry, so an index entered three times appears here twice.
  std::vector<int> twice;
};
EnteredTables& Entered() {
  // Built on first use, because entries are static objects in several test files and the order in
  // which those files are initialised is not fixed. A plain global could be used before its
  // constructor had run.
  static EnteredTables tables;
  return tables;
}
void Enter(int moduleIndex, const EnteredTable& table) {
  // emplace does not replace an existing key, so the first table entered stays in force and the
  // later one is only noted as a repeat.
  if (!Entered().tables.emplace(moduleIndex, table).second) Entered().twice.push_back(moduleIndex);
}

// Writes the text as it would stand in a table's source, with a null as the nullptr keyword.
std::string Quoted(const char* text) { return text ? std::string("\"") + text + "\"" : std::string("nullptr"); }

const char* KindName(ExpectedMemberKind kind) {
  switch (kind) {
    case EXPECT_ROOT: return "EXPECT_ROOT";
    case EXPECT_STATE: return "EXPECT_STATE";
    case EXPECT_HANDLER: return "EXPECT_HANDLER";
    case EXPECT_FUNCTION: return "EXPECT_FUNCTION";
  }
  // Reached only by a value outside the four enumerators.
  return "?";
}

// A handler's signature as the tables give it: its name, then the message's
// parameter kinds and result from the message registry.
std::string MemberSignature(const ScriptMember* member) {
  std::string name = member->GetName().CStr();
  if (!member->GetHandler()) return name;
  const MessageType* message = FindMessageType(member->GetMessageId());
  // Without a registered message the bare name is all that can be given, and the row's author has
  // to add the parameter kinds.
  if (!message) return name;
  const std::string text = message->GetSignatureText().CStr();
  // Takes the text from the first parenthesis or colon, so that a message with a result but no
  // parameters keeps its result: ":truth" is appended just as "(entity):truth" would be.
  const size_t open = text.find_first_of("(:");
  return open == std::string::npos ? name : name + text.substr(open);
}

}  // namespace

// Only the maker is stored here. The table is built when RegistrationTableOf calls it, so nothing
// in it has to be ready during static initialisation.
RegistrationTableEntry::RegistrationTableEntry(int moduleIndex, RegistrationTableMaker make) {
  EnteredTable table;
  table.one = make;
  Enter(moduleIndex, table);
}

RegistrationTablesEntry::RegistrationTablesEntry(RegistrationTablesMaker make, std::initializer_list<int> moduleIndices) {
  EnteredTable table;
  table.several = make;
  // Each index shares the same maker; the right table is picked out of its result at lookup.
  for (int moduleIndex : moduleIndices) Enter(moduleIndex, table);
}

bool HasRegistrationTable(int moduleIndex) { return Entered().tables.count(moduleIndex) != 0; }

RegistrationTable RegistrationTableOf(int moduleIndex) {
  const auto found = Entered().tables.find(moduleIndex);
  if (found == Entered().tables.end()) return {{"", -1, "", nullptr, false, false}, {}, {}};
  // The table is returned without checking that it names this module; CheckRegisteredModule does
  // that.
  if (found->second.one) return found->second.one();
  // The maker builds its whole list on each lookup. The list lives until the loop ends, and the
  // match is returned as a copy.
  for (const RegistrationTable& table : found->second.several())
    if (table.type.moduleIndex == moduleIndex) return table;
  // Reached when the maker was entered for this index but made no table with it.
  // HasRegistrationTable is still true then, and the -1 makes CheckRegisteredModule report the
  // mismatch.
  return {{"", -1, "", nullptr, false, false}, {}, {}};
}

std::vector<int> RegistrationTablesEnteredTwice() { return Entered().twice; }

std::vector<std::string> CheckRegisteredModule(int moduleIndex) {
  if (!HasRegistrationTable(moduleIndex)) return {"module " + std::to_string(moduleIndex) + ": no table"};
  const RegistrationTable table = RegistrationTableOf(moduleIndex);
  std::vector<std::string> out;
  // A table entered under the wrong index is named first, and the comparison still goes on against
  // the script at the entered index.
  if (table.type.moduleIndex != moduleIndex)
    out.push_back("module " + std::to_string(moduleIndex) + ": the table entered for it is " + table.type.name + "'s (" +
                  std::to_string(table.type.moduleIndex) + ")");
  // The lookup may give no script; CheckRegistration turns that into a line of its own.
  for (const std::string& line :
       CheckRegistration(GetScriptByModuleIndex(moduleIndex), table.type, table.properties, table.members))
    out.push_back(line);
  return out;
}

std::string DescribeRegistration(const Script* script) {
  if (!script) return "not registered";
  const Script* parent = script->GetParentScript();
  // The columns follow the order of ExpectedType. A missing native base is written as a question
  // mark, the same text CheckType compares with, so a pasted row agrees with the script it came
  // from.
  std::string text = "{{\"" + std::string(script->GetName().CStr()) + "\", " + std::to_string(script->GetModuleIndex()) +
                     ", " + Quoted(TypeName(script->GetNativeBase()).c_str()) + ", " +
                     (parent ? Quoted(parent->GetName().CStr()) : "nullptr") + ", " +
                     (script->IsLibrary() ? "true" : "false") + ", " +
                     ((script->GetFlags() & Script::kSecondFlag) ? "true" : "false") + "},\n {\n";
  for (int i = 0; i < script->GetPropertyCount(); ++i) {
    const ScriptProperty& property = script->GetProperty(i);
    const PropertyType* record = property.m_propertyType;
    // A property without a named record gets a question mark. Its id stands only in the comment at
    // the end of the row, from where it can be copied into the row's id column.
    const std::string name = record && record->GetName().CStr()[0] ? record->GetName().CStr() : "?";
    // An empty descriptor is written as nullptr, which CheckProperty treats alike, while the
    // default text keeps null and empty apart because the check does too.
    text += "  {\"" + name + "\", \"" + TypeName(property.GetValueType()) + "\", " + Quoted(property.m_defaultText) +
            ", " + Quoted(property.m_editorDescriptor && property.m_editorDescriptor[0] ? property.m_editorDescriptor
                                                                                      : nullptr) +
            ", " + std::to_string(property.m_flags) + "},  // " + std::to_string(i) + " " + Hex(property.GetId()) + "\n";
  }
  text += " },\n {\n";
  for (int i = 0; i < script->GetMemberCount(); ++i) {
    const ScriptMember* member = script->GetMember(i);
    // Lists parameters, locals and result in registered order and in the "name:type" form that
    // CheckMember compares.
    std::string params;
    for (int p = 0; p < member->GetParamCount(); ++p)
      params += std::string(p ? ", " : "") + "\"" + member->GetParam(p).m_name.CStr() + ":" +
                TypeName(member->GetParam(p).m_type) + "\"";
    const int owner = member->GetOwner() ? member->GetOwner()->GetModuleIndex() : -1;
    // A handler's id is printed as registered, so CheckMember can later set it against the hash of
    // the signature. Other kinds get 0, as they have no message to state.
    text += "  {\"" + MemberSignature(member) + "\", " + KindName(KindOf(script, i, member)) + ", " +
            std::to_string(member->GetAccess()) + ", {" + params + "}, " + std::to_string(member->GetParentBlock()) +
            ", " + (member->GetHandler() ? Hex(member->GetMessageId()) + "u" : std::string("0")) + ", " +
            std::to_string(owner) + "},  // " + std::to_string(i) + "\n";
  }
  return text + " }}";
}
