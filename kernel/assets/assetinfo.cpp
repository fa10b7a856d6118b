// An asset's info file (the XML form and the old one-line form) and the
// derived header that kinds with properties put in front of their body.
#include <cstring>

#include "kernel/assets/asset.h"
#include "kernel/script/entity/entityxml.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/textutils.h"
#include "libs/xml/xmldocument.h"

namespace {

// Derived headers read in steps of this many cells when the stream does not
// know its size, so that a damaged count cannot ask for memory up front.
const uint32_t kHeaderCellStep = 4096;
// More cells than any value table the engine keeps.
const uint32_t kMaxHeaderCells = 0x00FFFFFFu;

void WarnInvalidInfoFile(const Asset& asset) {
  FormWarning("AssetWarning", "[warning] Invalid info file (Asset: %s)!\n", asset.GetAssetName());
}

// The type text names the asset's native type (bare or as Script(native)).
bool InfoTypeMatches(Asset& asset, const char* typeText) {
  EntityType* native = asset.GetType() ? asset.GetType()->GetNativeType() : nullptr;
  const Str inner = ExtractParenthesized(typeText);
  return native && StrEqualsNoCase(inner.CStr(), native->GetName().CStr());
}

// Re-types the asset to the asset type of that name when it is another.
void RetypeAssetFromInfo(Asset& asset, const char* typeText) {
  DataType* type = ResolveDataType(typeText);
  if (type && type->GetKind() == DATATYPE_ASSET && type != asset.GetType())
    asset.Initialize(static_cast<EntityType*>(type));
}

// The records' first cells hold the owner; the header names the asset by
// its session id. Records are in the target's byte order already.
void SetHeaderRecordOwners(vec<uint32_t>& records, uint32_t owner, bool swapped) {
  for (int at = 0; records.Count() - at >= 3;) {
    uint32_t count = records[at + 2];
    if (swapped) count = __builtin_bswap32(count);
    records[at] = swapped ? __builtin_bswap32(owner) : owner;
    if (count > static_cast<uint32_t>(records.Count() - at - 3)) break;
    at += 3 + static_cast<int>(count);
  }
}

// Reads n cells; the count is checked against what the stream holds, and
// streams of unknown size are read in steps.
bool ReadHeaderCells(StreamBuffer& stream, uint32_t n, vec<uint32_t>& cells) {
  if (n > kMaxHeaderCells) return false;
  const int64_t left = stream.GetBytesLeft();
  if (left >= 0 && static_cast<int64_t>(n) * 4 > left) return false;
  uint32_t got = 0;
  while (got < n) {
    const uint32_t step = n - got < kHeaderCellStep ? n - got : kHeaderCellStep;
    if (!cells.Resize(static_cast<int>(got + step))) return false;
    const int32_t bytes = static_cast<int32_t>(step * 4);
    if (stream.Read(cells.Data() + got, bytes) != bytes) return false;
    got += step;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- XML form

bool Asset::IsOldInfoFormat(StreamBuffer& stream) {
  Str line;
  const bool read = stream.ReadLine(line);
  stream.SeekToStart();
  return !read || std::strncmp(line.CStr(), "<?xml", 5) != 0;
}

bool Asset::ReadInfoXml(const XmlElement* root) {
  Str typeText;
  if (root) root->GetAttribute("AssetType", typeText);
  if (!InfoTypeMatches(*this, typeText.CStr())) {
    WarnInvalidInfoFile(*this);
    return false;
  }
  RetypeAssetFromInfo(*this, typeText.CStr());
  const XmlElement* properties = root->FindChild("Properties");
  if (!properties) return false;
  ValueCell value[kMaxValueCells] = {};
  for (int i = 0; i < properties->GetAttributeCount(); ++i) {
    const char* name = nullptr;
    const char* text = nullptr;
    if (!properties->GetAttributeByIndex(i, &name, &text)) continue;
    const int32_t id = GetPropertyId(name);
    if (id == -1 || !GetType()->HasProperty(id)) continue;
    const PropertyType* property = FindPropertyType(static_cast<uint32_t>(id));
    DataType* valueType = property ? property->GetValueType() : nullptr;
    if (!valueType) continue;
    valueType->FromText(text, value, this, id);
    SetProperty(id, value);
    valueType->DestroyValue(value);
    ClearCells(value, kMaxValueCells);
  }
  return true;
}

void Asset::WriteInfoXml(XmlElement* root) {
  root->SetAttribute("AssetType", GetTypeName());
  XmlElement* properties = root->AddChild("Properties");
  if (!properties) return;
  properties->SetLongAttributes(true);
  vec<int32_t> ids;
  CollectSavedPropertyIds(ids);
  for (int i = 0; i < ids.Count(); ++i) {
    const PropertyType* property = FindPropertyType(static_cast<uint32_t>(ids[i]));
    if (!property || !property->GetValueType()) continue;
    ValueCell value[kMaxValueCells] = {};
    GetProperty(ids[i], value);
    Str text;
    FormatSavedPropertyText(text, property->GetValueType(), value, this, ids[i]);
    properties->SetAttribute(property->GetSignatureText().CStr(), text.CStr());
  }
}

// ---------------------------------------------------------------- old form

bool Asset::ReadOldInfoFile(StreamBuffer& stream) {
  Str line;
  if (!stream.ReadLine(line) || CompareNoCaseN(line.CStr(), "<Asset=", 7) != 0) {
    WarnInvalidInfoFile(*this);
    return false;
  }
  const int32_t first = line.FindChar('\'');
  const int32_t last = line.FindLastChar('\'');
  const Str typeText = first != Str::npos && last > first ? line.Mid(first + 1, last - first - 1) : Str();
  if (!InfoTypeMatches(*this, typeText.CStr())) {
    WarnInvalidInfoFile(*this);
    return false;
  }
  RetypeAssetFromInfo(*this, typeText.CStr());
  ReadPropertiesFromTextBlock(this, stream);
  return true;
}

// ---------------------------------------------------------------- derived header

bool WriteDerivedRecord(Entity* entity, NativeStreamWriter& writer) {
  const bool swapped = writer.IsBigEndian();
  vec<uint32_t> records(kAssetTypeMemoryCategory, ALLOCATOR_DEFAULT);
  if (!WritePropertyRecords(entity, records, swapped)) return false;
  SetHeaderRecordOwners(records, static_cast<uint32_t>(entity->GetSessionID()), swapped);
  const int32_t bytes = records.Count() * 4;
  bool ok = writer.WriteCString(entity->GetTypeName());
  ok = ok && writer.WriteUInt32(static_cast<uint32_t>(records.Count()));
  return ok && (bytes == 0 || writer.GetStream()->Write(records.Data(), bytes) == bytes);
}

bool ReadDerivedRecordCells(StreamBuffer& stream, Str& typeName, vec<uint32_t>& cells) {
  stream.ReadString(typeName);
  const uint32_t n = static_cast<uint32_t>(stream.ReadInt32());
  if (stream.HasError()) return false;
  cells.Clear();
  return ReadHeaderCells(stream, n, cells) && cells.Count() == static_cast<int>(n);
}

bool Asset::WriteDerivedHeader(NativeStreamWriter& writer) { return WriteDerivedRecord(this, writer); }

bool Asset::ReadDerivedHeader(StreamBuffer& stream) {
  Str typeName;
  vec<uint32_t> cells(kAssetTypeMemoryCategory, ALLOCATOR_DEFAULT);
  stream.ReadString(typeName);
  const uint32_t n = static_cast<uint32_t>(stream.ReadInt32());
  if (stream.HasError()) return false;
  DataType* type = ResolveDataType(typeName.CStr());
  EntityType* entityType = type && type->GetKind() == DATATYPE_ASSET ? static_cast<EntityType*>(type) : nullptr;
  if (entityType && entityType->GetNativeType() == GetType()->GetNativeType()) {
    Initialize(entityType);
  } else if (entityType) {
    // The object is of this kind's class: a header of another kind cannot
    // retype it (its accessors would run on the wrong object).
    FormLogLine("[AssetManager] Derived header of %s names '%s', not a type of its kind\n", GetAssetName(),
                typeName.CStr());
  } else {
    // A script type that is gone: the asset keeps the type it has.
    FormLogLine("[AssetManager] Derived header of %s names the unknown type '%s'\n", GetAssetName(), typeName.CStr());
  }
  if (!ReadHeaderCells(stream, n, cells)) {
    FormLogLine("[AssetManager] Derived header of %s holds %u cells that do not read\n", GetAssetName(), n);
    return false;
  }
  if (n > 0) ApplyPropertyRecords(this, cells.Data(), cells.Data() + n);
  return true;
}
