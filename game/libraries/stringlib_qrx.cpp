// StringLib: texts for debug displays and editor hooks. Cuts follow the
// runtime's substring rule (a result only for 0 <= start < length); where
// that rule leaves a cut without a text, the members answer the natural text
// (the empty text, or the whole name).
#include "game/libraries/stringlib_qrx.h"

#include <climits>
#include <cmath>
#include <string>

#include "kernel/script/builtin/formatscriptstring.h"
#include "kernel/script/entity/entity.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/mathfunc.h"
#include "libs/toolbox/str.h"

namespace stringlib {

const ScriptNamedProperty<ScriptText> kModelResName{"modelRes:string"};

// The characters of text from start up to (not including) end, or the empty
// text when the range is not inside the text.
std::string StringCut(const std::string& text, int32_t start, int32_t end) {
  const int32_t length = static_cast<int32_t>(text.size());
  if (start < 0 || start > end || end > length) return std::string();
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

// The position of the last c, scanning from the end toward the first
// character, which the scan stops at without testing.
int32_t StringScanBack(const std::string& text, char c) {
  int32_t i = static_cast<int32_t>(text.size()) - 1;
  while (i > 0 && text[static_cast<size_t>(i)] != c) --i;
  return i;
}

// A whole number as the processor converts it: NaN and values outside the
// 32-bit range give -2147483648 (a plain cast would be undefined there).
int32_t StringTruncateToInt(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

void StringFunctions::DebugNodeName(ScriptReply<ScriptText> out, EntityRef) { out = ScriptText(""); }

void StringFunctions::FormatNum(ScriptReply<ScriptText> out, float n) {
  const std::string text = FloatToStr(n).CStr();
  const size_t point = text.find('.', 1);
  if (point == std::string::npos) {
    out = ScriptText(text.c_str());
    return;
  }
  size_t last = point - 1;
  for (size_t i = point + 1; i < text.size(); ++i) {
    if (text[i] != '0') last = i;
  }
  out = ScriptText(text.substr(0, last + 1).c_str());
}

void StringFunctions::DebugStripToLastSlash(ScriptReply<ScriptText> out, ScriptText s) {
  const std::string text = s.CStr();
  if (text.empty()) {
    out = ScriptText("");
    return;
  }
  const int32_t i = StringScanBack(text, '/');
  out = ScriptText(StringCut(text, i + 1, static_cast<int32_t>(text.size())).c_str());
}

void StringFunctions::DebugStripFromUnderscore(ScriptReply<ScriptText> out, ScriptText s) {
  const std::string text = s.CStr();
  if (text.empty()) {
    out = ScriptText("");
    return;
  }
  out = ScriptText(StringCut(text, 0, StringScanBack(text, '_')).c_str());
}

void StringFunctions::AutoNameHack(EntityRef e) {
  Entity* entity = e.Get();
  if (!entity || !entity->GetAutoName() || !entity->GetAutoName()[0]) return;
  char* candidate = FormatScriptString(1, "{%s}", g_stringType, entity->GetAutoName());
  if (!candidate) return;
  const std::string name = entity->GetName() ? entity->GetName() : "";
  // Only an unnamed node, a temporary name or an earlier auto name is renamed.
  if (name.empty() || name[0] == '~' || (name[0] == '{' && name[name.size() - 1] == '}')) {
    entity->SetName(candidate);
  }
  FreeMem(candidate);
}

void StringFunctions::DebugWowPct(ScriptReply<ScriptText> out, float n) {
  if (n < 0.0f) {
    ScriptFunctionLocal<ScriptText> positive;
    HANDLER_CALL_FOR(positive, kDebugWowPct, -n);
    out = ScriptText((std::string("-") + positive.CStr()).c_str());
    return;
  }
  if (n == 0.0f) {
    out = ScriptText("-");
    return;
  }
  if (n < 0.01f) {
    out = ScriptText("1");
    return;
  }
  out = ScriptText(IntToStr(StringTruncateToInt(std::floor(static_cast<double>(n * 100.0f + 0.5f)))).CStr());
}

void StringFunctions::GetModelNameFromModel(ScriptReply<ScriptText> out, EntityRef model) {
  bool hasModel = false;
  if (model.Get()) HANDLER_ASK(hasModel, model, kHasPropertyMessage, "modelres");
  if (!hasModel) {
    out = ScriptText("");
    return;
  }
  std::string name = static_cast<ScriptText>(PropertyOf(model, kModelResName)).CStr();
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/')) name = name.substr(slash + 1);
  // A name without an extension is kept whole.
  const size_t dot = name.find('.');
  out = ScriptText((dot == std::string::npos ? name : name.substr(0, dot)).c_str());
}

void StringFunctions::DebugNumDecs(ScriptReply<ScriptText> out, float number, int32_t decimals) {
  const float p = Pow(10.0f, static_cast<float>(decimals));
  const float rounded = static_cast<float>(std::floor(static_cast<double>(number * p + 0.5f))) / p;
  const std::string text = FloatToStr(rounded).CStr();
  if (decimals > 5) {
    out = ScriptText(text.c_str());
    return;
  }
  // A cut before the start of the text leaves the whole text.
  const int32_t end = static_cast<int32_t>(text.size()) - (6 - decimals);
  out = ScriptText(end > 0 ? text.substr(0, static_cast<size_t>(end)).c_str() : text.c_str());
}

const ScriptLocalDecl kFormatNumLocals[] = {{"s", "string"}, {"i", "integer"}, {"j", "integer"}};
const ScriptLocalDecl kStripLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kAutoNameHackLocals[] = {{"sname", "string"}, {"sautoname", "string"}};
const ScriptLocalDecl kGetModelNameFromModelLocals[] = {{"sreturnstring", "string"}, {"ibackslashindex", "integer"}};
const ScriptLocalDecl kDebugNumDecsLocals[] = {{"nmantisse", "number"}, {"n", "number"}, {"s", "string"}};

// The library's one property; nothing reads it.
const StringLib::Property<bool> kStringLibFlag{ScriptPropertyId{0xF4B2A0C2u}, "true", "", 3};

}  // namespace stringlib

Script* RegisterStringLibScript(int moduleIndex) {
  using namespace stringlib;
  return RegisterScriptModule<StringLib>(ScriptModuleHeader("StringLib", moduleIndex).Base("Node").Library(),
                                         {
                                             Function(kDebugNodeName),                                      // 0
                                             Function(kDebugShortNodeName),                                 // 1
                                             Function(kFormatNum, kFormatNumLocals),                        // 2
                                             Function(kDebugStripToLastSlash, kStripLocals),                // 3
                                             Function(kDebugStripFromUnderscore, kStripLocals),             // 4
                                             Function(kAutoNameHack, kAutoNameHackLocals),                  // 5
                                             Function(kDebugWowPct),                                        // 6
                                             Function(kGetModelNameFromModel, kGetModelNameFromModelLocals),  // 7
                                             Function(kDebugNumDecs, kDebugNumDecsLocals),                  // 8
                                             RootBlock<SharedRoot<StringLib>>(),                            // 9
                                         });
}
