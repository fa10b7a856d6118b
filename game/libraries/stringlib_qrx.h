#pragma once
// StringLib: the text library of the game scripts (numbers for display and
// debugging, cut paths and names, editor default names). Other modules call
// its members through these references, with the StringLib entity as self.
#include "game/gamemodules.h"

struct StringLib : ScriptModule<StringLib> {};

namespace stringlib {

// The library's one property (known by id; nothing reads it).
extern const StringLib::Property<bool> kStringLibFlag;  // 0 0xF4B2A0C2

struct StringFunctions : StringLib::Functions<StringFunctions> {
  void DebugNodeName(ScriptReply<ScriptText> out, EntityRef e);                        // 0 and 1
  void FormatNum(ScriptReply<ScriptText> out, float n);                                // 2
  void DebugStripToLastSlash(ScriptReply<ScriptText> out, ScriptText s);               // 3
  void DebugStripFromUnderscore(ScriptReply<ScriptText> out, ScriptText s);            // 4
  void AutoNameHack(EntityRef e);                                                      // 5
  void DebugWowPct(ScriptReply<ScriptText> out, float n);                              // 6
  void GetModelNameFromModel(ScriptReply<ScriptText> out, EntityRef model);            // 7
  void DebugNumDecs(ScriptReply<ScriptText> out, float number, int32_t decimals);      // 8
};

using S = StringFunctions;
// DebugNodeName and DebugShortNodeName share one body (as does InputCtrl's
// GetMappedDeviceNameForPlayer).
constexpr ScriptFunctionRef<&S::DebugNodeName> kDebugNodeName{"DebugNodeName(e:entity):string"};
constexpr ScriptFunctionRef<&S::DebugNodeName> kDebugShortNodeName{"DebugShortNodeName(e:entity):string"};
constexpr ScriptFunctionRef<&S::FormatNum> kFormatNum{"FormatNum(n:number):string"};
constexpr ScriptFunctionRef<&S::DebugStripToLastSlash> kDebugStripToLastSlash{"DebugStripToLastSlash(s:string):string"};
constexpr ScriptFunctionRef<&S::DebugStripFromUnderscore> kDebugStripFromUnderscore{"DebugStripFromUnderscore(s:string):string"};
constexpr ScriptFunctionRef<&S::AutoNameHack> kAutoNameHack{"AutoNameHack(e:entity)"};
constexpr ScriptFunctionRef<&S::DebugWowPct> kDebugWowPct{"DebugWowPct(n:number):string"};
constexpr ScriptFunctionRef<&S::GetModelNameFromModel> kGetModelNameFromModel{"GetModelNameFromModel(eModel:entity):string"};
constexpr ScriptFunctionRef<&S::DebugNumDecs> kDebugNumDecs{"DebugNumDecs(nNumber:number,iNumDecimals:integer):string"};

}  // namespace stringlib
