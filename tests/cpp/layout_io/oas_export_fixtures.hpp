// Fixtures of the OASIS export tests: components with content, and an export into a private
// directory whose file is split into records.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../support/config_guards.hpp"
#include "../support/layout_files.hpp"
#include "../support/points.hpp"
#include "core/properties.hpp"
#include "layout/circle.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/reference.hpp"
#include "layout_io/oas_export.hpp"
#include "oas_test_decoding.hpp"

namespace tessel::test_support::oas {

inline std::shared_ptr<Component> cell(const std::string& name) {
    return std::make_shared<Component>(name, nullptr);
}

inline std::shared_ptr<Polygon> square_polygon(int64_t x, int64_t y, int64_t size) {
    // At the 100 grid set by ExportRun, a size of 1000 spans 10 grid steps. Axis-parallel squares
    // like this come out as RECTANGLE records (20), not POLYGON records (21).
    return std::make_shared<Polygon>(Ring{v(x, y), v(x + size, y), v(x + size, y + size), v(x, y + size)});
}

inline std::shared_ptr<Reference> place(Component& parent, const std::shared_ptr<Component>& target,
                                        Vector2i origin = {}) {
    auto reference = std::make_shared<Reference>(target);
    reference->origin = origin;
    // The parent shares ownership with the caller, so a test can still change rotation, scaling or
    // repetition through the returned pointer before it exports.
    parent.references.push_back(reference);
    return reference;
}

inline std::shared_ptr<Properties> properties_of(std::vector<std::pair<std::string, PropertyValues>> entries) {
    auto properties = std::make_shared<Properties>();
    for (auto& [name, values] : entries) properties->entries.assign(name, std::move(values));
    return properties;
}

// One export into a private directory at the default grid.
struct ExportRun {
    // Declared before path, whose initialiser calls dir.file().
    TempDirectory dir;
    // Constructed before the constructor body runs, while global_config.grid still holds its
    // earlier value.
    GridGuard guard;
    std::string path = dir.file("out.oas");
    ErrorHandler error;
    std::vector<uint8_t> bytes;
    std::vector<Record> records;

    // Expected coordinates in the tests are divided by this value: 10000 becomes 100. A test that
    // needs another grid must set it after constructing the run.
    ExportRun() { global_config.grid = 100; }

    // The library pointer is a copy, so the export clears only this parameter and the caller keeps
    // its own. After a failure, bytes and records stay as they were.
    bool write(const std::vector<Component*>& components, uint8_t level = 0,
               std::shared_ptr<Properties> library = nullptr, bool paths_to_polygons = false) {
        const bool ok = layout::write_oas(path, components, paths_to_polygons, level, library, {}, error);
        if (ok) {
            bytes = read_file(path);
            records = file_records(bytes);
        }
        return ok;
    }

    // The records of one kind, inside CBLOCKs or not.
    std::vector<Record> with_id(uint64_t id) const { return records_with_id(records, id); }
};

}  // namespace tessel::test_support::oas
