// The two Python batch macros that KLayout runs to turn its DRC and LVS databases into results
// documents; the system writes them into the work directory verbatim. Their texts are the files
// macros/dump_drc.py and macros/dump_lvs.py, which the build compiles in as they stand, so that the
// extension carries them without files beside it.
#pragma once

#include <string_view>

namespace tessel {

// klayout -b -r dump_drc.py -rd input=<lyrdb> -rd output=<json> [-rd max_results=N]
extern const std::string_view klayout_drc_macro;
// klayout -b -r dump_lvs.py -rd input=<lvsdb> -rd output=<json> [-rd load_shapes=0|1]
extern const std::string_view klayout_lvs_macro;

}  // namespace tessel
