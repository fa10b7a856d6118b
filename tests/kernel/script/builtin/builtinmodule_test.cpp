/*
 * Calls the script language's builtins by their exact signatures and checks the result cells and
 * the side effects. A call gets one array of cells with the room for the result first and the
 * arguments after it, and the fixture's helpers pack and unpack these. Later tests reach other
 * subsystems through service callbacks or objects they create: platform, graphics, keyboard,
 * controllers and files. Much of that state is global, so each test puts its services back and
 * deletes its devices before it ends.
 */
#include "kernel/script/builtin/builtinmodule.h"
#include "libs/adapter/dx9/gfx.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/structtype.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/win32/blockingmodehandler_pc.h"
#include "libs/adapter/win32/gamecontroller_win32.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "platform/xinput/xinput.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/asciitable.h"
#include "libs/toolbox/configsystem.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/randomnumbers.h"
#include "libs/toolbox/strutils.h"
#include "libs/toolbox/timer.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"
#include "tests/support/tempdir.h"

namespace {

// Every builtin of the language in its registration order; false marks the
// ones whose subsystem this build does not have, which stay unregistered.
struct Registered {
  // The signature is the lookup key, so its spacing counts: some entries have blanks after the
  // commas and must keep them.
  const char* signature;
  bool built;
};
// The rows are compared with the module position by position, so a new builtin goes at its place
// in the registration order. The signature that stands here twice is registered twice, and the
// repetition must stay.
const Registered kAllBuiltins[] = {
    {"sin(number):number", true},
    {"cos(number):number", true},
    {"tan(number):number", true},
    {"fastsin(number):number", true},
    {"fastcos(number):number", true},
    {"asin(number):number", true},
    {"acos(number):number", true},
    {"atan(number):number", true},
    {"abs(integer):integer", true},
    {"fabs(number):number", true},
    {"sqrt(number):number", true},
    {"floor(number):number", true},
    {"ceil(number):number", true},
    {"clamp(number,number,number):number", true},
    {"pow(number,number):number", true},
    {"mod(number,number):number", true},
    {"min(number,number):number", true},
    {"max(number,number):number", true},
    {"min(integer,integer):integer", true},
    {"max(integer,integer):integer", true},
    {"c_int(number):integer", true},
    {"NumToInt(number):integer", true},
    {"c_num(integer):number", true},
    {"IntToNum(integer):number", true},
    {"StrToInt(string):integer", true},
    {"StrToNum(string):number", true},
    {"NumToStr(number):string", true},
    {"NumToStrF(number,integer):string", true},
    {"IntToStr(integer):string", true},
    {"IntToStrF(integer,integer):string", true},
    {"findrotation(vector,vector):quaternion", true},
    {"testbits(integer,integer):truth", true},
    {"setbit(integer,integer):integer", true},
    {"getbit(integer,integer):truth", true},
    {"rand_seed(integer)", true},
    {"rand_integer(integer):integer", true},
    {"rand_number:number", true},
    {"gettime:number", true},
    {"getsystemtime:string", true},
    {"getScriptUpdateDuration:number", false},
    {"print(string)", true},
    {"forceprint(string)", true},
    {"debugstring(string)", true},
    {"getdrawannotationprimitives:truth", false},
    {"iskeydown(integer):truth", true},
    {"iskeypressed(integer):truth", true},
    {"iskeyreleased(integer):truth", true},
    {"drawpoint(vector,integer)", true},
    {"drawline(vector,vector,integer)", true},
    {"drawline2d(vector,vector,integer)", true},
    {"drawsphere(vector,number,integer)", true},
    {"profilebegin(string,integer)", true},
    {"profileend(string,integer)", true},
    {"quadtreequery(vector,number,integer,list(entity)):integer", false},
    {"dc_isactive:truth", false},
    {"dc_textbox(integer,integer,integer,integer,integer)", false},
    {"dc_print(string)", false},
    {"getconfigstring(string):string", true},
    {"getconfigtruth(string):truth", true},
    {"getconfigstringdefault(string,string):string", true},
    {"getconfigtruthdefault(string,truth):truth", true},
    {"getconfignumber(string,number):number", true},
    {"getconfiginteger(string,integer):integer", true},
    {"set_current_country_code(string)", true},
    {"get_current_country_code:string", false},
    {"set_disc_error_message(entity,integer)", false},
    {"getsystemlanguage:integer", true},
    {"getplatformid:integer", true},
    {"getframenumber:integer", true},
    {"startcleanupdashboard(integer)", true},
    {"setscreenresolution(integer,integer)", true},
    {"getscreensize:vector", true},
    {"getscreenresolution:vector", true},
    {"getwindowsize:vector", true},
    {"disablecurrentloadscreen", true},
    {"geteditoractive:truth", true},
    {"dumptable_create(string):integer", true},
    {"dumptable_createfromfile(string):integer", true},
    {"dumptable_addintegercolumn(integer,string)", true},
    {"dumptable_addnumbercolumn(integer,string)", true},
    {"dumptable_addstringcolumn(integer,string)", true},
    {"dumptable_setnumrows(integer,integer)", true},
    {"dumptable_setintegervalue(integer,integer,integer,integer)", true},
    {"dumptable_setnumbervalue(integer,integer,integer,number)", true},
    {"dumptable_setstringvalue(integer,integer,integer,string)", true},
    {"dumptable_writetofile(integer,string)", true},
    {"dumptable_close(integer)", true},
    {"createlogfile(string):integer", true},
    {"closelogfile(integer)", true},
    {"writetologfile(integer, string)", true},
    {"editor_reloadallassets(string)", true},
    {"editor_reloadallassets(string)", true},
    {"editor_selectnode(entity,truth)", true},
    {"printnodeproperties(entity)", true},
    {"create_newtabpanel(entity,string)", true},
    {"editorhelper_registertype(string,string)", true},
    {"RefreshSceneTree", true},
    {"CreateEditorAction(entity, string, string, string)", true},
    {"CreateHotkeyBinding(string, string, truth, truth):truth", true},
    {"editor_numselectednodes:integer", true},
    {"editor_getselectednode(integer):entity", true},
    {"getmessageid(string):biginteger", true},
    {"GetEnumMemberNameFromValue(string,integer):string", true},
    {"GetEnumMemberNameFromValueFormatted(string,integer):string", true},
    {"crc32(string):integer", true},
    {"CreateNodeAtSiblingPos(string,entity,entity):entity", false},
    {"CreateNode(string,entity):entity", false},
    {"CloneNode(entity,entity):entity", false},
    {"DeleteNode(entity)", true},
    {"ReparentNode(entity,entity)", false},
    {"QuitGame", true},
    {"ReturnToArcadeX360", true},
    {"EnableBlockingMode(truth)", true},
    {"IsLowViolence:truth", true},
    {"GetAsset(string,string):entity", true},
    {"GetNetworkManager:entity", true},
    {"GetGameControllerInfoList:list(GameControllerInfo)", true},
};

// Marks result cells a builtin must leave alone.
const ValueCell kUntouched = static_cast<ValueCell>(0xA5A5A5A5A5A5A5A5ull);

// The cell starts at zero so that any bits the setter doesn't write have a defined value. The same
// holds for the two helpers below.
ValueCell F(float x) {
  ValueCell c = 0;
  SetCellFloat(&c, x);
  return c;
}
ValueCell I(int32_t x) {
  ValueCell c = 0;
  SetCellInt(&c, x);
  return c;
}
// Stores the bare address and takes no ownership, so the object has to stay alive until the call
// is done.
ValueCell P(const void* p) {
  ValueCell c = 0;
  SetCellPointer(&c, p);
  return c;
}

// The script kit is a member, so it exists before SetUp registers the module and lasts until after
// TearDown has destroyed it. Tests get a fresh module each and can't see each other's seeds, logs
// or handles.
class BuiltinModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_module = RegisterBuiltinModule();
    ASSERT_NE(nullptr, m_module);
  }
  // The module goes first, so the string arguments stay valid for as long as it exists. Destroying
  // the configuration instance keeps keys set by one test out of the next.
  void TearDown() override {
    DestroyBuiltinModule();
    for (char* text : m_texts) FreeMem(text);
    ConfigSystem::DestroyInstance();
  }

  // Runs a builtin on the cells (the result cells first).
  void Call(const char* signature, std::vector<ValueCell>& cells) {
    // The vector must have room for the whole result in front of the arguments, since the builtin
    // writes through the raw pointer. A failed assertion leaves only this helper, and the calling
    // test goes on.
    ASSERT_TRUE(m_module->CallBuiltin(signature, cells.data())) << signature;
  }
  // A string argument owned by the test.
  ValueCell S(const char* text) {
    // The copy is remembered and freed in TearDown, so builtins may read the text during the call
    // but don't become its owner.
    char* copy = StrDup(text, 64, 0);
    m_texts.push_back(copy);
    return P(copy);
  }
  // Takes over a string result ("<null>" for null).
  std::string TakeText(ValueCell cell) {
    // A string result belongs to the caller and is freed here, so this may be called only once for
    // each result. Null is turned into a visible text so that it can be told from an empty string.
    char* text = GetCellText(&cell);
    if (!text) return "<null>";
    std::string copy = text;
    FreeMem(text);
    return copy;
  }
  // Takes the cells by value, so a braced list can be passed and the caller's cells stay
  // unchanged. The list must begin with a placeholder for the result.
  float CallNumber(const char* signature, std::vector<ValueCell> cells) {
    Call(signature, cells);
    return GetCellFloat(&cells[0]);
  }
  // Also used for results of type truth, which come back as 0 or 1 in the same cell.
  int32_t CallInteger(const char* signature, std::vector<ValueCell> cells) {
    Call(signature, cells);
    return GetCellInt(&cells[0]);
  }
  std::string CallText(const char* signature, std::vector<ValueCell> cells) {
    Call(signature, cells);
    return TakeText(cells[0]);
  }
  // Reads a named value as text, the components separated by blanks. The buffer holds four cells,
  // which is the most that may be asked for. Cells that weren't written keep the marker pattern
  // and so spoil the comparison.
  std::string Value(const char* name, int cells = 1) {
    ValueCell out[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    EXPECT_TRUE(m_module->GetValue(GetPropertyId(name), out)) << name;
    std::string text;
    for (int i = 0; i < cells; ++i) text += (i ? " " : "") + std::to_string(GetCellFloat(&out[i]));
    return text;
  }

  ScriptKit m_kit;
  BuiltinModule* m_module = nullptr;
  std::vector<char*> m_texts;
};

// Compares the complete list of signatures, so a missing, additional, misspelt or misplaced
// builtin fails. The builtins marked false must also be impossible to find.
TEST_F(BuiltinModuleTest, RegistersTheBuiltinsInOrderWithExactSignatures) {
  std::vector<std::string> expected;
  for (const Registered& r : kAllBuiltins) {
    if (r.built) expected.push_back(r.signature);
  }
  // This count covers the whole table, with the rows marked false and the repeated one included,
  // and has to be changed together with it.
  EXPECT_EQ(117u, sizeof(kAllBuiltins) / sizeof(kAllBuiltins[0]));
  std::vector<std::string> got;
  for (int i = 0; i < m_module->GetBuiltinCount(); ++i) got.push_back(m_module->GetBuiltin(i).signature.CStr());
  EXPECT_EQ(expected, got);
  for (const Registered& r : kAllBuiltins) {
    if (!r.built) {
      EXPECT_EQ(nullptr, m_module->FindBuiltin(r.signature)) << r.signature;
    }
  }
  // Nothing went to the message registry.
  EXPECT_EQ(-1, GetMessageId("sin(number)"));
}

// Registering a second time returns the existing module instead of building another. Handler names
// leave out the parameter types, and a builtin without any effect uses a common handler.
TEST_F(BuiltinModuleTest, ModuleIsTheBuiltinTypeWithShortHandlerNames) {
  EXPECT_EQ(m_module, GetBuiltinModule());
  EXPECT_EQ(m_module, RegisterBuiltinModule());
  EXPECT_STREQ("builtin", m_module->GetName().CStr());
  EXPECT_EQ(nullptr, m_module->GetParent());
  EXPECT_STREQ("sin_handler", m_module->FindBuiltin("sin(number):number")->handlerName.CStr());
  EXPECT_STREQ("noeffect_handler", m_module->FindBuiltin("RefreshSceneTree")->handlerName.CStr());
  EXPECT_STREQ("pi_value", m_module->FindValue(GetPropertyId("pi"))->handlerName.CStr());
}

// A member's full name is the enumeration, three underscores and the member. The module registers
// six languages and four platforms, which makes the ten indices checked at the end.
TEST_F(BuiltinModuleTest, Enumerations) {
  struct Case {
    const char* name;
    int value;
  } cases[] = {{"LANGUAGE___English", 0}, {"LANGUAGE___French", 1}, {"LANGUAGE___Italian", 2},
               {"LANGUAGE___German", 3},  {"LANGUAGE___Spanish", 4}, {"LANGUAGE___Danish", 5},
               {"PLATFORM___EDITOR", 0},  {"PLATFORM___PC", 1},      {"PLATFORM___X360", 2},
               {"PLATFORM___PS3", 3}};
  for (const Case& c : cases) {
    int value = -1;
    EXPECT_GE(FindEnumValue(c.name, &value), 0) << c.name;
    EXPECT_EQ(c.value, value) << c.name;
  }
  EXPECT_EQ(10, m_module->GetEnumValueIndices().Count());
}

// The ten values are pi, seven vectors and the two clocks.
TEST_F(BuiltinModuleTest, Values) {
  EXPECT_EQ(10, m_module->GetValueCount());
  EXPECT_EQ(std::to_string(3.1415927f), Value("pi"));
  ValueCell out[4] = {};
  ASSERT_TRUE(m_module->GetValue(GetPropertyId("pi"), out));
  EXPECT_EQ(3.1415927f, GetCellFloat(&out[0]));
  struct Case {
    const char* name;
    float x, y, z;
  } vectors[] = {{"in_vector", 0, 0, 1},   {"out_vector", 0, 0, -1}, {"right_vector", 1, 0, 0},
                 {"left_vector", -1, 0, 0}, {"up_vector", 0, 1, 0},   {"down_vector", 0, -1, 0},
                 {"zero_vector", 0, 0, 0}};
  // A vector value fills four cells, the fourth being zero. All four are compared, so a handler
  // that wrote only three would show the marker pattern.
  for (const Case& c : vectors) {
    EXPECT_EQ(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z) + " " + std::to_string(0.0f),
              Value(c.name, 4))
        << c.name;
    PropertyType* property = FindPropertyType(static_cast<uint32_t>(GetPropertyId(c.name)));
    ASSERT_NE(nullptr, property);
    EXPECT_EQ(g_vectorType, property->GetValueType());
  }
  EXPECT_EQ(g_numberType, FindPropertyType(static_cast<uint32_t>(GetPropertyId("gametime")))->GetValueType());
  // The first argument sets the real time and the second the game time. The different numbers make
  // sure that the two handlers aren't swapped.
  m_kit.SetClocks(12.5f, 3.25f, 7, 5);
  EXPECT_EQ(std::to_string(3.25f), Value("gametime"));
  EXPECT_EQ(std::to_string(12.5f), Value("realtime"));
  // A name that isn't among the module's values is reported by the return value.
  EXPECT_FALSE(m_module->GetValue(GetPropertyId("timepassed"), out));
}

// Arguments outside a function's domain give a finite number: asin(2) is treated as asin(1),
// acos(-3) as acos(-1), the root of -4 is 0, and so is a remainder with divisor 0. clamp applies
// the lower limit first and the upper one last, so with limits 10 and 2 the value 5 rises to 10
// and is then cut to 2.
TEST_F(BuiltinModuleTest, NumberFunctions) {
  const float kPi = 3.14159265f;
  struct Case {
    const char* signature;
    std::vector<float> arguments;
    float expected;
  } cases[] = {
      {"sin(number):number", {kPi / 2}, 1.0f},
      {"cos(number):number", {0.0f}, 1.0f},
      {"tan(number):number", {kPi / 4}, 1.0f},
      {"fastsin(number):number", {kPi / 6}, 0.5f},
      {"fastcos(number):number", {kPi / 3}, 0.5f},
      {"asin(number):number", {2.0f}, kPi / 2},
      {"acos(number):number", {-3.0f}, kPi},
      {"acos(number):number", {0.5f}, kPi / 3},
      {"atan(number):number", {1.0f}, kPi / 4},
      {"fabs(number):number", {-2.5f}, 2.5f},
      {"sqrt(number):number", {9.0f}, 3.0f},
      {"sqrt(number):number", {-4.0f}, 0.0f},
      {"floor(number):number", {-1.5f}, -2.0f},
      {"ceil(number):number", {-1.5f}, -1.0f},
      {"clamp(number,number,number):number", {0.5f, 0.0f, 1.0f}, 0.5f},
      {"clamp(number,number,number):number", {-1.0f, 0.0f, 1.0f}, 0.0f},
      {"clamp(number,number,number):number", {5.0f, 10.0f, 2.0f}, 2.0f},  // lo > hi gives hi
      {"clamp(number,number,number):number", {-5.0f, 10.0f, 2.0f}, 2.0f},
      {"pow(number,number):number", {2.0f, 10.0f}, 1024.0f},
      {"mod(number,number):number", {7.5f, 2.0f}, 1.5f},
      {"mod(number,number):number", {7.0f, 0.0f}, 0.0f},
      {"min(number,number):number", {2.0f, -3.0f}, -3.0f},
      {"max(number,number):number", {2.0f, -3.0f}, 2.0f},
  };
  for (const Case& c : cases) {
    // The result cell starts with the marker pattern, so a handler that writes nothing can't pass
    // by chance.
    std::vector<ValueCell> cells = {kUntouched};
    for (float a : c.arguments) cells.push_back(F(a));
    EXPECT_NEAR(c.expected, CallNumber(c.signature, cells), 1e-5f) << c.signature << " " << c.arguments[0];
  }
}

// The capture has to exist before the calls. Each bad argument must give exactly one warning, in
// the order of the calls, besides the result checked in the test before.
TEST_F(BuiltinModuleTest, DomainErrorsFormWarnings) {
  LogCapture capture;
  CallNumber("sqrt(number):number", {0, F(-1.0f)});
  CallNumber("mod(number,number):number", {0, F(1.0f), F(0.0f)});
  const std::vector<LogCapture::Warning> warnings = capture.Warnings();
  ASSERT_EQ(2u, warnings.size());
  EXPECT_EQ("Invalid Sqrt argument", warnings[0].text);
  EXPECT_EQ("Division by zero", warnings[1].text);
}

// Bit numbers wrap at 32: 33 means bit 1, so 5 becomes 7, and -1 means bit 31. testbits asks for
// any common bit, not all of them: 6 and 3 share only bit 1 and still give 1. Conversions cut
// towards zero, and NaN or 3e9, which don't fit, give INT_MIN. So does abs of INT_MIN, which has
// no positive counterpart.
TEST_F(BuiltinModuleTest, IntegerFunctions) {
  struct Case {
    const char* signature;
    std::vector<ValueCell> arguments;
    int32_t expected;
  } cases[] = {
      {"abs(integer):integer", {I(-5)}, 5},
      {"abs(integer):integer", {I(INT_MIN)}, INT_MIN},
      {"min(integer,integer):integer", {I(4), I(-9)}, -9},
      {"max(integer,integer):integer", {I(4), I(-9)}, 4},
      {"c_int(number):integer", {F(-2.7f)}, -2},
      {"NumToInt(number):integer", {F(2.7f)}, 2},
      {"NumToInt(number):integer", {F(NAN)}, INT_MIN},
      {"NumToInt(number):integer", {F(3e9f)}, INT_MIN},
      {"setbit(integer,integer):integer", {I(5), I(33)}, 7},  // bit numbers modulo 32
      {"setbit(integer,integer):integer", {I(0), I(31)}, INT_MIN},
      {"testbits(integer,integer):truth", {I(6), I(1)}, 0},
      {"testbits(integer,integer):truth", {I(6), I(3)}, 1},
      {"getbit(integer,integer):truth", {I(4), I(34)}, 1},
      {"getbit(integer,integer):truth", {I(4), I(1)}, 0},
      {"getbit(integer,integer):truth", {I(INT_MIN), I(-1)}, 1},
  };
  for (const Case& c : cases) {
    std::vector<ValueCell> cells = {kUntouched};
    cells.insert(cells.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(c.expected, CallInteger(c.signature, cells)) << c.signature;
  }
}

// Parsing stops at the first character that doesn't belong to the number, and a null string reads
// as 0. In NumToStrF a count of 0 means the usual six decimals, not none. In IntToStrF the second
// argument is a minimum width filled with blanks, so 7 with width 3 has two in front.
TEST_F(BuiltinModuleTest, TextConversions) {
  EXPECT_EQ(42, CallInteger("StrToInt(string):integer", {0, S("42abc")}));
  EXPECT_EQ(0, CallInteger("StrToInt(string):integer", {0, 0}));
  EXPECT_FLOAT_EQ(2.5f, CallNumber("StrToNum(string):number", {0, S("2.5")}));
  EXPECT_FLOAT_EQ(3.0f, CallNumber("c_num(integer):number", {0, I(3)}));
  EXPECT_FLOAT_EQ(-3.0f, CallNumber("IntToNum(integer):number", {0, I(-3)}));
  EXPECT_EQ("1.500000", CallText("NumToStr(number):string", {0, F(1.5f)}));
  EXPECT_EQ("1.50", CallText("NumToStrF(number,integer):string", {0, F(1.5f), I(2)}));
  EXPECT_EQ("1.500000", CallText("NumToStrF(number,integer):string", {0, F(1.5f), I(0)}));
  EXPECT_EQ("7", CallText("IntToStr(integer):string", {0, I(7)}));
  EXPECT_EQ("  7", CallText("IntToStrF(integer,integer):string", {0, I(7), I(3)}));
}

// The quaternion needs four result cells, and each vector argument takes three, which makes ten
// cells in all. The comparison is exact because the builtin is expected to do the same calculation
// as Quat::FromRotationArc.
TEST_F(BuiltinModuleTest, FindRotationTakesTwoVectors) {
  std::vector<ValueCell> cells = {kUntouched, kUntouched, kUntouched, kUntouched, F(1),  F(2),
                                  F(0.5f),    F(-3),      F(0.25f),   F(2)};
  Call("findrotation(vector,vector):quaternion", cells);
  const Quat q = Quat::FromRotationArc(Vector(1, 2, 0.5f), Vector(-3, 0.25f, 2));
  EXPECT_EQ(q.x, GetCellFloat(&cells[0]));
  EXPECT_EQ(q.y, GetCellFloat(&cells[1]));
  EXPECT_EQ(q.z, GetCellFloat(&cells[2]));
  EXPECT_EQ(q.w, GetCellFloat(&cells[3]));
}

// The formatted variant cuts off everything up to the three underscores, so "PLATFORM___X360"
// gives "X360", and a name without them comes back whole. The enumeration is found regardless of
// case, as "language" shows. An unknown enumeration or value gives null rather than an empty
// string.
TEST_F(BuiltinModuleTest, EnumerationNames) {
  RegisterEnumValue("COLOURS", "Plain", 9);
  EXPECT_EQ("X360", CallText("GetEnumMemberNameFromValueFormatted(string,integer):string", {0, S("PLATFORM"), I(2)}));
  EXPECT_EQ("French",
            CallText("GetEnumMemberNameFromValueFormatted(string,integer):string", {0, S("LANGUAGE"), I(1)}));
  EXPECT_EQ("Plain", CallText("GetEnumMemberNameFromValueFormatted(string,integer):string", {0, S("COLOURS"), I(9)}));
  EXPECT_EQ("<null>", CallText("GetEnumMemberNameFromValueFormatted(string,integer):string", {0, S("PLATFORM"), I(9)}));
  EXPECT_EQ("LANGUAGE___French", CallText("GetEnumMemberNameFromValue(string,integer):string", {0, S("language"), I(1)}));
  EXPECT_EQ("<null>", CallText("GetEnumMemberNameFromValue(string,integer):string", {0, S("NOSUCH"), I(0)}));
}

// A message id ignores parameter names and the return type, so the long signature hashes like
// "CanGo(vector,vector)". A biginteger result takes two cells, which puts the argument third.
TEST_F(BuiltinModuleTest, IdsAndChecksums) {
  std::vector<ValueCell> cells = {kUntouched, kUntouched, S("CanGo(from:vector,to:vector):truth")};
  Call("getmessageid(string):biginteger", cells);
  EXPECT_EQ(static_cast<int64_t>(Crc32NoCaseToColon("CanGo(vector,vector)")), GetCellInt64(cells.data()));
  cells = {kUntouched, kUntouched, S("StopmodeUpdate")};
  Call("getmessageid(string):biginteger", cells);
  // This hash is above INT_MAX, so the check also shows that the id is widened without a sign and
  // stays positive. The crc32 builtin in contrast returns a plain integer, which may be negative.
  EXPECT_EQ(0xB0DF2232ll, GetCellInt64(cells.data()));
  EXPECT_EQ(static_cast<int32_t>(Crc32Bytes("abc", 3)), CallInteger("crc32(string):integer", {0, S("abc")}));
  EXPECT_EQ(0, CallInteger("crc32(string):integer", {kUntouched, 0}));
}

// Absent keys give null, false or the default passed in, depending on the builtin. A key that
// exists wins over the default: bm_flag is true although the default given is 0.
TEST_F(BuiltinModuleTest, Configuration) {
  ConfigSystem* config = ConfigSystem::GetInstance();
  config->Set("bm_text", "hello");
  config->Set("bm_flag", "true");
  config->Set("bm_number", "2.5");
  config->Set("bm_integer", "17");
  EXPECT_EQ("hello", CallText("getconfigstring(string):string", {0, S("bm_text")}));
  EXPECT_EQ("<null>", CallText("getconfigstring(string):string", {0, S("bm_absent")}));
  EXPECT_EQ(1, CallInteger("getconfigtruth(string):truth", {0, S("bm_flag")}));
  EXPECT_EQ(0, CallInteger("getconfigtruth(string):truth", {0, S("bm_absent")}));
  EXPECT_EQ("hello", CallText("getconfigstringdefault(string,string):string", {0, S("bm_text"), S("d")}));
  EXPECT_EQ("d", CallText("getconfigstringdefault(string,string):string", {0, S("bm_absent"), S("d")}));
  EXPECT_EQ(1, CallInteger("getconfigtruthdefault(string,truth):truth", {0, S("bm_absent"), I(1)}));
  EXPECT_EQ(1, CallInteger("getconfigtruthdefault(string,truth):truth", {0, S("bm_flag"), I(0)}));
  EXPECT_FLOAT_EQ(2.5f, CallNumber("getconfignumber(string,number):number", {0, S("bm_number"), F(9)}));
  EXPECT_FLOAT_EQ(9.0f, CallNumber("getconfignumber(string,number):number", {0, S("bm_absent"), F(9)}));
  EXPECT_EQ(17, CallInteger("getconfiginteger(string,integer):integer", {0, S("bm_integer"), I(4)}));
  EXPECT_EQ(4, CallInteger("getconfiginteger(string,integer):integer", {0, S("bm_absent"), I(4)}));
}

// Editor builtins still answer without an editor, with 0 or null. CreateHotkeyBinding is the
// exception: it leaves its result cell as it was, so a script can't rely on the value it gets
// back.
TEST_F(BuiltinModuleTest, SharedHandlersAndMessages) {
  EXPECT_EQ(0, CallInteger("geteditoractive:truth", {kUntouched}));
  EXPECT_EQ(0, CallInteger("editor_numselectednodes:integer", {kUntouched}));
  std::vector<ValueCell> cells = {kUntouched, I(0)};
  Call("editor_getselectednode(integer):entity", cells);
  EXPECT_EQ(nullptr, GetCellPointer(&cells[0]));
  cells = {kUntouched, S("a"), S("b"), I(1), I(0)};
  Call("CreateHotkeyBinding(string, string, truth, truth):truth", cells);
  EXPECT_EQ(kUntouched, cells[0]);

  LogCapture capture;
  // The text contains a format specifier to show that it is logged literally. The builtins add no
  // line break either, so the two outputs run together.
  cells = {S("to the log %d")};
  Call("print(string)", cells);
  Call("forceprint(string)", cells);
  EXPECT_EQ("to the log %dto the log %d", capture.Text());
  cells = {S("shown")};
  Call("debugstring(string)", cells);
  EXPECT_STREQ("shown", GetScriptDebugString());
  cells = {S("de")};
  Call("set_current_country_code(string)", cells);
  // The name has no parameters and no result, so an empty list of cells is enough.
  cells = {};
  Call("ReturnToArcadeX360", cells);
  const std::vector<LogCapture::Warning> warnings = capture.Warnings();
  // Only the two calls just above may warn; ordinary printed text isn't counted as a warning.
  ASSERT_EQ(2u, warnings.size());
  EXPECT_EQ("Deprecated function called: SetCurrentCountryCodeMDG", warnings[0].text);
  EXPECT_EQ("ReturnToArcade is only supported for X360", warnings[1].text);
}

// A new module behaves like a generator seeded with 5489, and seeding it with that number again
// starts the same sequence over.
TEST_F(BuiltinModuleTest, RandomNumbersUseTheModulesGenerator) {
  const float first = MersenneTwister(5489).RandomNumber();
  EXPECT_EQ(first, CallNumber("rand_number:number", {0}));
  const float second = CallNumber("rand_number:number", {0});
  EXPECT_NE(first, second);
  std::vector<ValueCell> seed = {I(5489)};
  Call("rand_seed(integer)", seed);
  EXPECT_EQ(first, CallNumber("rand_number:number", {0}));
  // Counts below 1 give 0 without drawing.
  for (int32_t n : {0, -1, INT_MIN}) EXPECT_EQ(0, CallInteger("rand_integer(integer):integer", {kUntouched, I(n)}));
  // The draw before this one was the first of the sequence, so getting the second here proves that
  // the calls with counts 0, -1 and INT_MIN consumed nothing.
  EXPECT_EQ(second, CallNumber("rand_number:number", {0}));
  // The upper limit is excluded: a count of 1 can only give 0, and a count of 6 gives 0 to 5.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(0, CallInteger("rand_integer(integer):integer", {0, I(1)}));
    const int32_t v = CallInteger("rand_integer(integer):integer", {0, I(6)});
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 6);
  }
  // The process-wide generator is another one.
  MersenneTwister copy = GetGlobalRandom();
  // The copy holds the global generator's state from before this draw. If the module used the
  // global generator, the two numbers compared next would differ.
  CallNumber("rand_number:number", {0});
  EXPECT_EQ(copy.RandomUInt32(), GetGlobalRandom().RandomUInt32());
}

// The time is taken before and after the call to enclose the result. Both limits are rounded to
// float like the result, since a comparison in double could fail by rounding alone.
TEST_F(BuiltinModuleTest, Clocks) {
  const double before = static_cast<double>(GetTimeMs()) / 1000.0;
  const float now = CallNumber("gettime:number", {0});
  const double after = static_cast<double>(GetTimeMs()) / 1000.0;
  EXPECT_GE(now, static_cast<float>(before));
  EXPECT_LE(now, static_cast<float>(after));
  const std::string text = CallText("getsystemtime:string", {0});
  int day = -1, month = -1, year = -1, hour = -1, minute = -1, second = -1, ms = -1, used = 0;
  // The %n stores how many characters were read and isn't counted among the seven conversions.
  // Comparing it with the length shows that nothing follows the milliseconds.
  ASSERT_EQ(7, sscanf(text.c_str(), "%d-%d-%d %d:%d:%d:%d%n", &day, &month, &year, &hour, &minute, &second, &ms,
                      &used))
      << text;
  EXPECT_EQ(text.size(), static_cast<size_t>(used)) << text;
  // Numbers are written without padding.
  EXPECT_EQ(std::to_string(day) + "-" + std::to_string(month) + "-" + std::to_string(year) + " " +
                std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second) + ":" +
                std::to_string(ms),
            text);
  EXPECT_TRUE(day >= 1 && day <= 31 && month >= 1 && month <= 12 && year >= 2000 && hour <= 23 && minute <= 59 &&
              second <= 60 && ms >= 0 && ms <= 999)
      << text;
  // The third argument is the frame number.
  m_kit.SetClocks(0, 0, 42, 3);
  EXPECT_EQ(42, CallInteger("getframenumber:integer", {0}));
}

std::string g_assetQuery;
Entity* g_assetAnswer = nullptr;
// Joins the two arguments with a bar, so one comparison shows that they arrived and weren't
// swapped; a null argument appears as an empty part.
Entity* AnswerAssetQuery(const char* typeName, const char* path) {
  g_assetQuery = std::string(typeName ? typeName : "") + "|" + (path ? path : "");
  return g_assetAnswer;
}

// The first call runs before a callback is installed and must write null over the marker. After
// that the answer is passed through as it is, a null for an unknown asset included.
TEST_F(BuiltinModuleTest, GetAssetAsksTheAssetSystemWithTypeNameAndPath) {
  std::vector<ValueCell> cells = {kUntouched, S("textres"), S("/text/a.txt")};
  Call("GetAsset(string,string):entity", cells);
  EXPECT_EQ(nullptr, GetCellPointer(&cells[0])) << "without the asset system the answer is null";
  // Starts from the current services and changes one entry, so the others keep working. The entry
  // is set back to null at the end because the services are global.
  BuiltinServices services = GetBuiltinServices();
  services.findAsset = AnswerAssetQuery;
  SetBuiltinServices(services);
  Entity* asset = m_kit.CreateNativeEntity("Entity");
  g_assetAnswer = asset;
  cells = {kUntouched, S("textres"), S("/text/a.txt")};
  Call("GetAsset(string,string):entity", cells);
  EXPECT_EQ(asset, GetCellPointer(&cells[0]));
  EXPECT_EQ("textres|/text/a.txt", g_assetQuery);
  g_assetAnswer = nullptr;
  cells = {kUntouched, S("textres"), S("/text/b.txt")};
  Call("GetAsset(string,string):entity", cells);
  EXPECT_EQ(nullptr, GetCellPointer(&cells[0]));
  services.findAsset = nullptr;
  SetBuiltinServices(services);
}

// The queries reach the platform without being handed one, so creating the object is enough to
// make them answer from it. The marker in the result cell shows that the 0 before that is really
// written.
TEST_F(BuiltinModuleTest, PlatformQueries) {
  std::vector<ValueCell> none;
  // Without a platform object the queries answer 0 and QuitGame does nothing.
  EXPECT_EQ(0, CallInteger("IsLowViolence:truth", {kUntouched}));
  EXPECT_EQ(0, CallInteger("getplatformid:integer", {kUntouched}));
  Call("QuitGame", none);
  PlatformWin32 platform("Velmar", PlatformWin32::kRunWindowed, 0, nullptr, 102);
  ASSERT_TRUE(platform.IsValid());
  EXPECT_EQ(0, CallInteger("IsLowViolence:truth", {kUntouched}));
  platform.SetLowViolence(true);
  EXPECT_EQ(1, CallInteger("IsLowViolence:truth", {kUntouched}));
  EXPECT_EQ(platform.GetTargetPlatform(), CallInteger("getplatformid:integer", {kUntouched}));
  EXPECT_EQ(platform.GetLanguage(), CallInteger("getsystemlanguage:integer", {kUntouched}));
  // QuitGame only sets a request on the platform, so the test can go on and read the flag.
  EXPECT_FALSE(platform.IsQuitRequested());
  Call("QuitGame", none);
  EXPECT_TRUE(platform.IsQuitRequested());
}

int g_loadScreenDisables = 0;
void CountLoadScreenDisable() { ++g_loadScreenDisables; }

// Covers builtins that depend on a graphics device or a service callback, each first without it
// and then with it.
TEST_F(BuiltinModuleTest, ScreenSizeAndLoadScreenReachTheirServices) {
  std::vector<ValueCell> none;
  const char* sizes[] = {"getscreensize:vector", "getscreenresolution:vector", "getwindowsize:vector"};
  for (const char* signature : sizes) {
    // A vector result needs three cells in front, even for a builtin without arguments.
    std::vector<ValueCell> cells = {kUntouched, kUntouched, kUntouched};
    Call(signature, cells);  // no graphics device: zeros
    EXPECT_EQ(0.0f, GetCellFloat(&cells[0])) << signature;
    EXPECT_EQ(0.0f, GetCellFloat(&cells[1])) << signature;
  }
  Gfx* gfx = CreateGfx(800, 600, 1024, 768, 0);
  ASSERT_NE(gfx, nullptr);
  ASSERT_GT(gfx->GetScreenHeight(), 0);
  // The test is only meaningful when screen and resolution differ. All three builtins, even the
  // ones named after resolution and window, must report the screen size, with 0 as the third
  // component.
  ASSERT_NE(gfx->GetScreenHeight(), gfx->GetResolutionHeight());
  for (const char* signature : sizes) {
    std::vector<ValueCell> cells = {kUntouched, kUntouched, kUntouched};
    Call(signature, cells);
    EXPECT_EQ(static_cast<float>(gfx->GetScreenWidth()), GetCellFloat(&cells[0])) << signature;
    EXPECT_EQ(static_cast<float>(gfx->GetScreenHeight()), GetCellFloat(&cells[1])) << signature;
    EXPECT_EQ(0.0f, GetCellFloat(&cells[2])) << signature;
  }
  delete gfx;
  // Without the load screen's service the builtin does nothing.
  Call("disablecurrentloadscreen", none);
  // Here a default set of services with one entry replaces the whole set, and a default set is put
  // back afterwards. The count of 1 shows that the call made without a service didn't reach the
  // callback.
  BuiltinServices services;
  services.disableCurrentLoadScreen = CountLoadScreenDisable;
  SetBuiltinServices(services);
  Call("disablecurrentloadscreen", none);
  SetBuiltinServices(BuiltinServices());
  EXPECT_EQ(g_loadScreenDisables, 1);
  // "GetNetworkManager" answers what the network library's getter gives,
  // null without one.
  std::vector<ValueCell> manager = {kUntouched};
  Call("GetNetworkManager:entity", manager);
  EXPECT_EQ(nullptr, GetCellPointer(&manager[0]));
  services = BuiltinServices();
  // The address of the counter serves as a recognisable pointer. It is only compared and never
  // used as an entity.
  services.getNetworkManager = [] { return reinterpret_cast<Entity*>(&g_loadScreenDisables); };
  SetBuiltinServices(services);
  manager[0] = kUntouched;
  Call("GetNetworkManager:entity", manager);
  EXPECT_EQ(static_cast<void*>(&g_loadScreenDisables), GetCellPointer(&manager[0]));
  SetBuiltinServices(BuiltinServices());
}

// Blocking is counted, not switched: two calls with true need two with false to come back to 0.
// Scripts therefore have to pair their calls.
TEST_F(BuiltinModuleTest, BlockingModeNests) {
  BlockingModeHandlerPC handler;
  std::vector<ValueCell> on = {I(1)}, off = {I(0)};
  Call("EnableBlockingMode(truth)", on);
  Call("EnableBlockingMode(truth)", on);
  EXPECT_EQ(2, handler.GetNestingCount());
  Call("EnableBlockingMode(truth)", off);
  Call("EnableBlockingMode(truth)", off);
  EXPECT_EQ(0, handler.GetNestingCount());
}

// The reference turns null once the entity is deleted, which proves the deletion without touching
// freed memory. Deleting null must be accepted as well.
TEST_F(BuiltinModuleTest, DeleteNodeDeletesTheEntity) {
  Entity* entity = g_entityType->CreateInstance(0);
  ASSERT_NE(nullptr, entity);
  EntityRef ref(entity);
  std::vector<ValueCell> cells = {P(entity)};
  Call("DeleteNode(entity)", cells);
  EXPECT_EQ(nullptr, ref.Get());
  cells = {P(nullptr)};
  Call("DeleteNode(entity)", cells);
}

// The editor's selection is a test seam: empty by default, then the nodes a
// test set, by index; a deleted node reads null, an index outside none.
TEST_F(BuiltinModuleTest, TheEditorSelectionAnswersWhatATestSet) {
  // The marker in the result cell makes sure that an empty selection writes a real 0. The lambda
  // below does the same for null results.
  auto count = [&] { return CallInteger("editor_numselectednodes:integer", {kUntouched}); };
  auto selected = [&](int32_t index) {
    std::vector<ValueCell> cells = {kUntouched, I(index)};
    Call("editor_getselectednode(integer):entity", cells);
    return static_cast<Entity*>(GetCellPointer(&cells[0]));
  };
  EXPECT_EQ(0, count());
  EXPECT_EQ(nullptr, selected(0));
  Entity* a = g_entityType->CreateInstance(0);
  Entity* b = g_entityType->CreateInstance(0);
  Entity* const both[] = {a, b};
  m_module->SetEditorSelectionForTesting(both, 2);
  EXPECT_EQ(2, count());
  EXPECT_EQ(a, selected(0));
  EXPECT_EQ(b, selected(1));
  EXPECT_EQ(nullptr, selected(2));
  EXPECT_EQ(nullptr, selected(-1));
  // The deleted node leaves its place in the selection: index 0 reads null, and the other node
  // stays at index 1 instead of moving up.
  DeleteEntity(a);
  EXPECT_EQ(nullptr, selected(0));
  EXPECT_EQ(b, selected(1));
  // The selection is cleared before the second node is deleted, and an index that was valid a
  // moment ago gives null.
  m_module->SetEditorSelectionForTesting(nullptr, 0);
  EXPECT_EQ(0, count());
  EXPECT_EQ(nullptr, selected(1));
  DeleteEntity(b);
}

// --- Files, written into a temporary directory (the current directory, which
// the engine paths "/name" resolve to).

class BuiltinFilesTest : public BuiltinModuleTest {
protected:
  // Returns the handle, a slot number from 0 up, or -1 when the file can't be created.
  int32_t Create(const char* signature, const char* path) { return CallInteger(signature, {kUntouched, S(path)}); }
  void Run(const char* signature, std::vector<ValueCell> cells) { Call(signature, cells); }

  // TearDown destroys the module before this member is destroyed, so the module is gone by the
  // time the directory object ends.
  ScopedTempDir m_dir;
};

// Creating a table makes its file at once but leaves it empty. The contents are written on
// closing, or to another file on request, which doesn't touch the table's own file.
TEST_F(BuiltinFilesTest, DumpTableWrittenOnCloseAndOnRequest) {
  const int32_t t = Create("dumptable_create(string):integer", "/table.txt");
  ASSERT_EQ(0, t);
  EXPECT_TRUE(m_dir.Exists("table.txt"));
  Run("dumptable_addintegercolumn(integer,string)", {I(t), S("id")});
  Run("dumptable_addnumbercolumn(integer,string)", {I(t), S("speed")});
  Run("dumptable_addstringcolumn(integer,string)", {I(t), S("name")});
  Run("dumptable_setnumrows(integer,integer)", {I(t), I(2)});
  // The arguments are table, row, column and value. Cells that are never set show defaults by
  // kind: -1 for integers, -1.000000 for numbers and n/a for strings.
  Run("dumptable_setintegervalue(integer,integer,integer,integer)", {I(t), I(0), I(0), I(7)});
  Run("dumptable_setnumbervalue(integer,integer,integer,number)", {I(t), I(1), I(1), F(2.5f)});
  Run("dumptable_setstringvalue(integer,integer,integer,string)", {I(t), I(1), I(2), S("car")});
  // Rows, columns and kinds out of range are refused.
  Run("dumptable_setintegervalue(integer,integer,integer,integer)", {I(t), I(2), I(0), I(9)});
  Run("dumptable_setintegervalue(integer,integer,integer,integer)", {I(t), I(-1), I(0), I(9)});
  Run("dumptable_setintegervalue(integer,integer,integer,integer)", {I(t), I(0), I(3), I(9)});
  Run("dumptable_setintegervalue(integer,integer,integer,integer)", {I(t), I(0), I(-7), I(9)});
  Run("dumptable_setnumbervalue(integer,integer,integer,number)", {I(t), I(100000), I(1), F(1)});
  // Column 0 holds integers, so a string is refused there and the 7 set earlier must remain.
  Run("dumptable_setstringvalue(integer,integer,integer,string)", {I(t), I(0), I(0), S("kind")});
  Run("dumptable_setstringvalue(integer,integer,integer,string)", {I(t), I(0), I(1000), S("x")});
  // Calls with handles that name no table do nothing.
  Run("dumptable_setnumrows(integer,integer)", {I(1), I(5)});
  Run("dumptable_addintegercolumn(integer,string)", {I(-1), S("x")});
  Run("dumptable_writetofile(integer,string)", {I(4), S("/never.txt")});
  Run("dumptable_close(integer)", {I(-3)});
  EXPECT_FALSE(m_dir.Exists("never.txt"));

  // The column names are padded to ten characters and the values aren't. Since the refused calls
  // above all aimed at this table, an exact match also proves that they changed nothing.
  const std::string expected =
      "id        ;speed     ;name      \r\n"
      "7;-1.000000;n/a\r\n"
      "-1;2.500000;car\r\n";
  Run("dumptable_writetofile(integer,string)", {I(t), S("/copy.txt")});
  EXPECT_EQ(expected, m_dir.ReadFile("copy.txt"));
  EXPECT_EQ("", m_dir.ReadFile("table.txt"));
  Run("dumptable_close(integer)", {I(t)});
  EXPECT_EQ(expected, m_dir.ReadFile("table.txt"));
  EXPECT_EQ(nullptr, GetDumpTable(t));
  // A closed handle does nothing; the next table takes the empty slot.
  Run("dumptable_close(integer)", {I(t)});
  // Table slots are used again, unlike those of log files, so an old handle can come to mean a new
  // table. Slot 0 is taken first and slot 1 is added, which makes two.
  EXPECT_EQ(0, Create("dumptable_create(string):integer", "/second.txt"));
  EXPECT_EQ(1, Create("dumptable_create(string):integer", "/third.txt"));
  EXPECT_EQ(2, GetDumpTableSlotCount());
}

// A folder that doesn't exist makes creation fail, and the failure may not leave an empty slot
// behind.
TEST_F(BuiltinFilesTest, DumpTableThatCannotBeCreated) {
  EXPECT_EQ(-1, Create("dumptable_create(string):integer", "/no/such/folder/t.txt"));
  EXPECT_EQ(0, GetDumpTableSlotCount());
}

TEST_F(BuiltinFilesTest, DumpTableFromFile) {
  {
    // The plain name works because the temporary directory is the current one. Binary mode keeps
    // the line ends exactly as written here.
    FILE* file = fopen("source.txt", "wb");
    ASSERT_NE(nullptr, file);
    fputs("name;count\r\nalpha;1\r\n;2\r\n", file);
    fclose(file);
  }
  const int32_t t = Create("dumptable_createfromfile(string):integer", "/source.txt");
  ASSERT_EQ(0, t);
  AsciiTable* table = GetDumpTable(t);
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(2, table->GetColumnCount());
  EXPECT_EQ(2, table->GetRowCount());
  // Fills the empty first cell of the second row. Closing writes back to the source file, and the
  // column names come out unpadded, as they were read.
  Run("dumptable_setstringvalue(integer,integer,integer,string)", {I(t), I(1), I(0), S("beta")});
  Run("dumptable_close(integer)", {I(t)});
  EXPECT_EQ("name;count\r\nalpha;1\r\nbeta;2\r\n", m_dir.ReadFile("source.txt"));
  // An unreadable file gives an empty table named after it.
  const int32_t empty = Create("dumptable_createfromfile(string):integer", "/missing.txt");
  ASSERT_EQ(0, empty);
  EXPECT_EQ(0, GetDumpTable(empty)->GetColumnCount());
  // A table without columns still writes the line end of its heading, so closing creates a file
  // that didn't exist before.
  Run("dumptable_close(integer)", {I(empty)});
  EXPECT_EQ("\r\n", m_dir.ReadFile("missing.txt"));
}

// Closing b must not shift the other handles: c is still 2 and still writes to its own file.
// Writing to or closing a handle that is closed, too large or negative does nothing, even for
// INT_MIN.
TEST_F(BuiltinFilesTest, LogFilesKeepTheirHandles) {
  const int32_t a = Create("createlogfile(string):integer", "/a.log");
  const int32_t b = Create("createlogfile(string):integer", "/b.log");
  const int32_t c = Create("createlogfile(string):integer", "/c.log");
  ASSERT_EQ(0, a);
  ASSERT_EQ(1, b);
  ASSERT_EQ(2, c);
  Run("writetologfile(integer, string)", {I(a), S("first\n")});
  Run("writetologfile(integer, string)", {I(b), S("to b")});
  EXPECT_EQ("first\n", m_dir.ReadFile("a.log"));  // flushed at once, the line feed as written
  Run("closelogfile(integer)", {I(b)});
  EXPECT_EQ("to b", m_dir.ReadFile("b.log"));
  EXPECT_FALSE(m_module->IsLogFileOpen(b));
  // Handle 2 still names c.log; the closed handle and handles out of range
  // reach no file.
  Run("writetologfile(integer, string)", {I(c), S("to c")});
  Run("writetologfile(integer, string)", {I(b), S("lost")});
  Run("writetologfile(integer, string)", {I(3), S("lost")});
  Run("writetologfile(integer, string)", {I(-1), S("lost")});
  Run("closelogfile(integer)", {I(b)});
  Run("closelogfile(integer)", {I(99)});
  Run("closelogfile(integer)", {I(INT_MIN)});
  EXPECT_EQ("to c", m_dir.ReadFile("c.log"));
  EXPECT_EQ("to b", m_dir.ReadFile("b.log"));
  EXPECT_EQ("first\n", m_dir.ReadFile("a.log"));
  // A new log file never takes a closed slot.
  EXPECT_EQ(3, Create("createlogfile(string):integer", "/d.log"));
  // A file that can't be created takes no slot. The four slots are a, b, c and d, with the closed
  // one included.
  EXPECT_EQ(-1, Create("createlogfile(string):integer", "/no/such/folder/e.log"));
  EXPECT_EQ(4, m_module->GetLogFileSlotCount());
}

// Creating a log empties a file of that name at once, before anything is written. Line ends go out
// byte for byte, so a lone line feed isn't expanded and an existing carriage return isn't doubled.
TEST_F(BuiltinFilesTest, LogFileEmptiesAnOldFileAndWritesBytesUnchanged) {
  {
    std::FILE* old = std::fopen("old.log", "wb");
    ASSERT_NE(nullptr, old);
    std::fputs("an earlier run's lines\n", old);
    std::fclose(old);
  }
  const int32_t h = Create("createlogfile(string):integer", "/old.log");
  ASSERT_GE(h, 0);
  EXPECT_EQ("", m_dir.ReadFile("old.log"));
  Run("writetologfile(integer, string)", {I(h), S("<a/>\n")});
  EXPECT_EQ("<a/>\n", m_dir.ReadFile("old.log"));
  Run("writetologfile(integer, string)", {I(h), S("cr\r\nlf\n")});
  EXPECT_EQ("<a/>\ncr\r\nlf\n", m_dir.ReadFile("old.log"));
  Run("closelogfile(integer)", {I(h)});
  EXPECT_EQ("<a/>\ncr\r\nlf\n", m_dir.ReadFile("old.log"));
}

// The builtins see the state taken at the last Update, so each change of the virtual device has to
// be followed by one. The high bit, 0x80, marks a key as down.
TEST_F(BuiltinModuleTest, KeyboardBuiltinsReadTheKeyStates) {
  VirtualInputDevice* device = AttachVirtualKeyboard();
  Keyboard* keyboard = CreateKeyboard();
  device->keys[0x39] = 0x80;
  keyboard->Update();
  struct Case {
    const char* signature;
    int32_t code;
    bool expected;
  } cases[] = {{"iskeydown(integer):truth", 0x39, true},     {"iskeypressed(integer):truth", 0x39, true},
               {"iskeyreleased(integer):truth", 0x39, false}, {"iskeydown(integer):truth", 0x1E, false},
               {"iskeydown(integer):truth", 300, false},      {"iskeydown(integer):truth", -5, false}};
  for (const Case& c : cases) {
    // The result cell starts as 7, which would count as true, so every false has to be written by
    // the builtin. The codes 300 and -5 lie outside the 256 keys and must read as not down.
    std::vector<ValueCell> cells = {I(7), I(c.code)};
    Call(c.signature, cells);
    EXPECT_EQ(c.expected, GetCellTruth(&cells[0])) << c.signature << " " << c.code;
  }
  // A release shows as a difference between two updates: the key was down at the last one and is
  // up at this one.
  device->keys[0x39] = 0;
  keyboard->Update();
  std::vector<ValueCell> cells = {I(7), I(0x39)};
  Call("iskeyreleased(integer):truth", cells);
  EXPECT_TRUE(GetCellTruth(&cells[0]));
  // The keyboard object is deleted before the devices it reads are detached. The call after that
  // checks that a missing keyboard counts as no key down.
  DeleteKeyboard();
  DetachAllVirtualInputDevices();
  cells = {I(7), I(0x39)};
  Call("iskeydown(integer):truth", cells);
  EXPECT_FALSE(GetCellTruth(&cells[0])) << "no keyboard: up";
}

// The joystick comes first and is followed by four pads, which are listed whether connected or
// not, so there are five entries. Virtual pad 1 is counted from zero and appears as controller 2.
TEST_F(BuiltinModuleTest, GameControllerInfoListDescribesEveryController) {
  ResetVirtualPads();
  SetVirtualPadConnected(1, true);
  AttachVirtualJoystick("Stick One");
  CreateGameControllers();
  // The result is a list held in a single cell, which starts as null, the state of an empty list.
  std::vector<ValueCell> cells = {P(nullptr)};
  Call("GetGameControllerInfoList:list(GameControllerInfo)", cells);
  ListType* listType = static_cast<ListType*>(ResolveDataType("list(GameControllerInfo)"));
  ASSERT_NE(nullptr, listType);
  ASSERT_EQ(5, listType->GetSize(&cells[0]));
  StructType* info = static_cast<StructType*>(ResolveDataType("GameControllerInfo"));
  ASSERT_NE(nullptr, info);
  ASSERT_EQ(3, info->GetFieldCount());
  // Comparing the text form checks the order of the controllers and all three fields of each entry
  // at once.
  Str text;
  listType->ToText(text, &cells[0], 1, false);
  // A DirectInput controller is connected from its first update on; the
  // XInput pads were updated once at creation.
  EXPECT_STREQ("[(\"Stick One\", false, 0), (\"Xbox 360 Controller 1\", false, 0), (\"Xbox 360 Controller 2\", "
               "true, 0), (\"Xbox 360 Controller 3\", false, 0), (\"Xbox 360 Controller 4\", false, 0)]",
               text.CStr());
  // The list belongs to the caller and is destroyed through its type. The controllers go before
  // the virtual devices and pads behind them, which are reset for the next test.
  listType->DestroyValue(&cells[0]);
  DestroyGameControllers();
  DetachAllVirtualInputDevices();
  ResetVirtualPads();
}

}  // namespace
