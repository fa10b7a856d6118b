/*
 * Tests MessageBoxA in a form that shows no window: it prints the caption and text to standard
 * error and returns the default button of the requested set. A handler installed through
 * SetMessageBoxHandler replaces both the printing and the answer. The tests capture standard error
 * around the calls and compare the output or keep it out of the test log.
 */
#include "platform/win32/messagebox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MessageBoxTest, ReturnsTheDefaultButtonOfEachSet) {
  // The type combines a button set, the position of the default button and an icon; the icon
  // doesn't affect the result. MB_YESNO with MB_DEFBUTTON2 picks the second button, IDNO, while
  // MB_DEFBUTTON4 on a set of three falls back to the first.
  const struct {
    UINT type;
    int expected;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_DEFBUTTON2, IDOK},  // beyond the set: the first button
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONEXCLAMATION, IDIGNORE},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON4, IDABORT},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, IDNO},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, IDTRYAGAIN},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
      {MB_ICONHAND, IDOK},
      {0x7, 0},  // no such button set: not shown
      {0xF, 0},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const int result = MessageBoxA(nullptr, "text", "caption", c.type);
    // Ends the capture, which must happen before the next round starts a new one.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.expected, result) << std::hex << c.type;
  }
}

TEST(MessageBoxTest, PrintsCaptionAndText) {
  testing::internal::CaptureStderr();
  MessageBoxA(nullptr, "Disk full\nsecond line", "Trouble", MB_OK);
  EXPECT_EQ("Trouble: Disk full\nsecond line\n", testing::internal::GetCapturedStderr());

  // Null texts: the default caption and an empty text.
  testing::internal::CaptureStderr();
  EXPECT_EQ(IDOK, MessageBoxA(nullptr, nullptr, nullptr, MB_OK));
  EXPECT_EQ("Error: \n", testing::internal::GetCapturedStderr());

  // A box that cannot be shown prints nothing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, MessageBoxA(nullptr, "x", "y", 0x9));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

}  // namespace

namespace {

// A handler is a plain function without a context argument, so it records its calls in these
// globals.
int g_calls = 0;
UINT g_type = 0;

int AnswerNo(HWND, LPCSTR, LPCSTR, UINT type) {
  ++g_calls;
  g_type = type;
  return IDNO;
}

TEST(MessageBoxTest, AnInstalledHandlerAnswersInstead) {
  g_calls = 0;
  // The call returns the handler it replaces; null means that none was installed before.
  EXPECT_EQ(nullptr, SetMessageBoxHandler(AnswerNo));
  testing::internal::CaptureStderr();
  EXPECT_EQ(IDNO, MessageBoxA(nullptr, "t", "c", MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ(1, g_calls);
  EXPECT_EQ(MB_YESNO | MB_ICONQUESTION, g_type);

  // Null brings the built-in behaviour back. Without this step AnswerNo would go on answering in
  // tests that run later.
  EXPECT_EQ(&AnswerNo, SetMessageBoxHandler(nullptr));
  testing::internal::CaptureStderr();
  EXPECT_EQ(IDYES, MessageBoxA(nullptr, "t", "c", MB_YESNO));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, g_calls);
}

}  // namespace
