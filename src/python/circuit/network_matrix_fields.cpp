// Python forms of what S and terminal matrices share.
#include "python/circuit/network_matrix_fields.hpp"

#include "python/frame/convert.hpp"
#include "python/frame/list_from.hpp"

namespace veltrix {

namespace {

constexpr double speed_of_light = 299792458000000.0;  // micrometres per second: hertz give micrometres

}  // namespace

PyObject* wavelength_array(const std::vector<double>& frequencies) {
    std::vector<double> wavelengths;
    wavelengths.reserve(frequencies.size());
    for (double f : frequencies) wavelengths.push_back(speed_of_light / f);
    return make_real_array(wavelengths);
}

PyObject* name_pair_object(const NamePair& names) {
    return pair_of([&] { return text_object(names.first); }, [&] { return text_object(names.second); });
}

PyObject* elements_dict(const std::map<NamePair, std::vector<std::complex<double>>>& elements) {
    return dict_from(elements, name_pair_object, make_complex_array);
}

}  // namespace veltrix
