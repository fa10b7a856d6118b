#pragma once
// The program's command line: the raw text split into words (quotes and
// backslash escapes honoured), then matched against option declarations.
// Options take one or two leading dashes, a value after '=' or in the next
// word, and may be written as any unambiguous prefix of their name. After
// parsing, the words left are the positional arguments.
//
// Declarations, a null-terminated array: "name" is a flag, "name=s" an
// option with one value, "name=l" a list option that may be repeated.
//
// Used from the main thread only; no lock.
#include <cstdint>

#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class CommandLine {
public:
  static constexpr int kMemoryCategory = 23;

  // Splits rawText (null: no words) into words.
  explicit CommandLine(const char* rawText);
  ~CommandLine();

  // True when every word was processed; false at the first error, whose
  // message is then in GetLastError. Options read before the error keep
  // their values.
  bool Parse(const char* const* declarations);

  // True when name was given, as a flag, single-value or list option.
  bool IsSet(const char* name) const;
  // The value of a flag (empty) or single-value option; the empty text when
  // name was not given.
  const char* GetValue(const char* name) const;
  // The number of values of a list option; 0 when it was not given.
  int GetListCount(const char* name) const;
  // One value of a list option; the empty text for an index out of range.
  const char* GetListItem(const char* name, int index) const;

  // The words; after Parse, the positional arguments in their order.
  int GetWordCount() const { return m_words.Count(); }
  const char* GetWord(int index) const;
  const vec<Str>& GetWords() const { return m_words; }
  bool AddWord(const char* word);
  // Removes the word at index; an index out of range changes nothing.
  void RemoveWord(int index);

  const Str& GetLastError() const { return m_lastError; }

private:
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  bool Fail(const Str& message);

  vec<Str> m_words;
  AssocMap<Str, Str> m_optionValues;
  AssocMap<Str, vec<Str>> m_listOptions;
  Str m_lastError;
};
