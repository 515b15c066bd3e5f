"""The variables tests/golden/cleared-environment names: those of a developer's shell or a CI job
that change what Korvex does or prints. Both golden harnesses (test_golden.py and, reading the
file itself, tests/cpp/commands/in_process_golden_cases_test.cpp), the documentation test and
the installed wheel's check remove them before running the command."""

from pathlib import Path

LIST = Path(__file__).resolve().parents[1] / "golden" / "cleared-environment"
PATTERNS = [line for line in LIST.read_text().splitlines() if line and not line.startswith("#")]


def is_cleared(name):
    """Whether the list names the variable: exactly, or by a prefix written with a final *."""
    return any(name.startswith(pattern[:-1]) if pattern.endswith("*") else name == pattern
               for pattern in PATTERNS)
