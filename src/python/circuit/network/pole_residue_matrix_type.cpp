// `veltrix.PoleResidueMatrix`: construction from poles, residues, ports and delays, evaluation into an
// SMatrix, the read-only views, comparison, copies and the passivity methods.
#include "python/circuit/network/pole_residue_matrix_type.hpp"

#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/circle_constants.hpp"
#include "network/s_matrix.hpp"
#include "python/circuit/network/network_matrix_fields.hpp"
#include "python/circuit/network/s_matrix_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/list_from.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/signal_watch.hpp"
#include "python/frame/wrapper_type.hpp"

namespace veltrix {

namespace {

using tessel::PoleResidueMatrix;
using tessel::PortModeKey;

using tessel::two_pi;

// The core model, held for the length of a call whose conversions may run Python code.
std::shared_ptr<PoleResidueMatrix> held(PyObject* self) {
    // The shared_ptr is a copy, so the model outlives the call even if `__init__` runs again on
    // the same object and installs another one. Callers return null at once when they get null.
    return core_of<PoleResidueMatrixObject>(self) ? as<PoleResidueMatrixObject>(self)->core : nullptr;
}

// --- construction --------------------------------------------------------------------------------

std::string element_label(const char* argument, const PortModeKey& key) {
    // Names one entry the way Python code would write it: argument "residues" with key (P0@0,
    // P1@0) gives residues['P0@0', 'P1@0'].
    return std::string(argument) + "['" + key.first + "', '" + key.second + "']";
}

// Residues in dict order, each one longer than the pole list. A port that only the keys name joins
// the 3D map without a port object.
bool parse_residues(PyObject* residues, PoleResidueMatrix& model) {
    // Only dict and its subclasses pass; another mapping type is refused, since the code below
    // uses the dict API directly.
    if (!PyDict_Check(residues)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'residues' must be a mapping of port tuples to value arrays.");
        return false;
    }
    // A snapshot of the items: converting them may run code that changes the dict.
    PyRef items(PyDict_Items(residues));
    if (!items) return false;
    // One residue per pole plus the constant term, so two poles need three values and an empty
    // pole list needs one. The poles must therefore be in the model before this runs.
    const std::size_t expected = model.poles.size() + 1;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.borrow()); ++i) {
        // Item, key and value are borrowed from the snapshot list and stay valid as long as
        // `items` lives.
        PyObject* item = PyList_GET_ITEM(items.borrow(), i);
        PortModeKey key;
        if (!parse_element_key(PyTuple_GET_ITEM(item, 0), key)) return false;
        // Built before the values are read, because both the conversion and the length check use
        // it to name the element.
        const std::string label = element_label("residues", key);
        std::vector<std::complex<double>> values = parse_complex_vector(PyTuple_GET_ITEM(item, 1), label.c_str(), true);
        // An empty vector alone does not tell a failed conversion from an empty input, so the
        // pending exception decides.
        if (PyErr_Occurred()) return false;
        if (values.size() != expected) {
            PyErr_Format(PyExc_ValueError, "%s has length %zu, but %zu expected.", label.c_str(), values.size(),
                         expected);
            return false;
        }
        // Input and output are handled alike. Only the port part of a name counts, so two modes of
        // one port add a single entry.
        for (const std::string* name : {&key.first, &key.second}) {
            std::string port = tessel::split_port_mode(*name).port;
            // Both maps are asked first. Otherwise a planar port would get a second, null entry in
            // the 3D map, and ports_dict, which writes that map last, would show the port as None.
            // This is why the ports must be parsed before the residues.
            if (!has_port(model.ports, model.ports3d, port)) model.ports3d.emplace(std::move(port), nullptr);
        }
        // Different dict keys can spell the same pair, such as a tuple and another hashable
        // sequence of the same two strings; the later one wins. The key is moved only here, after
        // both its names were used.
        model.residues.insert_or_assign(std::move(key), std::move(values));
    }
    return true;
}

// A delay in seconds; false with the conversion error pending.
bool delay_value(PyObject* object, double& out) {
    out = PyFloat_AsDouble(object);
    // -1.0 is both the error value of PyFloat_AsDouble and a possible input, so only the pending
    // exception tells them apart. A real -1 passes here and is refused by the range checks of the
    // callers.
    return !(out == -1.0 && PyErr_Occurred());
}

// None: no delays; a dict: per element; a number: every residue element gets it, 0 included.
bool parse_delays(PyObject* delays, PoleResidueMatrix& model) {
    if (delays == Py_None) return true;
    // The keys are not compared with the residues: a delay for an element the model lacks is
    // stored as well.
    if (PyDict_Check(delays)) return parse_delay_entries(delays, model.delays);
    double value = 0;
    if (!delay_value(delays, value)) {
        // The conversion error speaks only of a float, so it is replaced by one that names both
        // accepted forms.
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError,
                        "Argument 'delays' must be a mapping of port tuples to values, or a single number.");
        return false;
    }
    if (!check_single_delay(value)) return false;
    // Goes over the residue elements, so the residues must be parsed first. With two elements and
    // a delay of 1e-12 the map gets two entries; a delay of 0 also gets its entries and shows up
    // in the `delays` attribute.
    for (const auto& [key, residues] : model.residues) model.delays.emplace(key, value);
    return true;
}

// The new model is filled on its own and installed only when every argument was read, so a failed
// call leaves a live object as it was.
int pole_residue_matrix_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"poles", "residues", "frequency_scaling", "ports", "delays", nullptr};
    PyObject* poles = nullptr;
    PyObject* residues = nullptr;
    // With the default of 2 pi, s = -i h f is -i times the angular frequency, so poles are given
    // in radians per second.
    double frequency_scaling = two_pi;
    PyObject* ports = Py_None;
    PyObject* delays = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|dOO:PoleResidueMatrix", const_cast<char**>(keywords), &poles,
                                     &residues, &frequency_scaling, &ports, &delays))
        return -1;
    if (!tessel::usable_frequency_scaling(frequency_scaling)) {
        PyErr_SetString(PyExc_ValueError, "Argument 'frequency_scaling' must be a positive, finite number.");
        return -1;
    }
    auto model = std::make_shared<PoleResidueMatrix>();
    model->frequency_scaling = frequency_scaling;
    // The order of the next steps matters: the poles fix the residue length, the given ports
    // decide which names parse_residues adds, and a single delay is spread over the parsed
    // residues.
    model->poles = parse_complex_vector(poles, "poles", true);
    if (PyErr_Occurred()) return -1;
    if (ports != Py_None && !parse_port_maps(ports, model->ports, model->ports3d)) return -1;
    // The short circuit keeps the delays from being read after the residues failed, so the first
    // exception stays the pending one.
    if (!parse_residues(residues, *model) || !parse_delays(delays, *model)) return -1;
    wrapper_install<PoleResidueMatrixObject>(self, std::move(model));
    return 0;
}

// --- evaluation and methods ----------------------------------------------------------------------

// Whether some element key of the data is also a residue key of the model; both maps are ordered
// by key, so one merge walk decides.
bool shares_an_element(const PoleResidueMatrix& model, const tessel::SMatrix& data) {
    auto a = model.residues.begin();
    auto b = data.elements.begin();
    while (a != model.residues.end() && b != data.elements.end()) {
        // The smaller key is stepped over because the other map has already moved past the place
        // where it would be. With model keys (A,A), (A,B) and data key (A,B), the model side
        // advances once, then neither key is smaller and the answer is true.
        if (a->first < b->first) ++a;
        else if (b->first < a->first) ++b;
        else return true;
    }
    return false;
}

// A number is one frequency; anything else a sequence of them.
PyObject* pole_residue_matrix_call(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"frequencies", nullptr};
    PyObject* argument = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:__call__", const_cast<char**>(keywords), &argument))
        return nullptr;
    std::vector<double> frequencies;
    // Subclasses of float and int count as one number too; a scalar of another type goes to
    // parse_real_vector like a sequence.
    if (PyFloat_Check(argument) || PyLong_Check(argument)) {
        const double value = PyFloat_AsDouble(argument);
        // An int too large for a double, such as 10**400, ends here with the OverflowError of the
        // conversion.
        if (value == -1.0 && PyErr_Occurred()) return nullptr;
        frequencies.push_back(value);
    } else {
        frequencies = parse_real_vector(argument, "frequencies", true);
        if (PyErr_Occurred()) return nullptr;
    }
    // An empty sequence can be read without an exception, so it needs a test of its own.
    if (frequencies.empty()) {
        PyErr_SetString(PyExc_RuntimeError, "Argument 'frequencies' cannot be empty.");
        return nullptr;
    }
    // Taken after the argument was read: that conversion may run Python code that installs another
    // model, and the evaluation then uses the current one.
    auto model = held(self);
    return model ? get_smatrix_object(model->evaluate(frequencies)) : nullptr;
}

// Reads the data first, then takes the model, refuses a pair with no common element, and leaves
// the number itself to the core. The model is not changed.
PyObject* pole_residue_matrix_get_rms_error(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"s_matrix", nullptr};
    PyObject* argument = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:get_rms_error", const_cast<char**>(keywords), &argument))
        return nullptr;
    if (!PyObject_TypeCheck(argument, s_matrix_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 's_matrix' must be an SMatrix instance.");
        return nullptr;
    }
    std::shared_ptr<tessel::SMatrix> data = smatrix_from_object(argument);
    if (!data) return nullptr;
    auto model = held(self);
    if (!model) return nullptr;
    // Elements missing on one side count as zeros there, which measures a model against data of its
    // own ports; against data that shares no element with it, the number would only add up both
    // sides' magnitudes.
    if (!model->residues.empty() && !data->elements.empty() && !shares_an_element(*model, *data)) {
        PyErr_SetString(PyExc_ValueError,
                        "Argument 's_matrix' has no element in common with the model: the error would not compare "
                        "them.");
        return nullptr;
    }
    return PyFloat_FromDouble(model->get_rms_error(*data));
}

PyObject* pole_residue_matrix_is_passive(PyObject* self) {
    auto model = held(self);
    if (!model) return nullptr;
    SignalWatch signals;
    // The answer has three states: true, false, or empty when a signal handler raised during the
    // test. An empty one must not be read as "not passive".
    const std::optional<bool> passive = model->is_passive(std::ref(signals));
    if (!passive) return nullptr;  // the handler's exception is pending
    return PyBool_FromLong(*passive);
}

// Corrects the residues in place; the result is the passivity test afterwards, not the kernel's.
PyObject* pole_residue_matrix_enforce_passivity(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"frequencies", "max_iterations", "real", "feedthrough", nullptr};
    PyObject* frequencies_argument = nullptr;
    long max_iterations = 20;
    int real = 0;
    int feedthrough = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|lpp:enforce_passivity", const_cast<char**>(keywords),
                                     &frequencies_argument, &max_iterations, &real, &feedthrough))
        return nullptr;
    // There is no branch for a single number as in `__call__`; whatever is given goes through
    // parse_real_vector.
    const std::vector<double> frequencies = parse_real_vector(frequencies_argument, "frequencies", true);
    if (PyErr_Occurred()) return nullptr;
    if (frequencies.empty()) {
        PyErr_SetString(PyExc_RuntimeError, "Argument 'frequencies' cannot be empty.");
        return nullptr;
    }
    // Besides refusing a call without rounds, this protects the unsigned cast below, which would
    // turn -1 into 18446744073709551615 rounds.
    if (max_iterations <= 0) {
        PyErr_SetString(PyExc_ValueError, "Argument 'max_iterations' must be positive.");
        return nullptr;
    }
    auto model = held(self);
    if (!model) return nullptr;
    // A run steps time-domain models from tables made of this matrix as it was when the run began.
    if (model->stepping) {
        // The refusal comes before the change guard and the copies below, so the matrix is
        // untouched when it is raised.
        PyErr_SetString(PyExc_RuntimeError, "A time-domain model over the pole-residue matrix is being stepped; "
                                            "the matrix cannot change until the run ends.");
        return nullptr;
    }
    // A signal ends the call with the model as it was, also when it comes during the final test.
    // Models over the matrix that handlers read meanwhile keep their tables until the call ends.
    const tessel::MatrixChange change(*model);
    // Poles are copied along with the residues because enforcement may also alter them, making
    // their real parts non-positive. These two copies are all that the restore below puts back.
    tessel::ComplexSequence poles = model->poles;
    std::map<PortModeKey, tessel::ComplexSequence> residues = model->residues;
    SignalWatch signals;
    // The watch is passed by std::ref because std::function would otherwise hold a copy, and the
    // `raised()` asked afterwards must see what happened during this run.
    model->enforce_passivity(real != 0, feedthrough != 0, frequencies, static_cast<uint64_t>(max_iterations),
                             tessel::passivity_feedthrough_margin, tessel::passivity_band_margin, std::ref(signals));
    // After a signal the final test is skipped. An interrupted correction and an interrupted test
    // both end as an empty optional, so one restore path serves both.
    const std::optional<bool> passive = signals.raised() ? std::nullopt : model->is_passive(std::ref(signals));
    if (!passive) {
        model->poles = std::move(poles);
        model->residues = std::move(residues);
        return nullptr;  // the handler's exception is pending
    }
    // False does not undo anything: the corrected residues stay in the model, and a further call
    // continues from them.
    return PyBool_FromLong(*passive);
}

// Every member copied, the same port objects, a new identity and its own properties.
PyObject* pole_residue_matrix_copy(PyObject* self) {
    auto model = held(self);
    // Poles and residues are the copy's own, so enforcing passivity on one model leaves the other
    // as it was.
    return model ? get_pole_residue_matrix_object(std::make_shared<PoleResidueMatrix>(*model)) : nullptr;
}

// The memo is ignored: a copy shares the ports anyway.
PyObject* pole_residue_matrix_deepcopy(PyObject* self, PyObject*, PyObject*) {
    return pole_residue_matrix_copy(self);
}

// --- attributes ----------------------------------------------------------------------------------

PyObject* pole_residue_matrix_get_poles(PyObject* self, void*) {
    auto model = held(self);
    return model ? make_complex_array(model->poles) : nullptr;
}

// The arrays keep the constant term as their last value, so the dict has the form that the
// constructor takes as `residues`.
PyObject* pole_residue_matrix_get_residues(PyObject* self, void*) {
    auto model = held(self);
    return model ? elements_dict(model->residues) : nullptr;
}

PyObject* pole_residue_matrix_get_frequency_scaling(PyObject* self, void*) {
    auto model = held(self);
    return model ? PyFloat_FromDouble(model->frequency_scaling) : nullptr;
}

// Lists what is stored: an element without a delay is absent, while one that was given 0 appears
// with 0.0.
PyObject* pole_residue_matrix_get_delays(PyObject* self, void*) {
    auto model = held(self);
    return model ? dict_from(model->delays, name_pair_object, PyFloat_FromDouble) : nullptr;
}

// The result can be given to the constructor as `ports` again, since parse_port_maps accepts each
// kind of value it holds, None included.
PyObject* pole_residue_matrix_get_ports(PyObject* self, void*) {
    auto model = held(self);
    return model ? ports_dict(model->ports, model->ports3d) : nullptr;
}

// `copy` and `__copy__` share one function; the two underscored names are the ones Python's copy
// module looks up. The row of nulls ends the table and must stay last.
PyMethodDef methods[] = {
    method_row<&pole_residue_matrix_is_passive>("is_passive",
        "is_passive(self)\n--\n\nTest whether the model is passive: no singular value of its S matrix above 1 "
        "at any frequency.\n\nReturns:\n   bool: Passivity."),
    method_row<&pole_residue_matrix_enforce_passivity>("enforce_passivity",
        "enforce_passivity(self, frequencies, max_iterations=20, real=False, feedthrough=False)\n--\n\n"
        "Correct the residues in place until the model is passive; the poles stay, with their real parts "
        "made non-positive.\n\nArgs:\n"
        "   frequencies (Sequence[float]): Frequencies in hertz where the model is checked and corrected.\n"
        "   max_iterations (int): Most correction rounds (positive).\n"
        "   real (bool): Poles and residues come in conjugate pairs (real-valued system).\n"
        "   feedthrough (bool): The constant term may be corrected too.\n\n"
        "Returns:\n   bool: Whether the model is passive afterwards."),
    method_row<&pole_residue_matrix_get_rms_error>("get_rms_error",
        "get_rms_error(self, s_matrix)\n--\n\nRMS error of the model against sampled S-matrix data, over the "
        "elements of both and the data's frequencies.\n\nArgs:\n   s_matrix (SMatrix): Sampled data.\n\n"
        "Returns:\n   float: RMS error."),
    method_row<&pole_residue_matrix_copy>("copy",
        "copy(self)\n--\n\nCreate a copy: new poles, residues and delays, the same port objects.\n\nReturns:\n"
        "   PoleResidueMatrix: New copy."),
    method_row<&pole_residue_matrix_copy>("__copy__", nullptr),
    method_row<&pole_residue_matrix_deepcopy>("__deepcopy__", nullptr),
    {nullptr, nullptr, 0, nullptr},
};

// A null setter makes CPython raise AttributeError on assignment, which is what makes the model's
// own fields read only; only `properties` and `_id` can be set. The final null row ends the table.
PyGetSetDef getset[] = {
    {"properties", guarded<&wrapper_get_properties<PoleResidueMatrixObject>>,
     guarded<&wrapper_set_properties<PoleResidueMatrixObject>>, "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<PoleResidueMatrixObject>>, guarded<&wrapper_set_id<PoleResidueMatrixObject>>,
     "Internal object ID.", nullptr},
    {"poles", guarded<&pole_residue_matrix_get_poles>, nullptr, "ndarray: Poles for all elements (read only).",
     nullptr},
    {"residues", guarded<&pole_residue_matrix_get_residues>, nullptr,
     "dict[tuple[str, str], ndarray]: Residues for each element (read only).", nullptr},
    {"frequency_scaling", guarded<&pole_residue_matrix_get_frequency_scaling>, nullptr,
     "float: Frequency scaling factor", nullptr},
    {"delays", guarded<&pole_residue_matrix_get_delays>, nullptr,
     "dict[tuple[str, str], float]: Delays for each element, in seconds (read only).", nullptr},
    {"ports", guarded<&pole_residue_matrix_get_ports>, nullptr,
     "dict[str, Port | FiberPort | GaussianPort | None]: Associated ports (read only).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The 6.283185 in the signature is a rounded display of two_pi, the default really used. In the
// example s is about -9.74e14 i, so the element is 5e13 / (1e14 - 9.74e14 i), with a magnitude of
// about 0.051.
constexpr const char* documentation =
    "PoleResidueMatrix(poles, residues, frequency_scaling=6.283185, ports=None, delays=None)\n--\n\n"
    "Pole-residue model of an S matrix. Every element v is\n\n"
    "   S_v = exp(i 2 pi f d_v) * (sum_{n=0}^{N-1} r_vn / (s - p_n) + r_vN),  s = -i h f,\n\n"
    "with the poles p_n shared by all elements, N + 1 residues per element (the last one the constant "
    "term), h the frequency scaling and d_v the element's delay.\n\n"
    "The model follows the physics time convention exp(-i 2 pi f t) of this package and of solvane: causal, "
    "stable poles have negative real parts. Poles of the engineering convention exp(+i omega t) must be "
    "negated.\n\n"
    "Args:\n"
    "   poles (Sequence[complex]): Poles, shared by all elements.\n"
    "   residues (dict[tuple[str, str], Sequence[complex]]): Residues keyed by (input, output) port-mode "
    "names, such as ('P0@0', 'P1@0'), each one longer than the pole list.\n"
    "   frequency_scaling (float): Factor h between frequency and s.\n"
    "   ports (dict[str, Port | FiberPort | GaussianPort | None] | None): Ports by name. A port that only the "
    "residue keys name is listed without a port object.\n"
    "   delays (dict[tuple[str, str], float] | float | None): Delays in seconds per element, or one delay for "
    "every element.\n\n"
    "Example:\n"
    "   >>> model = PoleResidueMatrix([-1e14], {('P0@0', 'P0@0'): [5e13, 0]})\n"
    "   >>> s = model(1.55e14)  # SMatrix at one frequency\n";

}  // namespace

// Serves both the constructor and pole_residue_fit. `delays` must already be known to be a dict;
// both callers check that. Entries before a bad one remain in `out` on failure, which does no harm
// there because each caller fills a local object that it then drops.
bool parse_delay_entries(PyObject* delays, tessel::DelayMap& out) {
    // A snapshot of the items: converting them may run code that changes the dict.
    PyRef items(PyDict_Items(delays));
    if (!items) return false;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.borrow()); ++i) {
        PyObject* item = PyList_GET_ITEM(items.borrow(), i);
        PortModeKey key;
        if (!parse_element_key(PyTuple_GET_ITEM(item, 0), key)) return false;
        const std::string label = element_label("delays", key);
        double value = 0;
        if (!delay_value(PyTuple_GET_ITEM(item, 1), value)) {
            // The original exception is replaced so that the message names the element whose value
            // could not be read.
            PyErr_Clear();
            PyErr_Format(PyExc_RuntimeError, "Error parsing item '%s'.", label.c_str());
            return false;
        }
        // The order decides the message: minus infinity is reported as negative, while NaN
        // compares false here and falls to the finite check together with plus infinity. 0 passes
        // both.
        if (value < 0) {
            PyErr_Format(PyExc_ValueError, "Delays cannot be negative (negative value in '%s').", label.c_str());
            return false;
        }
        if (!std::isfinite(value)) {
            PyErr_Format(PyExc_ValueError, "Delays must be finite (value in '%s').", label.c_str());
            return false;
        }
        // `emplace` keeps the first value when two dict keys spell the same pair, unlike the
        // residues, where the last one wins.
        out.emplace(std::move(key), value);
    }
    return true;
}

// The same limits as for the entries of a dict, but the messages name no element, because the
// number applies to all of them. The constructor and pole_residue_fit both call this before
// spreading the value.
bool check_single_delay(double value) {
    if (value < 0) {
        PyErr_SetString(PyExc_ValueError, "Delays cannot be negative.");
        return false;
    }
    if (!std::isfinite(value)) {
        PyErr_SetString(PyExc_ValueError, "Argument 'delays' must be finite.");
        return false;
    }
    return true;
}

PyTypeObject* pole_residue_matrix_type() {
    // Built on the first call and kept for the life of the process, so later calls return the same
    // type object and type checks can compare against it.
    static PyTypeObject type = wrapper_type<PoleResidueMatrixObject>({
        .name = "veltrix.PoleResidueMatrix",
        .doc = documentation,
        .init = guarded<&pole_residue_matrix_init>,
        .richcompare = compared_by<PoleResidueMatrixObject, &tessel::pole_residue_matrices_equal>,
        .call = guarded<&pole_residue_matrix_call>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

PyObject* get_pole_residue_matrix_object(const std::shared_ptr<tessel::PoleResidueMatrix>& matrix) {
    // Asking for the type through its function ensures that it has been built before the first
    // wrapper, even when a model comes from a fit and not from the constructor.
    return get_or_create_wrapper<PoleResidueMatrixObject>(pole_residue_matrix_type(), matrix);
}

}  // namespace veltrix
