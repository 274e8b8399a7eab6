// Stored kinds of the record tests that carry another record inside their own: a structure through
// the structure dispatch, and an expression's fields between two fields of the holder.
#pragma once

#include <cstdint>
#include <ios>
#include <memory>
#include <ostream>
#include <string>

#include "../support/bytes.hpp"
#include "core/base_type.hpp"
#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "layout/structure.hpp"
#include "persistence/records.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel::record_helpers {

// One structure inline, written and read through the structure dispatch.
struct StructureHolder : BaseType {
    StructureHolder() : BaseType(StoreType::Terminal) {}
    std::shared_ptr<Structure> structure;
    std::string inline_bytes;  // written instead of the structure when not empty
    static inline std::streamoff position_before = -1, position_after = -1;
};

// An expression's fields embedded between two fields of its own.
struct ExpressionHolder : BaseType {
    ExpressionHolder() : BaseType(StoreType::Path) {}
    double before = 0;
    Expression expression;
    double after = 0;
};

}  // namespace tessel::record_helpers

namespace tessel {

template <>
struct Record<record_helpers::StructureHolder> {
    using Holder = record_helpers::StructureHolder;
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Holder>& holder,
                          ErrorHandler& errors) {
        stream.write_record_header(out, holder, 0, errors);
        if (!holder->inline_bytes.empty()) {
            out << holder->inline_bytes;
        } else {
            Record<Structure>::write_vxf(stream, out, holder->structure, errors);
        }
    }
    static std::shared_ptr<Holder> read_vxf(VxfStream& stream, ErrorHandler& errors) {
        auto holder = std::make_shared<Holder>();
        if (!stream.read_record_header(uint8_t(StoreType::Terminal), 0, holder->properties, errors)) return nullptr;
        Holder::position_before = test_support::tell(stream.input());
        holder->structure = Record<Structure>::read_vxf(stream, errors);
        Holder::position_after = test_support::tell(stream.input());
        return holder->structure ? holder : nullptr;
    }
};

template <>
struct Record<record_helpers::ExpressionHolder> {
    using Holder = record_helpers::ExpressionHolder;
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Holder>& holder,
                          ErrorHandler& errors) {
        stream.write_record_header(out, holder, 0, errors);
        write_double(out, holder->before);
        Record<Expression>::write_vxf_fields(out, holder->expression);
        write_double(out, holder->after);
    }
    static std::shared_ptr<Holder> read_vxf(VxfStream& stream, ErrorHandler& errors) {
        auto holder = std::make_shared<Holder>();
        if (!stream.read_record_header(uint8_t(StoreType::Path), 0, holder->properties, errors)) return nullptr;
        holder->before = read_double(stream.input());
        if (!Record<Expression>::read_vxf_fields(stream, holder->expression, errors)) return nullptr;
        holder->after = read_double(stream.input());
        return holder;
    }
};

}  // namespace tessel
