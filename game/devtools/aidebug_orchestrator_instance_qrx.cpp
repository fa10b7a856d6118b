// AIDebug_orchestrator_instance (module 154): a text box under a character
// that lists the character's combat situation (its attack target, the
// orchestrator's target for it, its attackers with their health) on a grey
// background that fades down while nothing goes on. initialize_local makes
// the background; UpdateState runs the box and is entered by nothing in the
// game.
#include <algorithm>
#include <string>

#include "game/characters/characterroot_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/common/debugtext.h"
#include "game/devtools/debugdisplay.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace aidebug_orchestrator_instance {

// An empty tag type: the properties, functions and blocks below are all declared through it, which
// ties them to this one module.
struct AIDebugOrchestratorInstance : ScriptModule<AIDebugOrchestratorInstance> {};
using M = AIDebugOrchestratorInstance;

const M::Property<EntityRef> kOrchestrator{"m_eOrchestrator:entity", nullptr, nullptr, 3};                        // 0
const M::Property<ScriptText> kWriteToLog{"_tWriteToLog:string", "", "control=string|caption= Write to log:", 0};  // 1
// The character described. OnInitializeExternal fills it from the logical parent; while it is
// null, UpdateState leaves the text alone.
const M::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 0};                       // 2
// Holds the sprite that OnInitializeLocal creates; SetAmbient and AppendAttackers write to it
// without a null test.
const M::Property<EntityRef> kBackground{"_eBackground:entity", nullptr, nullptr, 0};                             // 3
// Size of the box before any attacker lines; AppendAttackers adds height to a copy and leaves this
// value as it is.
const M::Property<Vector> kSize{"_vSize:vector", "430.000000 80.000000 1.000000", nullptr, 0};                   // 4
// Five of them are registered under ids of their own, not their names' hashes.
const M::Property<float> kLineHeight{ScriptPropertyId{0xaad1a0fcu}, "30.000000", nullptr, 0};  // 5 _nLineHeight
const M::Property<Vector> kBgColor{"_vBgColor:vector", "0.600000 0.600000 0.600000", nullptr, 0};                // 6
// Ratio of background alpha to text opacity: at a fade of 0.5 the text gets 0.5 and the background
// 0.5 * 0.8 = 0.4.
const M::Property<float> kAmbient{"_nAmbient:number", "0.800000",
                                  "control=slider|min=0.0|max=1.0|caption=Background Ambient|category=Fade Parameters", 0};  // 7
// The current text opacity, carried from frame to frame by Fade.
const M::Property<float> kFade{ScriptPropertyId{0x5be2921bu}, "0.000000", nullptr, 0};  // 8 _nFade
// Added once a frame, so climbing from 0.5 to 1.0 takes about 10 frames.
const M::Property<float> kFadeInSpeed{ScriptPropertyId{0xf0aa2d7cu}, "0.050000",
                                      "control=string|caption=Fade In Speed|category=Fade Parameters", 0};  // 9 _nFadeInSpeed
// Subtracted once a frame, so sinking from 1.0 to 0.5 takes about 50 frames, five times as long as
// the way up.
const M::Property<float> kFadeOutSpeed{ScriptPropertyId{0x18e8942eu}, "0.010000",
                                       "control=string|caption=Fade Out Speed|category=Fade Parameters", 0};  // 10 _nFadeOutSpeed
const M::Property<float> kMinFade{ScriptPropertyId{0x0c65b2bdu}, "0.500000",
                                  "control=slider|min=0.0|max=1.0|caption=Min Fade|category=Fade Parameters", 0};  // 11 _nMinFade

using namespace debugdisplay;

const float kStartWait = 0.5f;
const char* const kBackgroundTexture = "/textures/grids/white_plain.bmp";
// The background reaches 5 pixels past the box on each side and lies behind it.
const float kBackgroundBorder = 5.0f;
// The two layers must stay in this order, or the background would cover the text.
const int32_t kBackgroundLayer = 1;
const int32_t kBoxLayer = 2;
const char* const kAutoName = "Character Orchestrator Debug";
const ScriptNamedProperty<Vector> kWorldPosOf{"worldPos:vector"};

struct Functions : M::Functions<Functions> {
  // Builds both texts from the _tWriteToLog property and the text now in the box, so it has to run
  // after the frame's text is complete.
  void WriteToLog() {
    // The names, types and order match kWriteToLogLocals, which describes these locals at
    // registration; change both together.
    ScriptFunctionLocal<ScriptText> info, delimiter;
    const BoxLogTexts texts = FormBoxLogTexts(Property(kWriteToLog).Get(), PropertyOf(Self(), kText).Get());
    info = ScriptText(texts.info.c_str());
    delimiter = ScriptText(texts.delimiter.c_str());
  }
  // Sets text opacity and background alpha separately, so the background can be fainter than the
  // text. Needs kBackground to be set already.
  void SetAmbient(float nTxtValue, float nBgValue) {
    const EntityRef background = Property(kBackground).Get();
    // Alpha is stored per corner; the same value in each gives an even background without a
    // gradient.
    for (const auto& alpha : kCornerAlpha) PropertyOf(background, alpha) = nBgValue;
    PropertyOf(Self(), kOpacity) = nTxtValue;
  }
};
constexpr ScriptFunctionRef<&Functions::WriteToLog> kWriteToLogFn{"WriteToLog()"};
const ScriptLocalDecl kWriteToLogLocals[] = {{"info", "string"}, {"delimiter", "string"}};
constexpr ScriptFunctionRef<&Functions::SetAmbient> kSetAmbient{"SetAmbient(nTxtValue:number,nBgValue:number)"};

struct Root : M::Block<Root> {
  // Does no work of its own: the module acts through the handlers below and through UpdateState.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    // Must come first: the new sprite is stored in kBackground, which the next line and SetAmbient
    // read.
    HANDLER_CALL_FOR(Property(kBackground), kCreateNodeBuiltin, ScriptText("Sprite"), EntityRef(Self()));
    const EntityRef background = Property(kBackground).Get();
    PropertyOf(background, kTexture) = ScriptText(kBackgroundTexture);
    // With the default size of 430 by 80 the sprite becomes 440 by 90.
    PropertyOf(background, kSpriteSizeProperty) = Property(kSize).Get() + Vector(2 * kBackgroundBorder, 2 * kBackgroundBorder, 0.0f);
    // Moves the sprite back by half of the added size, so the border is equal on opposite sides: a
    // box at (100, 50) puts it at (95, 45).
    PropertyOf(background, kWorldPosOf) = PropertyOf(Self(), kWorldPosOf).Get() - Vector(kBackgroundBorder, kBackgroundBorder, 0.0f);
    PropertyOf(background, kPriorityLayer) = kBackgroundLayer;
    for (const auto& colour : kCornerColour) PropertyOf(background, colour) = Property(kBgColor).Get();
    // With the default fade of 0 both text and background start out transparent, until Fade raises
    // them.
    HANDLER_CALL(kSetAmbient, Property(kFade).Get(), Property(kFade).Get());
    PropertyOf(Self(), kPriorityLayer) = kBoxLayer;
  }
  // Takes the logical parent as the character, but only if the world library holds a combat
  // orchestrator at this moment; otherwise kCharacterRoot keeps its value.
  void OnInitializeExternal() {
    if (PropertyOf(WorldLib::GetLibraryEntity(), worldlib::kCombatOrchestrator).Get().Get()) {
      Property(kCharacterRoot) = PropertyOf(Self(), kLogicalParentProperty).Get();
    }
  }
  // Uses the message as the occasion to name the box; the property list it receives is left
  // untouched.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    PropertyOf(Self(), kAutoNameProperty) = ScriptText(kAutoName);
    // Runs after the name is assigned, since it is handed just the entity and has to find the name
    // there.
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
  }
};

// Rebuilds the whole text each frame: it clears the box, lets the Append methods add their lines
// in order, then fades and logs. The script locals pass data between the steps: sincombat goes to
// the heading, enemylist to the attacker lines and to Fade.
struct UpdateState : M::Block<UpdateState> {
  SCRIPT_LOCAL(ScriptText, sincombat);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(ScriptList<EntityRef>, enemylist);
  SCRIPT_LOCAL(int32_t, i);
  // Shared by both asks in Body and reset to false before each, so the answer to the first cannot
  // pass for an answer to the second.
  bool m_answer = false;

  EntityRef Character() { return Property(kCharacterRoot).Get(); }
  // Looked up anew on each call, so a change of orchestrator in the world library takes effect at
  // the next use.
  EntityRef Orchestrator() { return PropertyOf(WorldLib::GetLibraryEntity(), worldlib::kCombatOrchestrator).Get(); }
  // Reads the box's text, adds the piece and writes it back. The text grows until someone clears
  // it, which Body does at the start of each pass.
  void Append(const std::string& piece) {
    PropertyOf(Self(), kText) = ScriptText((std::string(PropertyOf(Self(), kText).Get().CStr()) + piece).c_str());
  }
  int Body() {
    SCRIPT_BEGIN;
    sincombat = ScriptText("");
    enemylist.Clear();
    PropertyOf(Self(), kTextScalingProperty) = Vector(0.8f, 0.8f, 1.0f);
    PropertyOf(Self(), kSpriteSizeProperty) = Property(kSize).Get();
    SCRIPT_WAIT(kStartWait);
    while (true) {
      // A box made while no orchestrator existed describes nobody.
      if (PropertyOf(Orchestrator(), kGlobalEnabledProperty).Get() && Character().Get()) {
        PropertyOf(Self(), kText) = ScriptText("");
        m_answer = false;
        // Three states result: yellow with no label outside combat, dark red with "(In Combat)",
        // and bright red with "(Attacking)". The attack question is put only to a character
        // already in combat, and its answer replaces the first label and colour.
        SCRIPT_ASK(m_answer, Character(), characterroot::kIsInCombat);
        if (m_answer) {
          PropertyOf(Self(), kTextColorProperty) = Vector(0.8f, 0.0f, 0.0f);
          sincombat = ScriptText("(In Combat)");
          m_answer = false;
          SCRIPT_ASK(m_answer, Character(), characterroot::kIsAttacking);
          if (m_answer) {
            sincombat = ScriptText("(Attacking)");
            PropertyOf(Self(), kTextColorProperty) = Vector(1.0f, 0.0f, 0.0f);
          }
        } else {
          PropertyOf(Self(), kTextColorProperty) = Vector(0.8f, 0.8f, 0.0f);
          sincombat = ScriptText("");
        }
        // Call order is line order, because each step appends to the same text. The heading needs
        // sincombat, so it follows the combat questions.
        SCRIPT_DO(AppendHeading());
        SCRIPT_DO(AppendTargets());
        // The list is filled by the orchestrator and must be empty first, or attackers from the
        // previous frame could be listed and counted again.
        enemylist.Clear();
        SCRIPT_SEND(Orchestrator(), combatorchestrator::kGetAttackers, Character(), enemylist.Get());
        SCRIPT_DO(AppendAttackers());
        // Has to follow kGetAttackers, as it tests the size of enemylist.
        SCRIPT_DO(Fade());
        SCRIPT_CALL(kWriteToLogFn);
      }
      // Stands outside the condition, so the loop gives up the frame even when there is nothing to
      // show; otherwise it would spin without end.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void AppendHeading() {
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_ASK(name, Character(), characterroot::kGetDebugName);
    // Each value is preceded by its type tag, and the pairs must follow the order of the
    // placeholders. A character named Bob who attacks gives "Bob (Attacking)" above the dashed
    // rule.
    Append(FormatDebugText("%s %s\n---------------------------------------\n", g_stringType, name.Get().CStr(), g_stringType,
                           sincombat.Get().CStr()));
  }
  // Shows two targets that may differ: the one stored on the character itself and the one the
  // orchestrator names for it. Each gets a "none" line when null, so the block is two lines long
  // in either case.
  void AppendTargets() {
    etarget = PropertyOf(Character(), characterroot::p::kAttackTarget).Get();
    if (etarget.Get().Get()) {
      ScriptFunctionLocal<ScriptText> name;
      HANDLER_ASK(name, etarget.Get(), characterroot::kGetDebugName);
      Append(FormatDebugText("Attack Target: %s\n", g_stringType, name.Get().CStr()));
    } else {
      Append("Attack Target: None\n");
    }
    EntityRef own;
    HANDLER_ASK(own, Orchestrator(), combatorchestrator::kGetTarget, Character());
    if (own.Get()) {
      // Asked a second time for the line, as the box always did.
      EntityRef again;
      HANDLER_ASK(again, Orchestrator(), combatorchestrator::kGetTarget, Character());
      ScriptFunctionLocal<ScriptText> name;
      HANDLER_ASK(name, again, characterroot::kGetDebugName);
      Append(FormatDebugText("Own AI target: %s\n", g_stringType, name.Get().CStr()));
    } else {
      Append("No AI Target\n");
    }
  }
  // Grows box and background by one line height per attacker, then writes one numbered line for
  // each.
  void AppendAttackers() {
    const int32_t n = enemylist.Size();
    if (n > 0) {
      const Vector size = Property(kSize).Get();
      // Three attackers at the default line height add 3 * 30 = 90: the box becomes 430 by 170 and
      // the background 440 by 180.
      const float lines = static_cast<float>(n) * Property(kLineHeight).Get();
      PropertyOf(Self(), kSpriteSizeProperty) = size + Vector(0.0f, lines, 0.0f);
      PropertyOf(Property(kBackground).Get(), kSpriteSizeProperty) =
          size + Vector(2 * kBackgroundBorder, lines + 2 * kBackgroundBorder, 0.0f);
    }
    // Numbering starts at 0, as the index itself is printed.
    for (i = 0; i < n; i = i + 1) {
      const EntityRef attacker = enemylist[i.Get()].Get();
      ScriptFunctionLocal<ScriptText> name;
      HANDLER_ASK(name, attacker, characterroot::kGetDebugName);
      // Three placeholders take three pairs of tag and value: index, name, health. The line has
      // the form "0: Bob(health)".
      Append(FormatDebugText("%i: %s(%n)\n", g_integerType, i.Get(), g_stringType, name.Get().CStr(), g_numberType,
                             static_cast<double>(PropertyOf(attacker, characterroot::p::kHealth).Get())));
    }
  }
  // Per frame, not per second: down to the minimum while nobody fights the
  // character, back up once somebody does.
  void Fade() {
    EntityRef own;
    HANDLER_ASK(own, Orchestrator(), combatorchestrator::kGetTarget, Character());
    float fade = Property(kFade).Get();
    // Both must hold for the box to dim: the orchestrator has no target for the character, and
    // nobody is on the attacker list.
    if (!own.Get() && enemylist.Size() == 0) {
      // The minimum also lifts a lower value: from the starting fade of 0, one idle frame gives
      // max(0.5, -0.01) = 0.5 at once.
      fade = std::max(Property(kMinFade).Get(), fade - Property(kFadeOutSpeed).Get());
    } else if (fade < 1.0f) {
      // Capped at 1: from 0.98 a step of 0.05 gives 1.0 and not 1.03.
      fade = std::min(1.0f, fade + Property(kFadeInSpeed).Get());
    } else {
      // Already at full strength, so there is nothing to store or pass on.
      return;
    }
    // Kept unscaled for the next frame; the ambient factor goes into the background value alone
    // and does not build up.
    Property(kFade) = fade;
    HANDLER_CALL(kSetAmbient, fade, fade * Property(kAmbient).Get());
  }
};

}  // namespace aidebug_orchestrator_instance

Script* RegisterAIDebugOrchestratorInstanceScript(int moduleIndex) {
  using namespace aidebug_orchestrator_instance;
  // The TextBox base supplies the text, colour and size properties that the blocks set on Self().
  // The numbers beside the entries are their positions in the list, so a new entry in the middle
  // shifts those after it.
  return RegisterScriptModule<M>(ScriptModuleHeader("AIDebug_orchestrator_instance", moduleIndex).Base("TextBox"),
                                 {
                                     RootBlock<Root>(),                                                // 0
                                     On<&Root::OnInitializeLocal>(kInitializeLocalMessage),            // 1
                                     On<&Root::OnInitializeExternal>(kInitializeExternalMessage),      // 2
                                     On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 3
                                     StateBlock<UpdateState>("UpdateState", kAccessPrivate),           // 4
                                     Function(kWriteToLogFn, kWriteToLogLocals, kAccessPrivate),       // 5
                                     Function(kSetAmbient, kAccessPrivate),                            // 6
                                 });
}
