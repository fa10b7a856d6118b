/*
 * Checks how MessageDialog formats a message, picks its caption and turns a button into a prompt
 * result. The first test runs without a handler of its own and reads what lands on stderr. The
 * fixture tests install Answer through SetMessageBoxHandler, so a box is recorded in g_box and
 * answered with the value the test stored there beforehand. The fixture clears that record before
 * a test and puts the previous handler back afterwards.
 */
#include "libs/toolbox/dialogs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MessageDialogTest, HeadlessBoxesPrintAndTakeTheDefaultButton) {
  testing::internal::CaptureStderr();
  MessageDialog().Error("Fullscreen in %ix%i is not supported on your graphics card!", 640, 480);
  EXPECT_EQ("Error: Fullscreen in 640x480 is not supported on your graphics card!\n",
            testing::internal::GetCapturedStderr());

  // An empty caption counts as none: the line falls back to the kind, Warning, while the caption
  // "Sheets" below replaces the kind.
  testing::internal::CaptureStderr();
  MessageDialog("").Warning("%s", "low memory");
  EXPECT_EQ("Warning: low memory\n", testing::internal::GetCapturedStderr());

  // The prompt's default button is Ignore.
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageDialog::PROMPT_IGNORE, MessageDialog().Prompt("AssertViolation. See console for details."));
  EXPECT_EQ("Prompt: AssertViolation. See console for details.\n", testing::internal::GetCapturedStderr());

  testing::internal::CaptureStderr();
  MessageDialog("Sheets").Error("Cannot delete sheet: %s, as it is the last sheet in the book", "Main");
  EXPECT_EQ("Sheets: Cannot delete sheet: Main, as it is the last sheet in the book\n",
            testing::internal::GetCapturedStderr());
}

// What the box was asked to show, and the answer it gives.
struct Box {
  int calls = 0;
  std::string text;
  std::string caption;
  UINT type = 0;
  int answer = 0;
};
Box g_box;

int Answer(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  ++g_box.calls;
  // Null is recorded as a visible text, because assigning a null pointer to a std::string is
  // undefined.
  g_box.text = text ? text : "(null)";
  g_box.caption = caption ? caption : "(null)";
  g_box.type = type;
  return g_box.answer;
}

class MessageDialogAnswerTest : public testing::Test {
protected:
  void SetUp() override {
    g_box = Box();
    // The handler is process-wide, so the old one is kept for TearDown; otherwise Answer would
    // stay installed for tests that run later.
    m_previous = SetMessageBoxHandler(Answer);
  }
  void TearDown() override { SetMessageBoxHandler(m_previous); }

  MessageBoxHandler m_previous = nullptr;
};

TEST_F(MessageDialogAnswerTest, StylesAndCaptionsOfTheKinds) {
  MessageDialog().Error("e");
  EXPECT_EQ(0x10u, g_box.type);
  EXPECT_EQ("Error", g_box.caption);
  MessageDialog().Warning("w");
  EXPECT_EQ(0x30u, g_box.type);
  EXPECT_EQ("Warning", g_box.caption);
  MessageDialog("Ask").Prompt("p%d", 1);
  // 0x232 is MB_ABORTRETRYIGNORE (0x2) with MB_ICONWARNING (0x30) and MB_DEFBUTTON3 (0x200). The
  // third button is Ignore, the same default the headless prompt returns.
  EXPECT_EQ(0x232u, g_box.type);
  EXPECT_EQ("Ask", g_box.caption);
  EXPECT_EQ("p1", g_box.text);
  EXPECT_EQ(3, g_box.calls);
}

TEST_F(MessageDialogAnswerTest, PromptMapsTheAnswer) {
  const struct {
    int answer;
    int expected;
  } cases[] = {
      {IDABORT, MessageDialog::PROMPT_ABORT},
      {IDRETRY, MessageDialog::PROMPT_RETRY},
      {IDIGNORE, MessageDialog::PROMPT_IGNORE},
      {0, MessageDialog::PROMPT_IGNORE},  // the box could not be shown
      {IDOK, MessageDialog::PROMPT_IGNORE},
  };
  for (const auto& c : cases) {
    g_box.answer = c.answer;
    EXPECT_EQ(c.expected, MessageDialog().Prompt("x")) << c.answer;
  }
  // Pins the numbers themselves: the mapping above would still pass if the enumerators were
  // renumbered.
  EXPECT_EQ(4, MessageDialog::PROMPT_ABORT);
  EXPECT_EQ(5, MessageDialog::PROMPT_RETRY);
  EXPECT_EQ(6, MessageDialog::PROMPT_IGNORE);
}

TEST_F(MessageDialogAnswerTest, LongTextsAreCutAndNullFormatsShowNothing) {
  const std::string longText(70000, 'x');
  MessageDialog().Warning("%s", longText.c_str());
  EXPECT_EQ(std::string(65535, 'x'), g_box.text);

  // A text that fits exactly is kept whole.
  MessageDialog().Warning("%s", longText.substr(0, 65535).c_str());
  EXPECT_EQ(65535u, g_box.text.size());

  // Percent signs reach the box as formatted, not formatted again.
  MessageDialog().Error("%s", "100%d");
  EXPECT_EQ("100%d", g_box.text);

  // Through a pointer, which carries no format attribute for the compiler to
  // check: the null format is what is under test.
  void (MessageDialog::*error)(const char*, ...) = &MessageDialog::Error;
  (MessageDialog().*error)(nullptr);
  // An empty text, not "(null)", shows that the handler received a real string rather than a null
  // pointer.
  EXPECT_EQ("", g_box.text);
}

}  // namespace
