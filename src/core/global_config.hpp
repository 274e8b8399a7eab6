// The process-wide configuration record behind `config`, with the prototypes of the Python-backed
// kinds.
#pragma once

#include <cstdint>
#include <memory>

#include "core/grid.hpp"

namespace tessel {

class Technology;
class Native;
class Medium;
class Model;
class TimeStepper;
class RandomVariable;
class ParametricData;
class UpdateKwargs;

struct GlobalConfig {
    int64_t grid = GridSettings{}.grid;            // snapping grid, length units (1e-5 user units); never below 4
    int64_t tolerance = GridSettings{}.tolerance;  // curve discretisation tolerance, length units
    double default_mesh_refinement = 20.0;
    std::shared_ptr<Technology> default_technology;
    std::shared_ptr<Native> default_time_steppers;  // a Python dict, after start-up
    std::shared_ptr<Native> default_kwargs;         // a Python dict, after start-up
    int64_t svg_reference_depth = -1;               // negative: no limit
    double svg_label_scaling = -1.0;
    bool svg_ports = true;
    bool svg_port_names = true;
    bool svg_labels = true;
    bool svg_virtual_connections = true;
    bool svg_reference_names = false;
    bool svg_reference_ports = false;
    bool svg_reference_port_names = false;
    bool svg_reference_labels = false;

    // Prototypes, filled at start-up in this order: factories of new
    // objects of the Python-backed kinds. Their stored forms belong to the codecs that the
    // persistence layer keeps. Members are destroyed in reverse order, so these go first.
    std::shared_ptr<Native> native_prototype;
    std::shared_ptr<Medium> solver_model_prototype;
    std::shared_ptr<Model> model_prototype;
    std::shared_ptr<TimeStepper> time_stepper_prototype;
    std::shared_ptr<RandomVariable> random_variable_prototype;
    std::shared_ptr<ParametricData> parametric_data_prototype;
    std::shared_ptr<UpdateKwargs> update_kwargs_prototype;
};

// The ranges of the numeric settings, kept alike by the `config` setters and the readers of stored
// configurations: a grid below `min_grid` is raised to it; a tolerance must be positive; a mesh
// refinement must be greater than 0 (a NaN is not).
inline constexpr int64_t min_grid = 4;
inline constexpr bool tolerance_in_range(int64_t tolerance) { return tolerance > 0; }
inline constexpr bool mesh_refinement_in_range(double refinement) { return refinement > 0; }

// Written only under the interpreter lock (configuration setters, start-up, loaders); core work
// running without the lock only reads it.
extern GlobalConfig global_config;

// The grid and tolerance in force, as a value for the kernels. Read it under the interpreter lock.
inline GridSettings grid_settings() { return {global_config.grid, global_config.tolerance}; }

// The grid and tolerance that the structures' own outline code (circles, paths, polygon snapping)
// works with on this thread: those a `ScopedGridSettings` put in place, else the configuration's.
// A job that runs without the interpreter lock puts the values it read under the lock in place, so
// that a configuration changed meanwhile from another thread neither races with it nor changes its
// result halfway.
GridSettings active_grid_settings();

class ScopedGridSettings {
public:
    explicit ScopedGridSettings(GridSettings settings);
    ~ScopedGridSettings();
    ScopedGridSettings(const ScopedGridSettings&) = delete;
    ScopedGridSettings& operator=(const ScopedGridSettings&) = delete;

private:
    GridSettings saved_;
    bool had_saved_;
};

}  // namespace tessel
