/*
 * Moves an asset's properties between the asset and a file or stream. The file functions open a
 * buffer and pass it to the stream functions, which choose the form and check the root name, while
 * the asset itself reads and writes the properties.
 */
#include "kernel/assets/terrain/decorationinfo.h"

#include <cstring>

#include "kernel/assets/asset.h"
#include "libs/adapter/streambuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/toolbox/logsink.h"
#include "libs/xml/xmldocument.h"

bool ReadDecorationInfo(Asset& asset, StreamBuffer& stream, const char* rootName, const char* path) {
  // The old form is tested before parsing, so such a file never reaches the XML warning below.
  if (Asset::IsOldInfoFormat(stream)) return asset.ReadOldInfoFile(stream);
  XmlDocument document;
  if (!document.Read(stream) || !document.GetRoot()) {
    FormWarning("", "%s file isn't a valid xml file (%s)", rootName, path ? path : "");
    return false;
  }
  const XmlElement* root = document.GetRoot();
  if (!root->GetName() || std::strcmp(root->GetName(), rootName) != 0) return false;
  return asset.ReadInfoXml(root);
}

bool WriteDecorationInfo(Asset& asset, StreamBuffer& stream, const char* rootName) {
  XmlDocument document;
  // A new document is expected to bring its own root; it is renamed here, not added.
  XmlElement* root = document.GetRoot();
  if (!root) return false;
  root->SetName(rootName);
  asset.WriteInfoXml(root);
  return document.Write(stream);
}

bool LoadDecorationInfoFile(Asset& asset, const char* rootName) {
  const Str path = asset.GetFullFilePath();
  FileBuffer file(path.CStr(), kFileRead);
  if (!file.IsOpen()) {
    FormLogLine("[%s] %s could not be opened\n", rootName, path.CStr());
    return false;
  }
  return ReadDecorationInfo(asset, file, rootName, path.CStr());
}

void SaveDecorationInfoFile(Asset& asset, const char* path, const char* rootName) {
  FileBuffer file(path, kFileWrite);
  if (!file.IsOpen() || !WriteDecorationInfo(asset, file, rootName))
    FormLogLine("[%s] %s: the info file was not written\n", rootName, path ? path : "");
}
