#pragma once
// Entities in XML elements, in the text blocks of asset info files, and in
// property records: {owner local id, global property id, n, n cells} words,
// the cells being the value type's stream form with the entity as owner.
// The entity stream form is a counted type name, a word count W and W words
// of property records.
#include <cstdint>

#include "kernel/script/interface/datatype.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class Entity;
class StreamBuffer;
class XmlElement;

// An instance of the entity type the element's "EntityType" names, loaded
// from the element; null (with the warning "EntityWarning") when no entity
// type has that name.
Entity* CreateEntityFromXml(const XmlElement* element);

// The text a saved property value is written as: the type's text, numbers
// with the decimals that read back to the same float.
void FormatSavedPropertyText(Str& out, const DataType* valueType, const ValueCell* value, Entity* entity, int32_t id);

// Reads one text block: an instance of the block's type with its
// properties, or null after skipping a block whose type is unknown.
Entity* CreateEntityFromTextBlock(StreamBuffer& stream);
// Reads the count line, then the property lines up to the closing line.
void ReadPropertiesFromTextBlock(Entity* entity, StreamBuffer& stream);

// Appends one record per saved property; swap gives the big-endian form.
// False when a value cannot be staged (the records so far stay).
bool WritePropertyRecords(Entity* entity, vec<uint32_t>& out, bool swap);
// Applies the records from begin on that share the first record's owner id,
// up to end; returns the position after the last record used. A record
// whose counts run past end, or whose value runs past its own count, ends
// the run.
const uint32_t* ApplyPropertyRecords(Entity* entity, const uint32_t* begin, const uint32_t* end);
// Reads the entity stream form; null for an unknown type or a malformed
// stream (the counts are checked against the stream's size).
Entity* ReadEntityFromStream(StreamBuffer& stream);

// Copies every saved property through records; the destination keeps its
// own local id and session id.
void CopyProperties(Entity* source, Entity* destination);
// As CopyProperties, but "embedded" entity properties are deep-copied into
// the destination's own embedded entity (left alone when either is missing).
void CopyPropertiesDeep(Entity* source, Entity* destination);

// "CloneSelf:entity": a new instance of the entity's type with a deep copy
// of its properties.
void CloneSelfMSG(void* entity, ValueCell* args);
