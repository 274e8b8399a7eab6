// A raster request's coverage composited into RGBA pixels, and the framed raster packet.
#include "viewport/packets/raster_compositing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <new>
#include <numeric>

#include "core/byte_appender.hpp"
#include "core/byte_order.hpp"
#include "core/error_handler.hpp"
#include "viewport/packets/packet_frame.hpp"
#include "viewport/packets/raster_request.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// A half rounds away from zero: the strongest hatch alpha, 255 · 0.65 = 165.75, becomes 166. The
// clamp comes before the cast, so a value outside 0-255 saturates instead of wrapping.
uint32_t nearest_byte(double value) { return uint32_t(std::clamp(std::round(value), 0.0, 255.0)); }

// Distance in pixels from `u`, counted in periods, to the nearest stripe centre; the centres lie
// at half-integers. With spacing 16, u = 0.25 gives 4. `floor` keeps this periodic for negative
// `u` as well: -0.25 also gives 4.
double stripe(double u, double spacing) { return spacing * std::fabs(u - std::floor(u) - 0.5); }

// Soft edge 1.5 pixels wide around radius `r`: 1 up to r - 0.75, 0.5 at `r`, 0 from r + 0.75 on.
double smooth(double d, double r) {
    const double t = std::clamp((d - (r - 0.75)) / 1.5, 0.0, 1.0);
    return 1.0 - t * t * (3.0 - 2.0 * t);
}

// Keeps an error that is already set, so a failure while framing never replaces an earlier
// message.
void report(ErrorHandler& errors, const char* message) {
    if (!errors.has_error()) set_error_noexcept(errors, message);
}

bool shows_anything(const RasterContext& context) {
    const RasterCoverage& coverage = context.coverage;
    for (uint64_t i = 0; i < coverage.entry_count; ++i) {
        const RasterCoverageLayer& entry = coverage.entries[i];
        const auto set = [](const std::vector<uint32_t>& bits) {
            return std::any_of(bits.begin(), bits.end(), [](uint32_t word) { return word != 0; });
        };
        if (set(entry.outline)) return true;
        // Fill bits count only where the display mode draws them for this layer's pattern, by the
        // same test as in `composite_layer`; outline bits always count.
        if (raster_mode_fills(context.display_mode, context.scene->layers[entry.layer].pattern) && set(entry.fill))
            return true;
    }
    return false;
}

// (c·α + d·(255 − α)) / 255 per channel, each term rounded on its own, as the viewer's blend does.
void blend(uint8_t* sample, const std::array<uint8_t, 4>& colour, uint32_t alpha) {
    // Over a transparent sample the colour comes out already multiplied by alpha, so `composite`
    // can average samples without weighting them. For example c = 200, d = 100, α = 128 gives 100
    // + 50 = 150.
    const uint32_t rest = 255 - alpha;
    for (int channel = 0; channel < 3; ++channel) {
        const uint32_t value = (colour[channel] * alpha + 127) / 255 + (sample[channel] * rest + 127) / 255;
        sample[channel] = uint8_t(std::min<uint32_t>(255, value));
    }
    sample[3] = uint8_t(std::min<uint32_t>(255, alpha + (sample[3] * rest + 127) / 255));
}

void composite_layer(const RasterContext& context, const RasterCoverageLayer& entry, std::vector<uint8_t>& samples) {
    const RasterCoverage& coverage = context.coverage;
    const RasterTransform& transform = context.transform;
    const ViewportLayerRecord& layer = context.scene->layers[entry.layer];
    const uint32_t pattern = static_cast<uint32_t>(layer.pattern);
    // The exponent lifts faint layers: a layer alpha of 51 gives 0.2^0.3 ≈ 0.617, hence a solid
    // alpha of 157 and a hatch alpha of 102. Alpha 0 stays 0.
    const double strength = std::pow(double(layer.color[3]) / 255.0, 0.3);
    const uint32_t solid_alpha = nearest_byte(255.0 * strength);
    // Pattern 0 takes a fixed alpha here, whatever the layer's own alpha.
    const uint32_t hatch_alpha = pattern == 0 ? 77 : nearest_byte(255.0 * strength * 0.65);
    const bool fill_used = raster_mode_fills(context.display_mode, layer.pattern);
    const uint64_t width = coverage.bit_width;
    for (uint64_t j = 0; j < coverage.bit_height; ++j) {
        for (uint64_t w = 0; w < coverage.words_per_row; ++w) {
            const uint64_t word = j * coverage.words_per_row + w;
            const uint32_t fill = fill_used ? entry.fill[word] : 0;
            const uint32_t edge = entry.outline[word];
            // Visits just the set bits, lowest first; `bits &= bits - 1` clears the one just
            // handled.
            for (uint32_t bits = fill | edge; bits != 0; bits &= bits - 1) {
                const uint32_t bit = uint32_t(std::countr_zero(bits));
                const uint64_t k = w * 32 + bit;
                // The last word of a row may reach past `width`, where a sample index would run
                // into the next row. Bits come in ascending order, so the rest of the word lies
                // outside too.
                if (k >= width) break;
                uint8_t* sample = samples.data() + (j * width + k) * 4;
                if (fill & (uint32_t(1) << bit)) {
                    if (context.display_mode == RasterDisplayMode::filled) {
                        blend(sample, layer.color, solid_alpha);
                    } else {
                        const double intensity = raster_pattern_intensity(pattern, k, j, transform.px, transform.py,
                                                                          transform.dpr, layer.layer.layer,
                                                                          layer.layer.datatype);
                        const uint32_t alpha = nearest_byte(double(hatch_alpha) * intensity);
                        if (alpha != 0) blend(sample, layer.color, alpha);
                    }
                }
                // Drawn after the fill and without blending: an outline sample is fully opaque
                // whatever the layer's alpha, and hides the layers painted before it.
                if (edge & (uint32_t(1) << bit)) {
                    sample[0] = layer.color[0];
                    sample[1] = layer.color[1];
                    sample[2] = layer.color[2];
                    sample[3] = 255;
                }
            }
        }
    }
}

// Composites every layer and appends the image payload; false, with flag 0x10 and the payload
// empty, when the sample buffer or the payload cannot be had within the budget.
bool composite(RasterContext& context, std::vector<uint8_t>& payload) {
    RasterCoverage& coverage = context.coverage;
    ViewportBudget& budget = coverage.budget;
    const RasterTransform& transform = context.transform;
    // Four bytes for each coverage bit. The averaging loop reads 2·gw × 2·gh samples, so the
    // transform's grid must not exceed half the bit dimensions.
    const uint64_t sample_bytes = coverage.bit_width * coverage.bit_height * 4;
    if (!raster_charge(context, sample_bytes)) return false;
    std::vector<uint8_t> samples;
    try {
        samples.assign(sample_bytes, 0);
    } catch (const std::bad_alloc&) {
        refund_bytes(budget, sample_bytes);
        budget.flags |= viewport_flag_invalid;
        return false;
    }
    const uint64_t gw = transform.grid_width;
    const uint64_t gh = transform.grid_height;
    // Reserved before any layer is composited, so a shortage ends the request early; the sample
    // charge must then be given back.
    if (!packet_reserve(budget, payload, raster_descriptor_size + gw * gh * 4, raster_descriptor_size)) {
        refund_bytes(budget, sample_bytes);
        return false;
    }

    // Painting follows the scene's layer index, not the order of the entries, so the layer with
    // the higher index ends on top.
    std::vector<uint64_t> order(coverage.entry_count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint64_t a, uint64_t b) { return coverage.entries[a].layer < coverage.entries[b].layer; });
    for (const uint64_t i : order) composite_layer(context, coverage.entries[i], samples);

    // Must go in before the pixels: they follow it directly, and the status patch below counts its
    // offset from the start of the payload. The image status is provisional until the pixels are
    // known.
    write_raster_descriptor(payload, transform, uint32_t(context.display_mode), raster_status_image,
                            budget.work_count);
    const uint64_t width = coverage.bit_width;
    bool visible = false;
    for (uint64_t r = 0; r < gh; ++r) {
        for (uint64_t c = 0; c < gw; ++c) {
            const uint8_t* s00 = samples.data() + ((2 * r) * width + 2 * c) * 4;
            const uint8_t* s01 = s00 + 4;
            const uint8_t* s10 = s00 + width * 4;
            const uint8_t* s11 = s10 + 4;
            for (int channel = 0; channel < 4; ++channel) {
                // The added 2 rounds the average to nearest, halves upwards: one opaque sample
                // among four gives alpha (255 + 2) / 4 = 64.
                const uint32_t sum = uint32_t(s00[channel]) + s01[channel] + s10[channel] + s11[channel] + 2;
                const uint8_t value = uint8_t(sum / 4);
                // Judged after averaging, since set bits can still vanish: a lone sample of alpha
                // 1 gives (1 + 2) / 4 = 0.
                if (channel == 3 && value != 0) visible = true;
                payload.push_back(value);
            }
        }
    }
    if (!visible) {
        payload.resize(raster_descriptor_size);
        // Offset 68 is the status field: 4 doubles (32 bytes) and 9 u32 values (36 bytes) precede
        // it. Any change to the descriptor's field order must be matched here.
        store_le<uint32_t>(payload.data() + 68, raster_status_empty);
    }
    // The swap releases the memory itself, which `clear` would not, so the refund matches what is
    // really held.
    std::vector<uint8_t>().swap(samples);
    refund_bytes(budget, sample_bytes);
    return true;
}

// The descriptor alone with `status`; empty after a message when even that cannot be had.
std::vector<uint8_t> frame_descriptor(RasterContext& context, uint32_t status, uint64_t generation,
                                      ErrorHandler& errors) {
    ViewportBudget& budget = context.coverage.budget;
    std::vector<uint8_t> payload;
    if (!packet_reserve(budget, payload, raster_descriptor_size, raster_descriptor_size)) {
        report(errors, "Unable to allocate the viewport raster section header.");
        return {};
    }
    // `status` was copied at the call, so a flag raised during framing does not reach the
    // descriptor.
    write_raster_descriptor(payload, context.transform, uint32_t(context.display_mode), status, budget.work_count);
    std::vector<uint8_t> out;
    if (!write_raster_packet_frame(budget, payload, generation, out)) {
        report(errors, "Unable to allocate the viewport raster packet.");
        return {};
    }
    return out;
}

}  // namespace

void write_raster_descriptor(std::vector<uint8_t>& payload, const RasterTransform& transform,
                             uint32_t display_mode, uint32_t status, uint64_t work_units) {
    ByteAppender w(payload);
    w.f64(transform.grid.min[0]);
    w.f64(transform.grid.min[1]);
    w.f64(transform.grid.max[0]);
    w.f64(transform.grid.max[1]);
    w.u32(transform.grid_width);
    w.u32(transform.grid_height);
    // Row stride in bytes: RGBA rows without padding, as `composite` appends them.
    w.u32(transform.grid_width * 4);
    w.u32(1);
    w.u32(1);
    w.u32(1);
    w.u32(transform.content_width);
    w.u32(transform.content_height);
    w.u32(display_mode);
    w.u32(status);
    w.u64(work_units);
}

double raster_pattern_intensity(uint32_t pattern, uint64_t k, uint64_t j, uint32_t px, uint32_t py, double dpr,
                                uint32_t layer, uint32_t datatype) {
    if (pattern == 0) return 1.0;
    if (pattern == 1 || pattern >= 16) return 0.0;
    const double base = 16.0 * dpr;
    // Odd patterns are the denser variant of the even one before them: at dpr 1 the period is 9.6
    // instead of 16 pixels, with the same line width of 1.6.
    const double spacing = (pattern % 2 == 1) ? base * 0.6 : base;
    const double line = std::max(base / 10.0, 1.0);
    // Computed in 64 bits so that large layer numbers cannot overflow. Layer 1, datatype 2 gives
    // 33 mod 17 = 16 here and 17 mod 19 = 17 below.
    const uint64_t phase_x = (uint64_t(7) * layer + uint64_t(13) * datatype) % 17;
    const uint64_t phase_y = (uint64_t(11) * layer + uint64_t(3) * datatype) % 19;
    // `k / 2` is an integer division, so both samples of a pixel share one position: k = 2 and 3
    // both give px + 0.5 before the phase shift.
    const double x = double(uint64_t(px) + k / 2) - 0.5 - spacing * double(phase_x) / 17.0;
    const double y = double(uint64_t(py) + j / 2) - 0.5 - spacing * double(phase_y) / 19.0;
    const auto lines = [&](double u) { return smooth(stripe(u / spacing, spacing), line / 2.0); };
    switch (pattern) {
        case 2:
        case 3:
            return lines(x + y);
        case 4:
        case 5:
            return lines(x - y);
        case 6:
        case 7:
            return lines(x);
        case 8:
        case 9:
            return lines(y);
        case 10:
        case 11:
            // The maximum, not the sum, keeps crossings within [0, 1].
            return std::max(lines(x + y), lines(x - y));
        case 12:
        case 13:
            return std::max(lines(y), lines(x));
        default: {
            // Patterns 14 and 15 are dots, one at the middle of each spacing × spacing square,
            // with radius `line`.
            const double fx = x / spacing - std::floor(x / spacing) - 0.5;
            const double fy = y / spacing - std::floor(y / spacing) - 0.5;
            return smooth(spacing * std::sqrt(fx * fx + fy * fy), line);
        }
    }
}

std::vector<uint8_t> finish_raster_packet(RasterContext& context, uint64_t generation, ErrorHandler& errors) {
    ViewportBudget& budget = context.coverage.budget;
    // Any flag means the coverage may be incomplete, so it is not composited.
    if (budget.flags != 0) return frame_descriptor(context, budget.flags, generation, errors);
    if (!shows_anything(context)) return frame_descriptor(context, raster_status_empty, generation, errors);
    std::vector<uint8_t> payload;
    if (!composite(context, payload)) return frame_descriptor(context, budget.flags, generation, errors);
    std::vector<uint8_t> out;
    if (write_raster_packet_frame(budget, payload, generation, out)) return out;
    // The image's memory goes back before the retry, leaving room for the bare descriptor. The
    // comparison keeps the unsigned subtraction from wrapping.
    refund_bytes(budget, payload.capacity() > raster_descriptor_size ? payload.capacity() - raster_descriptor_size : 0);
    std::vector<uint8_t>().swap(payload);
    return frame_descriptor(context, budget.flags, generation, errors);
}

}  // namespace tessel
