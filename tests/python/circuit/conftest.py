"""The circuit tests by subsystem (network, netlist, connection, time_domain, verilog_a) share the
builders of this folder (`circuit_builders`, `runners`): loading this file puts the folder on the
import path of every test below it."""
