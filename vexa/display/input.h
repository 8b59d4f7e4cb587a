// Names for the numbers of a display: normalization modes, input levels, mouse button bits and
// the key codes a program tests. They are plain unsigned int constants, usable wherever the
// number goes (the key codes are X keysyms, as the display's key fields hold them):
//
//     VexaDisplay disp(640, 480, "Title", vexa::normalization::none, vexa::input::all);
//     if (disp.key == vexa::key::escape || (disp.button & vexa::button::left)) ...
//
// This header uses nothing of X.
#ifndef VEXA_DISPLAY_INPUT_H
#define VEXA_DISPLAY_INPUT_H

#include "../detail/begin.h"

namespace vexa_library {
namespace vexa {

/// How a display maps pixel values to the screen's 8 bits (VexaDisplay's normalization).
namespace normalization {
/// 0: the low 8 bits of each value, as they are (values modulo 256).
constexpr unsigned int none = 0;
/// 1: the range from the image's smallest to its largest value, found again for every image.
constexpr unsigned int each_image = 1;
/// 2: the range kept in VexaDisplay::min and VexaDisplay::max; it is found from the image shown
/// only when max is below min, and then kept (assign() sets both to 0, so set them first).
constexpr unsigned int first_image = 2;
/// 3: the pixel type's whole range (0 to its largest value); unsigned char images as they are.
constexpr unsigned int type_range = 3;
}  // namespace normalization

/// Which events a display's window receives (VexaDisplay's input level).
namespace input {
/// 0: none; the window is not even repainted when it is exposed.
constexpr unsigned int none = 0;
/// 1: exposure and structure (repaint, resize, move, close).
constexpr unsigned int window = 1;
/// 2: level 1 and key presses, button presses, pointer motion and leaving.
constexpr unsigned int presses = 2;
/// 3: level 2 and key and button releases (and so the wheel): everything.
constexpr unsigned int all = 3;
}  // namespace input

/// The bits of VexaDisplay::button.
namespace button {
constexpr unsigned int left = 1;    ///< the left button (X button 1)
constexpr unsigned int right = 2;   ///< the right button (X button 3)
constexpr unsigned int middle = 4;  ///< the middle button (X button 2)
}  // namespace button

/// Key codes of VexaDisplay::key and released_key: the X keysyms of the keys.
namespace key {
constexpr unsigned int escape = 0xff1b;        ///< Escape
constexpr unsigned int enter = 0xff0d;         ///< Enter (Return) of the main keyboard
constexpr unsigned int keypad_enter = 0xff8d;  ///< Enter of the keypad
constexpr unsigned int tab = 0xff09;           ///< Tab
constexpr unsigned int backspace = 0xff08;     ///< Backspace
constexpr unsigned int delete_key = 0xffff;    ///< Delete
constexpr unsigned int space = 0x20;           ///< the space bar
constexpr unsigned int left = 0xff51;          ///< the left arrow
constexpr unsigned int up = 0xff52;            ///< the up arrow
constexpr unsigned int right = 0xff53;         ///< the right arrow
constexpr unsigned int down = 0xff54;          ///< the down arrow
constexpr unsigned int page_up = 0xff55;       ///< Page Up
constexpr unsigned int page_down = 0xff56;     ///< Page Down
constexpr unsigned int home = 0xff50;          ///< Home
constexpr unsigned int end = 0xff57;           ///< End
constexpr unsigned int f1 = 0xffbe;            ///< F1
constexpr unsigned int f2 = 0xffbf;            ///< F2
constexpr unsigned int f3 = 0xffc0;            ///< F3
constexpr unsigned int f4 = 0xffc1;            ///< F4
constexpr unsigned int f5 = 0xffc2;            ///< F5
constexpr unsigned int f6 = 0xffc3;            ///< F6
constexpr unsigned int f7 = 0xffc4;            ///< F7
constexpr unsigned int f8 = 0xffc5;            ///< F8
constexpr unsigned int f9 = 0xffc6;            ///< F9
constexpr unsigned int f10 = 0xffc7;           ///< F10
constexpr unsigned int f11 = 0xffc8;           ///< F11
constexpr unsigned int f12 = 0xffc9;           ///< F12
// The letters as typed without Shift (lower case); with Shift the key is the upper-case
// letter, 'A' to 'Z', the same numbers as the characters.
constexpr unsigned int a = 'a';       ///< the letter a
constexpr unsigned int b = 'b';       ///< the letter b
constexpr unsigned int c = 'c';       ///< the letter c
constexpr unsigned int d = 'd';       ///< the letter d
constexpr unsigned int e = 'e';       ///< the letter e
constexpr unsigned int f = 'f';       ///< the letter f
constexpr unsigned int g = 'g';       ///< the letter g
constexpr unsigned int h = 'h';       ///< the letter h
constexpr unsigned int i = 'i';       ///< the letter i
constexpr unsigned int j = 'j';       ///< the letter j
constexpr unsigned int k = 'k';       ///< the letter k
constexpr unsigned int l = 'l';       ///< the letter l
constexpr unsigned int m = 'm';       ///< the letter m
constexpr unsigned int n = 'n';       ///< the letter n
constexpr unsigned int o = 'o';       ///< the letter o
constexpr unsigned int p = 'p';       ///< the letter p
constexpr unsigned int q = 'q';       ///< the letter q
constexpr unsigned int r = 'r';       ///< the letter r
constexpr unsigned int s = 's';       ///< the letter s
constexpr unsigned int t = 't';       ///< the letter t
constexpr unsigned int u = 'u';       ///< the letter u
constexpr unsigned int v = 'v';       ///< the letter v
constexpr unsigned int w = 'w';       ///< the letter w
constexpr unsigned int x = 'x';       ///< the letter x
constexpr unsigned int y = 'y';       ///< the letter y
constexpr unsigned int z = 'z';       ///< the letter z
constexpr unsigned int digit0 = '0';  ///< the digit 0 of the main keyboard
constexpr unsigned int digit1 = '1';  ///< the digit 1 of the main keyboard
constexpr unsigned int digit2 = '2';  ///< the digit 2 of the main keyboard
constexpr unsigned int digit3 = '3';  ///< the digit 3 of the main keyboard
constexpr unsigned int digit4 = '4';  ///< the digit 4 of the main keyboard
constexpr unsigned int digit5 = '5';  ///< the digit 5 of the main keyboard
constexpr unsigned int digit6 = '6';  ///< the digit 6 of the main keyboard
constexpr unsigned int digit7 = '7';  ///< the digit 7 of the main keyboard
constexpr unsigned int digit8 = '8';  ///< the digit 8 of the main keyboard
constexpr unsigned int digit9 = '9';  ///< the digit 9 of the main keyboard
}  // namespace key

}  // namespace vexa
}  // namespace vexa_library

#include "../detail/end.h"
#endif
