// Writes the SPICE schematic of one top cell holding a chain of two-terminal cells and prints, as
// one JSON object, the seconds of a write with cleared netlist caches (the first write of a check),
// the best of repeated writes with warm caches and the best time of the warm netlist alone. The
// Python benchmark compares them with KLayout writing an equivalent netlist; the SPICE writer has
// no Python binding yet.
//
//   spice_schematic_time instances repeat output_file
//
// Cell "Res" has metal pads under its terminals "a" (x 0-1) and "b" (x 9-10); cell i sits at x 9i,
// so its "b" pad overlaps the "a" pad of cell i + 1: instances + 1 nets, the first and last of them
// the top's terminals "in" and "out".
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "circuit/netlist/netlist.hpp"
#include "circuit/netlist/netlist_caches.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/layer_spec.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"
#include "verification/spice_schematic.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t um = 100000;
const tessel::Layer metal{10, 0};

tessel::Box2i box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return tessel::Box2i{{{x0, y0}}, {{x1, y1}}}; }

void add_pad(tessel::Component& owner, const std::string& terminal, const tessel::Box2i& area) {
    owner.structures[metal].push_back(std::make_shared<tessel::Rectangle>(area));
    owner.terminals[terminal] = std::make_shared<tessel::Terminal>(metal, std::make_shared<tessel::Rectangle>(area));
}

std::shared_ptr<tessel::Component> chain(int64_t instances) {
    auto technology = std::make_shared<tessel::Technology>();
    technology->name = "Bench";
    technology->layers["M1"] = std::make_shared<tessel::LayerSpec>(metal, "M1", tessel::Color{0, 0, 0, 24},
                                                                   tessel::LayerPattern::solid, true, false);
    auto cell = std::make_shared<tessel::Component>("Res", technology);
    add_pad(*cell, "a", box(0, 0, um, um));
    add_pad(*cell, "b", box(9 * um, 0, 10 * um, um));
    auto top = std::make_shared<tessel::Component>("Top", technology);
    for (int64_t i = 0; i < instances; ++i) {
        auto reference = std::make_shared<tessel::Reference>(cell);
        reference->origin = {{9 * um * i, 0}};
        top->references.push_back(std::move(reference));
    }
    top->terminals["in"] =
        std::make_shared<tessel::Terminal>(metal, std::make_shared<tessel::Rectangle>(box(0, 0, um, um)));
    const int64_t end = 9 * um * instances;
    top->terminals["out"] =
        std::make_shared<tessel::Terminal>(metal, std::make_shared<tessel::Rectangle>(box(end, 0, end + um, um)));
    return top;
}

bool write(const tessel::Component::ExportList& list, const tessel::Component::ExportMap& map, const std::string& path,
           double& seconds) {
    tessel::ErrorHandler errors;
    nlohmann::json data;
    bool python_error = false;
    const Clock::time_point start = Clock::now();
    const bool written = tessel::write_spice_schematic(path, list, map, data, &python_error, errors);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!written) std::fprintf(stderr, "spice_schematic_time: %s\n", errors.message.c_str());
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: spice_schematic_time instances repeat output_file\n");
        return 2;
    }
    const int64_t instances = std::atoll(argv[1]);
    const int repeat = std::atoi(argv[2]);
    if (instances < 1 || repeat < 1) return 2;
    const std::string path = argv[3];

    const auto top = chain(instances);
    tessel::ErrorHandler errors;
    tessel::Component::ExportList list;
    tessel::Component::ExportMap map;
    if (!tessel::prepare_export_components({top.get()}, list, map, {}, errors)) return 1;

    double cold = 0.0;
    tessel::clear_netlist_caches();
    if (!write(list, map, path, cold)) return 1;
    double warm = 1e300;
    for (int i = 0; i < repeat; ++i) {
        double seconds = 0.0;
        if (!write(list, map, path, seconds)) return 1;
        warm = std::min(warm, seconds);
    }
    // The netlist alone, as the warm writes get it, so the report can tell extraction from writing.
    double netlist_seconds = 1e300;
    for (int i = 0; i < repeat; ++i) {
        tessel::Netlist netlist;
        const Clock::time_point start = Clock::now();
        tessel::get_netlist(netlist, *list.front(), errors, false, true, tessel::ConnectivityOptions{}, nullptr);
        netlist_seconds = std::min(netlist_seconds, std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::printf("{\"instances\": %lld, \"cold_seconds\": %.6f, \"warm_seconds\": %.6f, \"netlist_seconds\": %.6f}\n",
                static_cast<long long>(instances), cold, warm, netlist_seconds);
    return 0;
}
