// The OASIS reader's polygon runs: plain polygon events held back in file order and handed to the
// sink at once, with the messages and the order of events of the same polygons sent one by one.
#include "layout_io/oas_reader_state.hpp"

namespace tessel::layout {

namespace oas {

namespace {

// Items and vertices a run holds before it is sent: long enough for the sink's threads to share
// out, short enough that what the run holds (about 100 bytes an item, and the sink's keys of as
// many) stays small beside a compacted load, which keeps little else.
constexpr std::size_t run_items = 4096;
constexpr std::size_t run_vertices_limit = 8 * run_items;

}  // namespace

bool OasReader::send_pending_polygon(const PropertiesPtr& properties) {
    const PendingPolygon& event = pending_polygon;
    const bool plain = polygon_runs && !properties && event.repetition.kind == LayoutRepetition::none;
    if (!plain || (!run.items.empty() && run.cell != current_cell)) {
        if (!send_polygon_run()) return false;
        if (!plain) {
            return sink->add_polygon(current_cell, event.rectangle, event.layer, event.points, event.repetition,
                                     properties, event.context.offset);
        }
    }
    if (run.items.empty()) {
        run.cell = current_cell;
        if (!run.outline) {
            run.outline = [this](std::size_t i, PointList& points) {
                const std::size_t first = run_sources[i].first;
                const std::size_t end = i + 1 < run_sources.size() ? run_sources[i + 1].first : run_vertices.size();
                points.assign(run_vertices.begin() + std::ptrdiff_t(first), run_vertices.begin() + std::ptrdiff_t(end));
            };
        }
    }
    const OasRecordContext& context = event.context;
    run.items.push_back(PolygonRun::Item{event.layer, context.offset, event.rectangle});
    run_sources.push_back(RunSource{run_vertices.size(), context.decompressed_offset,
                                    static_cast<uint8_t>(context.record_id), context.in_cblock});
    run_vertices.insert(run_vertices.end(), event.points.begin(), event.points.end());
    // The event is due now: a full run goes at once, as its last event would have.
    if (run.items.size() >= run_items || run_vertices.size() >= run_vertices_limit) return send_polygon_run();
    return true;
}

bool OasReader::send_polygon_run() {
    if (run.items.empty()) return true;
    // The run stops only at an item the sink refuses, as the reader stops at a refused event.
    run.watched = nullptr;
    const std::size_t taken = sink->add_polygon_run(run);
    OasRecordContext refused;
    if (taken < run.items.size()) {
        const RunSource& source = run_sources[taken];
        refused.record_id = source.record_id;
        refused.offset = run.items[taken].source_offset;
        refused.in_cblock = source.in_cblock;
        refused.decompressed_offset = source.decompressed_offset;
        refused.cblock_offset = source.in_cblock ? refused.offset : 0;
    }
    const bool whole = taken >= run.items.size();
    run.items.clear();
    run_sources.clear();
    run_vertices.clear();
    if (whole) return true;
    fail_record(refused);
    return false;
}

void OasReader::send_polygon_run_after_failure() {
    if (run.items.empty()) return;
    ErrorHandler failure = *errors;
    errors->level = ErrorHandler::none;
    errors->message.clear();
    if (send_polygon_run()) *errors = std::move(failure);
}

}  // namespace oas

}  // namespace tessel::layout
