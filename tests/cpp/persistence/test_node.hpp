// A small stored kind for exercising the persistence framework: a named node that refers to other
// nodes, stored under the Terminal kind code.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/properties.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {
namespace testing_nodes {

// Writes and reads named nodes in both storage forms, so the handling of nested objects can be
// driven with little data. Children are stored as objects of their own: a parent holds their
// locations in vxf and their ids in JSON, and reading follows these back recursively. The write
// and read functions of a form have to agree on field order or member names. A child that can't be
// read makes its parent fail as well.
struct Node : BaseType {
    explicit Node(std::string n = {}) : BaseType(StoreType::Terminal), name(std::move(n)) {}
    std::string name;
    std::vector<std::shared_ptr<Node>> children;

    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Node>& node, ErrorHandler& errors) {
        stream.write_record_header(out, node, 0, errors);
        write_vxf_string(out, node->name);
        write_varint(out, node->children.size());
        // write_object has to return the child's location before write_varint can run, so children
        // are stored while their parent is being written.
        for (const auto& child : node->children) write_varint(out, stream.write_object(child, false, errors));
    }

    static std::shared_ptr<Node> read_vxf(VxfStream& stream, ErrorHandler& errors) {
        auto node = std::make_shared<Node>();
        if (!stream.read_record_header(uint8_t(StoreType::Terminal), 0, node->properties, errors)) return nullptr;
        uint64_t count = 0;
        // Same order as in write_vxf; || stops at the first failure, so no count is read after a
        // bad name. A child's location takes at least one byte, in step with the 1 passed here.
        if (!stream.read_text(node->name, errors) || !stream.read_count(count, 1, errors)) return nullptr;
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t location = read_varint(stream.input());
            // This may read a whole subtree, yet the next turn expects stream.input() to stand at
            // this node's following location.
            auto child = stream.read_object<Node>(location, true, "Terminal", errors);
            if (!child) return nullptr;
            node->children.push_back(child);
        }
        return node;
    }

    static nlohmann::json to_json(Store& store, const std::shared_ptr<Node>& node, ErrorHandler& errors) {
        nlohmann::json children = nlohmann::json::array();
        for (const auto& child : node->children) children.push_back(store.write_object(child, false, errors));
        return {{"children", children},
                {"name", node->name},
                {"properties", node->properties ? Record<Properties>::to_json(store, node->properties, errors) : nullptr},
                {"type", uint8_t(node->store_type)},
                {"type_version", "0.0"}};
    }

    static std::shared_ptr<Node> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
        // Checked before the other members are read. A wrong type is reported and gives null,
        // while at() throws for a missing member.
        if (json_store_type(value.at("type")) != uint8_t(StoreType::Terminal)) {
            errors.error("Expected type 'Terminal'.");
            return nullptr;
        }
        auto node = std::make_shared<Node>(value.at("name").get<std::string>());
        // A null member leaves the pointer unset, which to_json writes as null again.
        if (!value.at("properties").is_null()) node->properties = Record<Properties>::from_json(value.at("properties"), store, errors);
        for (const auto& id : value.at("children")) {
            auto child = store.read_object<Node>(id.get<std::string>(), true, "Terminal", errors);
            if (!child) return nullptr;
            node->children.push_back(child);
        }
        return node;
    }
};

}  // namespace testing_nodes

// The test kind keeps its record functions as static members of its own.
template <>
struct Record<testing_nodes::Node> : testing_nodes::Node {};

}  // namespace tessel
