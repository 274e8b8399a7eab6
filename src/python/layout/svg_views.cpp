// The notebook SVG views of components and references, with the connection overlay of every group.
#include <string>

#include "circuit/netlist/connection_overlay.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/svg_symbol_map.hpp"
#include "python/layout/component_methods.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/reference_methods.hpp"
#include "python/layout/reference_type.hpp"

namespace veltrix {

namespace {

// The handler is looked at first, so text drawn before a reported error is dropped and the caller
// gets null. The length is passed along, so a zero byte does not cut the text short; bytes that
// are not valid UTF-8 raise UnicodeDecodeError.
PyObject* svg_text(const std::string& text, const tessel::ErrorHandler& errors) {
    if (propagate_errors(errors)) return nullptr;
    return PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size()));
}

}  // namespace

PyObject* component_repr_svg(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"partial", "light_page", nullptr};
    // The `p` format stores truthiness into a C int, so these cannot be declared bool; they are
    // compared with zero where they are used.
    int partial = 0, light_page = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|pp:_repr_svg_", const_cast<char**>(keywords), &partial,
                                     &light_page))
        return nullptr;
    auto* c = core_of<ComponentObject>(self);
    if (!c) return nullptr;
    tessel::SvgSymbolMap symbols(tessel::draw_connection_overlay);
    tessel::ErrorHandler errors;
    // The depth is read from the global configuration on each call, so a changed setting applies
    // from the next rendering on. The symbol map and the error handler are new for each call, so
    // no symbols or errors carry over.
    const std::string text = c->to_svg(symbols, partial != 0, false, true, true,
                                       tessel::global_config.svg_reference_depth, light_page != 0, errors);
    return svg_text(text, errors);
}

PyObject* reference_repr_svg(PyObject* self) {
    auto* r = core_of<ReferenceObject>(self);
    if (!r) return nullptr;
    tessel::SvgSymbolMap symbols(tessel::draw_connection_overlay);
    tessel::ErrorHandler errors;
    const std::string text = r->to_svg(symbols, false, tessel::global_config.svg_reference_depth, errors);
    return svg_text(text, errors);
}

}  // namespace veltrix
