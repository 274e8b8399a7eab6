// The binding's codecs of the Python-backed kinds, installed in the table of the persistence layer.
#pragma once

namespace veltrix {

// Fills `tessel::object_codecs` in its fixed order (natives, media, models, time steppers, random
// variables, parametric data, update keyword sets). Each codec forwards to the stored forms of the
// binding's class of its kind (`PyNative`, `SolvaneBaseModel`, `PyModel` and `PyLumpedModel`,
// `PyTimeStepper`, `PyRandomVariable`, `PyParametricData`, `PyUpdateKwargs`) and refuses an object
// of any other class with an error. Start-up calls it where it creates the prototypes, under the interpreter
// lock.
void install_object_codecs();

}  // namespace veltrix
