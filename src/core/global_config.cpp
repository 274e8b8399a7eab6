// The one configuration record of the process, and the grid settings a thread has put in place.
#include "core/global_config.hpp"

namespace tessel {

GlobalConfig global_config;

namespace {

thread_local GridSettings scoped_settings;
thread_local bool has_scoped_settings = false;

}  // namespace

GridSettings active_grid_settings() { return has_scoped_settings ? scoped_settings : grid_settings(); }

ScopedGridSettings::ScopedGridSettings(GridSettings settings)
    : saved_(scoped_settings), had_saved_(has_scoped_settings) {
    scoped_settings = settings;
    has_scoped_settings = true;
}

ScopedGridSettings::~ScopedGridSettings() {
    scoped_settings = saved_;
    has_scoped_settings = had_saved_;
}

}  // namespace tessel
