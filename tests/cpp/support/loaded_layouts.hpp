// Comparison of whole layout loads, for the tests that load the same bytes two ways (record by
// record and in polygon runs, on any number of threads, with any spill budget).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::test_support {

struct LoadedLayout {
    bool ok = false;
    ErrorHandler error;
    layout::ComponentMap components;
};

inline bool same_properties(const layout::PropertiesPtr& a, const layout::PropertiesPtr& b) {
    return a == nullptr ? b == nullptr : b != nullptr && *a == *b;
}

// Object for object: the outcome and its messages, the components by name (compact components
// included), each one's references in order and its structures in order with their kinds and
// properties (the deep equality of components covers the geometry, labels and references).
inline void expect_same_load(const LoadedLayout& expected, const LoadedLayout& actual, const std::string& where) {
    ASSERT_EQ(actual.ok, expected.ok) << where << ": " << actual.error.message;
    ASSERT_EQ(actual.error.level, expected.error.level) << where;
    ASSERT_EQ(actual.error.message, expected.error.message) << where;
    ASSERT_EQ(actual.components.size(), expected.components.size()) << where;
    for (const auto& [name, component] : expected.components) {
        const auto found = actual.components.find(name);
        ASSERT_NE(found, actual.components.end()) << where << ": " << name;
        const Component& other = *found->second;
        ASSERT_TRUE(*component == other) << where << ": " << name;
        ASSERT_EQ(component->references.size(), other.references.size()) << where << ": " << name;
        for (std::size_t i = 0; i < component->references.size(); ++i) {
            const Reference& a = *component->references[i];
            const Reference& b = *other.references[i];
            ASSERT_EQ(a.component->name, b.component->name) << where << ": " << name << " " << i;
            ASSERT_EQ(a.origin, b.origin) << where << ": " << name << " " << i;
            ASSERT_EQ(a.repetition.columns, b.repetition.columns) << where << ": " << name << " " << i;
            ASSERT_EQ(a.repetition.rows, b.repetition.rows) << where << ": " << name << " " << i;
            ASSERT_EQ(a.repetition.spacing, b.repetition.spacing) << where << ": " << name << " " << i;
        }
        ASSERT_EQ(component->structures.size(), other.structures.size()) << where << ": " << name;
        for (const auto& [layer, list] : component->structures) {
            const auto& other_list = other.structures.at(layer);
            ASSERT_EQ(list.size(), other_list.size()) << where;
            for (std::size_t i = 0; i < list.size(); ++i) {
                ASSERT_EQ(list[i]->structure_kind(), other_list[i]->structure_kind()) << where << " " << i;
                ASSERT_TRUE(same_properties(list[i]->properties, other_list[i]->properties)) << where << " " << i;
            }
        }
    }
}

// In memory and spilled, compaction leaves its leftovers in different orders: a summary of the
// same objects in any order.
inline std::map<std::string, std::vector<std::string>> unordered_summary(const layout::ComponentMap& components) {
    std::map<std::string, std::vector<std::string>> summary;
    ErrorHandler errors;
    for (const auto& [name, component] : components) {
        std::vector<std::string>& texts = summary[name];
        for (const auto& reference : component->references) {
            std::ostringstream out;
            out << reference->component->name << " " << reference->origin[0] << "," << reference->origin[1] << " "
                << reference->repetition.columns << "x" << reference->repetition.rows << " "
                << reference->repetition.spacing[0] << "," << reference->repetition.spacing[1];
            texts.push_back(out.str());
        }
        for (const auto& [layer, list] : component->structures) {
            for (const auto& structure : list) {
                const Box2i box = structure->bounds(errors);
                std::ostringstream out;
                out << layer.layer << "/" << layer.datatype << " " << int(structure->structure_kind()) << " "
                    << box.min[0] << "," << box.min[1] << " " << box.max[0] << "," << box.max[1];
                texts.push_back(out.str());
            }
        }
        std::sort(texts.begin(), texts.end());
    }
    return summary;
}

// What the reference loads of a compaction comparison showed, so that a test can check it
// covered warnings, refusals and compact components.
struct CompactionTally {
    std::size_t warned = 0;
    std::size_t failed = 0;
    std::size_t compact_components = 0;
};

// One file compacted at spill budgets unlimited, 4096 and 0: at each budget `reference` (the load
// without runs) against `runs` on each thread count, object for object, and every budget's
// reference against the unlimited one as an unordered summary (spills reorder leftovers).
inline void compare_compacted_loads(const std::function<void(uint64_t budget, LoadedLayout&)>& reference,
                                    const std::function<void(uint64_t budget, int threads, LoadedLayout&)>& runs,
                                    const std::vector<int>& thread_counts, const std::string& where,
                                    CompactionTally& tally) {
    constexpr uint64_t unlimited = ~uint64_t(0);
    std::map<std::string, std::vector<std::string>> in_memory;
    for (const uint64_t budget : {unlimited, uint64_t(4096), uint64_t(0)}) {
        LoadedLayout expected;
        reference(budget, expected);
        if (budget == unlimited) {
            tally.warned += expected.error.level == ErrorHandler::warning_level;
            tally.failed += expected.error.has_error();
            for (const auto& [name, component] : expected.components)
                tally.compact_components += name.rfind("_VELTRIX_COMPACT_", 0) == 0;
            in_memory = unordered_summary(expected.components);
        } else {
            EXPECT_EQ(unordered_summary(expected.components), in_memory) << where << " budget " << budget;
        }
        for (const int threads : thread_counts) {
            LoadedLayout actual;
            runs(budget, threads, actual);
            expect_same_load(expected, actual,
                             where + " budget " + std::to_string(budget) + " threads " + std::to_string(threads));
        }
    }
}

}  // namespace tessel::test_support
