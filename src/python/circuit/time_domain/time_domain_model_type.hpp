// `veltrix.TimeDomainModel`: the Python face of a pole-residue matrix discretised at one time step.
#pragma once

#include <Python.h>

#include <memory>

#include "network/time_domain_model.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using TimeDomainModelObject = Wrapper<tessel::TimeDomainModel>;

PyTypeObject* time_domain_model_type();

// The one live wrapper of a core model (new reference), made on first need without running the
// type's constructor. Null with a Python error when allocation fails.
PyObject* get_time_domain_model_object(const std::shared_ptr<tessel::TimeDomainModel>& model);

}  // namespace veltrix
