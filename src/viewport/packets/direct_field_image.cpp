// The query's picture of a heavy flat top cell: its direct field inside the window, composited and resampled.
#include "viewport/packets/direct_field_image.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/byte_order.hpp"
#include "core/saturating.hpp"
#include "core/units.hpp"
#include "viewport/packets/direct_field.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/sidecar/sidecar_mapping.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// The viewport is shrunk to fit both limits before the picture is sized from it.
constexpr double max_image_width = 1024.0;
constexpr double max_image_height = 768.0;

// Where the window starts and ends along one axis, in raster cells of the field: 0 and `cells`
// when the window reaches past the field, else the clipped edge's position, in extended precision.
void source_span(uint32_t cells, int64_t low, int64_t high, double field_low, double field_high, double window_low,
                 double window_high, double clipped_low, double clipped_high, double& first, double& last) {
    const long double n = cells;
    // Both ends are converted before subtracting, since the difference of two far-apart 64-bit
    // coordinates could overflow.
    const long double extent = (long double)high - (long double)low;
    // Converts µm to scene units, then to a fraction of the field. For 100 cells over units
    // 0..200, an edge at unit 50 lands at 25.0. The clamp absorbs rounding beyond either end.
    const auto position = [&](double microns) {
        const long double value =
            n * ((long double)microns * (long double)units_per_user_length - (long double)low) / extent;
        return double(std::clamp(value, 0.0L, n));
    };
    // Where the window reaches the field's edge the exact end is used, so rounding cannot cut a
    // sliver off the outermost cell.
    first = field_low >= window_low ? 0.0 : position(clipped_low);
    last = window_high >= field_high ? double(cells) : position(clipped_high);
}

// Pixels along one axis: the viewport's share of the clipped window, but no more than the raster
// cells the source span touches.
long long image_side(long long viewport_pixels, double clipped, double window, double first, double last) {
    // A very flat viewport can round to 0 pixels after scaling, so at least 1 is assumed. With
    // 1000 pixels and half the window clipped away, 500 remain.
    long long from_view = std::llround(double(std::max(viewport_pixels, 1LL)) * clipped / window);
    if (from_view == 0) from_view = 1;
    // The span 2.5..4.2 touches cells 2, 3 and 4, so more than 3 pixels would add no detail.
    const long long from_field = (long long)std::max(std::ceil(last) - std::floor(first), 1.0);
    return std::min(from_view, from_field);
}

// Fits w × h into `pixels`; false when not even one pixel fits.
bool fit_pixels(long long& w, long long& h, long long pixels) {
    if (w * h <= pixels) return true;
    // Scaling both sides by the root of the area ratio keeps the aspect: 100 × 50 into 1250 pixels
    // gives f = 0.5 and 50 × 25.
    const double f = std::sqrt(double(pixels) / double(w * h));
    w = std::max<long long>((long long)std::floor(double(w) * f), 1);
    h = std::max<long long>((long long)std::floor(double(h) * f), 1);
    // Raising a side to 1 can leave the area too large: 1000 × 1 into 10 pixels first becomes 100
    // × 1, then the longer side shrinks to 10.
    while (w * h > pixels) {
        if (w >= h && w > 1) {
            --w;
        } else if (h > 1) {
            --h;
        } else {
            return false;
        }
    }
    return true;
}

// The pixels [first, last] whose spans meet [low, high] along one axis of `count` pixels of `step`.
void touched(double low, double high, double origin, double step, long long count, long long& first, long long& last) {
    // The lower end needs no clamp at 0 because callers pass a `low` that is at least `origin`.
    // With origin 0 and step 2, [3, 5] gives pixels 1..2.
    first = std::min((long long)std::floor((low - origin) / step), count - 1);
    last = std::min(std::max((long long)std::ceil((high - origin) / step) - 1, 0LL), count - 1);
}

class FieldSamples {
public:
    explicit FieldSamples(const ViewportDirectField& field) : field_(field) {}

    // Samples of every plane lie where the field says: in its vector, or inside its mapping, whose
    // file is as it was checked (one shortened since would fault where it ends now).
    bool complete() const {
        // Saturation turns an oversized product into the maximum, which fails the size comparison
        // instead of wrapping to a small count that passes.
        const uint64_t count = saturating_multiply_u64(
            saturating_multiply_u64(field_.planes.size(), field_.width), field_.height);
        if (!field_.mapped_samples) return field_.samples.size() >= count;
        if (!field_.mapping || !field_.mapping->unchanged()) return false;
        const uint8_t* base = field_.mapping->data();
        const uint64_t length = field_.mapping->length();
        if (field_.mapped_samples < base || uint64_t(field_.mapped_samples - base) > length) return false;
        // Divides the remaining bytes by 4 rather than multiplying the count, which could
        // overflow. The pointer comparison above has to come first, as the offset is unsigned.
        return count <= (length - uint64_t(field_.mapped_samples - base)) / 4;
    }

    // Does no bounds check: `complete` must have returned true first, and `index` must lie below
    // planes × width × height.
    float at(uint64_t index) const {
        if (field_.mapped_samples) return load_le_f32(field_.mapped_samples + 4 * index);
        return field_.samples[index];
    }

private:
    const ViewportDirectField& field_;
};

}  // namespace

// Every false return comes before `out` is assigned, so a refused image leaves the buffer as it
// was.
bool write_direct_field_image(const ViewportQueryState& state, uint64_t packet_bytes, std::vector<uint8_t>& out) {
    const ViewportDirectField* field_pointer = state.direct_field;
    if (!field_pointer || !state.scene) return false;
    const ViewportDirectField& field = *field_pointer;
    const ViewportScene& scene = *state.scene;
    // The first comparison guards the unsigned subtraction in the second, which would wrap for a
    // packet already over the limit.
    if (packet_bytes > viewport_query_packet_limit - 1 ||
        viewport_query_packet_limit - packet_bytes <= viewport_direct_image_header_size) {
        return false;
    }
    if (field.width == 0 || field.height == 0 || !(field.bounds.min[0] < field.bounds.max[0]) ||
        !(field.bounds.min[1] < field.bounds.max[1])) {
        return false;
    }
    const FieldSamples samples(field);
    if (!samples.complete()) return false;

    const Box2d& window = state.window;
    const Box2d bounds = box_to_microns(field.bounds);
    // The part of the field inside the window, in µm. It sets the picture's size and is stored in
    // the header as the rectangle the picture covers.
    const double ix0 = std::max(bounds.min[0], window.min[0]);
    const double iy0 = std::max(bounds.min[1], window.min[1]);
    const double ix1 = std::min(bounds.max[0], window.max[0]);
    const double iy1 = std::min(bounds.max[1], window.max[1]);
    const double window_width = window.max[0] - window.min[0];
    const double window_height = window.max[1] - window.min[1];
    // The negated comparisons also reject NaN. An infinite viewport would pass them, yet make the
    // scale 0 and the product NaN, hence the finite checks.
    if (!(window_width > 0.0) || !(window_height > 0.0) || !(ix1 - ix0 > 0.0) || !(iy1 - iy0 > 0.0) ||
        !(state.viewport_width > 0.0) || !(state.viewport_height > 0.0) || !std::isfinite(state.viewport_width) ||
        !std::isfinite(state.viewport_height)) {
        return false;
    }

    double c0 = 0.0, c1 = 0.0, r0 = 0.0, r1 = 0.0;
    source_span(field.width, field.bounds.min[0], field.bounds.max[0], bounds.min[0], bounds.max[0], window.min[0],
                window.max[0], ix0, ix1, c0, c1);
    source_span(field.height, field.bounds.min[1], field.bounds.max[1], bounds.min[1], bounds.max[1], window.min[1],
                window.max[1], iy0, iy1, r0, r1);
    // Rounding can collapse a very thin clip to a single position, and the pixel steps below would
    // then be 0 and used as divisors.
    if (!(c0 < c1) || !(r0 < r1)) return false;

    // One scale for both axes, never enlarging: 2048 × 1000 gives min(1, 0.5, 0.768) = 0.5, so a
    // view of 1024 × 500.
    const double scale =
        std::min({1.0, max_image_width / state.viewport_width, max_image_height / state.viewport_height});
    const long long view_width = std::llround(state.viewport_width * scale);
    const long long view_height = std::llround(state.viewport_height * scale);
    long long w = image_side(view_width, ix1 - ix0, window_width, c0, c1);
    long long h = image_side(view_height, iy1 - iy0, window_height, r0, r1);

    const uint64_t room = viewport_query_packet_limit - viewport_direct_image_header_size;
    // Guarantees space for at least one 4-byte pixel, again comparing before the unsigned
    // subtraction.
    if (packet_bytes > room || room - packet_bytes < 4) return false;
    if (!fit_pixels(w, h, (long long)((room - packet_bytes) / 4))) return false;

    // Raster cells per picture pixel; below 1 when the span only partly covers its outer cells, as
    // with 1.7 cells over 3 pixels.
    const double cs = (c1 - c0) / double(w);
    const double rs = (r1 - r0) / double(h);
    // Per pixel, the sum of composited colour times overlap area, measured in raster cells.
    std::vector<std::array<double, 4>> sums(size_t(w * h), std::array<double, 4>{});
    const uint64_t plane_size = uint64_t(field.width) * field.height;
    const long long row_end = std::min((long long)std::ceil(r1), (long long)field.height);
    const long long column_end = std::min((long long)std::ceil(c1), (long long)field.width);
    const long long row_begin = std::min((long long)std::floor(r0), (long long)field.height - 1);
    const long long column_begin = std::min((long long)std::floor(c0), (long long)field.width - 1);
    for (long long k = row_begin; k < row_end; ++k) {
        // The outer rows and columns of cells count only with the part inside the window.
        const double y_lo = std::max(double(k), r0);
        const double y_hi = std::min(double(k + 1), r1);
        long long first_row = 0, last_row = 0;
        touched(y_lo, y_hi, r0, rs, h, first_row, last_row);
        for (long long l = column_begin; l < column_end; ++l) {
            const double x_lo = std::max(double(l), c0);
            const double x_hi = std::min(double(l + 1), c1);
            std::array<double, 4> colour{};
            // Planes are composited in ascending layer order, so a higher layer record lies over a
            // lower one. Hidden layers are skipped here, at query time.
            for (uint64_t p = 0; p < field.planes.size(); ++p) {
                const uint64_t layer = field.planes[p];
                if (layer >= scene.layers.size()) return false;
                if (request_bit(state.hidden_layer_mask, layer)) continue;
                const double v = samples.at(p * plane_size + uint64_t(k) * field.width + uint64_t(l));
                const std::array<uint8_t, 4>& rgba = scene.layers[layer].color;
                const double alpha = rgba[3] / 255.0;
                double weight = 0.0;
                // The opacity of v stacked shapes, 1 - (1 - alpha)^v: alpha 0.5 with v = 2 gives
                // 0.75. The expm1/log1p form stays accurate for small alphas, and the opaque case
                // avoids the logarithm of 0.
                if (v > 0.0 && alpha > 0.0) weight = alpha >= 1.0 ? 1.0 : -std::expm1(v * std::log1p(-alpha));
                // The colour accumulates already multiplied by its opacity, which lets the areas
                // below be averaged without transparent cells tinting the result.
                for (int i = 0; i < 3; ++i) colour[i] = colour[i] * (1.0 - weight) + (rgba[i] / 255.0) * weight;
                colour[3] = colour[3] * (1.0 - weight) + weight;
            }
            if (colour == std::array<double, 4>{}) continue;
            long long first_column = 0, last_column = 0;
            touched(x_lo, x_hi, c0, cs, w, first_column, last_column);
            // A cell straddling pixels is shared by area: with c0 = 0 and 1.5 cells per pixel,
            // cell 1 gives 0.5 to pixel 0 and 0.5 to pixel 1. The clamp at 0 discards a pixel that
            // rounding included wrongly.
            for (long long oy = first_row; oy <= last_row; ++oy) {
                const double y_overlap =
                    std::max(0.0, std::min(r0 + double(oy + 1) * rs, y_hi) - std::max(r0 + double(oy) * rs, y_lo));
                for (long long ox = first_column; ox <= last_column; ++ox) {
                    const double x_overlap = std::max(
                        0.0, std::min(c0 + double(ox + 1) * cs, x_hi) - std::max(c0 + double(ox) * cs, x_lo));
                    std::array<double, 4>& sum = sums[size_t(oy * w + ox)];
                    for (int i = 0; i < 4; ++i) sum[i] += colour[i] * x_overlap * y_overlap;
                }
            }
        }
    }

    out.assign(viewport_direct_image_header_size + 4 * uint64_t(w * h), 0);
    uint8_t* bytes = out.data();
    store_le_f64(bytes, ix0);
    store_le_f64(bytes + 8, iy0);
    store_le_f64(bytes + 16, ix1);
    store_le_f64(bytes + 24, iy1);
    store_le(bytes + 32, uint32_t(w));
    store_le(bytes + 36, uint32_t(h));
    store_le(bytes + 40, uint32_t(1));
    // Bytes per row: rows are packed without padding, starting with the lowest y.
    store_le(bytes + 44, uint32_t(4 * w));
    const double cell_area = cs * rs;
    uint8_t* pixel = bytes + viewport_direct_image_header_size;
    for (const std::array<double, 4>& sum : sums) {
        // Dividing by the pixel's area turns the sum into a mean. One opaque cell in a 2 × 2 pixel
        // gives alpha 0.25, stored as 64; the colour channels stay premultiplied.
        for (int i = 0; i < 4; ++i) *pixel++ = uint8_t(std::clamp(std::lround(sum[i] / cell_area * 255.0), 0L, 255L));
    }
    return true;
}

}  // namespace tessel
