// The OASIS reader's polygon runs: plain polygon events held back in file order and handed to the
// sink at once, with the messages and the order of events of the same polygons sent one by one.
#include <memory>
#include <optional>
#include <utility>

#include "core/global_config.hpp"
#include "core/worker_pool.hpp"
#include "layout_io/oas_limits.hpp"
#include "layout_io/oas_reader_state.hpp"
#include "layout_io/oas_run_delivery.hpp"

namespace tessel::layout {

namespace oas {

namespace {

// Items and vertices a run holds before it is sent: long enough for the sink's threads to share
// out, short enough that what the run holds (about 100 bytes an item, and the sink's keys of as
// many) stays small beside a compacted load, which keeps little else.
constexpr std::size_t run_items = 4096;
constexpr std::size_t run_vertices_limit = 8 * run_items;
static_assert(run_vertices_limit + oas_max_points < (uint64_t(1) << 32), "a run's vertex index fits 32 bits");

// Whether `points` are the corners of an axis-aligned box in a RECTANGLE record's order: lower
// left, lower right, upper right, upper left (any of them may coincide).
bool box_corners(const PointList& points) {
    return points.size() == 4 && points[1][0] == points[2][0] && points[1][1] == points[0][1] &&
           points[3][0] == points[0][0] && points[3][1] == points[2][1];
}

}  // namespace

bool OasReader::send_pending_polygon(const PropertiesPtr& properties) {
    const PendingPolygon& event = pending_polygon;
    const bool single = event.repetition.kind == LayoutRepetition::none;
    const bool plain = polygon_runs && !properties &&
                       (single || sink->repetition_expands_plainly(event.rectangle, event.points, event.repetition));
    PolygonRun& run = filling->run;
    if (!plain || (!run.items.empty() && run.cell != current_cell)) {
        if (!send_polygon_run()) return false;
        if (!plain) {
            return sink->add_polygon(current_cell, event.rectangle, event.layer, event.points, event.repetition,
                                     properties, event.context.offset);
        }
    }
    if (single) return add_to_run(event, Vector2i{0, 0});
    return add_instances_to_run(event);
}

bool OasReader::add_instances_to_run(const PendingPolygon& event) {
    const LayoutRepetition& repetition = event.repetition;
    if (repetition.kind == LayoutRepetition::explicit_offsets) {
        for (const Vector2i& offset : repetition.offsets) {
            if (!add_to_run(event, offset)) return false;
        }
        return true;
    }
    // The sink has checked that every offset, and every sum on the way to it, fits int64.
    for (int64_t i = 0; i < int64_t(repetition.columns); ++i) {
        const Vector2i column{i * repetition.column_step[0], i * repetition.column_step[1]};
        for (int64_t j = 0; j < int64_t(repetition.rows); ++j) {
            const Vector2i offset{column[0] + j * repetition.row_step[0], column[1] + j * repetition.row_step[1]};
            if (!add_to_run(event, offset)) return false;
        }
    }
    return true;
}

bool OasReader::add_to_run(const PendingPolygon& event, const Vector2i& offset) {
    RunBuffer& buffer = *filling;
    PolygonRun& run = buffer.run;
    if (run.items.empty()) {
        run.cell = current_cell;
        if (!run.outline) {
            run.outline = [&buffer](std::size_t i, PointList& points) {
                const RunSource& source = buffer.sources[i];
                const auto first = buffer.vertices.begin() + std::ptrdiff_t(source.first);
                if (source.box) {
                    assign_box_corners(points, first[0], first[1]);
                    return;
                }
                const auto end = i + 1 < buffer.sources.size()
                                     ? buffer.vertices.begin() + std::ptrdiff_t(buffer.sources[i + 1].first)
                                     : buffer.vertices.end();
                points.assign(first, end);
            };
        }
    }
    const OasRecordContext& context = event.context;
    run.items.push_back(PolygonRun::Item{event.layer, context.offset, event.rectangle});
    const bool box = box_corners(event.points);
    buffer.sources.push_back(RunSource{context.decompressed_offset, static_cast<uint32_t>(buffer.vertices.size()),
                                       static_cast<uint8_t>(context.record_id), context.in_cblock, box});
    // The caller has made sure that no moved vertex leaves the int64 range.
    const auto moved = [&offset](const Vector2i& p) { return Vector2i{p[0] + offset[0], p[1] + offset[1]}; };
    if (box) {
        buffer.vertices.push_back(moved(event.points[0]));
        buffer.vertices.push_back(moved(event.points[2]));
    } else {
        for (const Vector2i& p : event.points) buffer.vertices.push_back(moved(p));
    }
    // The event is due now: a full run goes at once, as its last event would have.
    if (run.items.size() >= run_items || buffer.vertices.size() >= run_vertices_limit) return deliver_full_run();
    return true;
}

namespace {

// The context of item `i` of a run, for the message of its refusal.
OasRecordContext item_context(const OasReader::RunBuffer& buffer, std::size_t i) {
    const OasReader::RunSource& source = buffer.sources[i];
    OasRecordContext context;
    context.record_id = source.record_id;
    context.offset = buffer.run.items[i].source_offset;
    context.in_cblock = source.in_cblock;
    context.decompressed_offset = source.decompressed_offset;
    context.cblock_offset = source.in_cblock ? context.offset : 0;
    return context;
}

void clear_run(OasReader::RunBuffer& buffer) {
    buffer.run.items.clear();
    buffer.sources.clear();
    buffer.vertices.clear();
}

// Empties a run of which the sink took `taken` items: the context of the item it refused, if it
// refused one.
std::optional<OasRecordContext> cleared_after(OasReader::RunBuffer& buffer, std::size_t taken) {
    std::optional<OasRecordContext> refused;
    if (taken < buffer.run.items.size()) refused = item_context(buffer, taken);
    clear_run(buffer);
    return refused;
}

}  // namespace

bool OasReader::send_polygon_run() {
    if (!finish_delivery()) return false;
    RunBuffer& buffer = *filling;
    if (buffer.run.items.empty()) return true;
    // The run stops only at an item the sink refuses, as the reader stops at a refused event.
    buffer.run.watched = nullptr;
    const std::optional<OasRecordContext> refused = cleared_after(buffer, sink->add_polygon_run(buffer.run));
    if (!refused) return true;
    fail_record(*refused);
    return false;
}

bool OasReader::deliver_full_run() {
    // One thread reads and the sink's threads make shapes: with one kernel thread there is no
    // other to overlap with. A collector that holds anything keeps the reader on it.
    if (delivery && delivery->busy() && kernel_threads() > 1 && parse_errors.level == ErrorHandler::none)
        return queue_full_run();
    if (!finish_delivery()) return false;
    if (kernel_threads() <= 1 || errors->level != ErrorHandler::none) return send_polygon_run();
    if (!delivery) delivery = std::make_unique<OasRunDelivery>(*sink, active_grid_settings());
    filling->run.watched = nullptr;
    // No thread to be had: the run goes here, as with one kernel thread.
    if (!delivery->start(filling->run)) return send_polygon_run();
    std::swap(filling, delivering);
    sink_errors = errors;
    parse_errors = ErrorHandler{};
    errors = &parse_errors;
    return true;
}

bool OasReader::queue_full_run() {
    filling->run.watched = nullptr;
    if (!delivery->start(filling->run)) return finish_delivery() && send_polygon_run();
    std::swap(filling, delivering);
    // The buffer to fill next is the older run's, once that run is made.
    std::size_t taken = 0;
    try {
        taken = delivery->finish();
    } catch (...) {
        delivery->discard();
        errors = sink_errors;
        clear_run(*filling);
        clear_run(*delivering);
        throw;
    }
    const std::optional<OasRecordContext> refused = cleared_after(*filling, taken);
    if (!refused) return true;
    // As in `finish_delivery`: the run queued behind the refused one never was.
    delivery->discard();
    errors = sink_errors;
    clear_run(*delivering);
    fail_record(*refused);
    return false;
}

bool OasReader::finish_delivery() {
    if (!delivery || !delivery->busy()) return true;
    std::size_t taken = 0;
    try {
        taken = delivery->finish();
    } catch (...) {
        errors = sink_errors;
        clear_run(*delivering);
        throw;
    }
    errors = sink_errors;
    const std::optional<OasRecordContext> refused = cleared_after(*delivering, taken);
    if (!refused) {
        // Nothing reached the sink's collector meanwhile, so what the reader reported is all of it.
        *errors = std::move(parse_errors);
        parse_errors = ErrorHandler{};
        return true;
    }
    // The reader stopped at the refusal: the records it read after the run never were, nor was the
    // run it was filling.
    clear_run(*filling);
    fail_record(*refused);
    return false;
}

void OasReader::send_polygon_run_after_failure() {
    if (!finish_delivery()) return;
    if (filling->run.items.empty()) return;
    ErrorHandler failure = *errors;
    errors->level = ErrorHandler::none;
    errors->message.clear();
    if (send_polygon_run()) *errors = std::move(failure);
}

}  // namespace oas

}  // namespace tessel::layout
