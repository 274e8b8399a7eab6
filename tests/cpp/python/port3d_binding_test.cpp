// The road from core 3D ports to Python: the type follows the mode kind, one object per port, and
// a mode of another kind is refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "frame_test_support.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "python/layout/port3d_binding.hpp"
#include "python/layout/port_classes.hpp"

namespace veltrix::test_port3d_binding {
namespace {

using testing_support::take_error;

// A mode of a kind that no Python type stands for.
class StrangeMode : public tessel::PortMode {
public:
    // The cast hands the base class a kind value for which the lookup finds no Python type, which
    // is the input ModeOfAnotherKindIsRefused needs. Copies come from clone(), so they carry the
    // same kind.
    StrangeMode() : tessel::PortMode(tessel::PortModeKind(7)) {}
    std::shared_ptr<tessel::PortMode> clone() const override { return std::make_shared<StrangeMode>(); }
    std::shared_ptr<tessel::PortMode> copy(tessel::CopyMemo&) const override { return clone(); }
    std::shared_ptr<tessel::PortMode> reversed(tessel::ErrorHandler&) const override { return clone(); }
    uint32_t num_modes() const override { return 1; }
    uint32_t added_solver_modes() const override { return 0; }
    std::string to_string() const override { return ""; }
};

class FramePort3D : public ::testing::Test {
protected:
    // Instances of a type can be made once PyType_Ready has filled it in. gtest runs this before
    // each test, and readying a type that is already ready just returns 0. A failed assertion here
    // keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(PyType_Ready(fiber_port_type()), 0);
        ASSERT_EQ(PyType_Ready(gaussian_port_type()), 0);
    }
    // A test that provokes a Python error has to take it before it ends; one still pending fails
    // that test here instead of disturbing the next.
    void TearDown() override { EXPECT_EQ(take_error(), ""); }

    static std::shared_ptr<tessel::Port3D> gaussian_port() {
        return std::make_shared<tessel::Port3D>(tessel::Vector3i{{0, 0, 0}}, tessel::Vector3d{{0, 0, 1}},
                                                std::make_shared<tessel::GaussianMode>(1e5, 0, 0, 1e-3));
    }
    static std::shared_ptr<tessel::Port3D> fiber_port() {
        auto mode = std::make_shared<tessel::FiberMode>(std::vector<tessel::FiberMode::Entry>{},
                                                        tessel::Vector2i{{1, 1}}, tessel::Vector2i{{-1, 1}}, 1.0, 1, 0,
                                                        tessel::Polarization::none);
        return std::make_shared<tessel::Port3D>(tessel::Vector3i{{0, 0, 0}}, tessel::Vector3d{{1, 0, 0}}, mode);
    }
};

TEST_F(FramePort3D, TypeFollowsTheModeKind) {
    auto gaussian = gaussian_port();
    auto fiber = fiber_port();
    PyRef a(get_port3d_object(gaussian));
    PyRef b(get_port3d_object(fiber));
    // Checked with ASSERT because Py_TYPE below reads through the pointer and would crash on null.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Py_TYPE(a.borrow()), gaussian_port_type());
    EXPECT_EQ(Py_TYPE(b.borrow()), fiber_port_type());
    EXPECT_TRUE(is_port_object(a.borrow()));
    EXPECT_TRUE(is_port_object(b.borrow()));
    EXPECT_FALSE(is_port_object(Py_None));
}

TEST_F(FramePort3D, OneObjectWhileItLives) {
    auto port = gaussian_port();
    PyRef first(get_port3d_object(port));
    PyRef second(get_port3d_object(port));
    // Both calls give a reference of their own to one object, so the test compares identity and
    // not equality.
    EXPECT_EQ(first.borrow(), second.borrow());
    EXPECT_EQ(port->python_object, first.borrow());
    first.reset();
    second.reset();
    // The port's pointer to its Python object does not keep that object alive: once both
    // references are dropped it is null again. The count of 1 below shows that the object also
    // gave up its share of the port.
    EXPECT_EQ(port->python_object, nullptr);
    EXPECT_EQ(port.use_count(), 1);
}

TEST_F(FramePort3D, ModeOfAnotherKindIsRefused) {
    auto port = std::make_shared<tessel::Port3D>(tessel::Vector3i{{0, 0, 0}}, tessel::Vector3d{{0, 0, 1}},
                                                 std::make_shared<StrangeMode>());
    EXPECT_EQ(get_port3d_object(port), nullptr);
    EXPECT_EQ(take_error(), "RuntimeError: Unrecognized port type.");
    // A refused port must not keep a pointer to an object that was never handed out.
    EXPECT_EQ(port->python_object, nullptr);
}

}  // namespace
}  // namespace veltrix::test_port3d_binding
