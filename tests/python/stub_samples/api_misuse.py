"""Mistakes the type stubs must let mypy catch: each line whose comment names a mistake is one
mypy error, and no other line is."""

from __future__ import annotations

import korvex
from korvex import EvalTrial, ModelMetrics, ParetoOptimizer, TokenUsage

trial = EvalTrial("cfg", "Config", "model", 0.01, True)
trial.cost_usd = "0.01"  # mistake: a cost is a number of USD
trial.passed = None  # mistake: only the optional fields take None
trial.steps = [trial]  # mistake: steps are TrialStep objects
EvalTrial("cfg", "Config", "model", 0.01)  # mistake: `passed` is required
EvalTrial("cfg", "Config", "model", 0.01, True, provider=None)  # mistake: no None provider
TokenUsage(prompt_tokens=1.5)  # mistake: token counts are ints

result = ParetoOptimizer([trial]).compute()
result.total_evaluated = 3  # mistake: results are read-only
count: int = result.frontier[0].success_rate  # mistake: a rate is a float
ParetoOptimizer([{"configId": "cfg"}])  # mistake: the optimizer takes EvalTrial objects only

korvex.load_trials(3)  # mistake: paths are texts or path objects
korvex.compare_paired([trial], [trial], seed="1")  # mistake: the seed is an int
korvex.load_pricing_catalog(path=b"rates.json")  # mistake: the path is a str


class Mine(ModelMetrics):  # mistake: the classes cannot be subclassed
    pass
