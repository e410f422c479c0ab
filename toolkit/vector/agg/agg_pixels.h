// The pixels that the AGG painter's stages draw into: the 24-bit pixel
// format and the base renderer that keeps to the rows being drawn.
#ifndef DGN_TOOLKIT_VECTOR_AGG_AGG_PIXELS_H
#define DGN_TOOLKIT_VECTOR_AGG_AGG_PIXELS_H

#include <agg_basics.h>
#include <agg_pixfmt_rgb.h>
#include <agg_renderer_base.h>
#include <stddef.h>
#include <stdint.h>

#include <cstring>

namespace vk {

// 0x00BBGGRR, opaque.
inline agg::rgba8 aggColor(uint32_t c) {
    return agg::rgba8(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 255);
}

// AGG's 24-bit pixel format, blending only the pixels of a span that are
// covered at all: the outline renderer hands over the whole square around
// each cap and join, most of it uncovered. Each covered pixel is blended as
// AGG's own spans blend it (set where the colour is opaque and the cover
// full, else AGG's blender), without a call for each run of them; the
// covers are read eight at a time, and eight uncovered pixels skipped at once.
// Runs of pixels that are set (the background, the inside of fills) are
// written eight pixels, 24 bytes, at a time: the same bytes as AGG's loop of
// three byte stores a pixel.
class CoveredPixels : public agg::pixfmt_bgr24 {
    using Base = agg::pixfmt_bgr24;

  public:
    using Base::Base;

    void copy_hline(int x, int y, unsigned len, const color_type& c) {
        setPixels(pix_ptr(x, y), len, c);
    }

    void blend_hline(int x, int y, unsigned len, const color_type& c, agg::int8u cover) {
        if (c.is_opaque() && cover == agg::cover_mask) {
            setPixels(pix_ptr(x, y), len, c);
        } else {
            Base::blend_hline(x, y, len, c, cover);
        }
    }

    void blend_solid_hspan(int x, int y, unsigned len, const color_type& c,
                           const agg::int8u* covers) {
        if (c.is_transparent()) return;
        blendCovered(pix_ptr(x, y), 3, len, c, covers);
    }

    void blend_solid_vspan(int x, int y, unsigned len, const color_type& c,
                           const agg::int8u* covers) {
        if (c.is_transparent()) return;
        blendCovered(pix_ptr(x, y), stride(), len, c, covers);
    }

    // Blends `len` pixels from `p`, `step` bytes apart, with `c` by `covers`;
    // an uncovered pixel is left alone.
    static void blendCovered(agg::int8u* p, int step, unsigned len, const color_type& c,
                             const agg::int8u* covers) {
        const bool opaque = c.is_opaque();
        const bool runs = opaque && step == 3;  // eight set pixels are 24 bytes in a row
        Eight pattern;
        bool patterned = false;
        unsigned i = 0;
        while (i < len) {
            if (i + 8 <= len) {
                uint64_t eight;
                std::memcpy(&eight, covers + i, sizeof eight);
                if (eight == 0) {
                    i += 8;
                    continue;
                }
                if (runs && eight == ~uint64_t{0}) {
                    if (!patterned) {
                        pattern = eightOf(c);
                        patterned = true;
                    }
                    pattern.put(p + static_cast<ptrdiff_t>(i) * 3);
                    i += 8;
                    continue;
                }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                // The covered ones of the eight, lowest address first.
                do {
                    const unsigned k = static_cast<unsigned>(__builtin_ctzll(eight)) / 8;
                    blendPixel(p + static_cast<ptrdiff_t>(i + k) * step, c, opaque, covers[i + k]);
                    eight &= ~(uint64_t{0xFF} << (8 * k));
                } while (eight != 0);
                i += 8;
                continue;
#endif
            }
            const agg::cover_type cover = covers[i];
            if (cover != 0) blendPixel(p + static_cast<ptrdiff_t>(i) * step, c, opaque, cover);
            ++i;
        }
    }

    // Eight pixels of one colour as they lie in the bitmap, in three words
    // (written as words: the compilers would write an array of 24 bytes
    // byte by byte).
    struct Eight {
        uint64_t words[3];

        void put(agg::int8u* p) const {
            std::memcpy(p, &words[0], 8);
            std::memcpy(p + 8, &words[1], 8);
            std::memcpy(p + 16, &words[2], 8);
        }
    };

    static Eight eightOf(const color_type& c) {
        agg::int8u pixel[3];
        pixel[order_type::R] = c.r;
        pixel[order_type::G] = c.g;
        pixel[order_type::B] = c.b;
        Eight e{{0, 0, 0}};
        for (unsigned k = 0; k < 24; ++k) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            const unsigned shift = 8 * (7 - k % 8);
#else
            const unsigned shift = 8 * (k % 8);
#endif
            e.words[k / 8] |= uint64_t{pixel[k % 3]} << shift;
        }
        return e;
    }

    // Sets `len` pixels from `p`, in a row, to `c`.
    static void setPixels(agg::int8u* p, unsigned len, const color_type& c) {
        if (len >= 8) {
            const Eight pattern = eightOf(c);
            for (; len >= 8; len -= 8, p += 24) pattern.put(p);
        }
        for (; len > 0; --len, p += 3) {
            p[order_type::R] = c.r;
            p[order_type::G] = c.g;
            p[order_type::B] = c.b;
        }
    }

    // Blends the pixel at `q` with `c` (opaque or not) by `cover`, not 0.
    static void blendPixel(agg::int8u* q, const color_type& c, bool opaque, agg::cover_type cover) {
        if (opaque && cover == agg::cover_mask) {
            q[order_type::R] = c.r;
            q[order_type::G] = c.g;
            q[order_type::B] = c.b;
        } else {
            blender_type::blend_pix(q, c.r, c.g, c.b, c.a, cover);
        }
    }
};

// Its clip box is the part of the picture being drawn: the whole clip, or
// the rows of one band.
using PixelRenderer = agg::renderer_base<CoveredPixels>;

}  // namespace vk

#endif
