#pragma once
// A real sprite that also notes each of its draws, as "Draw <name>", in a
// journal the test reads beside the other calls of a pass.
#include <string>
#include <vector>

#include "kernel/scenegraph/sprite.h"

class JournalSprite : public Sprite {
public:
  JournalSprite(std::vector<std::string>* journal, const std::string& name)
      : Sprite(Sprite::s_type), m_journal(journal), m_name(name) {}
  void Draw() override {
    m_journal->push_back("Draw " + m_name);
    Sprite::Draw();
  }

private:
  std::vector<std::string>* m_journal;
  std::string m_name;
};
