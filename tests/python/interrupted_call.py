"""Ctrl-C during one call of the extension, for scripts run in a child process (see limited_child).

The signal must reach the call while it runs, not before it begins: a call that holds the
interpreter lock starves every other Python thread, so the SIGINT comes from a small shell process,
sent once per start of the call, which the profile hook reports. The verdict comes from the same
hook, not from a clock: "interrupted" when the call itself failed with KeyboardInterrupt,
"finished" when it returned (an interrupt noticed only after the call, as Python does anyway)."""

import os
import signal
import subprocess
import sys


def interrupt_during(call, name):
    """Runs `call()`, which calls the extension's function or method `name` once, and interrupts
    that function once it has begun. A signal that lands before the function starts is spent on
    an attempt that is made again."""
    # CI may start the process with SIGINT ignored.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    environment = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
    sender = subprocess.Popen(["/bin/sh", "-c", f"while read -r line; do kill -INT {os.getpid()}; done"],
                              stdin=subprocess.PIPE, env=environment)
    events = []

    def profile(frame, event, argument):
        if event.startswith("c_") and getattr(argument, "__name__", None) == name:
            events.append(event)
            if event == "c_call":
                sender.stdin.write(b"go\n")
                sender.stdin.flush()

    try:
        while True:
            events.clear()
            sys.setprofile(profile)
            try:
                call()
                return "finished"
            except KeyboardInterrupt:
                if "c_return" in events:
                    return "finished"
                if events[-2:] == ["c_call", "c_exception"]:
                    return "interrupted"
            finally:
                sys.setprofile(None)
    finally:
        sender.stdin.close()
        sender.wait()
