/*
 * The constructor finds word bounds in the raw text with quotes and escapes still in place, then
 * hands each span to CleanWord for unescaping. Parse walks m_words, resolves each dashed word
 * against the declarations and moves it, with its value if it takes one, into m_optionValues or
 * m_listOptions. Words it skips stay in m_words as positional text. The getters look options up by
 * declared name without dashes, so Parse has to run before they find anything; a prefix typed for
 * an option is stored under the full declared name.
 */
#include "libs/toolbox/commandline.h"

#include <cctype>
#include <cstring>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

// Surrounding double quotes, then surrounding single quotes, are dropped
// from texts longer than 2 characters (so "" alone stays as it is).
void StripQuotes(Str& text) {
  // The order decides what happens to nested quotes. With double quotes outside and single ones
  // inside, both pairs go, because the single pair is outermost by the second round. With single
  // quotes outside, only they go and the inner double quotes stay.
  const char quotes[] = {'"', '\''};
  for (char quote : quotes) {
    int32_t length = text.Length();
    if (length > 2 && text[0] == quote && text[length - 1] == quote) text = text.Mid(1, length - 2);
  }
}

// Drops the backslash of every escaped space, quote or backslash; any other
// backslash stays, so host paths keep theirs. The word is cleaned in a
// scratch block and becomes a text in one allocation: growing it a character
// at a time cost the temporary heap about twice a long word, and once that
// failed, every further character failed again.
Str CleanWord(const char* start, int32_t length) {
  // An escape turns two characters into one and nothing grows, so the cleaned word fits in length
  // + 1 bytes.
  char* chars = static_cast<char*>(
      TrackedAllocMayFail(CommandLine::kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, length + 1));
  if (!chars) {
    // The constructor pushes the empty text as a word all the same, so the words after it keep
    // their index.
    FormLogLine("CommandLine: no memory for a word of %d characters\n", length);
    return Str();
  }
  int32_t count = 0;
  for (int32_t i = 0; i < length; ++i) {
    char c = start[i];
    // The bound keeps next inside the span: a backslash that ends the word has nothing to escape
    // and is copied as text.
    if (c == '\\' && i + 1 < length) {
      char next = start[i + 1];
      if (next == ' ' || next == '"' || next == '\'' || next == '\\') {
        chars[count++] = next;
        ++i;
        continue;
      }
    }
    chars[count++] = c;
  }
  // The text is built before FreeMem releases the characters it is read from.
  Str word(chars, count);
  FreeMem(chars);
  StripQuotes(word);
  return word;
}

enum OptionKind { kFlag, kSingle, kList };

struct Declaration {
  Str name;         // the name the option is stored under
  Str matchName;    // the text up to the first '=' or the end
  OptionKind kind;
};

// Only a final =s or =l sets the kind. "level=s" gives kSingle with both names "level"; "level=9"
// is a flag stored under the whole text "level=9" but matched as "level". The minimum length of 3
// leaves at least one character for the name.
Declaration ReadDeclaration(const char* text) {
  Declaration result;
  int32_t length = static_cast<int32_t>(std::strlen(text));
  result.kind = kFlag;
  result.name = text;
  if (length >= 3 && text[length - 2] == '=') {
    char letter = text[length - 1];
    if (letter == 's' || letter == 'l') {
      result.kind = letter == 's' ? kSingle : kList;
      result.name = Str(text, length - 2);
    }
  }
  const char* equals = std::strchr(text, '=');
  result.matchName = equals ? Str(text, static_cast<int32_t>(equals - text)) : Str(text);
  return result;
}

}  // namespace

// A quote may open in the middle of a word, so -title="a b" is one word, and its inner quotes are
// left for Parse to drop. A backslash works inside quotes too: in "a\" b" the middle quote does
// not close, and the word becomes a" b.
CommandLine::CommandLine(const char* rawText)
    : m_words(kMemoryCategory, ALLOCATOR_DEFAULT),
      m_optionValues(kMemoryCategory, ALLOCATOR_DEFAULT, false),
      m_listOptions(kMemoryCategory, ALLOCATOR_DEFAULT, false) {
  if (!rawText) return;
  bool inWord = false;
  char quote = 0;
  bool escaping = false;
  int32_t start = 0;
  int32_t i = 0;
  for (; rawText[i] != 0; ++i) {
    char c = rawText[i];
    bool escaped = escaping;
    // Two backslashes escape each other.
    escaping = c == '\\' && !escaped;
    if (quote != 0) {
      // Only the kind of quote that opened can close, so an apostrophe within double quotes is
      // plain text.
      if (c == quote && !escaped) quote = 0;
    } else if ((c == '"' || c == '\'') && !escaped) {
      quote = c;
    }
    // The cast is needed because isspace is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!inWord) {
      if (!space) {
        inWord = true;
        start = i;
      }
    } else if (space && quote == 0 && !escaped) {
      m_words.PushBack(CleanWord(rawText + start, i - start));
      inWord = false;
    }
  }
  // The last word has no space after it to end it. An unclosed quote also ends up here, with the
  // rest of the text as one word.
  if (inWord) m_words.PushBack(CleanWord(rawText + start, i - start));
}

CommandLine::~CommandLine() {}

bool CommandLine::Fail(const Str& message) {
  m_lastError = message;
  return false;
}

// i moves on only past positional words. A handled option is erased instead, which brings the next
// word to the same index.
bool CommandLine::Parse(const char* const* declarations) {
  int declarationCount = 0;
  while (declarations && declarations[declarationCount]) ++declarationCount;
  vec<Declaration> decls(31, ALLOCATOR_TEMP);
  // Pushed in the order of the array, so match indexes both decls and declarations.
  for (int k = 0; k < declarationCount; ++k) decls.PushBack(ReadDeclaration(declarations[k]));

  int i = 0;
  while (i < m_words.Count()) {
    // A copy, because the erasures below shift the elements while word is still needed for
    // messages.
    const Str word = m_words[i];
    // A lone "-" is too short to be an option and stays positional; so does "--", whose name comes
    // out empty below.
    if (word.Length() < 2 || word[0] != '-') {
      ++i;
      continue;
    }
    Str name = word.Mid(word[1] == '-' ? 2 : 1, Str::npos);
    if (name.IsEmpty()) {
      ++i;
      continue;
    }
    Str value;
    bool hasValue = false;
    // The first '=' divides the word, so -map=a=b gives the name "map" and the value "a=b". Both
    // "-=x" and "-map=" fail, as one side is empty.
    int32_t equals = name.FindChar('=');
    if (equals != Str::npos) {
      value = name.Mid(equals + 1, Str::npos);
      name = name.Left(equals);
      hasValue = true;
      if (name.IsEmpty() || value.IsEmpty()) return Fail(fstr("Could not parse option '%s'", word.CStr()));
    }

    // An exact match wins; otherwise exactly one declaration may have the
    // name as a prefix.
    int match = -1;
    // With "logfile=s" and "log" declared, -log first matches "logfile" as a prefix, then "log"
    // exactly, which replaces it and ends the loop. -lo matches both as a prefix and fails as
    // ambiguous. The ambiguous flag counts only when no exact match turned up.
    bool exact = false;
    bool ambiguous = false;
    for (int k = 0; k < decls.Count() && !exact; ++k) {
      const Str& candidate = decls[k].matchName;
      if (name.Length() > candidate.Length() || std::strncmp(candidate.CStr(), name.CStr(), name.Length()) != 0) {
        continue;
      }
      if (name.Length() == candidate.Length()) {
        match = k;
        exact = true;
      } else if (match >= 0) {
        ambiguous = true;
      } else {
        match = k;
      }
    }
    if (!exact && ambiguous) return Fail(fstr("Ambiguous option '%s'", word.CStr()));
    if (match < 0) return Fail(fstr("Unknown option '%s'", word.CStr()));

    const Declaration& decl = decls[match];
    if (decl.kind == kFlag) {
      if (hasValue) return Fail(fstr("No value expected for option '-%s'", declarations[match]));
      m_optionValues.InsertOrAssign(decl.name, Str());
    } else {
      if (!hasValue) {
        // The next word is taken whatever it looks like, so "-offset -5" stores "-5" although it
        // starts with a dash. It is erased before the option word itself, while i still points at
        // the option.
        if (i + 1 >= m_words.Count()) return Fail(fstr("No argument found for option '-%s'", decl.name.CStr()));
        value = m_words[i + 1];
        m_words.Erase(i + 1);
      }
      // Needed for -title="a b": that word starts with a dash, so CleanWord left the quotes around
      // its value.
      StripQuotes(value);
      if (decl.kind == kList) {
        // InsertOrAssign gives back no pointer to the stored vector, hence the second lookup.
        // Values are appended in command-line order, which is the order GetListItem indexes.
        vec<Str>* values = m_listOptions.FindValue(decl.name);
        if (!values) {
          m_listOptions.InsertOrAssign(decl.name, vec<Str>(kMemoryCategory, ALLOCATOR_DEFAULT));
          values = m_listOptions.FindValue(decl.name);
        }
        if (values) values->PushBack(value);
      } else {
        // A repeated single-value option is an error, unlike a repeated flag. The stored options
        // outlive a Parse call, so a value from an earlier call counts as well.
        if (m_optionValues.Contains(decl.name)) {
          return Fail(fstr("Option '-%s' already has a value", decl.name.CStr()));
        }
        m_optionValues.InsertOrAssign(decl.name, value);
      }
    }
    m_words.Erase(i);
  }
  return true;
}

// The way to tell a given flag from an absent one, since GetValue returns the empty text for both.
bool CommandLine::IsSet(const char* name) const {
  if (!name) return false;
  Str key(name);
  return m_optionValues.Contains(key) || m_listOptions.Contains(key);
}

// List options live in the other map, so they give the empty text here; read them through
// GetListCount and GetListItem.
const char* CommandLine::GetValue(const char* name) const {
  if (!name) return "";
  const Str* value = m_optionValues.FindValue(Str(name));
  return value ? value->CStr() : "";
}

int CommandLine::GetListCount(const char* name) const {
  if (!name) return 0;
  const vec<Str>* values = m_listOptions.FindValue(Str(name));
  return values ? values->Count() : 0;
}

const char* CommandLine::GetListItem(const char* name, int index) const {
  if (!name) return "";
  const vec<Str>* values = m_listOptions.FindValue(Str(name));
  if (!values || index < 0 || index >= values->Count()) return "";
  return (*values)[index].CStr();
}

const char* CommandLine::GetWord(int index) const {
  if (index < 0 || index >= m_words.Count()) return "";
  return m_words[index].CStr();
}

// The text becomes one word as it is, with no splitting, unescaping or quote removal; null adds an
// empty word. A later Parse would treat a word with a leading dash as an option.
bool CommandLine::AddWord(const char* word) { return m_words.PushBack(Str(word ? word : "")); }

void CommandLine::RemoveWord(int index) {
  if (index >= 0 && index < m_words.Count()) m_words.Erase(index);
}
