// The builtin functions and values, in their registration order.
//
// Builtins that stand on higher subsystems are added by them once they
// exist: the scene graph's (getScriptUpdateDuration, quadtreequery, node
// creation and reparenting, the frame times and the scene), the physics
// system's values and the render options' getdrawannotationprimitives.
// Builtins whose subsystems this build does not have yet (the graphics
// console, assets, the network manager, the country code, the subtitle
// slots' disc error message, node cloning) are not registered: a script that
// calls one finds no builtin.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/builtin/builtinregistration.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/structtype.h"
#include "kernel/script/runtime/task.h"
#include "libs/adapter/gamecontroller.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/win32/blockingmodehandler_pc.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/asciitable.h"
#include "libs/toolbox/configsystem.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/randomnumbers.h"
#include "libs/toolbox/strutils.h"
#include "libs/toolbox/timer.h"
#include "libs/toolbox/vector.h"

namespace builtin {
namespace {

// --- Cells of the argument block.
float Num(const ValueCell* args, int i) { return GetCellFloat(&args[i]); }
// The index counts cells, not arguments. A builtin with a one-cell result has it in cell 0 and its
// arguments from cell 1; one without a result has its arguments from cell 0. Wider results push
// the arguments further along.
int32_t Int(const ValueCell* args, int i) { return GetCellInt(&args[i]); }
bool Truth(const ValueCell* args, int i) { return GetCellTruth(&args[i]); }
// A string argument; the empty text for null.
const char* Text(const ValueCell* args, int i) {
  const char* text = GetCellText(&args[i]);
  return text ? text : "";
}
// A vector takes three consecutive cells, so an argument following one starts three cells later.
Vector Vec(const ValueCell* args, int i) { return Vector(Num(args, i), Num(args, i + 1), Num(args, i + 2)); }
Entity* EntityArg(const ValueCell* args, int i) { return static_cast<Entity*>(GetCellPointer(&args[i])); }

// The result overwrites cell 0 of the same block the arguments are in, so these setters suit
// builtins whose signature declares a result. In the others cell 0 holds the first argument.
void SetNum(ValueCell* args, float value) { SetCellFloat(&args[0], value); }
void SetInt(ValueCell* args, int32_t value) { SetCellInt(&args[0], value); }
void SetTruth(ValueCell* args, bool value) { SetCellTruth(&args[0], value); }
// A new heap text for a string result; null stays null.
void SetText(ValueCell* args, const char* text) {
  // The copy is needed because callers pass pointers into temporary strings, such as
  // FloatToStr(...).CStr(), which are gone once the handler's statement ends.
  SetCellText(&args[0], text ? StrDup(text, kBuiltinTextCategory, ALLOCATOR_DEFAULT) : nullptr);
}
// Writes three cells and leaves a fourth untouched; WriteVector4 is for places that need it set.
void SetVector(ValueCell* out, const Vector& v) {
  SetCellFloat(&out[0], v.x);
  SetCellFloat(&out[1], v.y);
  SetCellFloat(&out[2], v.z);
}

ConfigSystem* Config() { return ConfigSystem::GetInstance(); }

// Float to integer as the processor's truncating conversion gives it: NaN
// and values outside the 32-bit range give 0x80000000.
int32_t TruncateToInt(float value) {
  // Floats just below -2147483648 are 256 apart, so -2147483904 is the next one down, and the
  // strict comparison still admits -2147483648 itself. The test is written as a negated range
  // because NaN fails both comparisons and so takes the INT32_MIN branch. Casting such values
  // directly would be undefined.
  if (!(value > -2147483904.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Holds the latest debugstring text; another call replaces it, and GetScriptDebugString reads it.
CategoryStr<kBuiltinTextCategory> g_debugString;

}  // namespace

// ---------------------------------------------------------------- shared

void noeffect_handler(BuiltinModule*, ValueCell*) {}
// Clears one cell, so it suits builtins with a one-cell result, such as geteditoractive.
void returnzero_handler(BuiltinModule*, ValueCell* args) { ClearCell(&args[0]); }

// ---------------------------------------------------------------- editor

// The selection only a test sets (none in the game).
void editor_numselectednodes_handler(BuiltinModule* module, ValueCell* args) {
  // A null module is accepted here and in the next handler, unlike in the random number and log
  // file handlers, which use theirs unchecked.
  SetInt(args, module ? module->GetEditorSelectionCount() : 0);
}
void editor_getselectednode_handler(BuiltinModule* module, ValueCell* args) {
  SetCellPointer(&args[0], module ? module->GetEditorSelectedNode(Int(args, 1)) : nullptr);
}

// ---------------------------------------------------------------- math

void sin_handler(BuiltinModule*, ValueCell* args) { SetNum(args, std::sin(Num(args, 1))); }
void cos_handler(BuiltinModule*, ValueCell* args) { SetNum(args, std::cos(Num(args, 1))); }
void tan_handler(BuiltinModule*, ValueCell* args) { SetNum(args, std::tan(Num(args, 1))); }
// With a float argument std::sin already picks the float overload, so the fast versions compute
// the same function as sin and cos.
void fastsin_handler(BuiltinModule*, ValueCell* args) { SetNum(args, sinf(Num(args, 1))); }
void fastcos_handler(BuiltinModule*, ValueCell* args) { SetNum(args, cosf(Num(args, 1))); }

// Rounding in a script can turn a cosine into 1.0000001, for which asin and acos would give NaN;
// clamping gives the end value instead. NaN fails both comparisons and is returned as it is.
float ClampUnit(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }
void asin_handler(BuiltinModule*, ValueCell* args) { SetNum(args, std::asin(ClampUnit(Num(args, 1)))); }
void acos_handler(BuiltinModule*, ValueCell* args) { SetNum(args, std::acos(ClampUnit(Num(args, 1)))); }
void atan_handler(BuiltinModule*, ValueCell* args) { SetNum(args, std::atan(Num(args, 1))); }

void abs_handler(BuiltinModule*, ValueCell* args) {
  const int32_t x = Int(args, 1);
  // The most negative value stays as it is (two's complement wrap).
  SetInt(args, x < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(x)) : x);
}
void fabs_handler(BuiltinModule*, ValueCell* args) { SetNum(args, std::fabs(Num(args, 1))); }

void sqrt_handler(BuiltinModule*, ValueCell* args) {
  const float x = Num(args, 1);
  // NaN is not below zero, so it passes this test and std::sqrt returns NaN without a warning.
  if (x < 0.0f) {
    FormWarning("BuiltinModule", "Invalid Sqrt argument");
    SetNum(args, 0.0f);
    return;
  }
  SetNum(args, std::sqrt(x));
}

void floor_handler(BuiltinModule*, ValueCell* args) { SetNum(args, std::floor(Num(args, 1))); }
void ceil_handler(BuiltinModule*, ValueCell* args) { SetNum(args, std::ceil(Num(args, 1))); }

void clamp_handler(BuiltinModule*, ValueCell* args) {
  float x = Num(args, 1);
  const float lo = Num(args, 2), hi = Num(args, 3);
  // The lower bound first, so lo > hi gives hi.
  if (x < lo) x = lo;
  // With x = 5, lo = 8 and hi = 3, x is first raised to 8 and then lowered to 3. A NaN x fails
  // both tests and stays NaN.
  if (x > hi) x = hi;
  SetNum(args, x);
}

void pow_handler(BuiltinModule*, ValueCell* args) { SetNum(args, std::pow(Num(args, 1), Num(args, 2))); }

void mod_handler(BuiltinModule*, ValueCell* args) {
  const float divisor = Num(args, 2);
  // The comparison catches negative zero as well. The script gets 0 and a warning where fmod would
  // give NaN.
  if (divisor == 0.0f) {
    FormWarning("BuiltinModule", "Division by zero");
    SetNum(args, 0.0f);
    return;
  }
  // fmod keeps the sign of the dividend: mod(-7, 3) is -1, not 2. Scripts that wrap an angle or
  // index must allow for negative results.
  SetNum(args, std::fmod(Num(args, 1), divisor));
}

void min_number_handler(BuiltinModule*, ValueCell* args) {
  // When either number is NaN the comparison is false and the second argument is returned, so
  // min(NaN, 1) is 1 but min(1, NaN) is NaN. The number version of max behaves alike.
  SetNum(args, Num(args, 1) < Num(args, 2) ? Num(args, 1) : Num(args, 2));
}
void max_number_handler(BuiltinModule*, ValueCell* args) {
  SetNum(args, Num(args, 1) > Num(args, 2) ? Num(args, 1) : Num(args, 2));
}
void min_integer_handler(BuiltinModule*, ValueCell* args) {
  SetInt(args, Int(args, 1) < Int(args, 2) ? Int(args, 1) : Int(args, 2));
}
void max_integer_handler(BuiltinModule*, ValueCell* args) {
  SetInt(args, Int(args, 1) > Int(args, 2) ? Int(args, 1) : Int(args, 2));
}

// ---------------------------------------------------------------- conversions

void numtoint_handler(BuiltinModule*, ValueCell* args) { SetInt(args, TruncateToInt(Num(args, 1))); }
// A float holds 24 significant bits, so larger integers may be rounded: 16777217 becomes 16777216.
void inttonum_handler(BuiltinModule*, ValueCell* args) { SetNum(args, static_cast<float>(Int(args, 1))); }
// atoi stops at the first character that doesn't fit, so "12abc" gives 12. Text without a leading
// number gives 0, as does a null string, which Text turns into an empty one.
void strtoint_handler(BuiltinModule*, ValueCell* args) { SetInt(args, std::atoi(Text(args, 1))); }
// Parsed as a double and then narrowed to the float the cell holds. Text that is no number gives
// 0.
void strtonum_handler(BuiltinModule*, ValueCell* args) { SetNum(args, static_cast<float>(std::atof(Text(args, 1)))); }
// The temporary string lives until the end of this statement, long enough for SetText to copy it.
void numtostr_handler(BuiltinModule*, ValueCell* args) { SetText(args, FloatToStr(Num(args, 1)).CStr()); }
void numtostrf_handler(BuiltinModule*, ValueCell* args) {
  SetText(args, FloatToStr(Num(args, 1), Int(args, 2)).CStr());
}
void inttostr_handler(BuiltinModule*, ValueCell* args) { SetText(args, IntToStr(Int(args, 1)).CStr()); }
void inttostrf_handler(BuiltinModule*, ValueCell* args) { SetText(args, IntToStr(Int(args, 1), Int(args, 2)).CStr()); }

void findrotation_handler(BuiltinModule*, ValueCell* args) {
  // Result: 4 cells (x, y, z, w); then two vectors of 3 cells.
  const Quat q = Quat::FromRotationArc(Vec(args, 4), Vec(args, 7));
  // The result fills cells 0 to 3, which is why the two vectors start at cells 4 and 7 and not at
  // 1.
  SetCellFloat(&args[0], q.x);
  SetCellFloat(&args[1], q.y);
  SetCellFloat(&args[2], q.z);
  SetCellFloat(&args[3], q.w);
}

// ---------------------------------------------------------------- bits

uint32_t BitOf(int32_t b) { return 1u << (static_cast<uint32_t>(b) & 31u); }
// True when the two values share at least one bit, not when the whole mask is set: testbits(6, 3)
// is true because both contain 2.
void testbits_handler(BuiltinModule*, ValueCell* args) { SetTruth(args, (Int(args, 1) & Int(args, 2)) != 0); }
// The second argument is a bit number, not a mask. BitOf takes it modulo 32 so that the shift
// stays defined: setbit(4, 0) gives 5, and setbit(0, 33) sets bit 1 and gives 2.
void setbit_handler(BuiltinModule*, ValueCell* args) {
  SetInt(args, static_cast<int32_t>(static_cast<uint32_t>(Int(args, 1)) | BitOf(Int(args, 2))));
}
// Uses the same bit numbering as setbit, so getbit(4, 2) is true and getbit(4, 34) asks about the
// same bit.
void getbit_handler(BuiltinModule*, ValueCell* args) {
  SetTruth(args, (static_cast<uint32_t>(Int(args, 1)) & BitOf(Int(args, 2))) != 0);
}

// ---------------------------------------------------------------- random numbers

void rand_seed_handler(BuiltinModule* module, ValueCell* args) {
  // The builtin has no result, so the seed is in cell 0. The generator belongs to the module, and
  // reseeding affects rand_integer and rand_number alike.
  module->ReseedRandom(static_cast<uint32_t>(Int(args, 0)));
}
void rand_integer_handler(BuiltinModule* module, ValueCell* args) {
  // Counts below 1 name no range: 0, and nothing is drawn.
  const int32_t n = Int(args, 1);
  // A rejected count leaves the generator where it was, which matters to scripts that rely on a
  // repeatable sequence after rand_seed.
  SetInt(args, n < 1 ? 0 : static_cast<int32_t>(module->GetRandom().RandomInteger(static_cast<uint32_t>(n))));
}
// Draws from the same generator as rand_integer, so mixing the two changes what either returns
// next.
void rand_number_handler(BuiltinModule* module, ValueCell* args) { SetNum(args, module->GetRandom().RandomNumber()); }

// ---------------------------------------------------------------- clocks and logging

void gettime_handler(BuiltinModule*, ValueCell* args) {
  // The division is done in double and narrowed last, so 1500 ms gives 1.5. The float result gets
  // coarser as time grows: from 16384 seconds on, neighbouring values are about 2 ms apart.
  SetNum(args, static_cast<float>(static_cast<double>(GetTimeMs()) / 1000.0));
}

void getsystemtime_handler(BuiltinModule*, ValueCell* args) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  const time_t seconds = now.tv_sec;
  // The _r form fills the caller's struct instead of a shared static one. tm_mon counts from 0 and
  // tm_year from 1900, hence the additions below. The fields are not padded, so 7 milliseconds
  // print as ":7", and the text does not sort by time.
  localtime_r(&seconds, &local);
  SetText(args, fstr("%d-%d-%d %d:%d:%d:%d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour,
                     local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000))
                    .CStr());
}

// The text goes through "%s" so that percent signs in a script's string are printed and not taken
// as format directives.
void print_handler(BuiltinModule*, ValueCell* args) { FormLogLine("%s", Text(args, 0)); }
// Stores the text without printing it. The assignment replaces the previous text, so several calls
// do not add up.
void debugstring_handler(BuiltinModule*, ValueCell* args) { g_debugString = Text(args, 0); }

// ---------------------------------------------------------------- configuration

void getconfigstring_handler(BuiltinModule*, ValueCell* args) { SetText(args, Config()->Lookup(Text(args, 1))); }
// No default is passed here, so a missing key gives whatever GetBool falls back to.
// getconfigtruthdefault lets the script choose.
void getconfigtruth_handler(BuiltinModule*, ValueCell* args) { SetTruth(args, Config()->GetBool(Text(args, 1))); }
void getconfigstringdefault_handler(BuiltinModule*, ValueCell* args) {
  const char* value = Config()->Lookup(Text(args, 1));
  // An entry that exists but is empty counts as found; the default is used when Lookup gives null.
  // The default is read with GetCellText and not Text, so a null default stays null instead of
  // becoming an empty string.
  SetText(args, value ? value : GetCellText(&args[2]));
}
void getconfigtruthdefault_handler(BuiltinModule*, ValueCell* args) {
  SetTruth(args, Config()->GetBool(Text(args, 1), Truth(args, 2)));
}
void getconfignumber_handler(BuiltinModule*, ValueCell* args) {
  // Unlike the string and truth lookups, the number and integer ones come in a single form that
  // requires a default, passed in cell 2.
  SetNum(args, Config()->GetFloat(Text(args, 1), Num(args, 2)));
}
void getconfiginteger_handler(BuiltinModule*, ValueCell* args) {
  SetInt(args, Config()->GetInt(Text(args, 1), Int(args, 2)));
}

// Stays registered so that scripts calling it still find a builtin; the argument is ignored and
// the call leaves a warning.
void set_current_country_code_handler(BuiltinModule*, ValueCell*) {
  FormWarning("BuiltinModule", "Deprecated function called: SetCurrentCountryCodeMDG");
}

// ---------------------------------------------------------------- platform

void getsystemlanguage_handler(BuiltinModule*, ValueCell* args) {
  PlatformWin32* platform = PlatformWin32::GetInstance();
  // Without a platform object the result is 0, which a script can't tell from a platform that
  // reports 0. The platform id below behaves the same.
  SetInt(args, platform ? platform->GetLanguage() : 0);
}
void getplatformid_handler(BuiltinModule*, ValueCell* args) {
  PlatformWin32* platform = PlatformWin32::GetInstance();
  SetInt(args, platform ? platform->GetTargetPlatform() : 0);
}
void getframenumber_handler(BuiltinModule*, ValueCell* args) { SetInt(args, GetRealFrameCounter()); }

// The graphics device's screen (window client) size as (w, h, 0); zeros
// without a device.
void getscreensize_handler(BuiltinModule*, ValueCell* args) {
  const Gfx* gfx = Gfx::GetInstance();
  SetVector(args, gfx ? Vector(static_cast<float>(gfx->GetScreenWidth()), static_cast<float>(gfx->GetScreenHeight()), 0.0f)
                      : Vector(0.0f, 0.0f, 0.0f));
}

void disablecurrentloadscreen_handler(BuiltinModule*, ValueCell*) {
  // The service is an optional function pointer, so the call does nothing until one is installed
  // with SetBuiltinServices.
  if (GetBuiltinServices().disableCurrentLoadScreen) GetBuiltinServices().disableCurrentLoadScreen();
}

void QuitGame_handler(BuiltinModule*, ValueCell*) {
  // This passes on a request and returns, so the script statements after QuitGame can still run.
  if (PlatformWin32* platform = PlatformWin32::GetInstance()) platform->RequestQuit();
}
void ReturnToArcadeX360_handler(BuiltinModule*, ValueCell*) {
  FormWarning("BuiltinModule", "ReturnToArcade is only supported for X360");
}
void EnableBlockingMode_handler(BuiltinModule*, ValueCell* args) {
  BlockingModeHandler* handler = BlockingModeHandler::GetInstance();
  if (!handler) return;
  // The builtin has no result, so the truth is in cell 0. No count is kept here; a script has to
  // match its own true and false calls.
  if (Truth(args, 0)) {
    handler->Enter();
  } else {
    handler->Leave();
  }
}
void IsLowViolence_handler(BuiltinModule*, ValueCell* args) {
  PlatformWin32* platform = PlatformWin32::GetInstance();
  // The short circuit gives false when there is no platform object.
  SetTruth(args, platform && platform->IsLowViolence());
}

void GetAsset_handler(BuiltinModule*, ValueCell* args) {
  // The pointer is tested before use, and the script gets a null entity when no finder is
  // installed. Null strings reach the finder as empty ones.
  Entity* (*find)(const char*, const char*) = GetBuiltinServices().findAsset;
  SetCellPointer(&args[0], find ? find(Text(args, 1), Text(args, 2)) : nullptr);
}

// ---------------------------------------------------------------- keyboard

// The key's state byte; scan codes outside 0-255 read as up.
uint8_t KeyState(const ValueCell* args) {
  const Keyboard* keyboard = Keyboard::GetInstance();
  // Without a keyboard the state is 0, so down, pressed and released all read false.
  return keyboard ? keyboard->GetKeyState(Int(args, 1)) : 0;
}

// The three queries test different bits of one state byte, so more than one of them can be true
// for the same key.
void iskeydown_handler(BuiltinModule*, ValueCell* args) { SetTruth(args, (KeyState(args) & kKeyDown) != 0); }
void iskeypressed_handler(BuiltinModule*, ValueCell* args) { SetTruth(args, (KeyState(args) & kKeyPressed) != 0); }
void iskeyreleased_handler(BuiltinModule*, ValueCell* args) { SetTruth(args, (KeyState(args) & kKeyReleased) != 0); }

// ---------------------------------------------------------------- game controllers

const int kControllerListCategory = 74;
// This type and the list type below are null until RegisterBuiltinFunctions sets them, and the
// handler checks both before use.
StructType* g_gameControllerInfo = nullptr;
ListType* g_gameControllerInfoList = nullptr;

// Builds a script list with one struct per controller. A struct value is filled field by field in
// a local cell, copied into the list by the list type's own push_back operator, and destroyed
// again.
void GetGameControllerInfoList_handler(BuiltinModule*, ValueCell* args) {
  // Cleared first so that a return before the list exists leaves null and not an old cell value.
  SetCellPointer(&args[0], nullptr);
  if (!g_gameControllerInfo || !g_gameControllerInfoList) return;
  // From here on the result is a real list. If push_back can't be found, the script gets that list
  // empty instead of null.
  g_gameControllerInfoList->InitValue(&args[0]);
  int32_t pushIndex = -1, flag = 0;
  const DataType* resultType = nullptr;
  // The operator is found by its signature, which must spell the struct's name as it was
  // registered. An index still at -1 means it was not found.
  g_gameControllerInfoList->FindOperator("push_back(GameControllerInfo)", &pushIndex, &resultType, &flag);
  if (pushIndex < 0) return;
  for (int32_t i = 0; i < GameController::GetControllerCount(); ++i) {
    const GameController* controller = GameController::GetController(i);
    ValueCell info[1];
    g_gameControllerInfo->InitValue(&info[0]);
    // Fields are looked up by name, so their order in the struct's signature may change but their
    // names may not. If one of the three is missing, the controller is left out of the list.
    ValueCell* name = g_gameControllerInfo->GetFieldCells(&info[0], g_gameControllerInfo->FindField("productName"));
    ValueCell* present = g_gameControllerInfo->GetFieldCells(&info[0], g_gameControllerInfo->FindField("present"));
    ValueCell* type = g_gameControllerInfo->GetFieldCells(&info[0], g_gameControllerInfo->FindField("type"));
    if (name && present && type) {
      // The cell gets its own copy of the text, because the string GetName gives is not kept
      // beyond this statement.
      SetCellText(name, StrDup(controller->GetName().CStr(), kControllerListCategory, ALLOCATOR_DEFAULT));
      SetCellTruth(present, controller->IsConnected());
      // The type field is 0 for every controller.
      SetCellInt(type, 0);
      // push_back copies the element: frame = argument, then the list.
      ValueCell frame[2] = {info[0], args[0]};
      g_gameControllerInfoList->ExecuteOperator(pushIndex, frame);
    }
    // The list has its own copy by now, so the local value must be released on each pass. This
    // stands outside the if so that it also runs when a field was missing.
    g_gameControllerInfo->DestroyValue(&info[0]);
  }
}

// ---------------------------------------------------------------- dump tables and log files

void dumptable_create_handler(BuiltinModule*, ValueCell* args) { SetInt(args, CreateDumpTable(Text(args, 1))); }
void dumptable_createfromfile_handler(BuiltinModule*, ValueCell* args) {
  SetInt(args, CreateDumpTableFromFile(Text(args, 1)));
}
void dumptable_addintegercolumn_handler(BuiltinModule*, ValueCell* args) {
  // The table id is in cell 0, as the builtin has no result. An id without a table gives null and
  // the call is ignored, which holds for the other column, row and value builtins too.
  if (AsciiTable* table = GetDumpTable(Int(args, 0))) table->AddIntColumn(Text(args, 1), 10, false);
}
void dumptable_addnumbercolumn_handler(BuiltinModule*, ValueCell* args) {
  if (AsciiTable* table = GetDumpTable(Int(args, 0))) table->AddFloatColumn(Text(args, 1), 10, -1);
}
void dumptable_addstringcolumn_handler(BuiltinModule*, ValueCell* args) {
  if (AsciiTable* table = GetDumpTable(Int(args, 0))) table->AddStringColumn(Text(args, 1), 10);
}
void dumptable_setnumrows_handler(BuiltinModule*, ValueCell* args) {
  if (AsciiTable* table = GetDumpTable(Int(args, 0))) table->SetRowCount(Int(args, 1));
}
// The table's setters check row, column and column kind.
void dumptable_setintegervalue_handler(BuiltinModule*, ValueCell* args) {
  // Cells 1 to 3 are passed on in signature order. The number and string versions differ only in
  // how cell 3 is read.
  if (AsciiTable* table = GetDumpTable(Int(args, 0))) table->SetInt(Int(args, 1), Int(args, 2), Int(args, 3));
}
void dumptable_setnumbervalue_handler(BuiltinModule*, ValueCell* args) {
  if (AsciiTable* table = GetDumpTable(Int(args, 0))) table->SetFloat(Int(args, 1), Int(args, 2), Num(args, 3));
}
void dumptable_setstringvalue_handler(BuiltinModule*, ValueCell* args) {
  if (AsciiTable* table = GetDumpTable(Int(args, 0))) table->SetString(Int(args, 1), Int(args, 2), Text(args, 3));
}
void dumptable_writetofile_handler(BuiltinModule*, ValueCell* args) { WriteDumpTable(Int(args, 0), Text(args, 1)); }
void dumptable_close_handler(BuiltinModule*, ValueCell* args) { CloseDumpTable(Int(args, 0)); }

void createlogfile_handler(BuiltinModule* module, ValueCell* args) {
  // The integer returned is the handle that writetologfile and closelogfile expect in their first
  // cell. The files belong to the module, not to the script.
  SetInt(args, module->CreateLogFile(Text(args, 1)));
}
void closelogfile_handler(BuiltinModule* module, ValueCell* args) { module->CloseLogFile(Int(args, 0)); }
void writetologfile_handler(BuiltinModule* module, ValueCell* args) {
  module->WriteToLogFile(Int(args, 0), Text(args, 1));
}

// ---------------------------------------------------------------- ids and names

void getmessageid_handler(BuiltinModule*, ValueCell* args) {
  // The 64-bit result takes cells 0 and 1, so the text is in cell 2. Parameter names are stripped
  // before hashing, so signatures that differ in those alone get one id. Going through uint32_t
  // keeps the id from turning negative: 0x80000000 is returned as 2147483648.
  const uint32_t id = Crc32NoCaseToColon(StripParameterNames(Text(args, 2)).CStr());
  SetCellInt64(args, static_cast<int64_t>(id));
}

void GetEnumMemberNameFromValue_handler(BuiltinModule*, ValueCell* args) {
  // When no name is found, the null is passed through SetText and the script gets a null string.
  SetText(args, GetEnumValueName(Text(args, 1), Int(args, 2)));
}
void GetEnumMemberNameFromValueFormatted_handler(BuiltinModule*, ValueCell* args) {
  const char* name = GetEnumValueName(Text(args, 1), Int(args, 2));
  // The part after the first "___" is returned, so "COLOR___Red" gives "Red". A name without the
  // separator is returned whole, and the test on name keeps strstr from being called on null.
  const char* separator = name ? std::strstr(name, "___") : nullptr;
  SetText(args, separator ? separator + 3 : name);
}

void crc32_handler(BuiltinModule*, ValueCell* args) {
  const char* text = Text(args, 1);
  // The terminator is not part of the checksum. The result is a signed 32-bit integer, so a
  // checksum of 0x80000000 or more shows up as negative; comparisons for equality still work.
  SetInt(args, static_cast<int32_t>(Crc32Bytes(text, static_cast<int32_t>(std::strlen(text)))));
}

// ---------------------------------------------------------------- entities

void GetNetworkManager_handler(BuiltinModule*, ValueCell* args) {
  const BuiltinServices& services = GetBuiltinServices();
  // An uninstalled service gives a null entity, so scripts have to test the result.
  SetCellPointer(args, services.getNetworkManager ? services.getNetworkManager() : nullptr);
}

void DeleteNode_handler(BuiltinModule*, ValueCell* args) {
  // A null entity is ignored. After the call, a script must not go on using the entity it passed.
  if (Entity* entity = EntityArg(args, 0)) DeleteEntity(entity);
}

// ---------------------------------------------------------------- values

void gametime_value(BuiltinModule*, ValueCell* out) { SetCellFloat(out, GetGameSecondsTotal()); }
// Value getters take no arguments: the cells they are given are purely output, starting at cell 0.
void realtime_value(BuiltinModule*, ValueCell* out) { SetCellFloat(out, GetRealSecondsTotal()); }
void pi_value(BuiltinModule*, ValueCell* out) { SetCellFloat(out, 3.1415927f); }

// Vector values fill four cells. SetVector writes three, so the last is set to 0 here instead of
// keeping what was there.
void WriteVector4(ValueCell* out, float x, float y, float z) {
  SetVector(out, Vector(x, y, z));
  SetCellFloat(&out[3], 0.0f);
}
// Inward is positive z and outward negative z; with right as positive x and up as positive y, each
// opposite pair below differs only in sign.
void in_vector_value(BuiltinModule*, ValueCell* out) { WriteVector4(out, 0.0f, 0.0f, 1.0f); }
void out_vector_value(BuiltinModule*, ValueCell* out) { WriteVector4(out, 0.0f, 0.0f, -1.0f); }
void right_vector_value(BuiltinModule*, ValueCell* out) { WriteVector4(out, 1.0f, 0.0f, 0.0f); }
void left_vector_value(BuiltinModule*, ValueCell* out) { WriteVector4(out, -1.0f, 0.0f, 0.0f); }
void up_vector_value(BuiltinModule*, ValueCell* out) { WriteVector4(out, 0.0f, 1.0f, 0.0f); }
void down_vector_value(BuiltinModule*, ValueCell* out) { WriteVector4(out, 0.0f, -1.0f, 0.0f); }
void zero_vector_value(BuiltinModule*, ValueCell* out) { WriteVector4(out, 0.0f, 0.0f, 0.0f); }

}  // namespace builtin

// The pointer refers to the stored string itself, so it should be used or copied before a script
// calls debugstring again.
const char* GetScriptDebugString() { return builtin::g_debugString.CStr(); }

namespace {
BuiltinServices g_services;
}  // namespace

// The whole struct is copied, so a call replaces all the services together. To change one, start
// from a copy of GetBuiltinServices().
void SetBuiltinServices(const BuiltinServices& services) { g_services = services; }
const BuiltinServices& GetBuiltinServices() { return g_services; }

// Expects a variable named module where it is used. The # operator turns the handler's name into
// text, so the recorded name can't drift from the function that is called.
#define BUILTIN(signature, handler) module->AddBuiltin(signature, builtin::handler, "builtin::" #handler)

// The signature text decides how a script's arguments are laid out in cells, and the handler reads
// them by fixed index. Changing a parameter or result type here therefore means checking the
// indices in the handler as well.
void RegisterBuiltinFunctions(BuiltinModule* module) {
  BUILTIN("sin(number):number", sin_handler);
  BUILTIN("cos(number):number", cos_handler);
  BUILTIN("tan(number):number", tan_handler);
  BUILTIN("fastsin(number):number", fastsin_handler);
  BUILTIN("fastcos(number):number", fastcos_handler);
  BUILTIN("asin(number):number", asin_handler);
  BUILTIN("acos(number):number", acos_handler);
  BUILTIN("atan(number):number", atan_handler);
  BUILTIN("abs(integer):integer", abs_handler);
  BUILTIN("fabs(number):number", fabs_handler);
  BUILTIN("sqrt(number):number", sqrt_handler);
  BUILTIN("floor(number):number", floor_handler);
  BUILTIN("ceil(number):number", ceil_handler);
  BUILTIN("clamp(number,number,number):number", clamp_handler);
  BUILTIN("pow(number,number):number", pow_handler);
  BUILTIN("mod(number,number):number", mod_handler);
  BUILTIN("min(number,number):number", min_number_handler);
  BUILTIN("max(number,number):number", max_number_handler);
  // Shares the name min with the number version; the argument types in the signature tell the two
  // apart, and each has a handler that reads its own cell kind.
  BUILTIN("min(integer,integer):integer", min_integer_handler);
  BUILTIN("max(integer,integer):integer", max_integer_handler);
  BUILTIN("c_int(number):integer", numtoint_handler);
  // A second name for the handler registered just above, as with c_num and IntToNum: a change to
  // the handler affects both spellings.
  BUILTIN("NumToInt(number):integer", numtoint_handler);
  BUILTIN("c_num(integer):number", inttonum_handler);
  BUILTIN("IntToNum(integer):number", inttonum_handler);
  BUILTIN("StrToInt(string):integer", strtoint_handler);
  BUILTIN("StrToNum(string):number", strtonum_handler);
  BUILTIN("NumToStr(number):string", numtostr_handler);
  BUILTIN("NumToStrF(number,integer):string", numtostrf_handler);
  BUILTIN("IntToStr(integer):string", inttostr_handler);
  BUILTIN("IntToStrF(integer,integer):string", inttostrf_handler);
  BUILTIN("findrotation(vector,vector):quaternion", findrotation_handler);
  BUILTIN("testbits(integer,integer):truth", testbits_handler);
  BUILTIN("setbit(integer,integer):integer", setbit_handler);
  BUILTIN("getbit(integer,integer):truth", getbit_handler);
  BUILTIN("rand_seed(integer)", rand_seed_handler);
  BUILTIN("rand_integer(integer):integer", rand_integer_handler);
  BUILTIN("rand_number:number", rand_number_handler);
  BUILTIN("gettime:number", gettime_handler);
  BUILTIN("getsystemtime:string", getsystemtime_handler);
  // "getScriptUpdateDuration:number": the scene graph adds it.
  BUILTIN("print(string)", print_handler);
  // Behaves exactly like print; nothing here forces or filters output.
  BUILTIN("forceprint(string)", print_handler);
  BUILTIN("debugstring(string)", debugstring_handler);
  // "getdrawannotationprimitives:truth": the render options add it.
  BUILTIN("iskeydown(integer):truth", iskeydown_handler);
  BUILTIN("iskeypressed(integer):truth", iskeypressed_handler);
  BUILTIN("iskeyreleased(integer):truth", iskeyreleased_handler);
  // The drawing and profiling names lead to an empty handler, so scripts that call them find a
  // builtin and go on without effect.
  BUILTIN("drawpoint(vector,integer)", noeffect_handler);
  BUILTIN("drawline(vector,vector,integer)", noeffect_handler);
  BUILTIN("drawline2d(vector,vector,integer)", noeffect_handler);
  BUILTIN("drawsphere(vector,number,integer)", noeffect_handler);
  BUILTIN("profilebegin(string,integer)", noeffect_handler);
  BUILTIN("profileend(string,integer)", noeffect_handler);
  // "quadtreequery": the scene graph adds it; "dc_isactive", "dc_textbox",
  // "dc_print" need the graphics console.
  BUILTIN("getconfigstring(string):string", getconfigstring_handler);
  BUILTIN("getconfigtruth(string):truth", getconfigtruth_handler);
  BUILTIN("getconfigstringdefault(string,string):string", getconfigstringdefault_handler);
  BUILTIN("getconfigtruthdefault(string,truth):truth", getconfigtruthdefault_handler);
  BUILTIN("getconfignumber(string,number):number", getconfignumber_handler);
  BUILTIN("getconfiginteger(string,integer):integer", getconfiginteger_handler);
  BUILTIN("set_current_country_code(string)", set_current_country_code_handler);
  // "get_current_country_code" needs the platform's country code,
  // "set_disc_error_message" the subtitle slots.
  BUILTIN("getsystemlanguage:integer", getsystemlanguage_handler);
  BUILTIN("getplatformid:integer", getplatformid_handler);
  BUILTIN("getframenumber:integer", getframenumber_handler);
  BUILTIN("startcleanupdashboard(integer)", noeffect_handler);
  BUILTIN("setscreenresolution(integer,integer)", noeffect_handler);
  BUILTIN("getscreensize:vector", getscreensize_handler);
  // Three names return the same device size, so a script sees no difference here between screen,
  // resolution and window.
  BUILTIN("getscreenresolution:vector", getscreensize_handler);
  BUILTIN("getwindowsize:vector", getscreensize_handler);
  BUILTIN("disablecurrentloadscreen", disablecurrentloadscreen_handler);
  // The cleared result reads as false, so scripts take their non-editor path.
  BUILTIN("geteditoractive:truth", returnzero_handler);
  BUILTIN("dumptable_create(string):integer", dumptable_create_handler);
  BUILTIN("dumptable_createfromfile(string):integer", dumptable_createfromfile_handler);
  BUILTIN("dumptable_addintegercolumn(integer,string)", dumptable_addintegercolumn_handler);
  BUILTIN("dumptable_addnumbercolumn(integer,string)", dumptable_addnumbercolumn_handler);
  BUILTIN("dumptable_addstringcolumn(integer,string)", dumptable_addstringcolumn_handler);
  BUILTIN("dumptable_setnumrows(integer,integer)", dumptable_setnumrows_handler);
  BUILTIN("dumptable_setintegervalue(integer,integer,integer,integer)", dumptable_setintegervalue_handler);
  BUILTIN("dumptable_setnumbervalue(integer,integer,integer,number)", dumptable_setnumbervalue_handler);
  BUILTIN("dumptable_setstringvalue(integer,integer,integer,string)", dumptable_setstringvalue_handler);
  BUILTIN("dumptable_writetofile(integer,string)", dumptable_writetofile_handler);
  BUILTIN("dumptable_close(integer)", dumptable_close_handler);
  BUILTIN("createlogfile(string):integer", createlogfile_handler);
  BUILTIN("closelogfile(integer)", closelogfile_handler);
  BUILTIN("writetologfile(integer, string)", writetologfile_handler);
  BUILTIN("editor_reloadallassets(string)", noeffect_handler);
  BUILTIN("editor_reloadallassets(string)", noeffect_handler);
  BUILTIN("editor_selectnode(entity,truth)", noeffect_handler);
  BUILTIN("printnodeproperties(entity)", noeffect_handler);
  BUILTIN("create_newtabpanel(entity,string)", noeffect_handler);
  BUILTIN("editorhelper_registertype(string,string)", noeffect_handler);
  BUILTIN("RefreshSceneTree", noeffect_handler);
  BUILTIN("CreateEditorAction(entity, string, string, string)", noeffect_handler);
  BUILTIN("CreateHotkeyBinding(string, string, truth, truth):truth", noeffect_handler);
  BUILTIN("editor_numselectednodes:integer", editor_numselectednodes_handler);
  BUILTIN("editor_getselectednode(integer):entity", editor_getselectednode_handler);
  BUILTIN("getmessageid(string):biginteger", getmessageid_handler);
  BUILTIN("GetEnumMemberNameFromValue(string,integer):string", GetEnumMemberNameFromValue_handler);
  BUILTIN("GetEnumMemberNameFromValueFormatted(string,integer):string", GetEnumMemberNameFromValueFormatted_handler);
  BUILTIN("crc32(string):integer", crc32_handler);
  // "CreateNodeAtSiblingPos", "CreateNode" and "ReparentNode": the scene
  // graph adds them; "CloneNode" needs a fragment capture of a node with its
  // subtree.
  BUILTIN("DeleteNode(entity)", DeleteNode_handler);
  BUILTIN("QuitGame", QuitGame_handler);
  BUILTIN("ReturnToArcadeX360", ReturnToArcadeX360_handler);
  BUILTIN("EnableBlockingMode(truth)", EnableBlockingMode_handler);
  BUILTIN("IsLowViolence:truth", IsLowViolence_handler);
  BUILTIN("GetAsset(string,string):entity", GetAsset_handler);
  BUILTIN("GetNetworkManager:entity", GetNetworkManager_handler);
  // The order of these steps matters: the struct must be registered before the list type naming it
  // can be resolved, and both come before the builtin whose result type uses them.
  builtin::g_gameControllerInfo =
      module->AddStructType("GameControllerInfo(productName:string,present:truth,type:integer)");
  // The cast is unchecked and relies on a "list(...)" name resolving to a ListType. If nothing is
  // resolved the pointer stays null, and the handler returns null for the list.
  builtin::g_gameControllerInfoList = static_cast<ListType*>(ResolveDataType("list(GameControllerInfo)"));
  BUILTIN("GetGameControllerInfoList:list(GameControllerInfo)", GetGameControllerInfoList_handler);
}

// The counterpart of BUILTIN for values: the type is given as an object and not in a signature,
// and it must match the cells the getter writes.
#define BUILTIN_VALUE(type, name, getter) module->AddBuiltinValue(type, name, builtin::getter, "builtin::" #getter)

// Values are registered with a getter and not a stored constant, so gametime and realtime can be
// worked out when they are asked for. The same path serves the fixed ones, such as pi.
void RegisterBuiltinValues(BuiltinModule* module) {
  BUILTIN_VALUE(g_numberType, "gametime", gametime_value);
  BUILTIN_VALUE(g_numberType, "realtime", realtime_value);
  // "timepassed", "realtimepassed", "millisecondsSinceFrameStart" and
  // "scene": the scene graph adds them.
  BUILTIN_VALUE(g_numberType, "pi", pi_value);
  // The direction values have the vector type, and their getters write four cells through
  // WriteVector4.
  BUILTIN_VALUE(g_vectorType, "in_vector", in_vector_value);
  BUILTIN_VALUE(g_vectorType, "out_vector", out_vector_value);
  BUILTIN_VALUE(g_vectorType, "right_vector", right_vector_value);
  BUILTIN_VALUE(g_vectorType, "left_vector", left_vector_value);
  BUILTIN_VALUE(g_vectorType, "up_vector", up_vector_value);
  BUILTIN_VALUE(g_vectorType, "down_vector", down_vector_value);
  BUILTIN_VALUE(g_vectorType, "zero_vector", zero_vector_value);
  // "physicsTimePassed", "physicsRemainingTime", "physicsNumTimesteps": the
  // physics system adds them; "annotate" and "platform" need the annotator
  // and the platform node.
}
