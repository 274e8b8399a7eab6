"""Runners of scripted model runs: statuses reported one poll after the other, then a result."""


class Runner:
    """Reports the given statuses one poll after the other, the last one for ever; the result is
    kept under `s_matrix` (the runner of a model) or under the attribute given (`mna_matrix` for
    the runner of a lumped model)."""

    def __init__(self, statuses, result=None, attribute="s_matrix"):
        self.statuses = list(statuses)
        setattr(self, attribute, result)

    @property
    def status(self):
        return self.statuses.pop(0) if len(self.statuses) > 1 else self.statuses[0]


def MnaRunner(statuses, result=None):
    """The runner of a lumped model's `start_mna`."""
    return Runner(statuses, result, "mna_matrix")
