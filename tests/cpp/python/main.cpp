// Runs the frame tests inside an embedded interpreter of the build's Python environment.
#include <Python.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "python/frame/numpy_api.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Settings written by the tests go to a private temporary folder.
    char config_home[] = "/tmp/veltrix-frame-tests-XXXXXX";
    if (!mkdtemp(config_home)) return 2;
    setenv("XDG_CONFIG_HOME", config_home, 1);
    // One thread in the numeric libraries keeps the fork of the death tests safe.
    setenv("OPENBLAS_NUM_THREADS", "1", 1);

    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    // Started as the environment's interpreter, so that its site packages are found.
    PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, VELTRIX_TEST_PYTHON);
    if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) Py_ExitStatusException(status);

    std::string path_setup = "import sys; sys.path[:0] = '" VELTRIX_TEST_PATH "'.split(':')";
    if (PyRun_SimpleString(path_setup.c_str()) != 0 || !veltrix::import_numpy()) return 2;
    int result = RUN_ALL_TESTS();
    if (Py_FinalizeEx() < 0) result = result ? result : 3;
    return result;
}
