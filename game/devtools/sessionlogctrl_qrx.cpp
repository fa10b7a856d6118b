// SessionLogCtrl (module 263): the session logger. When the configuration
// names a profile and sets "use_session_log" to "true", it writes one small
// XML-like file per start, "/SessionLogs/<profile>_<n>.xml": "<Log>", one
// line per record as play goes on (each flushed at once, so the file is
// readable up to its last record after a crash), and "</Log>" when the log
// is closed. Otherwise it registers nothing and writes nothing, and its
// handlers build their texts into nothing.
//
// Record lines: "<Name Time="HH:MM:SS" Attrs/>" (timed) or
// "<Name Time="HH:MM:SS" Id="n" Attrs/>" (entity); the time is the real
// clock since play started. Attribute values are escaped (" < > &), so the
// file stays well-formed whatever the names hold.
#include "game/devtools/sessionlogctrl_qrx.h"

#include <string>

#include "game/characters/characterdef_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/devtools/sessionloglib_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/gameflow/scriptupdatelib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "kernel/script/builtin/formatscriptstring.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "libs/memory/memorymanager.h"

namespace sessionlogctrl {

using SL = SessionLogCtrl;

// Properties in declaration order (only _ifile is used).
const SL::Property<int32_t> kFile{"_ifile:integer", "-1", nullptr, 0};                 // 0
const SL::Property<ScriptText> kIndent{"_sindent:string", "\t", nullptr, 0};           // 1
// Declared by id instead of a "name:type" text like its neighbours, so the type is stated here by
// the C++ template argument alone.
const SL::Property<ScriptText> kExtra{ScriptPropertyId{0xd4d11fa4u}, "", nullptr, 0};  // 2 _sextra
const SL::Property<int32_t> kExtraInt{ScriptPropertyId{0x9a7108e7u}, "0", nullptr, 0};  // 3 _iextra
const SL::Property<ScriptText> kOutputString{"_soutputstring:string", "", nullptr, 0};  // 4
const SL::Property<bool> kSaveButton{"tSaveButton:truth", nullptr, "control=button|msg=command_save|caption=Save", 0};  // 5

// Read by name from two kinds of entity, character definitions and character roots, and written to
// both of their records as FragmentId.
const ScriptNamedProperty<int32_t> kFragmentIdProperty{"fragmentID:integer"};
// Read from the scene entity. It names the level in the LevelComplete, LevelRestart and LevelQuit
// records.
const ScriptNamedProperty<EntityRef> kLoadedLoadBlock{"loadedLoadBlock:entity"};

// Means that no log is open. It has to equal the "-1" default of _ifile, because XmlWrite,
// XmlClose and CloseOpenLog compare the property with it before they do anything.
const int32_t kNoFile = -1;
// Takes the cleaned profile first and the drawn number second: profile "dev" and number 4217 give
// "/SessionLogs/dev_4217.xml".
const char* const kPathFormat = "/SessionLogs/%s_%i.xml";
// Handed to the random integer call that supplies the number in the file name. The number is
// drawn, not counted up, so file names do not show the order of the starts.
const int32_t kRandomFileRange = 99999;

// GAME_EVENTS the log writes.
const int32_t kEventSceneActivated = 1;
const int32_t kEventSceneDeactivating = 2;
const int32_t kEventLevelEnd = 101;
// For this event and the damage event below, the sender is the character that was hit, the entity
// data is the inflictor, the number data the damage and the integer data the attack id.
const int32_t kEventCharacterDead = 201;
const int32_t kEventCharacterDamageReceived = 203;

// --- Texts.

std::string TakeFormatted(char* made) {
  // Takes ownership of the buffer. The text has to be copied before FreeMem releases it, and a
  // null buffer gives an empty string.
  const std::string out = made ? made : "";
  if (made) FreeMem(made);
  return out;
}

// FormatScriptString takes the count of values, the format, and then a type and a value for each
// placeholder. The count has to match the pairs that follow.
std::string NumberText(float n) {
  return TakeFormatted(FormatScriptString(1, "%n", g_numberType, static_cast<double>(n)));
}

// The parts are joined by commas without spaces, so a position stays one compact attribute value.
std::string VectorText(const Vector& v) { return "(" + NumberText(v.x) + "," + NumberText(v.y) + "," + NumberText(v.z) + ")"; }

// An attribute value: the four characters that would end or open markup
// become entities.
std::string Escaped(const char* text) {
  std::string out;
  // A null text is read as an empty one. The input is walked once and the output is not looked at
  // again, so the ampersands of the entities written here are not escaped a second time: A&B
  // becomes A&amp;B. An apostrophe passes unchanged, which is fine because the values are wrapped
  // in double quotes.
  for (const char* c = text ? text : ""; *c; ++c) {
    switch (*c) {
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += *c;
    }
  }
  return out;
}

// The profile as part of a file name: folder separators and parent steps
// cannot leave the log folder.
std::string FileNamePart(const std::string& profile) {
  std::string out;
  for (size_t i = 0; i < profile.size(); ++i) {
    if (profile[i] == '/' || profile[i] == '\\') {
      // Both kinds of slash are replaced, one character for one.
      out += '_';
    } else if (profile[i] == '.' && i + 1 < profile.size() && profile[i + 1] == '.') {
      // Two dots in a row are replaced as a pair, and the extra step of i skips the second one. A
      // single dot is kept. "../a/b" becomes "___a_b", while "v1.2" stays "v1.2". Different
      // profiles can therefore share one result, such as "a/b" and "a_b".
      out += "__";
      ++i;
    } else {
      out += profile[i];
    }
  }
  return out;
}

// Pads but does not cut: 7 gives "07", 42 gives "42" and 123 gives "123", so hours above 99 keep
// their digits. RealTimeText passes zero or more.
std::string TwoDecimalInt(int32_t i) { return (i < 10 ? "0" : "") + std::to_string(i); }

// Turns seconds into hours, minutes and seconds joined by the separator. 3725.9 with ":" is cut to
// 3725, which leaves 125 after the hour and 5 after the minutes, and gives "01:02:05".
std::string RealTimeText(float realtime, const char* separator) {
  // Converting a float outside the int32_t range is undefined in C++, so the value is limited
  // first. The float constant rounds up to 2147483648, so the test catches each value that is too
  // large. Negative values and NaN fail the comparison with zero and become 0.
  const int32_t irealtime = realtime >= 2147483647.0f ? 2147483647 : static_cast<int32_t>(realtime > 0.0f ? realtime : 0.0f);
  const int32_t ihourrest = irealtime % 3600;
  const int32_t ihours = (irealtime - ihourrest) / 3600;
  const int32_t iminrest = ihourrest % 60;
  const int32_t imins = (ihourrest - iminrest) / 60;
  return TwoDecimalInt(ihours) + separator + TwoDecimalInt(imins) + separator + TwoDecimalInt(iminrest);
}

// --- What the pieces read of entities (a null entity reads -1 and empty).

int32_t EntityId(const EntityRef& e) { return e.Get() ? e.Get()->GetSessionID() : -1; }

// Returns the raw name. Callers escape it themselves or hand it to TextPiece, which does so.
template <typename C>
std::string NameOf(C& c, const EntityRef& e) {
  return e.Get() ? c.PropertyOf(e, kNameProperty).Get().CStr() : "";
}

// The reply is copied into a std::string, so the result stays valid after the script local is
// gone. Callers preparing an attribute value still have to escape it.
template <typename C>
std::string EnumName(C& c, const char* enumeration, int32_t value) {
  ScriptFunctionLocal<ScriptText> name;
  c.CallFor(name, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText(enumeration), value);
  return name.Get().CStr();
}

// Asks the configuration again on each call and keeps nothing, so two calls can differ if the
// configuration changes in between.
template <typename C>
std::string ConfigText(C& c, const char* key) {
  ScriptFunctionLocal<ScriptText> text;
  c.CallFor(text, kGetConfigStringBuiltin, ScriptText(key));
  return text.Get().CStr();
}

// Like the other pieces below, it ends with a space, so pieces can be joined with a plain + and
// still be separate attributes. A null entity is written as Id="-1".
std::string IdPiece(const EntityRef& e) { return "Id=\"" + std::to_string(EntityId(e)) + "\" "; }
std::string AttackIdPiece(int32_t id) { return "AttackId=\"" + std::to_string(id) + "\" "; }
// The attribute stays in the record even without an entity: a missing inflictor gives
// InflictorId="-1".
std::string OptionalIdPiece(const char* key, const EntityRef& e) {
  return std::string(key) + "=\"" + std::to_string(EntityId(e)) + "\" ";
}
std::string DamagePiece(float damage) { return "Damage=\"" + NumberText(damage) + "\" "; }

// Asks the entity's type for the property before reading it. In both cases the attribute is
// written, so the records that use this piece have the same set of attributes.
template <typename C>
std::string PositionPiece(C& c, const EntityRef& e) {
  // Pivot nodes and physics actors both answer worldPos; anything else has
  // no position and gives an empty value.
  if (!e.Get() || !e.Get()->GetType()->HasProperty(static_cast<int32_t>(kWorldPosProperty.GetId()))) return "Position=\"\" ";
  return "Position=\"" + VectorText(c.PropertyOf(e, kWorldPosProperty).Get()) + "\" ";
}

// The tag becomes the attribute's name. A button value without a name in the enumeration drops the
// whole attribute, unlike TextPiece, which writes an empty value.
template <typename C>
std::string ButtonPiece(C& c, const char* tag, int32_t button) {
  const std::string name = EnumName(c, "LOGICAL_INPUT_BUTTONS", button);
  return name.empty() ? std::string() : std::string(tag) + "=\"" + Escaped(name.c_str()) + "\" ";
}

// Escapes the value but not the key, so the key has to be a valid attribute name already. Do not
// pass a value that is already escaped, or its ampersands are escaped twice.
std::string TextPiece(const char* key, const std::string& value) { return std::string(key) + "=\"" + Escaped(value.c_str()) + "\" "; }

// --- Plain functions.
struct Functions : SL::Functions<Functions> {
  void XmlCreate(ScriptText sFileName) {
    // Preset to "no log", so if the call leaves the variable untouched the later writes are
    // dropped.
    int32_t file = kNoFile;
    CallFor(file, kCreateLogFileBuiltin, sFileName);
    // The number has to be stored before the first write, because XmlWrite takes the file from
    // this property and not from a parameter.
    Property(kFile) = file;
    XmlWrite("<Log>\n");
  }
  // The one place where log text is handed to the file. The record functions need no check of
  // their own: without an open log their text ends here.
  void XmlWrite(ScriptText s) {
    const int32_t file = Property(kFile).Get();
    if (file == kNoFile) return;
    Call(kWriteToLogFileBuiltin, file, s);
  }
  // The variant without a time. As in the two functions below, the name and the attributes go in
  // as given, so their values have to be escaped by the caller.
  void WriteTag(ScriptText sName, ScriptText sAttributes) {
    XmlWrite(("<" + std::string(sName.CStr()) + " " + sAttributes.CStr() + "/>\n").c_str());
  }
  // Builds the common form of a record, with the time ahead of the caller's attributes. An empty
  // attribute text is allowed and leaves just a space before the closing slash.
  void WriteTimedTag(ScriptText sName, ScriptText sAttributes) {
    const std::string time = RealTimeText(BuiltinValueOf(kRealTimeValue), ":");
    XmlWrite(("<" + std::string(sName.CStr()) + " Time=\"" + time + "\" " + sAttributes.CStr() + "/>\n").c_str());
  }
  // Writes the entity's session id itself, so the caller's attributes should not hold an Id again.
  // A repeated attribute name is not well-formed XML.
  void WriteEntityTag(ScriptText sTagName, EntityRef eEntity, ScriptText sAttributes) {
    const std::string time = RealTimeText(BuiltinValueOf(kRealTimeValue), ":");
    XmlWrite(("<" + std::string(sTagName.CStr()) + " Time=\"" + time + "\" Id=\"" + std::to_string(EntityId(eEntity)) +
              "\" " + sAttributes.CStr() + "/>\n")
                 .c_str());
  }
  // The order matters: the end tag needs the file still open, and the property is reset last, so
  // later writes and a second XmlClose return at once.
  void XmlClose() {
    const int32_t file = Property(kFile).Get();
    if (file == kNoFile) return;
    XmlWrite("</Log>\n");
    Call(kCloseLogFileBuiltin, file);
    Property(kFile) = kNoFile;
  }
  // The SessionEnd record has to come first, since after XmlClose there is no file to take it.
  // Calling this again writes nothing, because both steps then find no open log.
  void Close() {
    DumpSessionEndString();
    XmlClose();
  }

  // Expects the log to be open already. The profile is written here as configured, apart from
  // escaping, so it can differ from the cleaned form in the file name: "a/b" here stands beside
  // "a_b" there.
  void DumpSessionStart() {
    const std::string sprofile = ConfigText(*this, "profile_name");
    const std::string sbuildtype = ConfigText(*this, "build_type");
    WriteTimedTag("SessionStart", ("Profile=\"" + Escaped(sprofile.c_str()) + "\" BuildType=\"" + Escaped(sbuildtype.c_str()) +
                                   "\"")
                                      .c_str());
  }
  void DumpSessionEndString() { WriteTimedTag("SessionEnd", ""); }
  void DumpSceneActivated(EntityRef eScene);
  void DumpSceneDeactivated(EntityRef) { WriteTimedTag("SceneDeactivated", ""); }
  // Damage without an inflictor leaves no record at all. Deaths below are treated differently.
  void DumpCharacterDamageReceived(EntityRef eCharacter, EntityRef eInflictor, float nDamage, int32_t iAttackId) {
    if (!eInflictor.Get()) return;
    WriteTimedTag("CharacterDamageReceived", DamagePieces(eCharacter, eInflictor, nDamage, iAttackId).c_str());
  }
  // A death is recorded even without an inflictor, in which case InflictorId is -1.
  void DumpCharacterDead(EntityRef eCharacter, EntityRef eInflictor, float nDamage, int32_t iAttackId) {
    WriteTimedTag("CharacterDead", DamagePieces(eCharacter, eInflictor, nDamage, iAttackId).c_str());
  }
  // The three level records differ in their name alone. DumpLevelRecord finds the level and skips
  // the record when there is none.
  void DumpLevelComplete() { DumpLevelRecord("LevelComplete"); }
  void DumpLevelRestart() { DumpLevelRecord("LevelRestart"); }
  void DumpLevelQuit() { DumpLevelRecord("LevelQuit"); }
  void RecursiveDumpCharacterRoot(EntityRef eNode);
  void DumpCharacterDef();
  void DumpCharacterState(EntityRef) {}

  // This and the other functions ending in Str give scripts the same pieces that the C++ handlers
  // use, so an attribute's form is decided in one place. The trailing space is part of the reply.
  void PositionStr(ScriptReply<ScriptText> out, EntityRef eCharacter) { out = PositionPiece(*this, eCharacter).c_str(); }
  void InflictorIdStr(ScriptReply<ScriptText> out, EntityRef eInflictor) {
    out = OptionalIdPiece("InflictorId", eInflictor).c_str();
  }
  void TargetIdStr(ScriptReply<ScriptText> out, EntityRef e) { out = OptionalIdPiece("TargetId", e).c_str(); }
  void LogicInputButtonStr(ScriptReply<ScriptText> out, ScriptText sTag, int32_t iLogicButton) {
    out = ButtonPiece(*this, sTag.CStr(), iLogicButton).c_str();
  }
  void DamageStr(ScriptReply<ScriptText> out, float nDamage) { out = DamagePiece(nDamage).c_str(); }
  void TimeStr(ScriptReply<ScriptText> out) {
    out = ("Time=\"" + RealTimeText(BuiltinValueOf(kRealTimeValue), ":") + "\" ").c_str();
  }
  void IdStr(ScriptReply<ScriptText> out, EntityRef eCharacter) { out = IdPiece(eCharacter).c_str(); }
  void AttackIdStr(ScriptReply<ScriptText> out, int32_t iAttackId) { out = AttackIdPiece(iAttackId).c_str(); }
  void GetProfile(ScriptReply<ScriptText> out) { out = ConfigText(*this, "profile_name").c_str(); }
  // Compares with the exact text "true", so "True" or "1" count as off. It looks at this one
  // setting, while LoggingEnabled also requires a profile.
  void UseSessionLogging(ScriptReply<bool> out) { out = ConfigText(*this, "use_session_log") == "true"; }
  void GetRealTime(ScriptReply<ScriptText> out, ScriptText sSeperator) {
    out = RealTimeText(BuiltinValueOf(kRealTimeValue), sSeperator.CStr()).c_str();
  }
  void GetTwoDecimalInt(ScriptReply<ScriptText> out, int32_t i) { out = TwoDecimalInt(i).c_str(); }
  void IsSessinLogEnabled(ScriptReply<bool> out) { out = LoggingEnabled(); }

  // Both conditions are needed: the switch has to be on, and the profile has to be non-empty
  // because it becomes part of the file name. The configuration is read anew at each question.
  bool LoggingEnabled() { return !ConfigText(*this, "profile_name").empty() && ConfigText(*this, "use_session_log") == "true"; }
  // Shared by the damage and death records so that both have the same attributes in the same
  // order. The position is that of the character that was hit, not of the inflictor.
  std::string DamagePieces(EntityRef eCharacter, EntityRef eInflictor, float nDamage, int32_t iAttackId) {
    return IdPiece(eCharacter) + OptionalIdPiece("InflictorId", eInflictor) + AttackIdPiece(iAttackId) + DamagePiece(nDamage) +
           PositionPiece(*this, eCharacter);
  }
  // The level's name is that of the load block the current scene reports as loaded. With no loaded
  // block there is no level to name, and nothing is written.
  void DumpLevelRecord(const char* record) {
    const EntityRef block = PropertyOf(BuiltinValueOf(kSceneValue), kLoadedLoadBlock).Get();
    if (!block.Get()) return;
    WriteTimedTag(record, ("Name=\"" + Escaped(NameOf(*this, block).c_str()) + "\"").c_str());
  }
  // The overload that does the walk. The depth is passed along in C++ and is not part of the
  // script signature.
  void RecursiveDumpCharacterRoot(EntityRef eNode, int depth);
};

// Modes outside 1 to 4 give an empty text, so the GameMode attribute is still written. The texts
// are fixed and hold no markup, so the caller does not escape them.
const char* GameModeText(int32_t mode) {
  switch (mode) {
    case 1: return "Korvane";
    case 2: return "Brannock";
    case 3: return "Coop";
    case 4: return "MainMenu";
    default: return "";
  }
}

void Functions::DumpSceneActivated(EntityRef eScene) {
  // Mode 0 has no text in GameModeText, so a mode that is not filled in shows as an empty
  // attribute.
  int32_t igamemode = 0;
  CallFor(igamemode, projectlib::kGetGameMode);
  WriteTimedTag("SceneActivated", ("Name=\"" + Escaped(NameOf(*this, eScene).c_str()) + "\" GameMode=\"" +
                                   GameModeText(igamemode) + "\"")
                                      .c_str());
  // The definitions are written before the tree is walked, so a reader of the log meets the
  // CharacterDef records ahead of the CharacterRoot records of the same scene.
  DumpCharacterDef();
  RecursiveDumpCharacterRoot(eScene);
  // One ability list per playable character, Korvane's first.
  for (int32_t playable = 0; playable < 2; ++playable) {
    for (int32_t i = 0;; ++i) {
      // The lists are fetched again on each pass, so the bounds test and the access below it see
      // the same state. Testing the outer size first keeps lists[playable] from being read when
      // that character has no list.
      const auto lists = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAbilityListList);
      if (playable >= lists.Size() || i >= lists[playable].Size()) break;
      const int32_t ability = lists[playable][i].Get().iAbility().Get();
      // Writes nothing itself. The message goes to this same script, where OnAbilityState looks up
      // the names and the unlock state and writes the AbilityState record.
      Send(Self(), kLogAbilityState, playable, ability);
    }
  }
}

void Functions::DumpCharacterDef() {
  for (int32_t i = 0;; ++i) {
    // Fetched on each pass, so the size test matches the list that is then indexed.
    const auto defs = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterDefList);
    if (i >= defs.Size()) break;
    const EntityRef echardef = defs[i].Get();
    // An empty slot is skipped and does not end the loop, so definitions after a gap are still
    // logged.
    if (!echardef.Get()) continue;
    const int32_t type = PropertyOf(echardef, characterdef::kCharacterType).Get();
    const std::string stypename = EnumName(*this, "CHARACTER_TYPES", type);
    const int32_t fragment = PropertyOf(echardef, kFragmentIdProperty).Get();
    // The Id in this record is the session id of the definition entity, and Type is the name of
    // the character type, not its number.
    WriteEntityTag("CharacterDef", echardef,
                   ("FragmentId=\"" + std::to_string(fragment) + "\" Name=\"" + Escaped(NameOf(*this, echardef).c_str()) +
                    "\" Type=\"" + Escaped(stypename.c_str()) + "\"")
                       .c_str());
  }
}

// The entry point that scripts and DumpSceneActivated use. It starts the walk at depth 0.
void Functions::RecursiveDumpCharacterRoot(EntityRef eNode) { RecursiveDumpCharacterRoot(eNode, 0); }

void Functions::RecursiveDumpCharacterRoot(EntityRef eNode, int depth) {
  // Scene trees are shallow; the bound only keeps a broken tree from
  // exhausting the stack.
  const int kMaxDepth = 256;
  // The start node has depth 0, so nodes down to depth 256 are visited and deeper ones are left
  // out without a record. A null start node ends the walk at once.
  if (!eNode.Get() || depth > kMaxDepth) return;
  bool isRoot = false;
  // The node is recognised by whether it handles the "CharacterRoot" message, not by its type. The
  // answer is preset to false, and the character properties below are read only after a yes.
  Ask(isRoot, eNode, kHasScriptMessage, ScriptText("CharacterRoot"));
  if (isRoot) {
    const int32_t fragment = PropertyOf(eNode, kFragmentIdProperty).Get();
    const int32_t type = PropertyOf(eNode, characterroot::p::kCharacterType).Get();
    // DefId holds the number of the character type, not the Id of a CharacterDef record. To match
    // the two, compare it with the type behind that record's Type name.
    WriteEntityTag("CharacterRoot", eNode,
                   ("FragmentId=\"" + std::to_string(fragment) + "\" Name=\"" + Escaped(NameOf(*this, eNode).c_str()) +
                    "\" DefId=\"" + std::to_string(type) + "\"")
                       .c_str());
  }
  // Children are visited whether or not the node itself is a character, so characters nested under
  // plain nodes or under other characters are found too. A parent is written before its children.
  // Siblings are taken in this loop and do not add to the depth.
  for (EntityRef echild = PropertyOf(eNode, kFirstLogicalChildProperty).Get(); echild.Get();
       echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get()) {
    RecursiveDumpCharacterRoot(echild, depth + 1);
  }
}

using F = Functions;
// These references tie a C++ method to its script signature and are used both for calls and for
// the registration below. The parameter types in the text have to follow those of the method. A
// ScriptReply parameter is not listed but appears as the return type after the last colon.
constexpr ScriptFunctionRef<&F::XmlCreate> kXmlCreate{"XmlCreate(sFileName:string)"};
constexpr ScriptFunctionRef<&F::XmlWrite> kXmlWrite{"XmlWrite(s:string)"};
constexpr ScriptFunctionRef<&F::WriteTag> kWriteTag{"WriteTag(sName:string,sAttributes:string)"};
constexpr ScriptFunctionRef<&F::WriteTimedTag> kWriteTimedTag{"WriteTimedTag(sName:string,sAttributes:string)"};
constexpr ScriptFunctionRef<&F::WriteEntityTag> kWriteEntityTag{
    "WriteEntityTag(sTagName:string,eEntity:entity,sAttributes:string)"};
constexpr ScriptFunctionRef<&F::XmlClose> kXmlClose{"XmlClose()"};
constexpr ScriptFunctionRef<&F::Close> kClose{"Close()"};
constexpr ScriptFunctionRef<&F::DumpSessionStart> kDumpSessionStart{"DumpSessionStart()"};
constexpr ScriptFunctionRef<&F::DumpSessionEndString> kDumpSessionEndString{"DumpSessionEndString()"};
constexpr ScriptFunctionRef<&F::DumpSceneActivated> kDumpSceneActivated{"DumpSceneActivated(eScene:entity)"};
constexpr ScriptFunctionRef<&F::DumpSceneDeactivated> kDumpSceneDeactivated{"DumpSceneDeactivated(eScene:entity)"};
constexpr ScriptFunctionRef<&F::DumpCharacterDamageReceived> kDumpCharacterDamageReceived{
    "DumpCharacterDamageReceived(eCharacter:entity,eInflictor:entity,nDamage:number,iAttackId:integer)"};
constexpr ScriptFunctionRef<&F::DumpCharacterDead> kDumpCharacterDead{
    "DumpCharacterDead(eCharacter:entity,eInflictor:entity,nDamage:number,iAttackId:integer)"};
constexpr ScriptFunctionRef<&F::DumpLevelComplete> kDumpLevelComplete{"DumpLevelComplete()"};
constexpr ScriptFunctionRef<&F::DumpLevelRestart> kDumpLevelRestart{"DumpLevelRestart()"};
constexpr ScriptFunctionRef<&F::DumpLevelQuit> kDumpLevelQuit{"DumpLevelQuit()"};
// The name has two overloads, so the cast has to pick the one without a depth. Without it the
// address would be ambiguous.
constexpr ScriptFunctionRef<static_cast<void (F::*)(EntityRef)>(&F::RecursiveDumpCharacterRoot)> kRecursiveDumpCharacterRoot{
    "RecursiveDumpCharacterRoot(eNode:entity)"};
constexpr ScriptFunctionRef<&F::DumpCharacterDef> kDumpCharacterDef{"DumpCharacterDef()"};
constexpr ScriptFunctionRef<&F::DumpCharacterState> kDumpCharacterState{"DumpCharacterState(eCharacterRoot:entity)"};
constexpr ScriptFunctionRef<&F::PositionStr> kPositionStr{"PositionStr(eCharacter:entity):string"};
constexpr ScriptFunctionRef<&F::InflictorIdStr> kInflictorIdStr{"InflictorIdStr(eInflictor:entity):string"};
constexpr ScriptFunctionRef<&F::TargetIdStr> kTargetIdStr{"TargetIdStr(e:entity):string"};
constexpr ScriptFunctionRef<&F::LogicInputButtonStr> kLogicInputButtonStr{
    "LogicInputButtonStr(sTag:string,iLogicButton:integer):string"};
constexpr ScriptFunctionRef<&F::DamageStr> kDamageStr{"DamageStr(nDamage:number):string"};
constexpr ScriptFunctionRef<&F::TimeStr> kTimeStr{"TimeStr():string"};
constexpr ScriptFunctionRef<&F::IdStr> kIdStr{"IdStr(eCharacter:entity):string"};
constexpr ScriptFunctionRef<&F::AttackIdStr> kAttackIdStr{"AttackIdStr(iAttackId:integer):string"};
constexpr ScriptFunctionRef<&F::GetProfile> kGetProfile{"GetProfile():string"};
constexpr ScriptFunctionRef<&F::UseSessionLogging> kUseSessionLogging{"UseSessionLogging():truth"};
constexpr ScriptFunctionRef<&F::GetRealTime> kGetRealTime{"GetRealTime(sSeperator:string):string"};
constexpr ScriptFunctionRef<&F::GetTwoDecimalInt> kGetTwoDecimalInt{"GetTwoDecimalInt(i:integer):string"};
constexpr ScriptFunctionRef<&F::IsSessinLogEnabled> kIsSessinLogEnabled{"IsSessinLogEnabled():truth"};

// Names and types of script locals, handed over at registration. The C++ bodies keep their working
// values in ordinary variables, so changing these tables does not change what the bodies compute.
const ScriptLocalDecl kSessionStartLocals[] = {{"sprofile", "string"}, {"sbuildtype", "string"}};
const ScriptLocalDecl kSceneActivatedLocals[] = {
    {"sgamemode", "string"}, {"igamemode", "integer"}, {"s", "string"}, {"ability", "ABILITY"}, {"i", "integer"}, {"j", "integer"}};
const ScriptLocalDecl kRecursiveLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kCharacterDefLocals[] = {{"echardef", "entity"}, {"stypename", "string"}, {"s", "string"}, {"i", "integer"}};

// The root block: the handlers' scratch texts (each handler keeps the text
// it built in its own cell until its next message) and the log's path.
struct Root : SL::Block<Root> {
  // Many of these cells carry the same script name "s", so each has its own C++ name. The third
  // argument is the script's name and the second the one used in this code.
  SCRIPT_LOCAL_NAMED(ScriptText, sattack, "s");
  SCRIPT_LOCAL_NAMED(ScriptText, sblock, "s");
  SCRIPT_LOCAL_NAMED(ScriptText, sdodge, "s");
  SCRIPT_LOCAL(ComboItemStruct, item);
  SCRIPT_LOCAL(ScriptText, scomboitem);
  SCRIPT_LOCAL_NAMED(ScriptText, scombo, "s");
  SCRIPT_LOCAL_NAMED(ScriptText, scameracenter, "s");
  SCRIPT_LOCAL_NAMED(ScriptText, scameralookat, "s");
  SCRIPT_LOCAL_NAMED(ScriptText, scameramove, "s");
  SCRIPT_LOCAL_NAMED(ScriptText, sfinishallowed, "s");
  SCRIPT_LOCAL_NAMED(ScriptText, sfinishdeny, "s");
  SCRIPT_LOCAL_NAMED(ScriptText, sfinishperform, "s");
  SCRIPT_LOCAL_NAMED(ScriptText, senterarea, "s");
  SCRIPT_LOCAL_NAMED(ScriptText, sleavearea, "s");
  SCRIPT_LOCAL_NAMED(ScriptText, sabilitybegin, "s");
  SCRIPT_LOCAL(int32_t, ilogicbutton);
  SCRIPT_LOCAL_NAMED(ScriptText, sabilityend, "s");
  SCRIPT_LOCAL_NAMED(ScriptText, scheckpoint, "s");
  SCRIPT_LOCAL_NAMED(ScriptText, sabilitystate, "s");
  SCRIPT_LOCAL(ScriptText, splayable);
  SCRIPT_LOCAL(ScriptText, senum);
  SCRIPT_LOCAL(bool, tunlocked);
  // Filled by OnInitializeExternal with the full path, and kept here after the log has been
  // opened.
  SCRIPT_LOCAL(ScriptText, sfilename);

  int Body() {
    // The root block has no work of its own and waits again whenever a wait ends. What it does
    // happens in the handlers below.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  // Sorts game events into records, and flags not tested here are ignored. For flag 201 with
  // integer data 7, the record is CharacterDead with AttackId="7", the sender as Id and the entity
  // data as InflictorId.
  void OnGameEvent(int32_t iEventFlag, EntityRef eSender, int32_t iData, float nData, EntityRef eData) {
    if (iEventFlag == kEventSceneActivated) {
      HANDLER_CALL(kDumpSceneActivated, eData);
    } else if (iEventFlag == kEventSceneDeactivating) {
      HANDLER_CALL(kDumpSceneDeactivated, eData);
    } else if (iEventFlag == kEventLevelEnd) {
      HANDLER_CALL(kDumpLevelComplete);
    } else if (iEventFlag == kEventCharacterDead) {
      HANDLER_CALL(kDumpCharacterDead, eSender, eData, nData, iData);
    } else if (iEventFlag == kEventCharacterDamageReceived) {
      HANDLER_CALL(kDumpCharacterDamageReceived, eSender, eData, nData, iData);
    }
  }

  // Keeps the record's text in its cell and writes the record.
  template <typename Cell>
  void Record(Cell& cell, const char* name, const std::string& attributes) {
    // The cell is set first and then passed on, so what is kept is the text that is written. The
    // attributes have to be escaped already. With no open log the cell is still filled, and
    // XmlWrite drops the record.
    cell = attributes.c_str();
    HANDLER_CALL(kWriteTimedTag, ScriptText(name), cell.Get());
  }

  void OnStartAttack(EntityRef eCharacterRoot, int32_t iAttackId, int32_t iType) {
    // Cleared first, so that a call that gives no text leaves Type empty and does not repeat the
    // text of the previous attack.
    scomboitem = ScriptText("");
    HANDLER_CALL_FOR(scomboitem, characterlib::kComboItem2ShortText, iType, ScriptText(""));
    Record(sattack, "Attack",
           IdPiece(eCharacterRoot) + AttackIdPiece(iAttackId) + PositionPiece(*this, eCharacterRoot) +
               TextPiece("Type", scomboitem.Get().CStr()));
  }
  void OnBlock(EntityRef e) { Record(sblock, "Block", IdPiece(e)); }
  void OnDodge(EntityRef e) { Record(sdodge, "Dodge", IdPiece(e)); }
  void OnComboUpdated(EntityRef, int32_t, ScriptList<ComboItemStruct>) {}
  // The combo is an entity, and it is logged by name and not by id. A null combo gives an empty
  // Combo attribute.
  void OnComboPerformed(EntityRef eCharacter, int32_t iAttackId, EntityRef eCombo) {
    Record(scombo, "CharacterComboPerformed",
           IdPiece(eCharacter) + AttackIdPiece(iAttackId) + TextPiece("Combo", NameOf(*this, eCombo)));
  }
  void OnLevelRestart() { HANDLER_CALL(kDumpLevelRestart); }
  void OnLevelQuit() { HANDLER_CALL(kDumpLevelQuit); }
  void OnCameraCenter(EntityRef e) { Record(scameracenter, "CameraCenter", IdPiece(e)); }
  void OnCameraLookAtPartner(EntityRef e) { Record(scameralookat, "CameraLookAtPartner", IdPiece(e)); }
  // The first vector is left unnamed because the record holds the stick position alone.
  void OnCameraMove(EntityRef eCharacterRoot, Vector, Vector vStick) {
    Record(scameramove, "CameraMove", IdPiece(eCharacterRoot) + "StickPos=\"" + VectorText(vStick) + "\" ");
  }
  void OnFinishingMoveAllowed(EntityRef eCharacterRoot, int32_t iLogicButton) {
    // The cell keeps the raw number. The record holds the button's name, or no Button attribute
    // when the number has no name.
    ilogicbutton = iLogicButton;
    Record(sfinishallowed, "FinishMoveAllowed", IdPiece(eCharacterRoot) + ButtonPiece(*this, "Button", iLogicButton));
  }
  void OnFinishingMoveDeny(EntityRef e) { Record(sfinishdeny, "FinishMoveDeny", IdPiece(e)); }
  // Id is the character performing the move, and TargetId is -1 when there is no target.
  void OnFinishingMovePerform(EntityRef eCharacterRoot, EntityRef eTargetCharacter, ScriptText sControlAction) {
    Record(sfinishperform, "FinishMovePerform",
           IdPiece(eCharacterRoot) + OptionalIdPiece("TargetId", eTargetCharacter) + TextPiece("Action", sControlAction.CStr()));
  }
  // The message passes the area first and the character second. In the record the character is the
  // Id and the area is given by name.
  void OnEnterArea(EntityRef eArea, EntityRef eCharacterRoot) {
    Record(senterarea, "EnterArea", IdPiece(eCharacterRoot) + TextPiece("Area", NameOf(*this, eArea)));
  }
  void OnLeaveArea(EntityRef eArea, EntityRef eCharacterRoot) {
    Record(sleavearea, "LeaveArea", IdPiece(eCharacterRoot) + TextPiece("Area", NameOf(*this, eArea)));
  }
  void OnButtonPressed(int32_t, EntityRef, EntityRef) {}
  void OnAbilityBegin(EntityRef eCharacterRoot, ScriptText sName) {
    Record(sabilitybegin, "AbilityBegin", IdPiece(eCharacterRoot) + TextPiece("Type", sName.CStr()));
  }
  void OnAbilityEnd(EntityRef eCharacterRoot, ScriptText sName) {
    Record(sabilityend, "AbilityEnd", IdPiece(eCharacterRoot) + TextPiece("Type", sName.CStr()));
  }
  // Runs for the messages DumpSceneActivated sends to this script, one per listed ability.
  // Playable 0 takes its ability names from the first enumeration and any other value takes them
  // from the second, which matches the order of the lists there.
  void OnAbilityState(int32_t iPlayable, int32_t iAbility) {
    splayable = EnumName(*this, "PLAYABLE_CHARACTERS", iPlayable).c_str();
    senum = EnumName(*this, iPlayable == 0 ? "ABILITIES_KRV" : "ABILITIES_BRN", iAbility).c_str();
    // Reset before the question, because the cell still holds the answer for the previous ability
    // and would show it if no answer came.
    tunlocked = false;
    HANDLER_ASK(tunlocked, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kIsAbilityUnlocked, iPlayable, iAbility);
    // The cells hold the plain names, and escaping happens while the record is built.
    Record(sabilitystate, "AbilityState",
           "Playable=\"" + Escaped(splayable.Get().CStr()) + "\" Name=\"" + Escaped(senum.Get().CStr()) + "\" Unlocked=\"" +
               (tunlocked ? "true" : "false") + "\"");
  }
  void OnCheckpointReached(int32_t iCheckpointId) {
    Record(scheckpoint, "CheckpointReached", "CheckpointId=\"" + std::to_string(iCheckpointId) + "\" ");
  }

  void OnInitializeLocal() {
    // Stored before the enabled check, so the library refers to this script even when logging is
    // off. Messages can then still arrive, and their records end in XmlWrite.
    PropertyOf(SessionLogLib::GetLibraryEntity(), sessionloglib::kSessionLogCtrl) = EntityRef(Self());
    bool enabled = false;
    HANDLER_CALL_FOR(enabled, kIsSessinLogEnabled);
    // Game events are asked for only when logging is on, so OnGameEvent is not registered for a
    // logger without a file.
    if (enabled) HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventsListener, EntityRef(Self()));
  }
  void OnInitializeExternal();
  void OnPlayModeEnd() {
    bool enabled = false;
    HANDLER_CALL_FOR(enabled, kIsSessinLogEnabled);
    // Writes the end of the log. The cleanup handlers that may run later find no open file and add
    // nothing.
    if (enabled) HANDLER_CALL(kClose);
  }
  // Saving ends the log for good: the file is created in OnInitializeExternal alone, so records
  // that arrive after this are dropped.
  void OnSave() { HANDLER_CALL(kClose); }
  // A logger that goes away (removed, or the scene ends) closes its log, so
  // the file always ends with "SessionEnd" and "</Log>".
  void OnDeinitialize() { CloseOpenLog(); }
  // May run after OnDeinitialize has closed the log. The check in CloseOpenLog then keeps the
  // closing lines from being written twice.
  void OnScriptDestruct() { CloseOpenLog(); }
  void CloseOpenLog() {
    // Tests the file and not the configuration, so an open log is closed even if the settings have
    // changed since it was created.
    if (Property(kFile).Get() != kNoFile) HANDLER_CALL(kClose);
  }
};

// Looks at every player's character every two seconds of game time (the
// look itself records nothing).
struct StateActive : SL::Block<StateActive> {
  // Script cells and not C++ locals, because Body is interrupted by waits and the loop needs its
  // place and controller afterwards.
  SCRIPT_LOCAL(EntityRef, eplayerctrl);
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      // The count is read again for each step, so a list that shrinks during the loop is not
      // indexed past its end.
      for (i = 0; i < ControllerCount(); ++i) {
        eplayerctrl = Controller(i);
        if (ControllerActive(eplayerctrl)) SCRIPT_CALL(kDumpCharacterState, PropertyOf(eplayerctrl.Get(), playerctrl::kCharacterRoot).Get());
        SCRIPT_DO((void)0);  // a pending transfer is taken here; no frame passes
      }
      // One wait follows the whole round, so the interval does not depend on the number of
      // players.
      SCRIPT_WAIT(2.0f);
    }
    SCRIPT_END;
  }
  // Follows the library to the player manager and from there to its controller list, anew on each
  // call.
  auto Controllers() {
    return PropertyOf(PropertyOf(PlayerLib::GetLibraryEntity(), playerlib::kPlayerManager).Get(), playermanager::kPlayerCtrlList);
  }
  int32_t ControllerCount() { return Controllers().Size(); }
  // Does not check the index, so the caller has to compare it with ControllerCount first, as Body
  // does.
  EntityRef Controller(int32_t index) { return Controllers()[index].Get(); }
  bool ControllerActive(const EntityRef& e) {
    // The order matters: the null test comes first because the properties are read from that
    // entity. The last test makes sure there is a character to pass on.
    return e.Get() && PropertyOf(e, kEnabledProperty).Get() && PropertyOf(e, playerctrl::kCharacterRoot).Get().Get();
  }
};

void Root::OnInitializeExternal() {
  bool enabled = false;
  // When logging is off the handler stops before it makes a file, registers for updates or enters
  // StateActive, and _ifile keeps its default.
  HANDLER_CALL_FOR(enabled, kIsSessinLogEnabled);
  if (!enabled) return;
  int32_t number = 0;
  HANDLER_CALL_FOR(number, kRandIntegerBuiltin, kRandomFileRange);
  {
    ScriptFunctionLocal<ScriptText> profile;
    HANDLER_CALL_FOR(profile, kGetProfile);
    // The profile is cleaned here, before it becomes part of the path. The temporary string lives
    // until the end of the whole statement, so its c_str() is valid during formatting, and
    // TakeFormatted frees the buffer made by the call.
    sfilename = TakeFormatted(FormatScriptString(2, kPathFormat, g_stringType, FileNamePart(profile.Get().CStr()).c_str(),
                                                 g_integerType, number))
                    .c_str();
  }
  // Has to come before DumpSessionStart, which would otherwise find no open file and lose its
  // record. It also makes SessionStart the first record after the opening tag.
  HANDLER_CALL(kXmlCreate, sfilename.Get());
  HANDLER_CALL(kDumpSessionStart);
  HANDLER_SEND(PropertyOf(ScriptUpdateLib::GetLibraryEntity(), scriptupdatelib::kScriptUpdateCtrl).Get(), scriptupdatectrl::kRegisterManualResume, scriptupdatelib::kBucketPostFrame,
               EntityRef(Self()));
  // Entered last, once the log is open and its first record has been written.
  HANDLER_ENTER_STATE(StateActive);
}

}  // namespace sessionlogctrl

Script* RegisterSessionLogCtrlScript(int moduleIndex) {
  using namespace sessionlogctrl;
  using R = Root;
  // The entries are given in the order of the numbers at their right, and a new one in the middle
  // shifts those after it. Functions are listed through the references above and messages through
  // On, which pairs a handler of Root with its message. A handler missing from this list is not
  // connected to its message.
  return RegisterScriptModule<SessionLogCtrl>(
      ScriptModuleHeader("SessionLogCtrl", moduleIndex).Base("Node"),
      {
          Function(kXmlCreate, kAccessPrivate),                                   // 0
          Function(kXmlWrite, kAccessPrivate),                                    // 1
          Function(kWriteTag, kAccessPrivate),                                    // 2
          Function(kWriteTimedTag, kAccessPrivate),                               // 3
          Function(kWriteEntityTag, kAccessPrivate),                              // 4
          Function(kXmlClose, kAccessPrivate),                                    // 5
          Function(kClose, kAccessPrivate),                                       // 6
          RootBlock<R>(),                                                         // 7
          On<&R::OnGameEvent>(kGameEvent),                                        // 8
          On<&R::OnStartAttack>(kLogStartAttack),                                 // 9
          On<&R::OnBlock>(kLogBlock),                                             // 10
          On<&R::OnDodge>(kLogDodge),                                             // 11
          On<&R::OnComboUpdated>(kLogComboUpdated),                               // 12
          On<&R::OnComboPerformed>(kLogComboPerformed),                           // 13
          On<&R::OnLevelRestart>(kLevelRestart),                                  // 14
          On<&R::OnLevelQuit>(kLevelQuit),                                        // 15
          On<&R::OnCameraCenter>(kLogCameraCenter),                               // 16
          On<&R::OnCameraLookAtPartner>(kLogCameraLookAtPartner),                 // 17
          On<&R::OnCameraMove>(kLogCameraMove),                                   // 18
          On<&R::OnFinishingMoveAllowed>(kLogFinishingMoveAllowed),               // 19
          On<&R::OnFinishingMoveDeny>(kLogFinishingMoveDeny),                     // 20
          On<&R::OnFinishingMovePerform>(kLogFinishingMovePerform),               // 21
          On<&R::OnEnterArea>(kCharacterEnterArea),                               // 22
          On<&R::OnLeaveArea>(kCharacterLeaveArea),                               // 23
          On<&R::OnButtonPressed>(kLogButtonPressed),                             // 24
          On<&R::OnAbilityBegin>(kLogAbilityBegin),                               // 25
          On<&R::OnAbilityEnd>(kLogAbilityEnd),                                   // 26
          On<&R::OnAbilityState>(kLogAbilityState),                               // 27
          On<&R::OnCheckpointReached>(kCheckpointReached),                        // 28
          StateBlock<StateActive>("StateActive", kAccessPrivate),                 // 29
          Function(kDumpSessionStart, kSessionStartLocals, kAccessPrivate),       // 30
          Function(kDumpSessionEndString, kAccessPrivate),                        // 31
          Function(kDumpSceneActivated, kSceneActivatedLocals, kAccessPrivate),   // 32
          Function(kDumpSceneDeactivated, kAccessPrivate),                        // 33
          Function(kDumpCharacterDamageReceived, kAccessPrivate),                 // 34
          Function(kDumpCharacterDead, kAccessPrivate),                           // 35
          Function(kDumpLevelComplete, kAccessPrivate),                           // 36
          Function(kDumpLevelRestart, kAccessPrivate),                            // 37
          Function(kDumpLevelQuit, kAccessPrivate),                               // 38
          Function(kRecursiveDumpCharacterRoot, kRecursiveLocals, kAccessPrivate),  // 39
          Function(kDumpCharacterDef, kCharacterDefLocals, kAccessPrivate),       // 40
          Function(kDumpCharacterState, kAccessPrivate),                          // 41
          Function(kPositionStr, kAccessPrivate),                                 // 42
          Function(kInflictorIdStr, kAccessPrivate),                              // 43
          Function(kTargetIdStr, kAccessPrivate),                                 // 44
          Function(kLogicInputButtonStr, kAccessPrivate),                         // 45
          Function(kDamageStr, kAccessPrivate),                                   // 46
          Function(kTimeStr, kAccessPrivate),                                     // 47
          Function(kIdStr, kAccessPrivate),                                       // 48
          Function(kAttackIdStr, kAccessPrivate),                                 // 49
          Function(kGetProfile, kAccessPrivate),                                  // 50
          Function(kUseSessionLogging, kAccessPrivate),                           // 51
          Function(kGetRealTime, kAccessPrivate),                                 // 52
          Function(kGetTwoDecimalInt, kAccessPrivate),                            // 53
          Function(kIsSessinLogEnabled, kAccessPrivate),                          // 54
          On<&R::OnInitializeLocal>(kInitializeLocalMessage),                     // 55
          On<&R::OnInitializeExternal>(kInitializeExternalMessage),               // 56
          On<&R::OnPlayModeEnd>(kPlayModeEndMessage),                             // 57
          On<&R::OnSave>(kSave),                                                  // 58
          On<&R::OnDeinitialize>(kDeinitializeMessage),                           // 59
          On<&R::OnScriptDestruct>(kScriptDestructMessage),                       // 60
      });
}
