// A table runner for JSON readers: each case changes members of a valid object and says whether the
// reader loads it (then checks it), reports an error, or throws.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "persistence/store.hpp"

namespace tessel::json_reading {

enum Outcome { loads, reported, throws };

template <typename K>
struct Case {
    // Member name and new JSON text; an empty text removes the member.
    std::vector<std::pair<const char*, std::string>> changes;
    Outcome outcome;
    // The reported message, or the exception's text (empty: any text).
    std::string message;
    std::function<void(const K&)> check = {};
};

// Against `store`, for objects that name others by store id (a store in read mode holding them).
template <typename K>
void expect_cases(const nlohmann::json& base, const std::vector<Case<K>>& cases, Store& store) {
    for (const Case<K>& c : cases) {
        nlohmann::json value = base;
        std::string label;
        for (const auto& [key, text] : c.changes) {
            label += std::string(key) + "=" + text.substr(0, 40) + " ";  // long texts cut short
            if (text.empty()) {
                value.erase(key);
            } else {
                value[key] = nlohmann::json::parse(text);
            }
        }
        SCOPED_TRACE(label);
        ErrorHandler errors;
        switch (c.outcome) {
            case loads: {
                auto read = Record<K>::from_json(value, store, errors);
                ASSERT_TRUE(read) << errors.message;
                EXPECT_EQ(errors.level, 0) << errors.message;
                if (c.check) c.check(*read);
                break;
            }
            case reported:
                EXPECT_EQ(Record<K>::from_json(value, store, errors), nullptr);
                EXPECT_EQ(errors.message, c.message);
                break;
            case throws:
                try {
                    Record<K>::from_json(value, store, errors);
                    ADD_FAILURE() << "no exception";
                } catch (const std::exception& e) {
                    if (!c.message.empty()) {
                        EXPECT_EQ(std::string(e.what()), c.message);
                    }
                }
                break;
        }
    }
}

template <typename K>
void expect_cases(const nlohmann::json& base, const std::vector<Case<K>>& cases) {
    ErrorHandler unused;
    Store store(unused);
    expect_cases(base, cases, store);
}

}  // namespace tessel::json_reading
