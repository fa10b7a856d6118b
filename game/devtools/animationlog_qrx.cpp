// AnimationLog (module 112): counts how often each animation starts while
// the node is enabled, and writes "AnimationLog.txt" when play mode ends: a
// header, then one row per animation in byte order of the names with its
// count and its share of all starts. The node disables itself when it
// starts; a designer enables it for the run to be measured.
#include <cmath>
#include <cstring>
#include <string>

#include "game/devtools/animationloglib_qrx.h"
#include "kernel/script/builtin/formatscriptstring.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "libs/memory/memorymanager.h"

namespace animationlog {

struct AnimationLog : ScriptModule<AnimationLog> {};

// Both known by id.
const AnimationLog::Property<ScriptList<ScriptText>> kAnimNameList{ScriptPropertyId{0xd1f31b9du}, nullptr, nullptr, 0};  // sAnimNameList
const AnimationLog::Property<ScriptList<int32_t>> kPlayCountList{ScriptPropertyId{0x11cb7d7fu}, nullptr, nullptr, 0};   // iPlayCountList

const char* const kFileName = "AnimationLog.txt";
const char* const kHeader = "Animation Name, Times played, Percentage \n";

// A percentage with two decimals kept, in 32-bit floats: floor(count * 10000
// / total) / 100. The product is formed in 64 bits so that counts past
// 214748 do not wrap.
float Percentage(int32_t count, int32_t total) {
  const float share = static_cast<float>(static_cast<int64_t>(count) * 10000) / static_cast<float>(total);
  return std::floor(share) / 100.0f;
}

std::string NumberAsText(float n) {
  char* made = FormatScriptString(1, "%n", g_numberType, static_cast<double>(n));
  const std::string out = made ? made : "";
  if (made) FreeMem(made);
  return out;
}

// A name holding a comma or a double quote is quoted (quotes doubled), so
// every row keeps three fields.
std::string NameField(const char* name) {
  const std::string text = name ? name : "";
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

struct Root : AnimationLog::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(ScriptText, stmp);
  SCRIPT_LOCAL(int32_t, itmp);
  SCRIPT_LOCAL(bool, tmpenabled);
  SCRIPT_LOCAL(int32_t, _ifile);
  SCRIPT_LOCAL(int32_t, total);
  SCRIPT_LOCAL_NAMED(int32_t, irow, "i");
  SCRIPT_LOCAL(float, p);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  bool Enabled() { return PropertyOf(Self(), kEnabledProperty).Get(); }

  void OnLogAnimation(ScriptText sAnimName) {
    if (!Enabled()) return;
    auto names = Property(kAnimNameList);
    auto counts = Property(kPlayCountList);
    for (i = 0; i < names.Size(); ++i) {
      if (names[i].Get() == sAnimName) {
        counts[i] = counts[i].Get() + 1;
        return;
      }
    }
    names.PushBack(sAnimName);
    counts.PushBack(1);
    stmp = ScriptText("");
    // Insertion step: the new name moves down past every greater name.
    for (i = names.Size() - 1; i > 0 && std::strcmp(names[i].Get().CStr(), names[i - 1].Get().CStr()) < 0; --i) {
      stmp = names[i].Get();
      names[i] = names[i - 1].Get();
      names[i - 1] = stmp.Get();
      itmp = counts[i].Get();
      counts[i] = counts[i - 1].Get();
      counts[i - 1] = itmp.Get();
    }
  }

  void OnInitializeLocal() {
    PropertyOf(AnimationLogLib::GetLibraryEntity(), animationloglib::kAnimationLog) = EntityRef(Self());
    tmpenabled = Enabled();
    PropertyOf(Self(), kEnabledProperty) = false;
  }

  void OnPlayModeEnd() {
    if (!Enabled()) return;
    HANDLER_CALL_FOR(_ifile, kCreateLogFileBuiltin, ScriptText(kFileName));
    if (_ifile < 0) return;
    auto counts = Property(kPlayCountList);
    total = 0;
    for (irow = 0; irow < counts.Size(); ++irow) total = total + counts[irow].Get();
    HANDLER_CALL(kWriteToLogFileBuiltin, _ifile.Get(), ScriptText(kHeader));
    for (irow = 0; irow < counts.Size(); ++irow) {
      const int32_t count = counts[irow].Get();
      p = Percentage(count, total);
      const std::string row = NameField(Property(kAnimNameList)[irow].Get().CStr()) + ", " + std::to_string(count) + ", " +
                              NumberAsText(p) + "\n";
      HANDLER_CALL(kWriteToLogFileBuiltin, _ifile.Get(), ScriptText(row.c_str()));
    }
    HANDLER_CALL(kCloseLogFileBuiltin, _ifile.Get());
  }
};

}  // namespace animationlog

Script* RegisterAnimationLogScript(int moduleIndex) {
  using namespace animationlog;
  return RegisterScriptModule<AnimationLog>(ScriptModuleHeader("AnimationLog", moduleIndex).Base("Node"),
                                            {
                                                RootBlock<Root>(),
                                                On<&Root::OnLogAnimation>(animationloglib::kLogAnimation),
                                                On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                On<&Root::OnPlayModeEnd>(kPlayModeEndMessage),
                                            });
}
