// The arithmetic of joining instance S matrices, recorded once as a list of vector operations over
// numbered slots and then run over blocks of frequencies.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessel {

// A slot holds one vector of F complex values. Slot 0 holds zeros (every absent entry reads it),
// the next `input_slots` slots are the input entries (read only, never reused), the remaining
// `owned_slots` are storage that the steps write; a slot of storage may be written again once the
// entry it held is gone.
inline constexpr uint32_t zero_slot = 0;

// new E[y, x] = (E[k, x]·V + U·E[l, x])·D + E[y, x], into `out`.
struct CellOperation {
    uint32_t kx, lx, yx, out;
};

// U and V of one output row y, then its cells [cells_begin, cells_end).
struct RowOperation {
    uint32_t yk, yl;
    std::size_t cells_begin, cells_end;
};

// One mode step: A, B and D from the four entries between k and l, then rows [rows_begin, rows_end).
struct StepOperation {
    uint32_t kk, ll, kl, lk;
    std::size_t rows_begin, rows_end;
};

struct ConnectionPlan {
    std::vector<StepOperation> steps;
    std::vector<RowOperation> rows;
    std::vector<CellOperation> cells;
    uint32_t input_slots = 0;
    uint32_t owned_slots = 0;

    uint32_t first_owned_slot() const { return 1 + input_slots; }
};

// Runs `plan` over `frequencies` values. `inputs` holds the first value of each input slot, in slot
// order; `storage` holds owned_slots * frequencies values, slot after slot, and receives the results.
// One block of frequencies goes to each of the kernel's worker threads; every value is computed by the same
// operations in the same order whatever the block or thread count, so results are identical to the
// last bit on any count. Sets `zero_denominator[s]` (sized to the steps) when step s met a
// denominator that is exactly zero at some frequency. `interrupted`, when given, is asked between
// rows on the calling thread only; once it answers true the run stops early and returns false,
// leaving `storage` unusable.
bool run_connection_plan(const ConnectionPlan& plan, const std::vector<const std::complex<double>*>& inputs,
                         std::size_t frequencies, std::complex<double>* storage,
                         std::vector<unsigned char>& zero_denominator, const std::function<bool()>& interrupted);

}  // namespace tessel
