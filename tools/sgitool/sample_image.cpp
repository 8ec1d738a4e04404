// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "sample_image.h"

#include <cstring>

#include "host_pixel_conversion.h"

namespace {

// A well-mixed 32-bit hash of a position, for noise that needs no state.
uint32_t hash(uint32_t x, uint32_t y) {
    // Unsigned arithmetic wraps by definition, so a position gives the same value each time and a
    // row can be made again identically.
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// 0..255..0 over a period of 2 × span: a smooth ramp without floating point.
uint32_t triangle(uint32_t t, uint32_t span) {
    // With span 32, t = 40 is on the way down: v = 64 - 40 = 24, and 24 * 255 / 32 = 191. The span
    // must not be 0.
    const uint32_t p = t % (2 * span);
    const uint32_t v = p < span ? p : 2 * span - p;
    return v * 255 / span;
}

uint8_t clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

void photoPixel(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* rgb) {
    // Small images use the ramps of a 64-pixel one, which also keeps the spans below from reaching
    // 0: the smallest is 64 / 3 = 21.
    const uint32_t sx = w < 64 ? 64 : w;
    const uint32_t sy = h < 64 ? 64 : h;
    const uint32_t n = hash(x, y);
    // Four bits of the hash give -8 to 7, and each channel takes its own four so that the grain
    // differs between them.
    const auto noise = [&](int shift) { return static_cast<int32_t>((n >> shift) & 15) - 8; };
    rgb[0] = clamp255(static_cast<int32_t>(triangle(x + y / 3, sx / 2)) + noise(0));
    rgb[1] = clamp255(static_cast<int32_t>(triangle(y + x / 5, sy / 3)) + noise(4));
    // Halved and raised, the ramp runs from 64 to 191, so blue stays off both ends even with the
    // noise.
    rgb[2] = clamp255(static_cast<int32_t>(triangle(x + y, (sx + sy) / 5)) / 2 + 64 + noise(8));
}

// Returns the alpha of the area: opaque, but half transparent on the band.
uint8_t graphicPixel(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* rgb) {
    static const uint8_t palette[6][3] = {{250, 250, 245}, {30, 60, 160},  {220, 40, 40},
                                          {40, 170, 80},   {240, 200, 30}, {20, 20, 20}};
    // The + 1 keeps the cell size above 0 for tiny images and gives at most 8 columns and 6 rows.
    const uint32_t bw = w / 8 + 1;
    const uint32_t bh = h / 6 + 1;
    // Every third cell along a row is background. In the top row, column 1 gives 7 % 6 = 1 and
    // column 2 gives 14 % 6 = 2.
    uint32_t k = ((x / bw) + 2 * (y / bh)) % 3 == 0 ? 0 : ((x / bw) * 7 + (y / bh) * 3) % 6;
    // A frame and a diagonal band so that rows are not all alike.
    if (x < 4 || y < 4 || x + 4 >= w || y + 4 >= h) k = 5;
    // Comes after the frame, so the band covers it where they meet, as in the top left corner. The
    // band is made of 16-pixel squares.
    if (x / 16 == y / 16) k = 4;
    rgb[0] = palette[k][0];
    rgb[1] = palette[k][1];
    rgb[2] = palette[k][2];
    return k == 4 ? 128 : 255;
}

// The photo at 16 bits: the same ramps at full resolution, with grain in
// the low byte as well, so that neighbouring samples rarely repeat.
void photoPixel16(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t* rgb) {
    const uint32_t sx = w < 64 ? 64 : w;
    const uint32_t sy = h < 64 ? 64 : h;
    const uint32_t n = hash(x, y);
    // Twelve bits give -2048 to 2047. The shifts 0, 10 and 20 reach up to bit 31, with
    // neighbouring channels sharing two bits.
    const auto noise = [&](int shift) { return static_cast<int32_t>((n >> shift) & 0xFFF) - 0x800; };
    const auto ramp = [](uint32_t t, uint32_t span) {
        const uint32_t p = t % (2 * span);
        const uint32_t v = p < span ? p : 2 * span - p;
        // The product needs 64 bits, because v * 65535 passes 32 bits once v exceeds 65537.
        return static_cast<int32_t>(uint64_t{v} * 65535 / span);
    };
    const auto clamp = [](int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); };
    rgb[0] = clamp(ramp(x + y / 3, sx / 2) + noise(0));
    rgb[1] = clamp(ramp(y + x / 5, sy / 3) + noise(10));
    rgb[2] = clamp(ramp(x + y, (sx + sy) / 5) / 2 + 16384 + noise(20));
}

}  // namespace

// The row buffer is sized once here and reused, so the pointer that row() returns holds its pixels
// only until the next call. Channels must be 1 to 4, the room in the pixel arrays.
SampleRowSource::SampleRowSource(int32_t width, int32_t height, int32_t channels,
                                 SamplePattern pattern, int32_t bytesPerSample)
    : width_(width), height_(height), channels_(channels), bytesPerSample_(bytesPerSample),
      pattern_(pattern),
      row_(static_cast<size_t>(width) * static_cast<size_t>(channels) * static_cast<size_t>(bytesPerSample)) {}

const uint8_t* SampleRowSource::row16(uint32_t y) {
    const auto w = static_cast<uint32_t>(width_);
    const auto h = static_cast<uint32_t>(height_);
    const auto ch = static_cast<size_t>(channels_);
    for (uint32_t x = 0; x < w; ++x) {
        uint16_t v[4];
        uint32_t alpha = w > 1 ? x * 65535 / (w - 1) : 65535;
        if (pattern_ == SamplePattern::Photo) {
            photoPixel16(x, y, w, h, v);
        } else {
            uint8_t rgb[3];
            alpha = graphicPixel(x, y, w, h, rgb) * 257u;
            // Multiplying by 257 repeats the byte in both halves, so 255 becomes exactly 65535 and
            // 128 becomes 32896.
            for (int c = 0; c < 3; ++c) v[c] = static_cast<uint16_t>(rgb[c] * 257u);
        }
        // Must come before alpha is stored, which for two channels overwrites the green in v[1].
        // The weights add up to 1000 and the 500 rounds to nearest; the largest sum, 65535500,
        // fits in 32 bits.
        if (channels_ <= 2) v[0] = static_cast<uint16_t>((299 * uint32_t{v[0]} + 587 * uint32_t{v[1]} +
                                                          114 * uint32_t{v[2]} + 500) / 1000);
        // With one or three channels this lands in v[3], which the copy below does not reach.
        v[channels_ == 2 ? 1 : 3] = static_cast<uint16_t>(alpha);
        std::memcpy(row_.data() + 2 * ch * x, v, 2 * ch);
    }
    return row_.data();
}

// The pixels depend only on the index and the constructor's settings, so rows can be asked for in
// any order and more than once.
const uint8_t* SampleRowSource::row(int32_t index) {
    const auto w = static_cast<uint32_t>(width_);
    const auto h = static_cast<uint32_t>(height_);
    const auto y = static_cast<uint32_t>(index);
    if (bytesPerSample_ == 2) return row16(y);
    const auto ch = static_cast<size_t>(channels_);
    for (uint32_t x = 0; x < w; ++x) {
        uint8_t rgb[3];
        // Photo alpha: a ramp across, with a fully transparent and a fully opaque end.
        uint8_t alpha = static_cast<uint8_t>(w > 1 ? x * 255 / (w - 1) : 255);
        if (pattern_ == SamplePattern::Photo) {
            photoPixel(x, y, w, h, rgb);
        } else {
            alpha = graphicPixel(x, y, w, h, rgb);
        }
        uint8_t* p = row_.data() + ch * x;
        if (channels_ <= 2) {
            p[0] = hostLuma(rgb[0], rgb[1], rgb[2]);
            if (channels_ == 2) p[1] = alpha;
        } else {
            p[0] = rgb[0];
            p[1] = rgb[1];
            p[2] = rgb[2];
            if (channels_ == 4) p[3] = alpha;
        }
    }
    return row_.data();
}

// Names must match exactly, case included. For an unknown name *pattern is left as it was.
bool samplePatternByName(const std::string& name, SamplePattern* pattern) {
    if (name == "photo") {
        *pattern = SamplePattern::Photo;
        return true;
    }
    if (name == "graphic") {
        *pattern = SamplePattern::Graphic;
        return true;
    }
    return false;
}
