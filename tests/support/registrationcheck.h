#pragma once
// The registration checker of game modules: compares a registered Script
// with the tables a module is written to (the type line; per property its name (id),
// value type, default text, descriptor and flags; per member its name,
// access, enclosing block, kind, parameter and local list and message id)
// and names every difference, as "property 23 m_nweaponpickuprange:
// descriptor 'x' != 'y'". An empty result means the registration matches.
//
// Extend it here (one checker for every game module): a later issue that
// needs a further column adds a field with a default that checks nothing.
// The type line has no such defaults: every row states each of its columns.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class Script;

struct ExpectedType {
  const char* name;
  int moduleIndex;
  const char* nativeBase;  // the native base type's name
  const char* parent;      // null: no parent script
  bool library;
  bool secondFlag;  // the type's second flag (Script::kSecondFlag)
};

struct ExpectedProperty {
  const char* name;        // the id is its name hash
  const char* type;        // the value type's name ("number", "list(entity)", "ComboItemStruct" ...)
  const char* defaultText;  // null: registered without one
  const char* descriptor;   // null: none ("")
  int flags;                // 3 exposed/public, 1 internal/private
  uint32_t id = 0;          // a table id no hash of the name gives (a nameless record); 0: the name's hash
};

enum ExpectedMemberKind { EXPECT_ROOT, EXPECT_STATE, EXPECT_HANDLER, EXPECT_FUNCTION };

struct ExpectedMember {
  const char* name;  // a handler's or function's signature names it (its name before '(')
  ExpectedMemberKind kind;
  int access;        // 3 public, 1 private
  // Parameters, then locals, then "<return>" when there is a result, each
  // "name:type" with the registered type's name.
  std::vector<std::string> params;
  int block = -1;    // the enclosing block's member index, -1 at top level
  // A handler's message id as the tables give it; 0: not given. The checker
  // recomputes the signature's id (the hash of the signature without its
  // parameter names) and names a table id that disagrees, then compares
  // the registered id with it.
  uint32_t messageId = 0;
  // The module index of the type that declares the member (an inherited
  // member keeps its parent's, an override carries the overriding type's);
  // 0: not checked.
  int ownerModule = 0;
};

// Differences between the script and the tables (the member table may be
// empty: members are then not checked).
std::vector<std::string> CheckRegistration(const Script* script, const ExpectedType& type,
                                           const std::vector<ExpectedProperty>& properties,
                                           const std::vector<ExpectedMember>& members = {});
// Differences between the enumeration table and the registered values:
// each value name must be registered with its value under enumeration.
struct ExpectedEnumValue {
  const char* enumeration;
  const char* name;
  int value;
};
std::vector<std::string> CheckEnumValues(const std::vector<ExpectedEnumValue>& values);

// The behaviour rule: a behaviour (a script whose parent chain reaches
// Behavior, module 136) begins with Behavior's 4 properties and 24 members,
// the same ids, kinds, parameter and result kinds and message ids, owned by
// Behavior's module. A member the behaviour gives a body of its own may name
// its parameters otherwise and declare its own locals (after the
// parameters). Names every difference; empty when the script keeps the rule.
const int kBehaviorModuleIndex = 136;
const int kBehaviorPropertyCount = 4;
const int kBehaviorMemberCount = 24;
std::vector<std::string> CheckBehaviorRule(const Script* script);
// Behavior's 24 members as a derived behaviour registers them (owned by
// Behavior's module), with the members at the indices in own owned by the
// module ownModule that gives them bodies of its own; the root's locals are
// rootLocals ("name:type").
std::vector<ExpectedMember> BehaviorMembers(int ownModule, const std::vector<int>& own,
                                            const std::vector<std::string>& rootLocals);
// The same rows with every member owned by Behavior and the root without
// locals: a test gives its overrides' owner and locals itself.
std::vector<ExpectedMember> BehaviorInheritedMembers();

// Every written module's tables, entered by the test file that holds them:
//   REGISTRATION_TABLE(195) { return {{"SimpleLobby", 195, "Node", nullptr, false, false}, properties, members}; }
// The written-modules test walks the modules the game registers and checks
// each against its entry, so a module cannot land without its tables.
struct RegistrationTable {
  ExpectedType type;
  std::vector<ExpectedProperty> properties;
  std::vector<ExpectedMember> members;
};
typedef RegistrationTable (*RegistrationTableMaker)();
struct RegistrationTableEntry {
  RegistrationTableEntry(int moduleIndex, RegistrationTableMaker make);
};
// Several modules' tables made by one function (a test's table of cases):
//   const RegistrationTablesEntry kTables(&BehaviorTables, {338, 339});
typedef std::vector<RegistrationTable> (*RegistrationTablesMaker)();
struct RegistrationTablesEntry {
  RegistrationTablesEntry(RegistrationTablesMaker make, std::initializer_list<int> moduleIndices);
};
// Whether a table was entered for a module index, and the table (a table
// naming no type when none was).
bool HasRegistrationTable(int moduleIndex);
RegistrationTable RegistrationTableOf(int moduleIndex);
// The module indices entered more than once (a table has one home).
std::vector<int> RegistrationTablesEnteredTwice();
// The differences between the script registered at its module index and
// the module's entered table ("no table" when there is none).
std::vector<std::string> CheckRegisteredModule(int moduleIndex);
// A script's registration written in the tables' form, for the message of a
// module that has no table yet (its author compares it with the Part).
std::string DescribeRegistration(const Script* script);

#define REGISTRATION_TABLE_JOIN2(a, b) a##b
#define REGISTRATION_TABLE_JOIN(a, b) REGISTRATION_TABLE_JOIN2(a, b)
// __COUNTER__, not __LINE__: test files are compiled in unity batches.
#define REGISTRATION_TABLE(index) REGISTRATION_TABLE_NUMBERED(index, __COUNTER__)
#define REGISTRATION_TABLE_NUMBERED(index, n)                                                              \
  static RegistrationTable REGISTRATION_TABLE_JOIN(RegistrationTableNumber, n)();                          \
  static const RegistrationTableEntry REGISTRATION_TABLE_JOIN(kRegistrationTableEntryNumber, n)(           \
      index, &REGISTRATION_TABLE_JOIN(RegistrationTableNumber, n));                                        \
  static RegistrationTable REGISTRATION_TABLE_JOIN(RegistrationTableNumber, n)()
