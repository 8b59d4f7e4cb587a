// The last step of every editor frame, drawn over the blob field: a specular highlight of three
// translucent white discs on every blob, or, while the scene is empty, the help screen.
#ifndef BLOB_EDITOR_BLOB_OVERLAY_H
#define BLOB_EDITOR_BLOB_OVERLAY_H

#include <vexa/Vexa>

#include "blob_scene.h"

namespace blob_editor {

// No contraction of the float arithmetic below into fused multiply-adds (see vexa/simd/exact.h):
// the highlight centres are exact to the bit whatever flags the editor is built with.
VEXA_EXACT_BEGIN

// What the help screen says, line by line.
constexpr const char* help_text =
    "Vexa Blobs Editor\n-----------------\n\n* Left mouse button :\n   Create and Move Blob.\n\n"
    "* Right mouse button :\n  Remove nearest Blob.\n\n* Colors and size of Appearing Blobs\n"
    "  are randomly chosen.\n\n\n >> Press mouse button to start ! <<";

// The help screen: the help text in white, in the variable-width font of size 11, centred on a
// grey field. The text is rendered into an image of its own, which then serves as its own mask,
// so only the letters are copied onto the grey.
inline void draw_help(vexa_library::Vexa<unsigned int>& img) {
    using namespace vexa_library;
    static const unsigned int white[3] = {255, 255, 255};
    Vexa<unsigned int> help;
    {
        const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, true);
        help.draw_text(help_text, 0, 0, white, nullptr, font, 1);
    }
    img.fill(100);
    const int x = ((int)img.width - (int)help.width) / 2, y = ((int)img.height - (int)help.height) / 2;
    img.draw_image(help, help, x, y, 0, 0, 255, 1);
}

// The highlights: for every blob, three concentric white discs at opacity 0.2, the largest first,
// centred up and to the right of the blob by 0.4 of its pulse radius. The radius is truncated to
// an integer first; the centre is computed in single precision and truncated.
inline void draw_highlights(vexa_library::Vexa<unsigned int>& img, const vexa_library::VexaList<float>& blobs,
                            float alpha) {
    static const unsigned int white[3] = {255, 255, 255};
    for (unsigned int k = 0; k < blobs.size; ++k) {
        const vexa_library::Vexa<float>& blob = blobs.data[k];
        if (blob.is_empty() || blob.size() < 4) continue;  // As the field step: not a blob.
        const float x = blob.data[0], y = blob.data[1];
        const int r = detail::trunc_to_int(pulse_radius(blob.data[2], blob.data[3], alpha));
        const float fx = (float)r * 0.4f + x, fy = (float)r * (-0.4f) + y;
        const int cx = detail::trunc_to_int(fx), cy = detail::trunc_to_int(fy);
        img.draw_circle(cx, cy, r >> 1, white, 0.2f);
        img.draw_circle(cx, cy, r / 3, white, 0.2f);
        img.draw_circle(cx, cy, r / 5, white, 0.2f);
    }
}

// Finishes a frame after render_field: the help screen when there is no blob, else the blob
// highlights.
inline void draw_overlay(vexa_library::Vexa<unsigned int>& img, const vexa_library::VexaList<float>& blobs,
                         float alpha) {
    if (!blobs.data || !blobs.size) draw_help(img);
    else draw_highlights(img, blobs, alpha);
}

VEXA_EXACT_END

}  // namespace blob_editor

#endif
