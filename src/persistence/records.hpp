// The record functions of every stored kind: one specialisation of `Record` per kind, defined in
// the records file of the kind. The vxf stream and the JSON store reach a kind only through these.
//
// Readers never build an object that the kind's constructors would refuse: such data is reported
// as "Invalid or corrupted vxf data: <what>." or raised as `JsonDataError` (persistence/
// json_values.hpp). JSON writers hold doubles through `double_to_json`, readers through
// `json_to_double`, so that numbers that are not finite come back.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/properties.hpp"  // PropertyValue

namespace tessel {

class Store;
class VxfStream;
struct ErrorHandler;
struct ExpressionEntry;
class Properties;
class RandomVariable;
class Expression;
class Medium;
class Native;
class Interpolator;
class Structure;
class Polygon;
class Rectangle;
class Circle;
class PathSection;
class PathInterpolator;
class Path;
class Label;
class PortSpec;
class Port;
class PortMode;
class Port3D;
class Terminal;
class Structure3D;
class Polyhedron;
class Extruded;
class ConstructiveSolid;
class LayerSpec;
class MaskSpec;
class ExtrusionSpec;
class Technology;
class Reference;
class Component;
class Model;
class SMatrix;
class PoleResidueMatrix;
class TimeDomainModel;
class TimeSeries;
class PathLengthMatching;
class TimeStepper;
template <typename Tag>
class TerminalMatrix;

// Undefined for a kind without records, so that storing one does not compile.
template <typename K>
struct Record;

template <>
struct Record<Properties> {
    // vxf record, version 1: header, key count, then per key its text, value count and tagged
    // values. Reading gives null for a record without entries.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Properties>& properties,
                          ErrorHandler& errors);
    static std::shared_ptr<Properties> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // {"data": [{"name": key, "values": [value objects]}...], "type": 2, "type_version": "0.0"}.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Properties>& properties, ErrorHandler& errors);
    static std::shared_ptr<Properties> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

// One tagged value of a Properties record: tags 1 int64, 2 double, 3 string, 4 array; any other
// tag reads as the int64 0.
PropertyValue read_property_value(VxfStream& stream, ErrorHandler& errors);
nlohmann::json property_value_to_json(const PropertyValue& value);
nlohmann::json property_scalar_to_json(const PropertyScalar& value);
void property_value_from_json(const nlohmann::json& value, PropertyValue& out);

template <>
struct Record<RandomVariable> {
    // Record of kind 3, version 0: header, then the content from the random variable codec.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<RandomVariable>& variable,
                          ErrorHandler& errors);
    static std::shared_ptr<RandomVariable> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // The codec's members plus "type" 3, "type_version" and "properties".
    static nlohmann::json to_json(Store& store, const std::shared_ptr<RandomVariable>& variable, ErrorHandler& errors);
    static std::shared_ptr<RandomVariable> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Expression> {
    // vxf record, version 0: header, then the fields of `write_vxf_fields`.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Expression>& expression,
                          ErrorHandler& errors);
    // The stream's reader of kind 4 (the same function as `read_expression_object`): header and
    // fields; null after a bad header or damaged data. A formula that does not compile is reported
    // and the expression is returned all the same.
    static std::shared_ptr<Expression> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // The fields alone, as other records embed them: parameter count and names, then per later
    // entry its name, formula text (empty for a number) and current value (8 bytes).
    static void write_vxf_fields(std::ostream& out, const Expression& expression);
    // Replaces the entries, parameter count and compiled flag of `target` (its base part stays) by
    // those read, then compiles them (failures reported, the fields kept). False, with an error
    // reported and `target` unchanged, when the data is damaged or ends early, or when a name or
    // formula holds a NUL (they are compiled up to their first NUL).
    static bool read_vxf_fields(VxfStream& stream, Expression& target, ErrorHandler& errors);
    // {"expressions": [...], "parameters": [...], "properties": ..., "type": 4, "type_version": "0.0"}.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Expression>& expression, ErrorHandler& errors);
    // Null after a wrong "type"; the JSON library's errors and "Invalid expression variant: ..."
    // propagate. The result is compiled; a formula that does not compile is reported.
    static std::shared_ptr<Expression> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
    // `out` becomes {"expressions": [entry objects], "parameters": [names]}.
    static void fields_to_json(nlohmann::json& out, const Expression& expression);
    // Replaces the entries, parameter count and compiled flag (false: not compiled here) of
    // `target` by those of `value`; throws on a malformed value (JsonDataError for a name or
    // formula holding a NUL), leaving `target` unchanged.
    static void fields_from_json(const nlohmann::json& value, Expression& target);
};

// Reads one Expression record at the stream's position; null after an error.
std::shared_ptr<Expression> read_expression_object(VxfStream& stream, ErrorHandler& errors);
// `out` becomes {"name": ..., "variant": "str", "value": text} for a formula, or variant
// "float64" with the entry's value when its text is empty.
void entry_to_json(nlohmann::json& out, const ExpressionEntry& entry);

template <>
struct Record<Medium> {
    // Stored forms of one medium (persistence/medium_records.cpp) around the content of the medium
    // codec, whose readers make the new medium.
    // Record of kind 6, version 0: header, then the codec's content (the serialized bytes as a
    // length and the bytes). A medium without bytes is an error; its record is still complete (zero
    // bytes follow).
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Medium>& medium,
                          ErrorHandler& errors);
    // Null when the header is refused or the codec makes no medium (the codec keeps the reason).
    static std::shared_ptr<Medium> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // {"medium": <the medium's JSON value>, "properties": <properties or null>, "type": 6,
    // "type_version": "0.0"}, the codec writing "medium"; JSON null with "Error in object
    // serialization." on failure.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Medium>& medium, ErrorHandler& errors);
    // Missing members raise the JSON library's exceptions, which the store turns into errors.
    static std::shared_ptr<Medium> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Native> {
    // Record of kind 5, version 0: header, then the value's tagged form.
    static bool write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Native>& native,
                          ErrorHandler& errors);
    // Read through the native codec; the properties of the record are not attached.
    static std::shared_ptr<Native> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // {"type": 5, "type_version": "0.0", "data": <the value's JSON form>}.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Native>& native, ErrorHandler& errors);
    static std::shared_ptr<Native> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Interpolator> {
    // vxf record, version 2: header; samples, dimensions, the coordinates sample by sample; the
    // entries (real flag, then one double or real/imaginary pair per sample); parameter names;
    // method, coords, extrapolation and scalar flag bytes. An object that fails `validate` is
    // reported and not written.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Interpolator>& interpolator,
                          ErrorHandler& errors);
    // Reads versions 0 to 2; null, with the error reported, after a bad header, damaged data, an
    // object that fails `validate`, or values that are not finite where the constructor refuses
    // them (one parameter, any method but barycentric).
    static std::shared_ptr<Interpolator> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // {"coords", "extrapolation", "method", "parameter_names", "properties", "scalar_value",
    // "type": 32, "type_version", "x": [[coordinates] per sample], "y": [values per entry]};
    // null, with the error reported, for an object that fails `validate`.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Interpolator>& interpolator,
                                  ErrorHandler& errors);
    // Null, with the error reported, after a wrong "type", inconsistent shapes or an object that
    // fails `validate`; values that are not finite where the vxf reader refuses them raise
    // JsonDataError, and the JSON library's errors and "Expected integer 0 or 1." propagate.
    static std::shared_ptr<Interpolator> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Structure> {
    // Stored forms of a planar structure of any kind (persistence/structure_records.cpp), so that
    // the vxf stream and the store can hold structures whatever their kind.
    // The kind's own record (header and payload), by its structure kind; a kind without records
    // writes nothing.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Structure>& structure,
                          ErrorHandler& errors);
    // By the store type in the record's first byte; another type reports "Expected structure type,
    // found '<name>'." and leaves the position unchanged. Empty on failure.
    static std::shared_ptr<Structure> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // The kind's JSON object; null for a kind without records.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Structure>& structure, ErrorHandler& errors);
    // By the integer "type" of the object, with the message above for another type. The JSON
    // library's exceptions (not an object, no "type", a "type" that is not a number) pass to the
    // caller.
    static std::shared_ptr<Structure> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Polygon> {
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Polygon>& polygon,
                          ErrorHandler& errors);
    // Snapped to the current grid, not normalised; empty after a reported error, a ring without
    // area once snapped (fewer than 3 vertices among them) included.
    static std::shared_ptr<Polygon> read_vxf(VxfStream& stream, ErrorHandler& errors);
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Polygon>& polygon, ErrorHandler& errors);
    // Empty after a type mismatch; a ring without area raises JsonDataError, and the JSON
    // library's exceptions pass to the caller.
    static std::shared_ptr<Polygon> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Rectangle> {
    // Payload: centre and size as signed varints, a flag byte (1 unless the rotation equals 0.0),
    // then the rotation as a double when the flag is 1.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Rectangle>& rectangle,
                          ErrorHandler& errors);
    // Empty after a refused header, properties that fail to load, data that ends early, or a
    // rotation that is not finite.
    static std::shared_ptr<Rectangle> read_vxf(VxfStream& stream, ErrorHandler& errors);
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Rectangle>& rectangle, ErrorHandler& errors);
    // Empty after a type mismatch or properties that fail to load; a rotation that is not finite
    // raises JsonDataError, and the JSON library's exceptions (missing keys, wrong value types,
    // short arrays) pass to the caller.
    static std::shared_ptr<Rectangle> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Circle> {
    // Payload: a flag byte (bit 0 inner radius, bit 1 sector, bit 2 rotation, bit 3 min_evals, each
    // set when its field is not zero), centre and radius as signed varints, then the flagged fields.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Circle>& circle,
                          ErrorHandler& errors);
    // Empty after a refused header, properties that fail to load, data that ends early, or fields
    // no circle holds: an inner radius above the radius along either axis, angles that are not
    // finite, a min_evals beyond 32 bits. Flag bits 4 to 7 are ignored; other values are taken as
    // stored (the sector sorted).
    static std::shared_ptr<Circle> read_vxf(VxfStream& stream, ErrorHandler& errors);
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Circle>& circle, ErrorHandler& errors);
    // Empty after a type mismatch or properties that fail to load; the fields the vxf reader
    // refuses raise JsonDataError, and the JSON library's exceptions pass to the caller.
    static std::shared_ptr<Circle> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<PathSection> {
    static nlohmann::json to_json(const PathSection& section);
    // Null for a section that is skipped: with a reported error (unknown variant, invalid
    // parametric expression, a failed profile) or silently (fewer than 2 distinct vertices).
    // Bézier controls are kept as stored, as in the vxf record; fewer than 2 raise JsonDataError,
    // and the JSON library's exceptions pass to the caller.
    static std::shared_ptr<PathSection> from_json(const nlohmann::json& value, ErrorHandler& errors);
    static void write_vxf(std::ostream& out, const PathSection& section);
    // Null after a reported error: unknown kind, damaged or short data, too few vertices or controls.
    static std::shared_ptr<PathSection> read_vxf(VxfStream& stream, ErrorHandler& errors);
};

template <>
struct Record<PathInterpolator> {
    static nlohmann::json to_json(const PathInterpolator& profile);
    // Null after a reported error ("Invalid interpolator type: ...", an invalid parametric
    // expression, slices nested too deeply); the JSON library's exceptions pass to the caller.
    static std::shared_ptr<PathInterpolator> from_json(const nlohmann::json& value, ErrorHandler& errors);
    static void write_vxf(std::ostream& out, const PathInterpolator& profile);
    // Null after a reported error: an unknown kind, damaged or short data, slices nested too deeply.
    static std::shared_ptr<PathInterpolator> read_vxf(VxfStream& stream, ErrorHandler& errors);
};

template <>
struct Record<Path> {
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Path>& path,
                          ErrorHandler& errors);
    // Null after a reported error: bad header, damaged or short data, unknown kinds.
    static std::shared_ptr<Path> read_vxf(VxfStream& stream, ErrorHandler& errors);
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Path>& path, ErrorHandler& errors);
    // Null after a type mismatch; sections that cannot be made are skipped (some with an error).
    // The JSON library's exceptions pass to the caller.
    static std::shared_ptr<Path> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Label> {
    // Payload: flags (bit 0 origin ≠ (0, 0), bit 1 rotation ≠ 0, bit 2 scaling ≠ 1, bit 3
    // x_reflection), the text (cut to 4294967295 bytes), the flagged fields, the anchor byte.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Label>& label,
                          ErrorHandler& errors);
    // Empty after a refused header, properties that fail to load, data that ends early (the text
    // length is bounded by the bytes left), or a text holding a NUL.
    static std::shared_ptr<Label> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // An anchor code that is no anchor is written as "NW".
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Label>& label, ErrorHandler& errors);
    // Empty after a type mismatch or properties that fail to load. A text holding a NUL raises
    // JsonDataError; the JSON library's exceptions and "Expected integer 0 or 1." (x_reflection)
    // pass to the caller; an unknown anchor reads as NW.
    static std::shared_ptr<Label> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<PortSpec> {
    // vxf record, version 0: header, flags byte, description, width, limits, then the fields the
    // flags announce, the profiles in map order and the electrical part, whose impedance is a
    // separate record referred to by location.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<PortSpec>& spec,
                          ErrorHandler& errors);
    // Null after a bad header, damaged data or properties that fail to load; a missing impedance
    // is reported and the specification returned without it.
    static std::shared_ptr<PortSpec> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // Thirteen members, everything nested written inline; lengths in grid units.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<PortSpec>& spec, ErrorHandler& errors);
    // Null after a wrong "type"; the JSON library's errors propagate. Values are taken as they are
    // (limits in stored order, widths unchecked).
    static std::shared_ptr<PortSpec> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Port> {
    // vxf record, version 0: header, flags byte (extended, inverted, has bend radius), centre,
    // direction, bend radius when not 0, and the specification's location.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Port>& port,
                          ErrorHandler& errors);
    // Null after a bad header, damaged data, properties that fail to load or a specification that
    // cannot be loaded. The centre is snapped with the grid in force.
    static std::shared_ptr<Port> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // The port's members with its specification written inline.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Port>& port, ErrorHandler& errors);
    // Null after a wrong "type" or a specification that cannot be read; the JSON library's errors
    // and "Expected integer 0 or 1." propagate.
    static std::shared_ptr<Port> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
    // The members other than "type" and "spec", for a specification found by the caller (a
    // component's JSON names the specifications of its technology); the centre is snapped.
    static std::shared_ptr<Port> from_json_with_spec(const nlohmann::json& value, std::shared_ptr<PortSpec> spec,
                                                     Store& store, ErrorHandler& errors);
};

template <>
struct Record<PortMode> {
    // The mode record inside a 3D port's vxf record: kind byte, then the kind's fields; a fiber
    // mode's structures and media are separate records referred to by location.
    static void write_vxf(std::ostream& out, const std::shared_ptr<PortMode>& mode, VxfStream& stream,
                          ErrorHandler& errors);
    // Null, with the error reported, for an unknown kind byte, damaged data, an invalid Gaussian
    // mode or a structure or medium that cannot be loaded; never a partly read mode.
    static std::shared_ptr<PortMode> read_vxf(VxfStream& stream, ErrorHandler& errors);
};

template <>
struct Record<Port3D> {
    // vxf record, version 0: header, centre, input vector and the mode record.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Port3D>& port,
                          ErrorHandler& errors);
    // Expects kind 21 or 22 (GaussianPort for any other byte); the store type follows the mode
    // read. Null after a bad header, properties that fail to load or a mode that cannot be read.
    static std::shared_ptr<Port3D> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // The port's members with the mode's merged in; cross-section entries inline.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Port3D>& port, ErrorHandler& errors);
    // Null after a wrong "type", an invalid Gaussian mode or a cross-section element that cannot be
    // read; the JSON library's errors propagate.
    static std::shared_ptr<Port3D> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Terminal> {
    // Payload: layer, datatype, location of the structure record (0 without one).
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Terminal>& terminal,
                          ErrorHandler& errors);
    // Empty after a refused header or when the structure cannot be loaded (also when it is absent).
    static std::shared_ptr<Terminal> read_vxf(VxfStream& stream, ErrorHandler& errors);
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Terminal>& terminal, ErrorHandler& errors);
    // Empty after a type mismatch; a null "structure" gives a terminal without one. The JSON
    // library's exceptions pass to the caller.
    static std::shared_ptr<Terminal> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Structure3D> {
    // Stored forms of a solid of any kind (persistence/structure3d_records.cpp), so that the vxf
    // stream and the store can hold solids by location or id whatever their kind: by the solid's
    // kind when writing (a kind without records writes nothing, JSON null), by the store type 16, 17
    // or 18 when reading (another type reports "Expected 3D structure type, found '<name>'.").
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Structure3D>& structure,
                          ErrorHandler& errors);
    static std::shared_ptr<Structure3D> read_vxf(VxfStream& stream, ErrorHandler& errors);
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Structure3D>& structure, ErrorHandler& errors);
    static std::shared_ptr<Structure3D> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Polyhedron> {
    // Medium location, vertex count, vertices as signed differences from the previous vertex,
    // triangle count, triangle indices as differences modulo 2^64 from the previous triangle.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Polyhedron>& polyhedron,
                          ErrorHandler& errors);
    // Empty after a reported error: a refused header, a medium that cannot be loaded, counts beyond
    // the data, data ending early, a triangle index out of range, or a mesh that is not closed (a
    // mesh without triangles is closed).
    static std::shared_ptr<Polyhedron> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // {"medium", "properties", "triangles" (flat), "type": 16, "type_version", "vertices" (flat)}.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Polyhedron>& polyhedron, ErrorHandler& errors);
    // Vertices and triangles as flat arrays or arrays of triples. Empty after a type mismatch, a
    // medium that cannot be read or a triangle index out of range (reported); a mesh that is not
    // closed raises JsonDataError, and the JSON library's exceptions (missing keys, wrong value
    // types, numbers out of range) pass to the caller.
    static std::shared_ptr<Polyhedron> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Extruded> {
    // Medium and face locations, the limits and dilations as signed varints, the axis byte.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Extruded>& extruded,
                          ErrorHandler& errors);
    // Empty after a reported error, an axis byte above 2 included.
    static std::shared_ptr<Extruded> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // {"axis": "x"|"y"|"z", "dilations", "face" (inline), "limits", "medium" (inline), "properties",
    // "type": 17, "type_version"}.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Extruded>& extruded, ErrorHandler& errors);
    // An "axis" other than the three texts reads as x. Empty after a type mismatch or a face or
    // medium that cannot be read; the JSON library's exceptions pass to the caller.
    static std::shared_ptr<Extruded> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<ConstructiveSolid> {
    // Medium location, then each set as a count and one location per member, the operation byte.
    // Solids nested deeper than `constructive_nesting_limit` are reported (their record is kept
    // complete without members).
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<ConstructiveSolid>& solid,
                          ErrorHandler& errors);
    // Empty after a reported error: a refused header, a medium or member that cannot be loaded, a
    // count beyond the data, an operation byte above 3, or nesting deeper than
    // `constructive_nesting_limit`.
    static std::shared_ptr<ConstructiveSolid> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // {"medium" (inline), "operands": [[...], [...]] (inline), "operation": "+"|"*"|"-"|"^",
    // "properties", "type": 18, "type_version"}.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<ConstructiveSolid>& solid, ErrorHandler& errors);
    // An "operation" other than the four texts reads as union. Empty after a type mismatch, an
    // operand or medium that cannot be read, or nesting deeper than `constructive_nesting_limit`;
    // the JSON library's exceptions pass to the caller.
    static std::shared_ptr<ConstructiveSolid> from_json(const nlohmann::json& value, Store& store,
                                                        ErrorHandler& errors);
};

template <>
struct Record<LayerSpec> {
    // vxf record, version 2: header, flags (bit 0 conductive, bit 1 device marker, bits 2 and 3
    // a minimum width and spacing above 0 follow), layer, datatype, description (cut to 4294967295
    // bytes), colour bytes, pattern byte, the flagged lengths.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<LayerSpec>& spec,
                          ErrorHandler& errors);
    // Reads versions 0 (no flags, no lengths), 1 (flags, no lengths) and 2. Empty after a refused
    // header, properties that fail to load, or data that ends early; the description is bounded by
    // the bytes left. A pattern byte above 15 is kept.
    static std::shared_ptr<LayerSpec> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // {"color": [r, g, b, a], "conductive": 0|1, "description", "device_marker": 0|1, "layer": [l, d],
    // "min_spacing", "min_width", "pattern": name ("solid" for values above 15), "properties",
    // "type": 7, "type_version"}.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<LayerSpec>& spec, ErrorHandler& errors);
    // Empty after a wrong "type" or properties that fail to load. "conductive", "device_marker",
    // "min_width" and "min_spacing" are optional; an unknown pattern reads as solid. The JSON
    // library's exceptions and "Expected integer 0 or 1." pass to the caller.
    static std::shared_ptr<LayerSpec> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<MaskSpec> {
    // vxf record, version 0: header, then the body. A mask nested deeper than `mask_nesting_limit`
    // is reported and written as the full bounds (its record stays complete).
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<MaskSpec>& spec,
                          ErrorHandler& errors);
    // Empty after a refused header or a body that fails (see `read_vxf_body`); the properties of
    // the header stay with the mask.
    static std::shared_ptr<MaskSpec> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // Flags (bit 0 dilation, bit 1 translation), mask type, the flagged values, then the layer, or
    // the operation and both operand lists as counts and nested bodies (no header, no properties).
    static void write_vxf_body(std::ostream& out, const MaskSpec& spec);
    // A body read and simplified level by level. On damaged data (an unknown mask type or
    // operation, counts beyond the bytes left, nesting deeper than `mask_nesting_limit`, data
    // ending early) the error is reported and the result is to be dropped.
    static MaskSpec read_vxf_body(VxfStream& stream, ErrorHandler& errors);
    // The field object with "type": 8, "type_version" and "properties"; JSON null, with an error,
    // for a mask nested deeper than `mask_nesting_limit`.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<MaskSpec>& spec, ErrorHandler& errors);
    // Empty after a wrong "type" or properties that fail to load. Not simplified. Missing keys,
    // wrong JSON kinds and nesting deeper than `mask_nesting_limit` raise exceptions, which pass to
    // the caller.
    static std::shared_ptr<MaskSpec> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
    // {"dilation", "layer": [l, d], "mask_type": "boolean"|"layer", "operands0": [field objects],
    // "operands1": [...], "operation": "+"|"*"|"-"|"^", "translation": [x, y]}.
    static nlohmann::json fields_to_json(const MaskSpec& spec);
    // Reads the seven field members into `spec`; other members are ignored.
    static void fields_from_json(const nlohmann::json& value, MaskSpec& spec);
    // An array of field objects appended to `operands`.
    static void operands_from_json(const nlohmann::json& value, std::vector<MaskSpec>& operands);
};

template <>
struct Record<ExtrusionSpec> {
    // vxf record, version 0: header, flags (bits 0-1 the reference kind, bit 2 a sidewall angle
    // other than 0 follows), media body, limits, angle, the reference height when it is a plain
    // coordinate, and the mask's location.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<ExtrusionSpec>& spec,
                          ErrorHandler& errors);
    // Empty after a reported error: a refused header, media or a mask that cannot be loaded, data
    // ending early, or limits in reversed order.
    static std::shared_ptr<ExtrusionSpec> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // {"limits", "mask_spec" (inline), "media": {"optical", "electrical"}, "properties",
    // "reference", "sidewall_angle", "type": 9, "type_version"}.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<ExtrusionSpec>& spec, ErrorHandler& errors);
    // Empty after a wrong "type", reversed limits, a mask that cannot be read, or an error held once
    // the media are read; the JSON library's exceptions pass to the caller.
    static std::shared_ptr<ExtrusionSpec> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Technology> {
    // vxf record, version 0: header, name, version, layers (name and location each), extrusion
    // locations, ports (name and location each), connections (four numbers each), media body and
    // the parametric data behind a presence byte.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Technology>& technology,
                          ErrorHandler& errors);
    // Empty after a reported error: a refused header, a contained object that cannot be loaded,
    // counts beyond the bytes left, data ending early, a connection naming one layer twice, or
    // parametric data that cannot be read. `trq_id` is not stored.
    static std::shared_ptr<Technology> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // Everything inline: "layers" and "ports" as [name, object] pairs in name order,
    // "extrusion_specs", "connected_layers" as [[l, d], [l, d]] pairs, "background_media",
    // "parametric_data" (null without) and "properties". JSON null when the parametric data cannot
    // write itself.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Technology>& technology, ErrorHandler& errors);
    // Accepts "connections" for a missing "connected_layers". Empty after a wrong "type", a
    // connection naming one layer twice, an error held once the background media are read, a
    // contained specification or parametric data that cannot be read; the JSON library's
    // exceptions pass to the caller.
    static std::shared_ptr<Technology> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Reference> {
    // vxf record, version 0: header; flags (bit 0 origin, bit 1 rotation, bit 2 scaling, bit 3
    // x_reflection, bit 4 a lattice of other than one element, bit 5 an update keyword set); the
    // component's location; the flagged fields; the update keyword set's own content. A 1 x 1
    // lattice keeps no spacing. A reference without a component is reported (its record stays
    // complete, with location 0).
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Reference>& reference,
                          ErrorHandler& errors);
    // Empty after a reported error: a refused header, a component that cannot be loaded, data ending
    // early, lattice counts beyond 32 bits, or an update keyword set that cannot be read.
    static std::shared_ptr<Reference> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // {"columns", "component" (store id), "origin", "properties", "rotation", "rows", "scaling",
    // "spacing", "type": 25, "type_version", "update_kwargs" (null without), "x_reflection": 0|1}.
    // JSON null, with the error reported, for a reference without a component or an update keyword
    // set that cannot write itself.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Reference>& reference, ErrorHandler& errors);
    // Every member is required. Empty after a wrong "type", a component or update keyword set that
    // cannot be read, or properties that fail to load; the JSON library's exceptions and "Expected
    // integer 0 or 1." pass to the caller.
    static std::shared_ptr<Reference> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Component> {
    // vxf record, version 1: header; name; technology location; ports, 3D ports, terminals and
    // models as counts of (name, location) entries in name order; both active model names;
    // structures and labels as counts of (layer, datatype, count, locations) entries in layer
    // order; reference locations; virtual connections (per end a reference location, port name
    // and repetition index); virtual nets; the parametric data behind a presence byte. What no
    // reader would load is reported (the record stays complete): a missing technology, reference,
    // port, terminal, model, structure or label, a connection end without a reference, hierarchies
    // deeper than `reference_nesting_limit`.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Component>& component,
                          ErrorHandler& errors);
    // Reads versions 0 (no virtual nets) and 1. Empty after a reported error: a refused header, a
    // contained object that cannot be loaded, counts beyond the bytes left, data ending early,
    // parametric data that cannot be read, nesting deeper than `reference_nesting_limit`.
    // `trq_id` is not stored.
    static std::shared_ptr<Component> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // Sixteen members; the technology by store id, everything else (models too) inline. Ports name their
    // specification when it is the technology's own object. JSON null, with the error reported,
    // for what `write_vxf` refuses and for a net member whose reference is not in the reference
    // list; a virtual connection to such a reference is left out with a warning.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Component>& component, ErrorHandler& errors);
    // "virtual_nets" is optional, every other member required. Empty after a wrong "type", a
    // contained object that cannot be read, a specification name the technology lacks, a
    // reference index out of range, or nesting deeper than `reference_nesting_limit`; the
    // JSON library's exceptions and "Expected integer 0 or 1." pass to the caller.
    static std::shared_ptr<Component> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<Model> {
    // Record of kind 24, version 1: header, location of the time stepper's own record (0 for
    // none), lumped flag and port map (entries in name order; ground as the one-byte name 0xFF),
    // then the model's own payload from the model codec (persistence/object_codecs.hpp). The
    // result is the payload writer's; without a codec it is false, reported, and nothing of the
    // record is written.
    static bool write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Model>& model,
                          ErrorHandler& errors);
    // Reads versions 0 (no lumped byte) and 1 through the model codec. Null after a reported
    // error: a refused header, damaged data, no codec, a lumped record whose payload makes a model
    // that is not lumped; or when the payload reader fails (it reports). A time stepper that fails
    // to load is reported and left null.
    static std::shared_ptr<Model> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // The payload's members, then "base_class", "port_map" (lumped models; ground as null),
    // "properties", "time_stepper" (the stepper's object embedded, or null), "type" 24 and
    // "type_version". JSON null, with the error reported, when the payload cannot be written (or no
    // codec is installed); a stepper that cannot be written is reported and stands as null.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<Model>& model, ErrorHandler& errors);
    // Null after a wrong "type", no codec, a failed payload reader, or a "base_class" the model
    // does not match; a stepper that fails to load is reported and left null. The JSON library's
    // exceptions pass.
    static std::shared_ptr<Model> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<SMatrix> {
    // Record of kind 27, version 0: header, frequencies, elements (names and one complex value per
    // frequency each), then the planar and the 3D ports as (name, location) entries, 0 for a port
    // without object. Reading refuses counts beyond the bytes left; a port that cannot be loaded is
    // reported and left null.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<SMatrix>& matrix,
                          ErrorHandler& errors);
    static std::shared_ptr<SMatrix> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // {"elements", "frequencies", "ports", "properties", "type": 27, "type_version"}; ports are
    // [name, object] pairs, planar ones first; a 3D port without object is [name, null, "ports_3d"]
    // so that it reads back among the 3D ports.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<SMatrix>& matrix, ErrorHandler& errors);
    // Null after a wrong "type"; an element without one value per frequency raises JsonDataError,
    // and the JSON library's exceptions pass.
    static std::shared_ptr<SMatrix> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

template <>
struct Record<PoleResidueMatrix> {
    // Record of kind 28, version 0: header, poles, residue elements (names and N + 1 complex values
    // each, N the pole count, with no count of their own), delays (names and seconds), then the
    // planar and the 3D ports as (name, location) entries, 0 for a port without object, and the
    // frequency scaling. Reading refuses counts beyond the bytes left and element keys naming modes
    // no port can have; a port that cannot be loaded is reported and left null.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<PoleResidueMatrix>& matrix,
                          ErrorHandler& errors);
    static std::shared_ptr<PoleResidueMatrix> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // {"delays", "frequency_scaling", "poles", "ports", "properties", "residues", "type": 28,
    // "type_version"}; complex values are [re, im] pairs, keys [input, output]; ports as in the S
    // matrix's object.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<PoleResidueMatrix>& matrix,
                                  ErrorHandler& errors);
    // Null after a wrong "type"; a residue list without N + 1 values, a key given twice or a key
    // naming a mode no port can have raises JsonDataError, and the JSON library's exceptions pass.
    static std::shared_ptr<PoleResidueMatrix> from_json(const nlohmann::json& value, Store& store,
                                                        ErrorHandler& errors);
};

template <>
struct Record<TimeDomainModel> {
    // Record of kind 29, version 0: header, location of the matrix's own record, time step, then
    // the state entries (key, value count, complex values) and the delay-line entries (input key,
    // output key, value count, complex values). Reading refuses counts beyond the bytes left and a
    // time step whose delay lines would be too long; a repeated key keeps its later values.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<TimeDomainModel>& model,
                          ErrorHandler& errors);
    static std::shared_ptr<TimeDomainModel> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // {"output", "pole_residue_matrix" (the matrix's object, embedded), "properties", "state",
    // "time_step", "type": 29, "type_version"}; state entries [key, values], output entries
    // [[input key, output key], values], values [re, im] pairs. A repeated key appends its values.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<TimeDomainModel>& model, ErrorHandler& errors);
    // Null after a wrong "type", a matrix that fails to load or a refused time step; the JSON
    // library's exceptions pass.
    static std::shared_ptr<TimeDomainModel> from_json(const nlohmann::json& value, Store& store,
                                                      ErrorHandler& errors);
};

template <>
struct Record<TimeSeries> {
    // Record of kind 30, version 0: header, rows and columns, the rows x columns complex samples in
    // storage order (sample by sample, key by key), one text per row for the keys (no count), the
    // time step and the time index as a double. A series without keys is stored with 0 rows and
    // its length, and reads back as one zero row of that length (at most `keyless_length_limit`).
    // Reading refuses counts beyond the bytes left, keys that are not UTF-8, keys repeated or out of
    // byte order (no series built from keys holds them) and a time index that is no 64-bit integer.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<TimeSeries>& series,
                          ErrorHandler& errors);
    static std::shared_ptr<TimeSeries> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // {"keys", "properties", "shape": [rows, columns, 2], "time_index", "time_step", "type": 30,
    // "type_version", "values": [re, im, ...] in storage order}; rows as in the vxf record.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<TimeSeries>& series, ErrorHandler& errors);
    // Null after a wrong "type"; a shape that disagrees with the values or keys, or holds a number
    // with a fraction, raises "Invalid TimeSeries data.", keys repeated or out of byte order a
    // JsonDataError, and the JSON library's exceptions pass.
    static std::shared_ptr<TimeSeries> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);

    // Samples of a stored series without keys are zeros that take no bytes, so their number is
    // bounded by this instead of by the data.
    static constexpr uint64_t keyless_length_limit = uint64_t(1) << 20;
};

template <>
struct Record<TimeStepper> {
    // Record of kind 31, version 0: header, then the stepper's own content from the time-stepper
    // codec (persistence/object_codecs.hpp). Without a codec nothing is written and the error is
    // reported; the codec reports its own failures.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<TimeStepper>& stepper,
                          ErrorHandler& errors);
    // Null after a refused header, no codec, or a content reader that failed (it reports, or leaves
    // a Python error in the binding); the header's Properties replace the new stepper's.
    static std::shared_ptr<TimeStepper> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // The content's members, then "properties", "type" 31 and "type_version". JSON null, with
    // "Error in TimeStepper serialization." unless an error was reported before, when the content
    // cannot be written.
    static nlohmann::json to_json(Store& store, const std::shared_ptr<TimeStepper>& stepper, ErrorHandler& errors);
    // Null after a wrong "type", no codec or a failed content reader; "properties" is required and
    // the JSON library's exceptions pass.
    static std::shared_ptr<TimeStepper> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);
};

// Y (kind 34), Z (33) and MNA (35) matrices, version 0: as the S matrix, with one list of
// terminals, {"elements", "frequencies", "properties", "terminals", "type", "type_version"} in
// JSON. Terminal names are stored byte for byte, ground's 0xFF included.
template <typename Tag>
struct Record<TerminalMatrix<Tag>> {
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<TerminalMatrix<Tag>>& matrix,
                          ErrorHandler& errors);
    static std::shared_ptr<TerminalMatrix<Tag>> read_vxf(VxfStream& stream, ErrorHandler& errors);
    static nlohmann::json to_json(Store& store, const std::shared_ptr<TerminalMatrix<Tag>>& matrix,
                                  ErrorHandler& errors);
    static std::shared_ptr<TerminalMatrix<Tag>> from_json(const nlohmann::json& value, Store& store,
                                                          ErrorHandler& errors);
};

template <>
struct Record<PathLengthMatching> {
    // Record of kind 36, version 0: header; nets (count, signed varints); target and offsets
    // (count, doubles); objective byte; index flag byte and, when set, the interpolator's location;
    // frequency, tolerance; bends byte; min_gap; strict byte.
    static void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<PathLengthMatching>& matching,
                          ErrorHandler& errors);
    // Null after a refused header, data ending early (counts bounded by the bytes left) or an index
    // that cannot be loaded. Enumeration codes are kept as stored and the record is not validated.
    static std::shared_ptr<PathLengthMatching> read_vxf(VxfStream& stream, ErrorHandler& errors);
    // {"bends", "frequency", "index": interpolator object or null, "min_gap", "nets", "objective",
    // "offsets", "properties", "strict", "target", "tolerance", "type": 36, "type_version"}; codes
    // outside the enumerations are written as "length" and "free".
    static nlohmann::json to_json(Store& store, const std::shared_ptr<PathLengthMatching>& matching,
                                  ErrorHandler& errors);
    // Null after a wrong "type" ("Expected type 'PathLengthMatching', found '<name>'.") or an index
    // that cannot be read; unknown texts read as "length" and "free"; "strict" must be a JSON
    // boolean. The JSON library's exceptions pass. Not validated.
    static std::shared_ptr<PathLengthMatching> from_json(const nlohmann::json& value, Store& store,
                                                         ErrorHandler& errors);
};

}  // namespace tessel
