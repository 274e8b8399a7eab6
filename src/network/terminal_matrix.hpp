// Square complex matrices over frequencies whose rows and columns are named by terminals: nodal
// admittance (Y), nodal impedance (Z) and modified-nodal-analysis (MNA) matrices.
#pragma once

#include <complex>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base_type.hpp"

namespace tessel {

class Terminal;

struct YMatrixTag {
    static constexpr StoreType store_type = StoreType::YMatrix;
    static constexpr const char* type_name = "YMatrix";
    static constexpr const char* short_name = "Y matrix";
};
struct ZMatrixTag {
    static constexpr StoreType store_type = StoreType::ZMatrix;
    static constexpr const char* type_name = "ZMatrix";
    static constexpr const char* short_name = "Z matrix";
};
struct MNAMatrixTag {
    static constexpr StoreType store_type = StoreType::MNAMatrix;
    static constexpr const char* type_name = "MNAMatrix";
    static constexpr const char* short_name = "MNA matrix";
};

// Sparse: an absent (row, column) pair is zero at every frequency. Builders keep every element at
// one value per frequency and every named terminal in `terminals`; readers of stored data check it.
template <typename Tag>
class TerminalMatrix : public BaseType {
public:
    using Key = std::pair<std::string, std::string>;  // (row terminal, column terminal)

    TerminalMatrix() : BaseType(Tag::store_type) {}
    TerminalMatrix(const TerminalMatrix& other);  // new identity, properties deep-copied, terminals shared
    ~TerminalMatrix() override;

    std::shared_ptr<TerminalMatrix> copy() const;
    // repr: YMatrix(frequencies=[...], elements={...}, terminals={...}); str: "Y matrix with N terminals".
    std::string to_string(bool repr) const override;
    // The terminal names in byte order: the row and column order of every dense form.
    std::vector<std::string> terminal_names() const;
    // Completes missing (b, a) from (a, b) and averages pairs that have both; diagonal elements,
    // terminals and elements without one value per frequency stay as they are.
    void force_symmetric();

    std::map<Key, std::vector<std::complex<double>>> elements;
    // A null pointer stands for a terminal without a terminal object.
    std::map<std::string, std::shared_ptr<Terminal>> terminals;
    std::vector<double> frequencies;  // Hz, as given
};

extern template class TerminalMatrix<YMatrixTag>;
extern template class TerminalMatrix<ZMatrixTag>;
extern template class TerminalMatrix<MNAMatrixTag>;

using YMatrix = TerminalMatrix<YMatrixTag>;
using ZMatrix = TerminalMatrix<ZMatrixTag>;
using MNAMatrix = TerminalMatrix<MNAMatrixTag>;

}  // namespace tessel
