/*
 * Wraps native builtin handlers and module values in const, typed descriptors, so that a call is
 * checked against C++ types before it reaches an untyped cell buffer. A function call resolves its
 * handler, lays out result and argument cells in one stack array, runs the handler and moves the
 * result back to the caller. Values take a shorter path: a small buffer is filled by Read and
 * converted to the C++ type. Each descriptor carries its own mutable lookup cache, and the tables
 * at the end are the declarations module code passes to these templates.
 */
#pragma once
// Builtins as typed calls: every builtin function and value of the builtin
// module, declared once with its kinds. Module code calls them as
// statements (SCRIPT_CALL / SCRIPT_CALL_FOR and the HANDLER_ forms, which
// make the check point a builtin such as "DeleteNode" may need) or, for the
// ones that only compute, as expressions:
//
//   SCRIPT_CALL(kDeleteNodeBuiltin, target);
//   const float s = Builtin(kSinBuiltin, angle);
//   const float dt = BuiltinValueOf(kTimePassedValue);
//
// A declaration finds its handler by its signature once per builtin module
// and compares its kinds with the signature then; a builtin that is not
// registered (its subsystem is missing) or whose kinds disagree does
// nothing, and its result keeps the value it had (one log line).
#include <cstdint>

#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/runtime/scriptmessages.h"
#include "kernel/script/runtime/scriptvalues.h"

// Untyped half of a function descriptor: it keeps what Resolve needs, so the lookup code exists
// once and not once per C++ signature. The signature pointer is stored as given and the text is
// not copied, so it must outlive the descriptor; string literals do.
class ScriptBuiltinBase {
public:
  // Being constexpr, it lets the constants below be initialized at compile time, so code running
  // in another file's static initializers already sees complete descriptors. No lookup can happen
  // here, because the builtin module exists only at run time; generation 0 and a null handler are
  // the state before the first Resolve.
  constexpr ScriptBuiltinBase(const char* signature, ScriptKindsCollector kinds, int paramCount)
      : m_signature(signature), m_kinds(kinds), m_paramCount(paramCount), m_generation(0), m_handler(nullptr) {}
  const char* GetSignature() const { return m_signature; }
  // The registered handler; null when there is none.
  BuiltinHandler Resolve() const;

private:
  const char* m_signature;
  // A function that yields the kinds, not the kinds themselves, so constant initialization does
  // not depend on any run-time type object.
  ScriptKindsCollector m_kinds;
  int m_paramCount;
  // Mutable because Resolve is const and the descriptors are const objects, yet the lookup result
  // has to be remembered. Namespace-scope constants have internal linkage, so each source file
  // that includes this header has its own copies and its own caches.
  mutable uint32_t m_generation;
  mutable BuiltinHandler m_handler;
};

// Left undefined on purpose: only the function-type form below exists, so a declaration such as
// ScriptBuiltin<float> fails to compile.
template <typename Signature>
class ScriptBuiltin;

// Splits a function type into result and parameters. For float(float, float), R is float and P
// holds two floats, so the base receives a parameter count of 2.
template <typename R, typename... P>
class ScriptBuiltin<R(P...)> : public ScriptBuiltinBase {
public:
  typedef R Result;
  typedef ScriptKindList<P...> Params;
  // The C++ types and the text state the same signature twice and must be changed together. The
  // text is the name, the parameter kinds in parentheses, then a colon and the result kind:
  // "testbits(integer,integer):truth" pairs with bool(int32_t, int32_t). In the tables below
  // number is float, integer is int32_t, biginteger is int64_t, truth is bool, string is
  // ScriptText and entity is EntityRef.
  constexpr explicit ScriptBuiltin(const char* signature)
      : ScriptBuiltinBase(signature, &CollectScriptKinds<R, P...>, static_cast<int>(sizeof...(P))) {}
};

// Calls a builtin; out receives the result (ScriptDiscard: not kept).
template <typename R, typename... P, typename Out, typename... A>
void CallScriptBuiltin(const ScriptBuiltin<R(P...)>& builtin, Out&& out, const A&... args) {
  // Out is deduced as a reference when the caller passes a variable, so decay strips it first;
  // otherwise a ScriptDiscard variable would not be recognized and would count as a result to
  // keep.
  constexpr bool kKeep = !std::is_same<typename std::decay<Out>::type, ScriptDiscard>::value;
  static_assert(!kKeep || !std::is_void<R>::value, "this builtin has no result to keep: call it");
  // Only the types are handed over, so the deduced argument types are compared with the declared
  // parameters without touching any argument value.
  CheckScriptArguments(ScriptKindList<P...>(), ScriptKindList<A...>());
  BuiltinHandler handler = builtin.Resolve();
  // Leaves before out is touched, which is how an unavailable builtin keeps the caller's old
  // result.
  if (!handler) return;
  // One buffer holds the result cells first and the arguments behind them, all starting at zero.
  // If a number takes one cell, clamp needs 1 + 3 + 1 = 5. The spare cell keeps the length above
  // zero for a builtin with neither result nor parameters, such as QuitGame, since C++ has no
  // zero-length arrays.
  ValueCell cells[ResultCells<R>::kValue + CellCount<P...>::kValue + 1] = {};
  // Seeds the result cells with the caller's present value, so a handler that returns without
  // writing a result leaves out unchanged. Heap results must start at zero instead: the cleanup
  // below destroys whatever cell 0 refers to, and that must not be a value the caller still owns.
  if constexpr (kKeep && !ResultIsHeap<R>::kValue) CellTraits<R>::Write(cells, CurrentScriptValue<R>(out));
  // The offset must equal the result's width, because the handler finds its arguments right behind
  // the result. For min(number,number), with one cell per number, the result is cell 0 and the
  // arguments are cells 1 and 2.
  WriteScriptArgs(cells + ResultCells<R>::kValue, ScriptKindList<P...>(), args...);
  handler(GetBuiltinModule(), cells);
  // With a void R these statements are not instantiated at all, so no cell traits are needed for
  // void.
  if constexpr (!std::is_void<R>::value) {
    // Has to come before the destroy below, while the value in the cells is still alive.
    if constexpr (kKeep) StoreScriptResult<R>(out, cells);
    if constexpr (ResultIsHeap<R>::kValue) {
      // The buffer owns a heap result, so it is released here even when the caller discards it.
      // Zero means the handler produced no value and there is nothing to destroy.
      if (cells[0] != 0) CellTraits<R>::Type()->DestroyValue(cells);
    }
  }
}

// The result of a builtin that only computes (a plain kind).
template <typename R, typename... P, typename... A>
R Builtin(const ScriptBuiltin<R(P...)>& builtin, const A&... args) {
  // Checked at compile time, so a wrong use in an expression never reaches the handler.
  static_assert(!std::is_void<R>::value && !ResultIsHeap<R>::kValue,
                "call builtins without result, or with heap results, as statements");
  // This default is what the caller gets when the handler is unavailable: clamping 5 to the range
  // 0 to 1 would then give 0, not 1. Callers cannot tell that apart from a real zero.
  R result = R();
  CallScriptBuiltin(builtin, result, args...);
  return result;
}

// Builtin values ("gametime", "in_vector", "scene", ...).
class ScriptBuiltinValueBase {
public:
  // The id is computed once from the name, and the kind is kept as a function to call later,
  // because the type object is not available during constant initialization.
  constexpr ScriptBuiltinValueBase(const char* name, DataType* (*kindType)())
      : m_name(name), m_id(ScriptSignatureId(name)), m_kindType(kindType), m_generation(0), m_usable(false) {}
  // Writes the value's cells (4 at most); false when the module has no such
  // value of the declared kind.
  bool Read(ValueCell* out) const;

private:
  const char* m_name;
  uint32_t m_id;
  DataType* (*m_kindType)();
  mutable uint32_t m_generation;
  mutable bool m_usable;
};

// Takes the expected kind from T alone; unlike a function signature, the name carries no kind
// text.
template <typename T>
class ScriptBuiltinValue : public ScriptBuiltinValueBase {
public:
  constexpr explicit ScriptBuiltinValue(const char* name) : ScriptBuiltinValueBase(name, &CellTraits<T>::Type) {}
};

// Reads the value anew on each call and keeps no copy of it. When Read fails the result is T(),
// which for a float is 0, so code that divides by such a value must allow for zero.
template <typename T>
T BuiltinValueOf(const ScriptBuiltinValue<T>& value) {
  ValueCell cells[kMaxValueCells] = {};
  return value.Read(cells) ? CellTraits<T>::Read(cells) : T();
}

// The struct the builtin module registers.
struct GameControllerInfo : ScriptStruct<GameControllerInfo> {
  // The same name is the element kind in the signature of kGetGameControllerInfoListBuiltin; keep
  // the two in step.
  static constexpr const char* kTypeName = "GameControllerInfo";
  SCRIPT_FIELD(ScriptText, productName);
  SCRIPT_FIELD(bool, present);
  SCRIPT_FIELD(int32_t, type);
};

// --- The builtin functions, in their registration order.
const ScriptBuiltin<float(float)> kSinBuiltin{"sin(number):number"};
const ScriptBuiltin<float(float)> kCosBuiltin{"cos(number):number"};
const ScriptBuiltin<float(float)> kTanBuiltin{"tan(number):number"};
const ScriptBuiltin<float(float)> kFastSinBuiltin{"fastsin(number):number"};
const ScriptBuiltin<float(float)> kFastCosBuiltin{"fastcos(number):number"};
const ScriptBuiltin<float(float)> kAsinBuiltin{"asin(number):number"};
const ScriptBuiltin<float(float)> kAcosBuiltin{"acos(number):number"};
const ScriptBuiltin<float(float)> kAtanBuiltin{"atan(number):number"};
// Integer only; kFabsBuiltin is the form for numbers.
const ScriptBuiltin<int32_t(int32_t)> kAbsBuiltin{"abs(integer):integer"};
const ScriptBuiltin<float(float)> kFabsBuiltin{"fabs(number):number"};
const ScriptBuiltin<float(float)> kSqrtBuiltin{"sqrt(number):number"};
const ScriptBuiltin<float(float)> kFloorBuiltin{"floor(number):number"};
const ScriptBuiltin<float(float)> kCeilBuiltin{"ceil(number):number"};
const ScriptBuiltin<float(float, float, float)> kClampBuiltin{"clamp(number,number,number):number"};
const ScriptBuiltin<float(float, float)> kPowBuiltin{"pow(number,number):number"};
const ScriptBuiltin<float(float, float)> kModBuiltin{"mod(number,number):number"};
// The script name min is shared with the integer form below. The full signature tells them apart,
// while the C++ constants need distinct names.
const ScriptBuiltin<float(float, float)> kMinNumberBuiltin{"min(number,number):number"};
const ScriptBuiltin<float(float, float)> kMaxNumberBuiltin{"max(number,number):number"};
const ScriptBuiltin<int32_t(int32_t, int32_t)> kMinIntegerBuiltin{"min(integer,integer):integer"};
const ScriptBuiltin<int32_t(int32_t, int32_t)> kMaxIntegerBuiltin{"max(integer,integer):integer"};
const ScriptBuiltin<int32_t(float)> kCIntBuiltin{"c_int(number):integer"};
const ScriptBuiltin<int32_t(float)> kNumToIntBuiltin{"NumToInt(number):integer"};
const ScriptBuiltin<float(int32_t)> kCNumBuiltin{"c_num(integer):number"};
const ScriptBuiltin<float(int32_t)> kIntToNumBuiltin{"IntToNum(integer):number"};
const ScriptBuiltin<int32_t(ScriptText)> kStrToIntBuiltin{"StrToInt(string):integer"};
const ScriptBuiltin<float(ScriptText)> kStrToNumBuiltin{"StrToNum(string):number"};
const ScriptBuiltin<ScriptText(float)> kNumToStrBuiltin{"NumToStr(number):string"};
const ScriptBuiltin<ScriptText(float, int32_t)> kNumToStrFBuiltin{"NumToStrF(number,integer):string"};
const ScriptBuiltin<ScriptText(int32_t)> kIntToStrBuiltin{"IntToStr(integer):string"};
const ScriptBuiltin<ScriptText(int32_t, int32_t)> kIntToStrFBuiltin{"IntToStrF(integer,integer):string"};
const ScriptBuiltin<Quat(Vector, Vector)> kFindRotationBuiltin{"findrotation(vector,vector):quaternion"};
const ScriptBuiltin<bool(int32_t, int32_t)> kTestBitsBuiltin{"testbits(integer,integer):truth"};
const ScriptBuiltin<int32_t(int32_t, int32_t)> kSetBitBuiltin{"setbit(integer,integer):integer"};
const ScriptBuiltin<bool(int32_t, int32_t)> kGetBitBuiltin{"getbit(integer,integer):truth"};
const ScriptBuiltin<void(int32_t)> kRandSeedBuiltin{"rand_seed(integer)"};
const ScriptBuiltin<int32_t(int32_t)> kRandIntegerBuiltin{"rand_integer(integer):integer"};
// Without parameters the signature has no parentheses at all.
const ScriptBuiltin<float()> kRandNumberBuiltin{"rand_number:number"};
const ScriptBuiltin<float()> kGetTimeBuiltin{"gettime:number"};
const ScriptBuiltin<ScriptText()> kGetSystemTimeBuiltin{"getsystemtime:string"};
const ScriptBuiltin<float()> kGetScriptUpdateDurationBuiltin{"getScriptUpdateDuration:number"};
const ScriptBuiltin<void(ScriptText)> kPrintBuiltin{"print(string)"};
const ScriptBuiltin<void(ScriptText)> kForcePrintBuiltin{"forceprint(string)"};
const ScriptBuiltin<void(ScriptText)> kDebugStringBuiltin{"debugstring(string)"};
const ScriptBuiltin<bool()> kGetDrawAnnotationPrimitivesBuiltin{"getdrawannotationprimitives:truth"};
const ScriptBuiltin<bool(int32_t)> kIsKeyDownBuiltin{"iskeydown(integer):truth"};
const ScriptBuiltin<bool(int32_t)> kIsKeyPressedBuiltin{"iskeypressed(integer):truth"};
const ScriptBuiltin<bool(int32_t)> kIsKeyReleasedBuiltin{"iskeyreleased(integer):truth"};
const ScriptBuiltin<void(Vector, int32_t)> kDrawPointBuiltin{"drawpoint(vector,integer)"};
const ScriptBuiltin<void(Vector, Vector, int32_t)> kDrawLineBuiltin{"drawline(vector,vector,integer)"};
const ScriptBuiltin<void(Vector, Vector, int32_t)> kDrawLine2dBuiltin{"drawline2d(vector,vector,integer)"};
const ScriptBuiltin<void(Vector, float, int32_t)> kDrawSphereBuiltin{"drawsphere(vector,number,integer)"};
const ScriptBuiltin<void(ScriptText, int32_t)> kProfileBeginBuiltin{"profilebegin(string,integer)"};
const ScriptBuiltin<void(ScriptText, int32_t)> kProfileEndBuiltin{"profileend(string,integer)"};
// The list is an argument and the integer is the only result, so the call stores just the integer
// and never destroys the list cell.
const ScriptBuiltin<int32_t(Vector, float, int32_t, ScriptList<EntityRef>)> kQuadTreeQueryBuiltin{
    "quadtreequery(vector,number,integer,list(entity)):integer"};
const ScriptBuiltin<bool()> kDcIsActiveBuiltin{"dc_isactive:truth"};
const ScriptBuiltin<void(int32_t, int32_t, int32_t, int32_t, int32_t)> kDcTextBoxBuiltin{
    "dc_textbox(integer,integer,integer,integer,integer)"};
const ScriptBuiltin<void(ScriptText)> kDcPrintBuiltin{"dc_print(string)"};
const ScriptBuiltin<ScriptText(ScriptText)> kGetConfigStringBuiltin{"getconfigstring(string):string"};
const ScriptBuiltin<bool(ScriptText)> kGetConfigTruthBuiltin{"getconfigtruth(string):truth"};
const ScriptBuiltin<ScriptText(ScriptText, ScriptText)> kGetConfigStringDefaultBuiltin{
    "getconfigstringdefault(string,string):string"};
const ScriptBuiltin<bool(ScriptText, bool)> kGetConfigTruthDefaultBuiltin{"getconfigtruthdefault(string,truth):truth"};
const ScriptBuiltin<float(ScriptText, float)> kGetConfigNumberBuiltin{"getconfignumber(string,number):number"};
const ScriptBuiltin<int32_t(ScriptText, int32_t)> kGetConfigIntegerBuiltin{"getconfiginteger(string,integer):integer"};
const ScriptBuiltin<void(ScriptText)> kSetCurrentCountryCodeBuiltin{"set_current_country_code(string)"};
const ScriptBuiltin<ScriptText()> kGetCurrentCountryCodeBuiltin{"get_current_country_code:string"};
const ScriptBuiltin<void(EntityRef, int32_t)> kSetDiscErrorMessageBuiltin{"set_disc_error_message(entity,integer)"};
const ScriptBuiltin<int32_t()> kGetSystemLanguageBuiltin{"getsystemlanguage:integer"};
const ScriptBuiltin<int32_t()> kGetPlatformIdBuiltin{"getplatformid:integer"};
const ScriptBuiltin<int32_t()> kGetFrameNumberBuiltin{"getframenumber:integer"};
const ScriptBuiltin<void(int32_t)> kStartCleanupDashboardBuiltin{"startcleanupdashboard(integer)"};
const ScriptBuiltin<void(int32_t, int32_t)> kSetScreenResolutionBuiltin{"setscreenresolution(integer,integer)"};
const ScriptBuiltin<Vector()> kGetScreenSizeBuiltin{"getscreensize:vector"};
const ScriptBuiltin<Vector()> kGetScreenResolutionBuiltin{"getscreenresolution:vector"};
const ScriptBuiltin<Vector()> kGetWindowSizeBuiltin{"getwindowsize:vector"};
const ScriptBuiltin<void()> kDisableCurrentLoadScreenBuiltin{"disablecurrentloadscreen"};
const ScriptBuiltin<bool()> kGetEditorActiveBuiltin{"geteditoractive:truth"};
const ScriptBuiltin<int32_t(ScriptText)> kDumpTableCreateBuiltin{"dumptable_create(string):integer"};
const ScriptBuiltin<int32_t(ScriptText)> kDumpTableCreateFromFileBuiltin{"dumptable_createfromfile(string):integer"};
const ScriptBuiltin<void(int32_t, ScriptText)> kDumpTableAddIntegerColumnBuiltin{
    "dumptable_addintegercolumn(integer,string)"};
const ScriptBuiltin<void(int32_t, ScriptText)> kDumpTableAddNumberColumnBuiltin{"dumptable_addnumbercolumn(integer,string)"};
const ScriptBuiltin<void(int32_t, ScriptText)> kDumpTableAddStringColumnBuiltin{"dumptable_addstringcolumn(integer,string)"};
const ScriptBuiltin<void(int32_t, int32_t)> kDumpTableSetNumRowsBuiltin{"dumptable_setnumrows(integer,integer)"};
const ScriptBuiltin<void(int32_t, int32_t, int32_t, int32_t)> kDumpTableSetIntegerValueBuiltin{
    "dumptable_setintegervalue(integer,integer,integer,integer)"};
const ScriptBuiltin<void(int32_t, int32_t, int32_t, float)> kDumpTableSetNumberValueBuiltin{
    "dumptable_setnumbervalue(integer,integer,integer,number)"};
const ScriptBuiltin<void(int32_t, int32_t, int32_t, ScriptText)> kDumpTableSetStringValueBuiltin{
    "dumptable_setstringvalue(integer,integer,integer,string)"};
const ScriptBuiltin<void(int32_t, ScriptText)> kDumpTableWriteToFileBuiltin{"dumptable_writetofile(integer,string)"};
const ScriptBuiltin<void(int32_t)> kDumpTableCloseBuiltin{"dumptable_close(integer)"};
const ScriptBuiltin<int32_t(ScriptText)> kCreateLogFileBuiltin{"createlogfile(string):integer"};
const ScriptBuiltin<void(int32_t)> kCloseLogFileBuiltin{"closelogfile(integer)"};
// The space after the comma is part of the stored text, as in CreateEditorAction and
// CreateHotkeyBinding below; keep the spelling in step with the registration.
const ScriptBuiltin<void(int32_t, ScriptText)> kWriteToLogFileBuiltin{"writetologfile(integer, string)"};
const ScriptBuiltin<void(ScriptText)> kEditorReloadAllAssetsBuiltin{"editor_reloadallassets(string)"};
const ScriptBuiltin<void(EntityRef, bool)> kEditorSelectNodeBuiltin{"editor_selectnode(entity,truth)"};
const ScriptBuiltin<void(EntityRef)> kPrintNodePropertiesBuiltin{"printnodeproperties(entity)"};
const ScriptBuiltin<void(EntityRef, ScriptText)> kCreateNewTabPanelBuiltin{"create_newtabpanel(entity,string)"};
const ScriptBuiltin<void(ScriptText, ScriptText)> kEditorHelperRegisterTypeBuiltin{
    "editorhelper_registertype(string,string)"};
const ScriptBuiltin<void()> kRefreshSceneTreeBuiltin{"RefreshSceneTree"};
const ScriptBuiltin<void(EntityRef, ScriptText, ScriptText, ScriptText)> kCreateEditorActionBuiltin{
    "CreateEditorAction(entity, string, string, string)"};
const ScriptBuiltin<bool(ScriptText, ScriptText, bool, bool)> kCreateHotkeyBindingBuiltin{
    "CreateHotkeyBinding(string, string, truth, truth):truth"};
const ScriptBuiltin<int32_t()> kEditorNumSelectedNodesBuiltin{"editor_numselectednodes:integer"};
const ScriptBuiltin<EntityRef(int32_t)> kEditorGetSelectedNodeBuiltin{"editor_getselectednode(integer):entity"};
// Message ids are unsigned 32-bit values, so the result needs 64 bits to stay positive: 0xFFFFFFFF
// (kNoMessage) is 4294967295 here but would be -1 in an int32_t.
const ScriptBuiltin<int64_t(ScriptText)> kGetMessageIdBuiltin{"getmessageid(string):biginteger"};
const ScriptBuiltin<ScriptText(ScriptText, int32_t)> kGetEnumMemberNameFromValueBuiltin{
    "GetEnumMemberNameFromValue(string,integer):string"};
const ScriptBuiltin<ScriptText(ScriptText, int32_t)> kGetEnumMemberNameFromValueFormattedBuiltin{
    "GetEnumMemberNameFromValueFormatted(string,integer):string"};
// The result is a signed 32-bit integer, so a value with the top bit set reads as negative:
// 0x80000000 becomes -2147483648. Cast to uint32_t before comparing it with unsigned ids.
const ScriptBuiltin<int32_t(ScriptText)> kCrc32Builtin{"crc32(string):integer"};
const ScriptBuiltin<EntityRef(ScriptText, EntityRef, EntityRef)> kCreateNodeAtSiblingPosBuiltin{
    "CreateNodeAtSiblingPos(string,entity,entity):entity"};
// If the builtin is unavailable, the variable receiving the result keeps the entity it held
// before. Clear it first where an old entity must not pass for a new one.
const ScriptBuiltin<EntityRef(ScriptText, EntityRef)> kCreateNodeBuiltin{"CreateNode(string,entity):entity"};
const ScriptBuiltin<EntityRef(EntityRef, EntityRef)> kCloneNodeBuiltin{"CloneNode(entity,entity):entity"};
// Has no result, so Builtin() rejects it and it is called as a statement. Script-held references
// to an entity become null when it is deleted, so read them again after the call.
const ScriptBuiltin<void(EntityRef)> kDeleteNodeBuiltin{"DeleteNode(entity)"};
const ScriptBuiltin<void(EntityRef, EntityRef)> kReparentNodeBuiltin{"ReparentNode(entity,entity)"};
const ScriptBuiltin<void()> kQuitGameBuiltin{"QuitGame"};
const ScriptBuiltin<void()> kReturnToArcadeX360Builtin{"ReturnToArcadeX360"};
const ScriptBuiltin<void(bool)> kEnableBlockingModeBuiltin{"EnableBlockingMode(truth)"};
const ScriptBuiltin<bool()> kIsLowViolenceBuiltin{"IsLowViolence:truth"};
const ScriptBuiltin<EntityRef(ScriptText, ScriptText)> kGetAssetBuiltin{"GetAsset(string,string):entity"};
const ScriptBuiltin<EntityRef()> kGetNetworkManagerBuiltin{"GetNetworkManager:entity"};
// Returns a list of structs, so call it as a statement with a variable to receive the list.
const ScriptBuiltin<ScriptList<GameControllerInfo>()> kGetGameControllerInfoListBuiltin{
    "GetGameControllerInfoList:list(GameControllerInfo)"};

// --- The builtin values, in their registration order.
const ScriptBuiltinValue<float> kGameTimeValue{"gametime"};
const ScriptBuiltinValue<float> kRealTimeValue{"realtime"};
const ScriptBuiltinValue<float> kTimePassedValue{"timepassed"};
const ScriptBuiltinValue<float> kRealTimePassedValue{"realtimepassed"};
const ScriptBuiltinValue<float> kMillisecondsSinceFrameStartValue{"millisecondsSinceFrameStart"};
// Read through the module like the other values, so it is not a compile-time constant.
const ScriptBuiltinValue<float> kPiValue{"pi"};
const ScriptBuiltinValue<Vector> kInVectorValue{"in_vector"};
const ScriptBuiltinValue<Vector> kOutVectorValue{"out_vector"};
const ScriptBuiltinValue<Vector> kRightVectorValue{"right_vector"};
const ScriptBuiltinValue<Vector> kLeftVectorValue{"left_vector"};
const ScriptBuiltinValue<Vector> kUpVectorValue{"up_vector"};
const ScriptBuiltinValue<Vector> kDownVectorValue{"down_vector"};
const ScriptBuiltinValue<Vector> kZeroVectorValue{"zero_vector"};
const ScriptBuiltinValue<float> kPhysicsTimePassedValue{"physicsTimePassed"};
const ScriptBuiltinValue<float> kPhysicsRemainingTimeValue{"physicsRemainingTime"};
// An integer among the physics numbers. Declared as float, its kind would disagree with the module
// and reads would yield 0.
const ScriptBuiltinValue<int32_t> kPhysicsNumTimestepsValue{"physicsNumTimesteps"};
// The entity values fall back to EntityRef() when unavailable, so test the result before using it.
const ScriptBuiltinValue<EntityRef> kSceneValue{"scene"};
const ScriptBuiltinValue<EntityRef> kAnnotateValue{"annotate"};
const ScriptBuiltinValue<EntityRef> kPlatformValue{"platform"};
