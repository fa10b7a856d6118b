#pragma once
// The text shown when the disc cannot be read. It starts empty and reads as
// "Error reading from DVD" until a script sets a line of a text entity
// (the builtin "set_disc_error_message(entity,integer)").
#include <cstdint>

#include "libs/toolbox/str.h"

class Entity;

// The text node's line lookup: line `line` (clamped into the node's line
// range) of the entity's text, at most 1,024 characters. The scene graph
// installs it; without one a line reads empty.
class TextLineSource {
public:
  virtual ~TextLineSource() {}
  virtual DefaultWideStr GetLine(Entity* textEntity, int32_t line) = 0;
};

TextLineSource* GetTextLineSource();
TextLineSource* SetTextLineSource(TextLineSource* source);

void SetDiscErrorMessage(Entity* textEntity, int32_t line);
const DefaultWideStr& GetDiscErrorMessage();
// Empties the message (process end and tests).
void ClearDiscErrorMessage();
