// Played-back and recorded input names keys by the window layer's one key
// table; every name there is the engine's own name for that key, and every
// key the engine names and the window layer knows can be played.
#include <gtest/gtest.h>

#include <cstring>

#include "libs/adapter/win32/keyboard_win32.h"
#include "platform/input/inputfile.h"
#include "platform/win32/displaywindow.h"

namespace {

TEST(InputKeyNamesTest, TheWindowLayersKeyNamesAreTheEnginesKeyNames) {
  int named = 0;
  for (int key = 1; key < 256; ++key) {
    const char* name = NameOfDirectInputKey(static_cast<uint8_t>(key));
    if (name == nullptr) continue;
    ++named;
    const char* engineName = GetKeyName(key);
    ASSERT_NE(engineName, nullptr) << "key " << key << " " << name;
    EXPECT_STREQ(name, engineName) << "key " << key;
    EXPECT_EQ(DirectInputKeyOfName(engineName), key) << engineName;
    const std::string line = std::string("1 key ") + engineName + " down";
    std::vector<InputEvent> events;
    std::string error;
    ASSERT_TRUE(ParseInputText(line.data(), line.size(), "keys.input", &events, &error)) << error;
    EXPECT_EQ(events[0].key, key);
  }
  EXPECT_GE(named, 100);
}

}  // namespace
