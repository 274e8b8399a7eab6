// Inversion between nodal admittance and impedance matrices, one dense inverse per frequency.
#include <algorithm>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "core/finite_values.hpp"
#include "network/network_conversions.hpp"
#include "core/error_handler.hpp"
#include "network/dense_network.hpp"

namespace tessel {
namespace {

// Serves both conversions, which differ only in their tags. Each failure is reported through
// `errors` and gives null, so a partly filled result never reaches the caller.
template <typename To, typename From>
std::shared_ptr<TerminalMatrix<To>> invert(const TerminalMatrix<From>& input, ErrorHandler& errors) {
    const std::string kind = From::short_name;
    const std::vector<std::string> names = input.terminal_names();
    if (names.empty()) {
        errors.error(kind + " has no terminals.");
        return nullptr;
    }
    const std::size_t frequency_count = input.frequencies.size();
    DenseElements elements;
    if (!resolve_dense_elements(input.elements, names, KeyOrder::row_column, frequency_count, From::short_name,
                                elements, errors)) {
        return nullptr;
    }

    auto result = std::make_shared<TerminalMatrix<To>>();
    result->frequencies = input.frequencies;
    result->terminals = input.terminals;
    // Without frequencies there is nothing to invert: the result keeps its terminals and no
    // elements are added here.
    if (frequency_count == 0) return result;

    const DenseResult output(result->elements, names, KeyOrder::row_column, frequency_count);
    const auto n = static_cast<Eigen::Index>(names.size());
    // Ranges of frequencies run on the kernel's worker threads, each with its own buffers.
    const double work = 4.0 * double(n) * double(n) * double(n) + 64.0;
    const std::size_t min_range = FrequencyStage::block_size(std::size_t(n * n), std::size_t(n * n));
    const auto convert_range = [&](std::size_t first, std::size_t last) {
        // Allocated once per range and reused for each of its frequencies, since the size stays n
        // x n.
        Eigen::MatrixXcd m(n, n);
        Eigen::MatrixXcd inverse(n, n);
        Eigen::PartialPivLU<Eigen::MatrixXcd> lu(n);
        FrequencyStage stage(elements, output, last - first);
        using Complex = std::complex<double>;
        return stage.run(first, last, [&](std::size_t, const Complex* values, Complex* out) {
            // Eigen stores `m` by columns. Input and output share one key order, so even a
            // transposed reading would come out right: the inverse of a transpose is the transpose
            // of the inverse.
            std::copy_n(values, m.size(), m.data());
            lu.compute(m);
            inverse = lu.inverse();
            // PartialPivLU does not report a singular matrix; a zero pivot shows up as infinite or
            // NaN entries, as 1/0 does for the 1 x 1 matrix 0. The test precedes the copy, so such
            // values are not written out. A nearly singular matrix with a finite inverse passes.
            if (!all_finite(inverse.data(), static_cast<std::size_t>(inverse.size()))) return false;
            std::copy_n(inverse.data(), inverse.size(), out);
            return true;
        });
    };
    const std::size_t failed = first_failed_frequency(frequency_count, work, min_range, convert_range);
    // An index equal to the count means that no frequency failed: with 5 frequencies, 0 to 4 name
    // a failure.
    if (failed < frequency_count) {
        errors.error(kind + " is singular at frequency index " + std::to_string(failed) +
                     ". Cannot invert. (Check for floating nodes or missing ground reference.)");
        return nullptr;
    }
    return result;
}

}  // namespace

std::shared_ptr<ZMatrix> y_to_z_matrix(const YMatrix& y, ErrorHandler& errors) {
    return invert<ZMatrixTag>(y, errors);
}

std::shared_ptr<YMatrix> z_to_y_matrix(const ZMatrix& z, ErrorHandler& errors) {
    return invert<YMatrixTag>(z, errors);
}

}  // namespace tessel
