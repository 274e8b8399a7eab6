// `_ViewportScene` over scenes that Python cannot make in this build: read from a sidecar image,
// sound or damaged, and with a placement that leads outside the cell table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../viewport/sidecar_test_image.hpp"
#include "core/error_handler.hpp"
#include "frame_test_support.hpp"
#include "layout/component.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "python/viewport/viewport_scene_type.hpp"
#include "viewport/scene/scene_from_component.hpp"

namespace veltrix::test_viewport_scene_type {
namespace {

using tessel::ViewportScene;
using testing_support::run;
using testing_support::take_error;

// top: a rectangle, a 2 x 3 array of leaf and one more leaf; leaf: a rectangle.
std::shared_ptr<ViewportScene> memory_scene() {
    // The leaf is built first because both references in `top` point to it. In the finished scene
    // `top` is cell 0 and `leaf` is cell 1.
    auto leaf = std::make_shared<tessel::Component>("leaf", nullptr);
    leaf->structures[{1, 0}].push_back(
        std::make_shared<tessel::Rectangle>(tessel::Box2i{{{0, 0}}, {{200000, 100000}}}));
    auto top = std::make_shared<tessel::Component>("top", nullptr);
    top->structures[{2, 0}].push_back(
        std::make_shared<tessel::Rectangle>(tessel::Box2i{{{-100000, -100000}}, {{0, 0}}}));
    // The array comes first in the reference list and the single leaf second, so they become
    // placements 0 and 1. Together they put 2 * 3 + 1 = 7 leaves in the scene, the count that the
    // tests expect from cell_bboxes(1).
    auto array = std::make_shared<tessel::Reference>(leaf);
    array->repetition = {2, 3, {{500000, 400000}}};
    top->references.push_back(array);
    auto single = std::make_shared<tessel::Reference>(leaf);
    single->origin = {{0, 2000000}};
    single->rotation = 90.0;
    top->references.push_back(single);
    tessel::ErrorHandler errors;
    auto scene = tessel::build_viewport_scene_from_component(top, nullptr, tessel::GridSettings{}, errors);
    // The function returns a value, so a fatal assertion cannot be used. The failure is recorded
    // here, and the null check below keeps the next step from dereferencing an empty pointer.
    EXPECT_TRUE(scene) << errors.message;
    // What a sidecar's manifest gives a loaded scene, and its placement checks rely on.
    if (scene) scene->cell_levels = {0, 1};
    // `top` is at level 0 and `leaf`, which it places, at level 1.
    return scene;
}

// A scene mapped over `image`'s bytes, which must outlive it.
std::shared_ptr<ViewportScene> mapped_scene(ViewportScene& source, const tessel::test_support::SidecarImage& image) {
    auto scene = tessel::test_support::open_mapped_scene(source, image, image.bytes.data());
    EXPECT_TRUE(scene);
    return scene;
}

// Runs `source` with `s` bound to an instance over `scene` and `memory` to one over `reference`;
// a Python exception fails the test with its text.
void run_on(std::shared_ptr<ViewportScene> scene, std::shared_ptr<ViewportScene> reference, const char* source) {
    // In this void helper an ASSERT ends the helper alone; the calling test goes on with its next
    // statement.
    ASSERT_EQ(PyType_Ready(viewport_scene_type()), 0);
    PyRef globals = run("import numpy");
    // Both Python objects and the namespace are released when this helper returns, so a mapped
    // scene whose last owner is passed in is gone before the caller's image.
    PyRef object(make_viewport_scene_object(viewport_scene_type(), std::move(scene)));
    PyRef memory(make_viewport_scene_object(viewport_scene_type(), std::move(reference)));
    ASSERT_TRUE(object && memory);
    PyDict_SetItemString(globals.borrow(), "s", object.borrow());
    PyDict_SetItemString(globals.borrow(), "memory", memory.borrow());
    PyRef result(PyRun_String(source, Py_file_input, globals.borrow(), globals.borrow()));
    if (!result) ADD_FAILURE() << take_error();
}

TEST(FrameViewportScene, AMappedSceneAnswersAsItsSourceAndKeepsTheTablesItDecodes) {
    auto memory = memory_scene();
    // The image is declared before the scene is opened over it, so the mapped bytes remain valid
    // for as long as the scene reads them.
    const auto image = tessel::test_support::make_sidecar_image(*memory, {});
    // The first geometry() call decodes the tables and the retained byte count grows. The second
    // must leave that count unchanged, which shows that the decoded tables are reused. The other
    // checks compare the mapped scene's answers with those of the scene it was written from.
    run_on(mapped_scene(*memory, image), memory,
           "m = s.metadata()\n"
           "assert m['mapped_geometry_bytes'] > 0 and m['mapped_placement_bytes'] > 0, m\n"
           "before = m['retained_geometry_bytes']\n"
           "g, expected = s.geometry(), memory.geometry()\n"
           "assert g['records'] == expected['records']\n"
           "for key in ('coordinates', 'ring_ends', 'mesh_vertices', 'triangles', 'edges'):\n"
           "    assert g[key].dtype == expected[key].dtype and (g[key] == expected[key]).all(), key\n"
           "grown = s.metadata()['retained_geometry_bytes']\n"
           "assert grown > before\n"
           "s.geometry()\n"
           "assert s.metadata()['retained_geometry_bytes'] == grown\n"
           "assert s.placements() == memory.placements()\n"
           "assert s.tree(by_reference=True) == memory.tree(by_reference=True)\n"
           "assert s.cell_bboxes(1) == memory.cell_bboxes(1) and len(s.cell_bboxes(1)) == 7\n");
}

TEST(FrameViewportScene, ADamagedTableFailsTheMethodThatMeetsItAndEveryTableMethodAfter) {
    auto memory = memory_scene();
    struct Case {
        uint32_t section;
        uint64_t element_size;
        // The Python call that is the first to read the damaged table. Placements are reached by
        // three different methods, so section 6 appears in three cases.
        const char* first_failure;
    };
    // Each table fits one chunk, whose hash the message names with the section.
    const auto where = [](uint32_t section) {
        return section == 9 ? std::string("(section 9 coordinates, chunk from record 0)")
                            : std::string("(section 6 placements, chunk from record 0)");
    };
    for (const Case& c : {Case{9, 16, "s.geometry()"}, Case{6, 160, "s.placements()"}, Case{6, 160, "s.tree()"},
                          Case{6, 160, "s.cell_bboxes(1)"}}) {
        // Every case gets a fresh image and scene: a shared image would carry the damage of
        // earlier cases, and a scene that has failed keeps failing.
        auto image = tessel::test_support::make_sidecar_image(*memory, {});
        // Flips one bit in the fourth byte of record 0. Sizes and offsets stay as they were, so
        // the scene still opens and the damage comes to light when the chunk's hash is checked.
        image.bytes[image.element_offset(c.section, 0, c.element_size) + 3] ^= 0x10;
        // cells() is asked first and must succeed, since opening the scene has not yet read the
        // damaged chunk. After the first failure even metadata() and cells() must raise, with the
        // very same message, although neither needed that table before.
        const std::string source =
            std::string(
                "failed = 'Viewport scene sidecar validation failed: chunk hash check ") +
            where(c.section) +
            ".'\n"
            "assert s.cells()[0]['name'] == 'top'\n"
            "calls = [lambda: " +
            c.first_failure +
            ", s.metadata, s.cells, s.layers, s.geometry, s.placements, s.labels, s.ports, s.connections,\n"
            "         s.tree, lambda: s.cell_bboxes(0)]\n"
            "for call in calls:\n"
            "    try:\n"
            "        call()\n"
            "    except RuntimeError as error:\n"
            "        assert str(error) == failed, str(error)\n"
            "    else:\n"
            "        raise AssertionError(call)\n";
        // The cases share the same source lines inside run_on, so the trace is what names the
        // failing one.
        SCOPED_TRACE(c.first_failure);
        run_on(mapped_scene(*memory, image), memory, source.c_str());
    }
}

TEST(FrameViewportScene, APlacementToNoCellEndsTheTreeWithItsOwnMessage) {
    auto damaged = memory_scene();
    // Placement 1 is the single rotated leaf, and the scene has just cells 0 and 1, so 99 lies
    // outside the table. The change is made in the in-memory tables, where no chunk hash stands in
    // the way and the tree code itself meets the bad index.
    damaged->bulk_tables().placements[1].child_cell = 99;
    // The tree fails whenever it has to enter placement 1, but path [0] leads through the intact
    // array and still reaches cell 1. placements() reports the stored index as it is, and
    // cell_bboxes(1) leaves out the bad placement, giving the array's 6 boxes instead of 7.
    run_on(damaged, memory_scene(),
           "for kwargs in ({}, {'path': [1]}, {'by_reference': True}):\n"
           "    try:\n"
           "        s.tree(**kwargs)\n"
           "    except RuntimeError as error:\n"
           "        assert str(error) == 'Unable to build viewport tree.', str(error)\n"
           "    else:\n"
           "        raise AssertionError(kwargs)\n"
           "assert s.tree(path=[0])['cell_id'] == 1\n"
           "assert s.placements()[1]['child_cell'] == 99\n"
           "assert len(s.cell_bboxes(1)) == 6 and s.cell_bboxes(1) == memory.cell_bboxes(1)[:6]\n");
}

}  // namespace
}  // namespace veltrix::test_viewport_scene_type
