// The Blobs Editor: a window of pulsing coloured blobs. The left button creates a blob (or picks
// up the one under the pointer) and drags it, the right button removes the blob nearest to the
// pointer, and Escape, q or closing the window ends the program.
#include "blob_overlay.h"
#include "blob_scene.h"

namespace {

// Whether the editor should stop: the window was closed or Escape or q is held.
bool stop_requested(const vexa_library::VexaDisplay& disp) {
    namespace key = vexa_library::vexa::key;
    const unsigned int pressed = disp.key;
    return disp.is_closed || pressed == key::escape || pressed == key::q;
}

// Appends a blob at (px, py) with a random radius in [10, 40], frequency in [0, 3] and colour.
// The two draws come first (frequency, then radius); the colour is uniform noise stretched so
// that at least one channel is 0 and one is 255.
void create_blob(vexa_library::VexaList<float>& blobs, vexa_library::VexaList<unsigned int>& colors, float px,
                 float py) {
    using namespace vexa_library;
    const double u1 = vexa::rand(), u2 = vexa::rand();
    blobs.insert(Vexa<float>::vector(px, py, (float)(10 + 30 * u2), (float)(3 * u1)), ~0U, false);
    Vexa<float> colour(3, 1, 1, 1, 0.0f);
    colour.noise(255).normalize(0, 255);
    colors.insert(Vexa<unsigned int>(colour), ~0U, false);
}

// Applies the mouse rules of one frame: the left button moves the nearest blob (while dragging or
// when pressed inside its base radius) or creates one; the right button removes the nearest blob
// once per press.
void apply_input(vexa_library::VexaDisplay& disp, vexa_library::VexaList<float>& blobs,
                 vexa_library::VexaList<unsigned int>& colors, int nearest, int mx, int my, bool& dragging) {
    if (disp.mouse_x < 0 || disp.mouse_y < 0) return;  // Pointer outside the window.
    const unsigned int button = disp.button;
    if (button & vexa_library::vexa::button::left) {
        const float px = (float)mx, py = (float)my;
        float d = 0;
        if (nearest >= 0) {
            const float* const b = blobs[(unsigned int)nearest].data;
            d = (mx - b[0]) * (mx - b[0]) + (my - b[1]) * (my - b[1]) - b[2] * b[2];
        }
        if (dragging || d < 0) {
            // A drag whose blob vanished (a resize removed the last one) has nothing to move.
            if (nearest >= 0) {
                float* const b = blobs[(unsigned int)nearest].data;
                b[0] = px;
                b[1] = py;
            }
        } else {
            create_blob(blobs, colors, px, py);
        }
        dragging = true;
    } else {
        dragging = false;
    }
    if (nearest >= 0 && (button & vexa_library::vexa::button::right)) {
        blobs.remove((unsigned int)nearest);
        colors.remove((unsigned int)nearest);
        disp.button = 0;
    }
}

// Follows a window resize: the drawing area and the frame take the new size, and blobs that now
// lie outside the frame are removed.
void follow_resize(vexa_library::VexaDisplay& disp, vexa_library::Vexa<unsigned int>& img,
                   vexa_library::VexaList<float>& blobs, vexa_library::VexaList<unsigned int>& colors) {
    disp.resize((int)(unsigned int)disp.window_width, (int)(unsigned int)disp.window_height, false);
    namespace vexa = vexa_library::vexa;
    img.resize((int)disp.width, (int)disp.height, (int)img.depth, (int)img.dim, vexa::interpolation::nearest,
               vexa::border::aligned, false);
    for (unsigned int k = 0; k < blobs.size;) {
        const float* const b = blobs[k].data;
        if (b[0] >= (float)img.width || b[1] >= (float)img.height) {
            blobs.remove(k);
            colors.remove(k);
        } else {
            ++k;
        }
    }
}

}  // namespace

int main() {
    using namespace vexa_library;
    Vexa<unsigned int> img(300, 300, 1, 3);
    VexaDisplay disp(300, 300, "Blobs Editor", vexa::normalization::none, vexa::input::all, false, false);
    VexaList<unsigned int> colors;
    VexaList<float> blobs;
    float alpha = 0;
    bool dragging = false;
    if (stop_requested(disp)) return 0;
    for (;;) {
        const int mx = ((int)img.width * disp.mouse_x) / (int)disp.width;
        const int my = (disp.mouse_y * (int)img.height) / (int)disp.height;
        const int nearest = blob_editor::render_field(img, blobs, colors, alpha, mx, my);
        blob_editor::draw_overlay(img, blobs, alpha);
        apply_input(disp, blobs, colors, nearest, mx, my, dragging);
        disp.wait(25);
        disp.display(img);
        if (disp.is_resized) follow_resize(disp, img, blobs, colors);
        if (stop_requested(disp)) break;
        alpha += 0.1f;
    }
    return 0;
}
