// `veltrix.Terminal`: the Python face of an electrical terminal, a planar structure with the layer
// used when routing from it.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/terminal.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using TerminalObject = Wrapper<tessel::Terminal>;

PyTypeObject* terminal_type();

// The one live wrapper of a core terminal (new reference), made on first need.
PyObject* get_terminal_object(const std::shared_ptr<tessel::Terminal>& terminal);

}  // namespace veltrix
