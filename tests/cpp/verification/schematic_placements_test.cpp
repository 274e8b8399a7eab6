// Recorded schematic placements merged into the schematic side of LVS results documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "verification/schematic_placements.hpp"

namespace tessel::test_schematic_placements {
namespace {

using nlohmann::json;

json placed(double x) { return json{{"x", x}, {"y", 0.0}, {"rotation", 0.0}, {"mirror", false}, {"scale", 1.0}}; }

json subcircuit(json name) { return json{{"name", std::move(name)}, {"placement", nullptr}}; }

json document(json circuits) {
    return json{{"layout", {{"circuits", json::array()}}}, {"schematic", {{"circuits", std::move(circuits)}}}};
}

// Element i of the recorded list is instance i; element 1 is a route (null).
const json recorded = json{{"top", json{placed(0), nullptr, placed(2), placed(3)}}, {"Pad", json::array()}};

TEST(SchematicPlacements, SubcircuitsNamedByInstanceIndexGetTheirPlacement) {
    struct Case {
        json name;
        json placement;
    };
    const std::vector<Case> cases = {
        {"3", placed(3)},
        {"03", placed(3)},
        {"0", placed(0)},
        {"X3", nullptr},
        {"03a", nullptr},
        {"", nullptr},
        {"1", nullptr},
        {"4", nullptr},
        {"18446744073709551615", nullptr},
        {"18446744073709551616", nullptr},
        {"-2", nullptr},
        {" 2", nullptr},
        {2, nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.dump());
        json doc = document(json{{{"name", "TOP"}, {"subcircuits", json{subcircuit(c.name)}}}});
        schematic_to_json(doc, recorded);
        EXPECT_EQ(doc["schematic"]["circuits"][0]["subcircuits"][0]["placement"], c.placement);
        EXPECT_EQ(doc["schematic"]["circuits"][0]["subcircuits"][0]["name"], c.name);
    }
}

TEST(SchematicPlacements, CircuitNamesMatchWithoutRegardToCase) {
    for (const char* name : {"TOP", "top", "Top"}) {
        json doc = document(json{{{"name", name}, {"subcircuits", json{subcircuit("2")}}}});
        schematic_to_json(doc, recorded);
        EXPECT_EQ(doc["schematic"]["circuits"][0]["subcircuits"][0]["placement"], placed(2)) << name;
    }
    // Keys differing only in case: the first in the data's order wins.
    json doc = document(json{{{"name", "CELL"}, {"subcircuits", json{subcircuit("0")}}}});
    schematic_to_json(doc, json{{"CELL", json{placed(7)}}, {"cell", json{placed(8)}}});
    EXPECT_EQ(doc["schematic"]["circuits"][0]["subcircuits"][0]["placement"], placed(7));
}

// Whatever is not a matching circuit with a text name and placeable subcircuits stays as it was;
// a circuit without a text name is skipped and the ones after it still merge.
TEST(SchematicPlacements, DocumentsWithNothingToMatchStayUnchanged) {
    const json circuits = json{{{"subcircuits", json{subcircuit("0")}}},
                               {{"name", 5}, {"subcircuits", json{subcircuit("0")}}},
                               {{"name", "Other"}, {"subcircuits", json{subcircuit("0")}}},
                               {{"name", "Top"}},
                               {{"name", "Top"}, {"subcircuits", "none"}},
                               {{"name", "Top"}, {"subcircuits", json{7, subcircuit("0")}}}};
    json doc = document(circuits);
    schematic_to_json(doc, recorded);
    json expected = document(circuits);
    expected["schematic"]["circuits"][5]["subcircuits"][1]["placement"] = placed(0);
    EXPECT_EQ(doc, expected);

    // Documents or data with nothing to merge; the schematic given as a file records no data.
    const std::vector<json> documents = {document(circuits), json{{"layout", json::object()}}, json::array({1}),
                                         json{{"schematic", "x"}}, json{{"schematic", {{"circuits", 3}}}}};
    for (const json& data : {json(), json::object(), json::array(), recorded}) {
        for (const json& original : documents) {
            if (data == recorded && original == document(circuits)) continue;
            json copy = original;
            schematic_to_json(copy, data);
            EXPECT_EQ(copy, original) << data.dump() << " " << original.dump();
        }
    }
}

}  // namespace
}  // namespace tessel::test_schematic_placements
