#pragma once
// Headless message boxes: the box prints its caption and text to stderr and
// answers at once with the default button of its style, as if the user had
// pressed Enter.
#include "platform/win32/win32types.h"

struct HWND__;
typedef HWND__* HWND;
typedef unsigned int UINT;

// Button sets (the low four bits of the style).
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_TYPEMASK 0x0000000Fu

// Icons.
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK

// Default button (first to fourth).
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFBUTTON4 0x00000300u
#define MB_DEFMASK 0x00000F00u

// Results.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// Prints "caption: text" to stderr (a null caption reads "Error", a null text
// is empty) and returns the default button: the button MB_DEFBUTTONn names,
// or the first one when the set has fewer buttons. An unknown button set
// shows nothing and returns 0, the result of a box that could not be shown.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Answers boxes in place of the headless default, for tests and tools that
// need a particular answer: while a handler is installed MessageBoxA prints
// nothing and returns what the handler returns. Null removes it. Returns the
// previous handler. Install it before the boxes it answers are shown.
typedef int (*MessageBoxHandler)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
