// The zero-delay loop solvers of the circuit kernel: Jacobian assembly, dense and sparse LU, and
// the lagged-free linear and Newton updates.
#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <Eigen/SparseLU>

#include "circuit/circuit_kernel.hpp"

namespace tessel {

struct LoopFactorization {
    Eigen::FullPivLU<Eigen::MatrixXd> dense_lu;
    std::unique_ptr<Eigen::SparseLU<Eigen::SparseMatrix<double>>> sparse_lu;
};

ScheduleEntry::ScheduleEntry() = default;
ScheduleEntry::ScheduleEntry(ScheduleEntry&&) noexcept = default;
ScheduleEntry& ScheduleEntry::operator=(ScheduleEntry&&) noexcept = default;
ScheduleEntry::~ScheduleEntry() = default;

}  // namespace tessel
