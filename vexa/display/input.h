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
/// 2: the range of the first image shown, kept for the images after it.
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
constexpr unsigned int f1 = 0xffbe, f2 = 0xffbf, f3 = 0xffc0, f4 = 0xffc1, f5 = 0xffc2, f6 = 0xffc3;  ///< F1-F6
constexpr unsigned int f7 = 0xffc4, f8 = 0xffc5, f9 = 0xffc6, f10 = 0xffc7, f11 = 0xffc8, f12 = 0xffc9;  ///< F7-F12
/// The letters as typed without Shift (lower case; with Shift the key is the upper-case letter,
/// 'A' to 'Z', the same numbers as the characters).
constexpr unsigned int a = 'a', b = 'b', c = 'c', d = 'd', e = 'e', f = 'f', g = 'g', h = 'h', i = 'i', j = 'j',
                       k = 'k', l = 'l', m = 'm', n = 'n', o = 'o', p = 'p', q = 'q', r = 'r', s = 's', t = 't',
                       u = 'u', v = 'v', w = 'w', x = 'x', y = 'y', z = 'z';
/// The digits of the main keyboard, '0' to '9'.
constexpr unsigned int digit0 = '0', digit1 = '1', digit2 = '2', digit3 = '3', digit4 = '4', digit5 = '5',
                       digit6 = '6', digit7 = '7', digit8 = '8', digit9 = '9';
}  // namespace key

}  // namespace vexa
}  // namespace vexa_library

#include "../detail/end.h"
#endif
