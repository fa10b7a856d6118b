#pragma once
// A stand-in for the asset system's font assets: fonts a test marks loaded
// by file name, and the names text boxes asked for. Installs itself while
// it lives. Header-only: it needs the scene-graph library the test links.
#include <map>
#include <string>
#include <vector>

#include "kernel/scenegraph/textbox.h"

class FakeFontAssets : public FontAssets {
public:
  FakeFontAssets() : m_previous(SetFontAssets(this)) {}
  ~FakeFontAssets() override { SetFontAssets(m_previous); }
  FontBuffer* GetLoadedFont(const char* fileName) override {
    asked.push_back(fileName ? fileName : "");
    auto it = loaded.find(asked.back());
    return it == loaded.end() ? nullptr : it->second;
  }

  std::map<std::string, FontBuffer*> loaded;
  std::vector<std::string> asked;

private:
  FontAssets* m_previous;
};
