#pragma once
// The info files of the terrain decoration kinds (grass and detail-mesh
// templates): either the old one-line form or an XML document whose root
// element carries the kind's name and the asset's properties.
class Asset;
class StreamBuffer;

// Reads the properties from either form. A document that does not parse
// warns with an empty id and "<rootName> file isn't a valid xml file
// (<path>)"; a root of another name fails without a warning.
bool ReadDecorationInfo(Asset& asset, StreamBuffer& stream, const char* rootName, const char* path);
// The XML form: root element rootName filled with the properties.
bool WriteDecorationInfo(Asset& asset, StreamBuffer& stream, const char* rootName);
// Opens the file at the asset's full path and reads it; false when it
// cannot be opened.
bool LoadDecorationInfoFile(Asset& asset, const char* rootName);
// Writes the XML form to a file; a log line when it cannot be written.
void SaveDecorationInfoFile(Asset& asset, const char* path, const char* rootName);
