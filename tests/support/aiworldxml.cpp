/*
 * Turns XML text into big-file bytes in two steps: the parser fills a CData tree, and CookNode
 * copies that tree, children first, into writer nodes.
 */
#include "tests/support/aiworldxml.h"

#include <vector>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmltextparser.h"
#include "tests/support/ksbigfilewriter.h"

namespace {

KsBigFileWriter::Node CookNode(const Nav::CData& data) {
  const char* key = data.GetKey() ? data.GetKey() : "";
  // A childless element keeps only its key and value; a Name on it is dropped.
  if (data.GetChildCount() == 0) return KsBigFileWriter::Leaf(key, data.GetValue() ? data.GetValue() : "");
  std::vector<KsBigFileWriter::Node> children;
  for (uint32_t i = 0; i < data.GetChildCount(); ++i) children.push_back(CookNode(*data.GetChild(i)));
  return KsBigFileWriter::Branch(data.GetName() ? data.GetName() : "", key, children);
}

}  // namespace

std::string CookWorldXml(const std::string& xml) {
  Nav::CData root;
  Nav::CXmlTextParser parser;
  // A root without a key also counts as failure.
  if (!parser.Parse(xml.data(), static_cast<uint32_t>(xml.size()), &root) || !root.GetKey()) return "";
  return KsBigFileWriter::Write(CookNode(root));
}
