/*
 * Carries an entity's saved properties to and from XML elements, text blocks and word records, and
 * copies them between entities. Both text forms end in SetPropertyFromText, which finds the
 * property by name, converts the text and sets the value. The binary form and CopyProperties share
 * WritePropertyRecords and ApplyPropertyRecords. The functions that create an entity find its
 * type, make an instance and then fill it, so a property that is skipped keeps the value the new
 * instance had.
 */
#include "kernel/script/entity/entityxml.h"

#include <cstdlib>
#include <cstring>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/builtinvaluetypes.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/valuestream.h"
#include "libs/adapter/streambuffer.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/logsink.h"
#include "libs/xml/xmldocument.h"

namespace {

// The value's cells start at this offset in a record; the count in the third header word leaves
// these three words out.
const int kRecordHeaderWords = 3;

// The registered entity type named name (by the hash of the name), or null;
// no script type is made on demand.
EntityType* FindEntityTypeByName(const char* name) {
  DataType* type = name ? FindDataTypeById(Crc32NoCase(name)) : nullptr;
  // The kind is tested before the cast because the lookup returns a plain DataType, which can be
  // of another kind.
  return type && type->GetKind() == DATATYPE_ENTITY ? static_cast<EntityType*>(type) : nullptr;
}

bool IsEmbedded(const EntityType* type, int32_t propertyId) {
  Str mode;
  // A property without a "mode" entry counts as not embedded, so CopyPropertiesDeep assigns it
  // like any other value.
  return EntityType::GetDescriptorValue(type->GetPropertyEditorDescriptor(propertyId), "mode", mode) &&
         StrEqualsNoCase(mode.CStr(), "embedded");
}

// A value its type does not hold valid (a number that is not finite) is
// skipped with a warning: the property keeps what it had.
bool IsValidValueOrWarn(const DataType* valueType, const ValueCell* value, const Entity* entity, int32_t id) {
  if (valueType->IsValid(value)) return true;
  const EntityType* type = entity->GetType();
  FormWarning("Entity", "Property %d of a '%s' is not a valid %s; the value is skipped\n", id,
              type ? type->GetName().CStr() : "", valueType->GetName().CStr());
  // The value is not destroyed here; the caller still does that after a false result.
  return false;
}

// Converts text for the property the name gives and sets it; names that
// give no property of the entity's type are skipped.
void SetPropertyFromText(Entity* entity, const char* name, const char* text) {
  const int32_t id = GetPropertyId(name);
  // GetType() is used without a null test, so callers must pass an entity that has a type.
  if (id == -1 || !entity->GetType()->HasProperty(id)) return;
  DataType* valueType = GetPropertyValueType(id);
  if (!valueType) return;
  ValueCell temp[kMaxValueCells] = {};
  valueType->FromText(text, temp, entity, id);
  if (IsValidValueOrWarn(valueType, temp, entity, id)) entity->SetProperty(id, temp);
  // Runs whether or not the value was accepted, so a rejected conversion is released too.
  valueType->DestroyValue(temp);
}

// Moves both pointers inwards in place. A range of blanks alone ends with begin equal to end,
// which gives an empty string.
void Trim(const char*& begin, const char*& end) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
}

// The sixth markup token of a line: tokens are split at '<', '>', "/>",
// blanks, tabs and line ends.
int CountFromLine(const char* line) {
  // For "<a b c d e 7/>" the tokens are a, b, c, d, e and 7, so the result is 7. A line with fewer
  // than six tokens gives 0.
  int token = 0;
  const char* at = line;
  while (*at) {
    while (*at && std::strchr("<>/ \t\r\n", *at)) ++at;
    if (!*at) break;
    const char* start = at;
    while (*at && !std::strchr("<> \t\r\n", *at) && !(at[0] == '/' && at[1] == '>')) ++at;
    if (++token == 6) return std::atoi(Str(start, static_cast<int32_t>(at - start)).CStr());
  }
  return 0;
}

Str TypeNameFromLine(const char* line) {
  const char* start = std::strstr(line, "type='");
  if (!start) return Str("");
  // Steps over the six characters of "type='", so "type='Lamp'" yields Lamp. Without a closing
  // quote the rest of the line is taken.
  start += 6;
  const char* end = std::strchr(start, '\'');
  return Str(start, end ? static_cast<int32_t>(end - start) : static_cast<int32_t>(std::strlen(start)));
}

// Reads one record's value from a padded copy of its cells, so that counts
// inside the value cannot lead the reader past the record. False when the
// value runs past its n cells.
bool ReadRecordValue(DataType* valueType, const uint32_t* cells, uint32_t count, Entity* entity, int32_t id,
                     ValueCell* out) {
  // The count is widened before the padding is added, so a count near the 32-bit limit cannot wrap
  // to a small buffer.
  StreamWord* stage = ReserveValueScratchBuffer(static_cast<int64_t>(count) + kValueStreamPadWords);
  if (!stage) return false;
  std::memcpy(stage, cells, sizeof(StreamWord) * count);
  std::memset(stage + count, 0, sizeof(StreamWord) * kValueStreamPadWords);
  // Measuring comes before reading, so on failure out is untouched and the caller has nothing to
  // destroy.
  if (MeasureValueStream(valueType, stage, count) < 0) return false;
  valueType->ReadFromStream(stage, out, entity, id, nullptr, nullptr);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- XML

void FormatSavedPropertyText(Str& out, const DataType* valueType, const ValueCell* value, Entity* entity, int32_t id) {
  if (valueType->GetKind() == DATATYPE_NUMBER)
    out = NumberRoundTripText(GetCellFloat(value));
  else
    valueType->ToTextFormatted(out, value, entity, id, 0);
}

void Entity::SaveToXml(XmlElement* element) {
  // LoadFromXml refuses an element that lacks either of these two attributes.
  element->SetAttribute("EntityType", GetTypeName());
  element->SetAttributeInt("SessionID", GetSessionID());
  XmlElement* properties = element->AddChild("Properties");
  if (!properties) return;
  vec<int32_t> ids;
  CollectSavedPropertyIds(ids);
  for (int i = 0; i < ids.Count(); ++i) {
    const PropertyType* property = FindPropertyType(static_cast<uint32_t>(ids[i]));
    if (!property || !property->GetValueType()) continue;
    ValueCell value[kMaxValueCells] = {};
    GetProperty(ids[i], value);
    Str text;
    FormatSavedPropertyText(text, property->GetValueType(), value, this, ids[i]);
    // LoadFromXml hands this attribute name to GetPropertyId unchanged, so the signature text must
    // lead back to the same id for the value to load.
    properties->SetAttribute(property->GetSignatureText().CStr(), text.CStr());
  }
}

bool Entity::LoadFromXml(const XmlElement* element) {
  // Only the presence of the two attributes is tested: the session id is not applied, and the type
  // name is not compared with this entity's type.
  if (!m_type || !element->GetAttributeValue("EntityType") || !element->GetAttributeValue("SessionID")) return false;
  const XmlElement* properties = element->FindChild("Properties");
  if (!properties) return false;
  for (int i = 0; i < properties->GetAttributeCount(); ++i) {
    const char* name = nullptr;
    const char* value = nullptr;
    if (properties->GetAttributeByIndex(i, &name, &value)) SetPropertyFromText(this, name, value);
  }
  // True means the "Properties" child was found and walked; single properties may still have been
  // skipped.
  return true;
}

Entity* CreateEntityFromXml(const XmlElement* element) {
  const char* name = element ? element->GetAttributeValue("EntityType") : nullptr;
  if (!name) return nullptr;
  EntityType* type = FindEntityTypeByName(name);
  if (!type) {
    FormWarning("EntityWarning", "Cannot create entitytype '%s' from XML block", name);
    return nullptr;
  }
  Entity* entity = type->CreateInstance(0);
  // The result of the load is not passed on: an element without "Properties" still gives an
  // instance, with the values it was created with.
  if (entity) entity->LoadFromXml(element);
  return entity;
}

// ---------------------------------------------------------------- text blocks

Entity* CreateEntityFromTextBlock(StreamBuffer& stream) {
  Str line;
  if (!stream.ReadLine(line)) return nullptr;
  const Str typeName = TypeNameFromLine(line.CStr());
  EntityType* type = FindEntityTypeByName(typeName.CStr());
  if (type) {
    Entity* entity = type->CreateInstance(0);
    if (entity) ReadPropertiesFromTextBlock(entity, stream);
    return entity;
  }
  FormWarning("EntityWarning", "Cannot create entitytype '%s' from XML block in %s", typeName.CStr(),
              stream.GetName() ? stream.GetName() : "");
  // Skips the rest of the unknown block so the stream stands at what follows it: the count line,
  // as many property lines as it gives, then the closing line. A count of 3 takes 5 lines.
  if (!stream.ReadLine(line)) return nullptr;
  const int count = CountFromLine(line.CStr());
  for (int i = 0; i < count && stream.ReadLine(line); ++i) {
  }
  stream.ReadLine(line);
  return nullptr;
}

void ReadPropertiesFromTextBlock(Entity* entity, StreamBuffer& stream) {
  Str line;
  // The count line is read only to step over it; here the closing line ends the list.
  if (!stream.ReadLine(line)) return;
  Str joined;
  while (stream.ReadLine(line) && !std::strstr(line.CStr(), "</")) joined += line;
  const char* text = joined.CStr();
  for (const char* piece = std::strchr(text, '<'); piece; piece = std::strchr(piece + 1, '<')) {
    // Each piece runs from one '<' to the next. In "<Height/> 12 <Name/> Bob" the first piece
    // gives the name Height and the value 12. A value therefore cannot contain '<'.
    const char* next = std::strchr(piece + 1, '<');
    const char* pieceEnd = next ? next : text + joined.Length();
    const char* close = std::strstr(piece, "/>");
    // The search for "/>" runs over all the remaining text, so a hit at or after pieceEnd belongs
    // to a later tag, and this piece is skipped.
    if (!close || close >= pieceEnd) continue;
    const char* nameBegin = piece + 1;
    const char* nameEnd = close;
    const char* valueBegin = close + 2;
    const char* valueEnd = pieceEnd;
    Trim(nameBegin, nameEnd);
    Trim(valueBegin, valueEnd);
    const Str name(nameBegin, static_cast<int32_t>(nameEnd - nameBegin));
    const Str value(valueBegin, static_cast<int32_t>(valueEnd - valueBegin));
    SetPropertyFromText(entity, name.CStr(), value.CStr());
  }
}

// ---------------------------------------------------------------- property records

bool WritePropertyRecords(Entity* entity, vec<uint32_t>& out, bool swap) {
  vec<int32_t> ids;
  entity->CollectSavedPropertyIds(ids);
  for (int i = 0; i < ids.Count(); ++i) {
    DataType* valueType = GetPropertyValueType(ids[i]);
    if (!valueType) continue;
    ValueCell value[kMaxValueCells] = {};
    entity->GetProperty(ids[i], value);
    // The size is asked for first because the record is staged whole, header and value together,
    // before it is appended to out.
    const int64_t cells = valueType->CountStreamCells(value, entity, ids[i], nullptr);
    StreamWord* record = ReserveValueScratchBuffer(kRecordHeaderWords + cells);
    if (!record) {
      FormLogLine("WritePropertyRecords: a value of %lld cells cannot be staged\n", static_cast<long long>(cells));
      return false;
    }
    const int32_t written = valueType->WriteToStream(value, record + kRecordHeaderWords, entity, ids[i], nullptr);
    record[0] = entity->GetLocalID();
    record[1] = static_cast<uint32_t>(ids[i]);
    // Stores the count WriteToStream returned, not the one used for the reservation; the reader
    // steps to the next record by it.
    record[2] = static_cast<uint32_t>(written);
    if (swap) {
      valueType->SwapEndian(record + kRecordHeaderWords);
      for (int w = 0; w < kRecordHeaderWords; ++w) record[w] = __builtin_bswap32(record[w]);
    }
    // Uses the local written, because record[2] may already be byte-swapped.
    for (int32_t w = 0; w < kRecordHeaderWords + written; ++w) out.PushBack(record[w]);
  }
  return true;
}

const uint32_t* ApplyPropertyRecords(Entity* entity, const uint32_t* begin, const uint32_t* end) {
  const uint32_t* at = begin;
  // The length test comes first, so neither an empty range nor a cut-off header is read. With
  // owners 5, 5, 9 the loop stops at the third record and returns its position.
  while (end - at >= kRecordHeaderWords && at[0] == begin[0]) {
    const int32_t id = static_cast<int32_t>(at[1]);
    const uint32_t count = at[2];
    // Compares with the words left after the header: with 8 words left, 5 remain, so a count of 6
    // is refused. Nothing is added to the pointer until the count is known to fit.
    if (count > static_cast<uint64_t>(end - at - kRecordHeaderWords)) {
      FormLogLine("ApplyPropertyRecords: a record of %u cells runs past the end of its block\n", count);
      break;
    }
    const uint32_t* cells = at + kRecordHeaderWords;
    DataType* valueType = GetPropertyValueType(id);
    // An id without a value type is passed over by its count, and the records after it still
    // apply.
    if (valueType) {
      ValueCell value[kMaxValueCells] = {};
      if (!ReadRecordValue(valueType, cells, count, entity, id, value)) {
        FormLogLine("ApplyPropertyRecords: the value of property %d runs past its %u cells\n", id, count);
        // Leaves at on the failing record, so the returned position is its start.
        break;
      }
      // The value has already been read by now, so a malformed one ends the run even when this
      // entity lacks the property.
      if (entity->GetType() && entity->GetType()->HasProperty(id) && IsValidValueOrWarn(valueType, value, entity, id))
        entity->SetProperty(id, value);
      valueType->DestroyValue(value);
    }
    at = cells + count;
  }
  return at;
}

Entity* ReadEntityFromStream(StreamBuffer& stream) {
  Str name;
  stream.ReadString(name);
  const int32_t words = stream.ReadInt32();
  if (stream.HasError() || words < 0) return nullptr;
  const int32_t position = stream.Tell();
  const int32_t size = stream.MeasureSize();
  // Checked before Resize, so a bad count cannot ask for a huge buffer, and words * 4 below stays
  // within 32 bits.
  if (position < 0 || size < position || static_cast<int64_t>(words) * 4 > size - position) {
    FormLogLine("ReadEntityFromStream: %d words of '%s' run past the end of the stream\n", words, name.CStr());
    return nullptr;
  }
  vec<uint32_t> records(kEntityMemoryCategory, ALLOCATOR_DEFAULT);
  if (!records.Resize(words)) return nullptr;
  if (words > 0 && stream.Read(records.Data(), words * 4) != words * 4) return nullptr;
  // The words are read before the type is looked up, so an unknown type still leaves the stream
  // just after this entity.
  DataType* type = ResolveDataType(name.CStr());
  if (!type || type->GetKind() != DATATYPE_ENTITY) return nullptr;
  Entity* entity = static_cast<EntityType*>(type)->CreateInstance(0);
  if (entity && words > 0) ApplyPropertyRecords(entity, records.Data(), records.Data() + words);
  return entity;
}

// ---------------------------------------------------------------- copies

void CopyProperties(Entity* source, Entity* destination) {
  vec<uint32_t> records(kEntityMemoryCategory, ALLOCATOR_DEFAULT);
  WritePropertyRecords(source, records, false);
  // The records carry the source's local id, but it is only compared from record to record and
  // never assigned to the destination.
  if (records.Count() > 0) ApplyPropertyRecords(destination, records.Data(), records.Data() + records.Count());
}

void CopyPropertiesDeep(Entity* source, Entity* destination) {
  vec<int32_t> ids;
  source->CollectSavedPropertyIds(ids);
  for (int i = 0; i < ids.Count(); ++i) {
    DataType* valueType = GetPropertyValueType(ids[i]);
    if (!valueType) continue;
    ValueCell value[kMaxValueCells] = {};
    source->GetProperty(ids[i], value);
    if (valueType == g_entityType && IsEmbedded(source->GetType(), ids[i])) {
      ValueCell other[kMaxValueCells] = {};
      destination->GetProperty(ids[i], other);
      Entity* from = static_cast<Entity*>(GetCellPointer(value));
      Entity* to = static_cast<Entity*>(GetCellPointer(other));
      // When both sides hold the same entity there is nothing to copy.
      if (from && to && from != to) CopyPropertiesDeep(from, to);
      // Skips SetProperty, so the destination never ends up pointing at the source's embedded
      // entity.
      continue;
    }
    destination->SetProperty(ids[i], value);
  }
}

void Entity::CollectEmbeddedEntities(vec<Entity*>& list) {
  if (!m_type) return;
  static int32_t scriptId = -1;
  // Looked up once and kept for later calls; while the name gives no id, the next call tries
  // again.
  if (scriptId == -1) scriptId = GetPropertyId("script");
  const int count = m_type->GetPropertyCount();
  for (int i = 0; i < count; ++i) {
    const int32_t id = m_type->GetPropertyIdByIndex(i);
    if (id == -1 || id == scriptId || m_type->IsPropertyReadOnly(id) || m_type->IsPropertyHidden(id)) continue;
    DataType* valueType = m_type->GetPropertyTypeByIndex(i);
    if (!valueType || valueType->GetKind() != DATATYPE_ENTITY || !IsEmbedded(m_type, id)) continue;
    ValueCell value[kMaxValueCells] = {};
    GetProperty(id, value);
    Entity* embedded = static_cast<Entity*>(GetCellPointer(value));
    // An entity that refers to itself is left out, as following it would recurse without end.
    if (!embedded || embedded == this) continue;
    // Added before its own embedded entities: if A embeds B and B embeds C, A's call appends B,
    // then C. The list is neither cleared nor checked for duplicates.
    list.PushBack(embedded);
    embedded->CollectEmbeddedEntities(list);
  }
}

void CloneSelfMSG(void* object, ValueCell* args) {
  Entity* self = static_cast<Entity*>(object);
  Entity* clone = self->GetType() ? self->GetType()->CreateInstance(0) : nullptr;
  if (clone) CopyPropertiesDeep(self, clone);
  // The result goes back through args, overwriting what its first cells held; it is null when no
  // instance could be made.
  SetCellPointer(args, clone);
}
