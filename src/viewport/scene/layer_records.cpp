// The layer records of a scene: name, description, colour and fill pattern of each layer used.
#include "layout/color.hpp"
#include "layout/layer_spec.hpp"
#include "layout/technology.hpp"
#include "viewport/scene/scene_finishing.hpp"

namespace tessel {

ViewportLayerRecord make_viewport_layer_record(uint64_t key, const std::shared_ptr<const Technology>& technology) {
    ViewportLayerRecord record;
    record.layer = Layer{uint32_t(key & 0xFFFFFFFFu), uint32_t(key >> 32)};
    record.color = color_from_rgba32(default_layer_color(record.layer, -1));
    // Never solid or hollow: a layer nobody described is drawn hatched, so that stacked default
    // layers stay distinguishable.
    const uint32_t distance = record.layer.layer > record.layer.datatype ? record.layer.layer - record.layer.datatype
                                                                         : record.layer.datatype - record.layer.layer;
    record.pattern = LayerPattern(distance % 14 + 2);
    if (!technology) return record;
    for (const auto& [name, spec] : technology->layers) {
        if (!spec || spec->layer != record.layer) continue;
        record.name = name;
        record.description = spec->description;
        record.color = spec->color;
        record.pattern = spec->pattern;
        break;
    }
    return record;
}

}  // namespace tessel
