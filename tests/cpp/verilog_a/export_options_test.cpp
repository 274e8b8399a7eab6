// Option check of a Verilog-A export: the refusals in their order, the completions, exact comparisons.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "core/error_handler.hpp"
#include "verilog_a/verilog_a_export.hpp"

namespace tessel::test_export_options {
namespace {

// Runs the option check on values built by one helper and compares the verdict, the message and
// the fields it completes. The check changes the options it is given, filling in the module name
// and, for the packed convention, the field impedance. It stops at the first refusal, so options
// with several faults show which test comes first.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The defaults are values the check accepts, so a case names just what it wants to be different.
// module_name is left unset here, and the check then derives it from the stem.
VerilogAOptions options(std::string backend, std::string convention, double z0 = 50.0,
                        std::optional<double> field_impedance = std::nullopt,
                        std::string suffix = ".va") {
    VerilogAOptions o;
    o.backend = std::move(backend);
    o.port_convention = std::move(convention);
    o.z0 = z0;
    o.field_impedance = field_impedance;
    o.stem = "device";
    o.suffix = std::move(suffix);
    return o;
}

// NaN needs its own rows because every ordered comparison with it is false: a test written as z0
// <= 0 would let it through, and infinity would pass a test for positive values.
TEST(VerilogAExportOptions, RefusalsInTheirOrder) {
    struct Case {
        const char* what;
        VerilogAOptions options;
        const char* message;
    };
    // Rows with more than one fault fix the order. With openvaf and the packed convention, z0 is
    // NaN and the field impedance is -1, yet the message is about the unsupported pairing. With
    // spectre, a z0 of -inf is reported before the field impedance of -1. The suffix with a
    // trailing zero byte has length 4; a comparison as C strings would stop at that byte and
    // accept it.
    const Case cases[] = {
        {"capitalised backend", options("Spectre", "travelling_wave"),
         "backend must be one of ('openvaf', 'spectre')."},
        // The backend is checked before anything else is looked at.
        {"bad backend and convention", options("ngspice", "other", nan),
         "backend must be one of ('openvaf', 'spectre')."},
        {"nan z0", options("openvaf", "travelling_wave", nan),
         "z0 must be a finite positive scalar."},
        {"infinite z0", options("openvaf", "travelling_wave", inf),
         "z0 must be a finite positive scalar."},
        {"zero z0", options("spectre", "travelling_wave", 0.0),
         "z0 must be a finite positive scalar."},
        {"negative z0", options("openvaf", "travelling_wave", -50.0),
         "z0 must be a finite positive scalar."},
        {"field impedance with travelling wave", options("openvaf", "travelling_wave", 50.0, 1.0),
         "field_impedance is only valid with gf_45spclo_npe."},
        {"packed with openvaf", options("openvaf", "gf_45spclo_npe", nan, -1.0),
         "port_convention='gf_45spclo_npe' is not supported with backend='openvaf'."},
        {"packed with bad z0", options("spectre", "gf_45spclo_npe", -inf, -1.0),
         "z0 must be a finite positive scalar."},
        {"packed with nan field", options("spectre", "gf_45spclo_npe", 50.0, nan),
         "field_impedance must be a finite positive scalar."},
        {"packed with zero field", options("spectre", "gf_45spclo_npe", 50.0, 0.0),
         "field_impedance must be a finite positive scalar."},
        {"packed with infinite field", options("spectre", "gf_45spclo_npe", 50.0, inf),
         "field_impedance must be a finite positive scalar."},
        {"unknown convention", options("spectre", "Travelling_Wave"),
         "port_convention must be one of ('travelling_wave', 'gf_45spclo_npe')."},
        {"no suffix", options("openvaf", "travelling_wave", 50.0, std::nullopt, ""),
         "Verilog-A output path must use the '.va' extension."},
        {"other suffix", options("openvaf", "travelling_wave", 50.0, std::nullopt, ".vams"),
         "Verilog-A output path must use the '.va' extension."},
        {"suffix with trailing byte", options("openvaf", "travelling_wave", 50.0, std::nullopt,
                                              std::string(".va\0", 4)),
         "Verilog-A output path must use the '.va' extension."},
    };
    for (const Case& c : cases) {
        // The check takes the options by reference and may write to them, so it works on a copy of
        // the constant row.
        VerilogAOptions o = c.options;
        // A new handler for each row ensures that level and message come from this case and not
        // from an earlier one.
        ErrorHandler errors;
        EXPECT_FALSE(check_verilog_a_options(o, errors)) << c.what;
        EXPECT_EQ(errors.level, ErrorHandler::error_level) << c.what;
        EXPECT_EQ(errors.message, c.message) << c.what;
    }
}

TEST(VerilogAExportOptions, ModuleNameFromStemOrCheckedAsGiven) {
    // The upper-case suffix .VA is accepted, whereas backend and convention are compared with
    // their exact case.
    VerilogAOptions o = options("openvaf", "travelling_wave", 50.0, std::nullopt, ".VA");
    o.stem = "3-stage filter";
    ErrorHandler errors;
    ASSERT_TRUE(check_verilog_a_options(o, errors)) << errors.message;
    // The hyphen and the blank become underscores, and m_ goes in front because an identifier
    // cannot start with a digit.
    EXPECT_EQ(o.module_name, "m_3_stage_filter");
    EXPECT_FALSE(o.field_impedance.has_value());

    // A name given by the caller is refused, not repaired as the stem is: 3stage fails here, while
    // a stem that starts with 3 just gets a prefix. module is refused because it is a keyword of
    // the language.
    for (const char* name : {"3stage", "module", "my module", "a;b", "", "caf\xc3\xa9"}) {
        VerilogAOptions bad = options("openvaf", "travelling_wave");
        bad.module_name = name;
        ErrorHandler e;
        EXPECT_FALSE(check_verilog_a_options(bad, e)) << name;
        EXPECT_EQ(e.message, "module_name must be a valid Verilog-A identifier.") << name;
    }
    VerilogAOptions good = options("spectre", "travelling_wave", 75.0);
    good.module_name = "filter_2";
    ErrorHandler e;
    ASSERT_TRUE(check_verilog_a_options(good, e)) << e.message;
    EXPECT_EQ(good.module_name, "filter_2");
    // An accepted set of options must leave the handler untouched, without even a warning level.
    EXPECT_EQ(e.level, ErrorHandler::none);
}

TEST(VerilogAExportOptions, PackedConventionCompletesTheFieldImpedance) {
    // Without a field impedance the packed convention fills in 1.0; a given value such as 377 is
    // kept.
    VerilogAOptions absent = options("spectre", "gf_45spclo_npe");
    ErrorHandler errors;
    ASSERT_TRUE(check_verilog_a_options(absent, errors)) << errors.message;
    // An empty optional never equals a number, so this also checks that the value is present.
    EXPECT_EQ(absent.field_impedance, 1.0);

    VerilogAOptions given = options("spectre", "gf_45spclo_npe", 50.0, 377.0);
    ASSERT_TRUE(check_verilog_a_options(given, errors)) << errors.message;
    EXPECT_EQ(given.field_impedance, 377.0);
}

}  // namespace
}  // namespace tessel::test_export_options
