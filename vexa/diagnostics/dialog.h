// The modal message dialog: a title, a message, an optional logo and one to six push buttons,
// drawn entirely with the library's own image operations and shown through a VexaDisplay.
//
// The dialog runs on the calling thread. The display's event thread fills the pointer, button,
// key, close and resize fields; the dialog reads them without the lock (each read is one atomic
// load) and clears the key field after handling a key.
#ifndef VEXA_DIAGNOSTICS_DIALOG_H
#define VEXA_DIAGNOSTICS_DIALOG_H

#include "../detail/begin.h"

#include <pthread.h>

#include <algorithm>

#include "../display/display.h"
#include "../display/input.h"
#include "../draw/draw.h"
#include "../image/image.h"
#include "../image/list.h"
#include "../core/exception.h"

namespace vexa_library {
namespace detail {

// Keysyms the dialog answers to (vexa/display/input.h).
constexpr unsigned int key_tab = vexa::key::tab, key_right = vexa::key::right, key_down = vexa::key::down;
constexpr unsigned int key_left = vexa::key::left, key_up = vexa::key::up;
constexpr unsigned int key_enter = vexa::key::enter, key_keypad_enter = vexa::key::keypad_enter;
constexpr unsigned int key_escape = vexa::key::escape;

// The dialog's fixed geometry: the margin around everything and the gap between buttons.
constexpr unsigned int dialog_margin = 12;
// The size of the built-in font of the labels and the message (variable width).
constexpr unsigned int dialog_font_size = 13;

// Where everything of a dialog goes. Positions are non-negative; halving rounds down.
struct dialog_layout {
    unsigned int button_count;
    unsigned int button_width, button_height;  // bw, bh
    unsigned int all_buttons_width;
    unsigned int width, height;  // the window, w and h
    int logo_x, logo_y;
    int text_x, text_y;
    int button_x[6];
    int button_y;
};

// A button dimension: the largest label's extent plus 8, clamped to [low, high].
inline unsigned int button_extent(unsigned int largest_label, unsigned int low, unsigned int high) {
    const unsigned long long e = (unsigned long long)largest_label + 8;
    return e < low ? low : e > high ? high : (unsigned int)e;
}

// Lays out n buttons of bw x bh (1 <= n <= 6), a logo and a text image; has_text tells whether
// there is a message, which moves the logo from the centre to the left.
inline dialog_layout layout_dialog(unsigned int n, unsigned int bw, unsigned int bh, unsigned int logo_width,
                                   unsigned int logo_height, unsigned int text_width, unsigned int text_height,
                                   bool has_text) {
    dialog_layout l{};
    l.button_count = n;
    l.button_width = bw;
    l.button_height = bh;
    l.all_buttons_width = (n - 1) * (bw + dialog_margin) + bw;
    l.width = std::max({196U, 36 + logo_width + text_width, 2 * dialog_margin + l.all_buttons_width});
    l.height = std::max({96U, 36 + logo_height + bh, 36 + text_height + bh});
    l.logo_x = (int)(has_text ? dialog_margin : dialog_margin + (l.width - 2 * dialog_margin - logo_width) / 2);
    l.logo_y = (int)((l.height - dialog_margin - bh - logo_height) / 2);
    l.text_x = (int)(2 * dialog_margin + logo_width);
    l.text_y = (int)((l.height - dialog_margin - bh - text_height) / 2);
    const unsigned int first = (l.width - l.all_buttons_width) / 2;
    for (unsigned int b = 0; b < 6; ++b) l.button_x[b] = b < n ? (int)(first + b * (bw + dialog_margin)) : 0;
    l.button_y = (int)(l.height - dialog_margin - bh);
    return l;
}

// The selection after a key (selected is -1 for none); sets stop for Enter and Escape. Left and
// Up step back in unsigned 32-bit arithmetic, so from none they land on button n - 2 (0 when n
// is 1 or 2). Any other key changes nothing.
inline int dialog_key(unsigned int key, int selected, unsigned int n, bool& stop) {
    switch (key) {
        case key_tab:
        case key_right:
        case key_down: return (int)((unsigned int)(selected + 1) % n);
        case key_left:
        case key_up: return (int)(((unsigned int)selected + n - 1) % n);
        case key_enter:
        case key_keypad_enter: stop = true; return selected == -1 ? 0 : selected;
        case key_escape: stop = true; return -1;
        default: return selected;
    }
}

// One pass of the mouse rules. While the left button is down, the button under the pointer is
// selected and shown pressed (none is pressed off every button); a release after a press on a
// button ends the dialog, and pressed keeps its value.
inline void dialog_mouse(const dialog_layout& l, bool left_down, int mouse_x, int mouse_y, int& selected, int& pressed,
                         bool& refresh, bool& stop) {
    if (left_down) {
        int now_pressed = -1;
        for (unsigned int b = 0; b < l.button_count; ++b)
            if (mouse_x >= l.button_x[b] && mouse_x < l.button_x[b] + (int)l.button_width && mouse_y >= l.button_y &&
                mouse_y < l.button_y + (int)l.button_height) {
                selected = now_pressed = (int)b;
                refresh = true;
            }
        if (now_pressed != pressed) {
            pressed = now_pressed;
            refresh = true;
        }
    } else if (pressed >= 0) {
        stop = true;
    }
}

// Fills the box (x0, y0)-(x1, y1), corners included, clipped to the image, in every channel.
template <typename T> void fill_box(Vexa<T>& img, int x0, int y0, int x1, int y1, const T* colour) {
    if (img.is_empty()) return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, (int)img.width - 1);
    y1 = std::min(y1, (int)img.height - 1);
    for (unsigned int c = 0; c < img.dim; ++c)
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) img((unsigned int)x, (unsigned int)y, 0, c) = colour[c];
}

// The colours of the dialog.
template <typename T> struct dialog_colours {
    T black[3] = {T(0), T(0), T(0)};
    T white[3] = {T(255), T(255), T(255)};
    T gray[3] = {T(200), T(200), T(200)};
    T gray2[3] = {T(150), T(150), T(150)};
};

// The dotted focus frame: four black lines whose dots run on around the corners.
template <typename T> void draw_focus_frame(Vexa<T>& b, const dialog_colours<T>& c) {
    const int w = (int)b.width, h = (int)b.height;
    b.draw_line(4, 4, w - 5, 4, c.black, 1, 0xAAAAAAAAU, true);
    b.draw_line(w - 5, 4, w - 5, h - 5, c.black, 1, 0xAAAAAAAAU, false);
    b.draw_line(w - 5, h - 5, 4, h - 5, c.black, 1, 0xAAAAAAAAU, false);
    b.draw_line(4, h - 5, 4, 4, c.black, 1, 0xAAAAAAAAU, false);
}

// The three button templates, each bw x bh x 1 x 3: normal, selected and pressed.
template <typename T> void draw_button_templates(unsigned int bw, unsigned int bh, Vexa<T>& normal, Vexa<T>& selected,
                                                 Vexa<T>& pressed) {
    const dialog_colours<T> c;
    const int w = (int)bw, h = (int)bh;

    normal.assign(bw, bh, 1, 3);
    fill_box(normal, 0, 0, w - 1, h - 1, c.gray);
    normal.draw_line(0, 0, w - 1, 0, c.white, 1, 0xFFFFFFFFU, true);
    normal.draw_line(0, h - 1, 0, 0, c.white, 1, 0xFFFFFFFFU, true);
    normal.draw_line(w - 1, 0, w - 1, h - 1, c.black, 1, 0xFFFFFFFFU, true);
    normal.draw_line(w - 1, h - 1, 0, h - 1, c.black, 1, 0xFFFFFFFFU, true);
    normal.draw_line(1, h - 2, w - 2, h - 2, c.gray2, 1, 0xFFFFFFFFU, true);
    normal.draw_line(w - 2, h - 2, w - 2, 1, c.gray2, 1, 0xFFFFFFFFU, true);

    selected.assign(bw, bh, 1, 3);
    fill_box(selected, 0, 0, w - 1, h - 1, c.gray);
    selected.draw_line(0, 0, w - 1, 0, c.black, 1, 0xFFFFFFFFU, true);
    selected.draw_line(w - 1, 0, w - 1, h - 1, c.black, 1, 0xFFFFFFFFU, true);
    selected.draw_line(w - 1, h - 1, 0, h - 1, c.black, 1, 0xFFFFFFFFU, true);
    selected.draw_line(0, h - 1, 0, 0, c.black, 1, 0xFFFFFFFFU, true);
    selected.draw_line(1, 1, w - 2, 1, c.white, 1, 0xFFFFFFFFU, true);
    selected.draw_line(1, h - 2, 1, 1, c.white, 1, 0xFFFFFFFFU, true);
    selected.draw_line(w - 2, 1, w - 2, h - 2, c.black, 1, 0xFFFFFFFFU, true);
    selected.draw_line(w - 2, h - 2, 1, h - 2, c.black, 1, 0xFFFFFFFFU, true);
    selected.draw_line(2, h - 3, w - 3, h - 3, c.gray2, 1, 0xFFFFFFFFU, true);
    selected.draw_line(w - 3, h - 3, w - 3, 2, c.gray2, 1, 0xFFFFFFFFU, true);
    draw_focus_frame(selected, c);

    pressed.assign(bw, bh, 1, 3);
    fill_box(pressed, 0, 0, w - 1, h - 1, c.black);
    fill_box(pressed, 1, 1, w - 2, h - 2, c.gray2);
    fill_box(pressed, 2, 2, w - 3, h - 3, c.gray);
    draw_focus_frame(pressed, c);
}

// A label fit for a button of bw x bh. A label larger than the button in either direction (it
// can only be wider than 128 or taller than 48 pixels) is cut to its middle part, so that it
// stays inside the button and clear of the 3-pixel frame of every template; a smaller label is
// kept whole.
template <typename T> Vexa<T> fit_label(const Vexa<T>& label, unsigned int bw, unsigned int bh) {
    if (label.is_empty() || (label.width <= bw && label.height <= bh)) return label;
    const unsigned int w = label.width <= bw ? label.width : bw - 6;
    const unsigned int h = label.height <= bh ? label.height : bh - 6;
    Vexa<T> cut(w, h, 1, label.dim);
    cut.draw_image(label, -(int)((label.width - w) / 2), -(int)((label.height - h) / 2));
    return cut;
}

// Pastes an image at (x, y) when it has pixels; an empty message or label draws nothing.
template <typename T> void paste(Vexa<T>& target, const Vexa<T>& img, int x, int y) {
    if (!img.is_empty()) target.draw_image(img, x, y);
}

// Counts the dialogs open on this thread: a report raised while one is open (from its own
// drawing, for instance) goes to the console instead of opening a second one.
inline unsigned int& dialogs_open() {
    static thread_local unsigned int count = 0;
    return count;
}

// Held by the thread that has a dialog open: dialogs open one at a time in the process, so that
// reports made on several threads at once queue up, each waiting until the one before has been
// answered, instead of stacking modal windows that all wait for the same user.
inline pthread_mutex_t& dialog_turn() {
    static pthread_mutex_t turn = PTHREAD_MUTEX_INITIALIZER;
    return turn;
}

// Marks a dialog open on this thread for one scope; the first one of the thread waits for its
// turn and holds it to the end.
class dialog_scope {
  public:
    dialog_scope() {
        if (dialogs_open()++ == 0) pthread_mutex_lock(&dialog_turn());
    }
    ~dialog_scope() {
        if (--dialogs_open() == 0) pthread_mutex_unlock(&dialog_turn());
    }
    dialog_scope(const dialog_scope&) = delete;
    dialog_scope& operator=(const dialog_scope&) = delete;
};

// Everything a dialog shows: its layout, the canvas with the normal buttons in place, and the
// finished buttons in their three looks, one image per label.
template <typename T> struct dialog_pictures {
    dialog_layout layout;
    Vexa<T> canvas;
    VexaList<T> normal_buttons, selected_buttons, pressed_buttons;
};

// Builds the pictures of a dialog: labels are read up to the first null one, a null or empty
// text gives no message, an empty logo is left out. Throws the "No buttons" exception when the
// first label is null.
template <typename T>
dialog_pictures<T> build_dialog(const char* text, const char* const labels[6], const Vexa<T>& logo) {
    const dialog_colours<T> colours;
    unsigned int n = 0;
    while (n < 6 && labels[n]) ++n;
    if (!n) throw VexaArgumentException("vexa::dialog() : No buttons have been defined. At least one is necessary");

    // The labels, black on gray, in button order.
    const VexaList<T> font = builtin_font_of_size<T, dialog_font_size, true>();
    VexaList<T> label_images;
    unsigned int widest = 0, tallest = 0;
    for (unsigned int b = 0; b < n; ++b) {
        Vexa<T> label;
        label.draw_text(labels[b], 0, 0, colours.black, colours.gray, font, 1);
        widest = std::max(widest, label.width);
        tallest = std::max(tallest, label.height);
        label_images.insert(label, label_images.size, false);
    }

    // The buttons, all of one size, in their three looks. The pressed label sits one pixel down
    // and to the right.
    dialog_pictures<T> d;
    const unsigned int bw = button_extent(widest, 64, 128), bh = button_extent(tallest, 24, 48);
    Vexa<T> normal_template, selected_template, pressed_template;
    draw_button_templates(bw, bh, normal_template, selected_template, pressed_template);
    for (unsigned int b = 0; b < n; ++b) {
        const Vexa<T> label = fit_label(label_images[b], bw, bh);
        const int dx = ((int)bw - (int)label.width) / 2, dy = ((int)bh - (int)label.height) / 2;
        Vexa<T> button(pressed_template);
        paste(button, label, 1 + dx, 1 + dy);
        d.pressed_buttons.insert(button, d.pressed_buttons.size, false);
        button = selected_template;
        paste(button, label, dx, dy);
        d.selected_buttons.insert(button, d.selected_buttons.size, false);
        button = normal_template;
        paste(button, label, dx, dy);
        d.normal_buttons.insert(button, d.normal_buttons.size, false);
    }

    // The message, then the whole picture with raised edges.
    Vexa<T> text_image;
    if (text && *text) text_image.draw_text(text, 0, 0, colours.black, colours.gray, font, 1);
    const bool has_logo = !logo.is_empty(), has_text = !text_image.is_empty();
    d.layout = layout_dialog(n, bw, bh, has_logo ? logo.width : 0, has_logo ? logo.height : 0,
                             has_text ? text_image.width : 0, has_text ? text_image.height : 0, has_text);
    const dialog_layout& l = d.layout;
    const int w = (int)l.width, h = (int)l.height;
    d.canvas.assign(l.width, l.height, 1, 3);
    fill_box(d.canvas, 0, 0, w - 1, h - 1, colours.gray);
    d.canvas.draw_line(0, 0, w - 1, 0, colours.white, 1, 0xFFFFFFFFU, true);
    d.canvas.draw_line(0, h - 1, 0, 0, colours.white, 1, 0xFFFFFFFFU, true);
    d.canvas.draw_line(w - 1, 0, w - 1, h - 1, colours.black, 1, 0xFFFFFFFFU, true);
    d.canvas.draw_line(w - 1, h - 1, 0, h - 1, colours.black, 1, 0xFFFFFFFFU, true);
    paste(d.canvas, text_image, l.text_x, l.text_y);
    paste(d.canvas, logo, l.logo_x, l.logo_y);
    for (unsigned int b = 0; b < n; ++b) d.canvas.draw_image(d.normal_buttons[b], l.button_x[b], l.button_y);
    return d;
}

// The picture shown for a state: the canvas with the pressed button, or else the selected one,
// in its look (-1 for none).
template <typename T> Vexa<T> dialog_view(const dialog_pictures<T>& d, int selected, int pressed) {
    Vexa<T> shown(d.canvas);
    if (pressed >= 0)
        shown.draw_image(d.pressed_buttons[(unsigned int)pressed], d.layout.button_x[pressed], d.layout.button_y);
    else if (selected >= 0)
        shown.draw_image(d.selected_buttons[(unsigned int)selected], d.layout.button_x[selected], d.layout.button_y);
    return shown;
}

}  // namespace detail

namespace vexa {

/// Opens a modal window with the title, the message (none when text is null or empty), the logo
/// at the top left (none when empty) and one button per label, labels read from label1 up to the
/// first null one. Blocks until the user answers and returns the index of the chosen button, or
/// -1 for Escape. Closing the window returns the button selected by then (-1 if none). With
/// center_window the window opens hidden and is then shown in the middle of the screen.
///
/// The user picks a button by pressing and releasing the left mouse button over it, or with the
/// keyboard: Tab, Right and Down select the next button (from none, the first), Left and Up the
/// previous one (from none, button n - 2, or the first with one or two buttons), Enter picks the
/// selected one (the first when none is), Escape answers -1. The whole window is drawn
/// with the library's own image operations. Dialogs open one at a time in the process: called
/// while another thread has one open, it waits until that one has been answered.
/// Example: @ref ask_question.cpp.
/// @tparam T the logo's pixel type
/// @param title the window title, or null for " "
/// @param text the message (may hold line feeds), or null for none
/// @param label1 the label of button 0
/// @param label2 the label of button 1, or null when there is only one button
/// @param label3 the label of button 2, or null
/// @param label4 the label of button 3, or null
/// @param label5 the label of button 4, or null
/// @param label6 the label of button 5, or null
/// @param logo an RGB image shown at the top left, or an empty image for none
/// @param center_window whether the window is shown in the middle of the screen
/// @return the index of the chosen button, 0 to 5, or -1
/// @throws VexaArgumentException "vexa::dialog() : No buttons have been defined. At least one is necessary"
///         when label1 is null (before any window opens).
/// @throws VexaDisplayException the messages of VexaDisplay::assign() when the window cannot be opened.
template <typename T = unsigned char>
int dialog(const char* title, const char* text, const char* label1, const char* label2 = nullptr,
           const char* label3 = nullptr, const char* label4 = nullptr, const char* label5 = nullptr,
           const char* label6 = nullptr, const Vexa<T>& logo = Vexa<T>(), bool center_window = false) {
    const detail::dialog_scope open_on_this_thread;
    const char* const labels[6] = {label1, label2, label3, label4, label5, label6};
    const detail::dialog_pictures<T> d = detail::build_dialog(text, labels, logo);
    const detail::dialog_layout& l = d.layout;

    // The window: hidden first when it is to be centred, so it never shows at another place.
    VexaDisplay disp(l.width, l.height, title ? title : " ", 0, 3, false, center_window);
    disp.render(d.canvas);
    disp.paint(true);
    if (center_window) {
        const int screen_width = (int)VexaDisplay::screen_dimx(), screen_height = (int)VexaDisplay::screen_dimy();
        disp.move((screen_width - (int)l.width) / 2, (screen_height - (int)l.height) / 2);
    }

    int selected = -1, pressed = -1;
    bool stop = false, refresh = false;
    while (!disp.is_closed && !stop) {
        if (refresh) {
            disp.display(detail::dialog_view(d, selected, pressed));
        }
        disp.wait(15);
        // A window the user resized goes back to the size of its picture.
        if (disp.is_resized) disp.resize((int)l.width, (int)l.height, true);

        refresh = false;
        detail::dialog_mouse(l, (disp.button & 1U) != 0, disp.mouse_x, disp.mouse_y, selected, pressed, refresh, stop);

        const unsigned int key = disp.key;
        if (key) {
            const int before = selected;
            selected = detail::dialog_key(key, selected, l.button_count, stop);
            disp.key = 0;
            if (selected != before) refresh = true;
        }
    }
    return disp.is_empty() ? -1 : selected;
}

// Separately compiled, the dialog of the library's own type is instantiated once, by
// src/vexa_compiled.cpp; the other units only declare it.
#if defined(VEXA_SEPARATE_COMPILATION) && !defined(VEXA_DETAIL_COMPILING_LIBRARY)
extern template int dialog<unsigned char>(const char*, const char*, const char*, const char*, const char*,
                                          const char*, const char*, const char*, const Vexa<unsigned char>&, bool);
#endif

}  // namespace vexa
}  // namespace vexa_library

#include "../detail/end.h"
#endif
