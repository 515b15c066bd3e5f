"""The type stubs beside the module (korvex/__init__.pyi and py.typed): mypy finds them, they
agree with the module (stubtest for names and signatures, and here for what stubtest cannot see:
docstrings, which attributes are writable and what they hold), and they let mypy catch misuse."""

import ast
import importlib.util
import inspect
import re
import subprocess
import sys
from pathlib import Path

import pytest

import korvex

SAMPLES = Path(__file__).parent / "stub_samples"
USAGE = SAMPLES / "api_usage.py"
MISUSE = SAMPLES / "api_misuse.py"
STUB_DIR = Path(korvex.__file__).parent / "korvex"
STUB = STUB_DIR / "__init__.pyi"


@pytest.fixture
def mypy_env(module_env):
    """The environment of a mypy run: the module's directory on PYTHONPATH, where mypy finds the
    stubs as an installed typed package."""
    if importlib.util.find_spec("mypy") is None:
        pytest.fail("mypy is not installed: `scripts/setup --deps` installs it", pytrace=False)
    return module_env


def run(*args, env):
    return subprocess.run([sys.executable, *args], env=env, capture_output=True, text=True,
                          timeout=300)


def run_mypy(tmp_path, env, *files):
    return run("-m", "mypy", "--strict", "--config-file=", "--cache-dir", str(tmp_path / "cache"),
               "--no-error-summary", *map(str, files), env=env)


# ---- Reading the stub ------------------------------------------------------------------------

class StubMember:
    def __init__(self, name, annotation, writable, doc):
        self.name, self.annotation, self.writable, self.doc = name, annotation, writable, doc


def docstring_after(body, index):
    """The string statement after body[index], the stub's way of documenting an attribute."""
    if index + 1 < len(body):
        node = body[index + 1]
        if isinstance(node, ast.Expr) and isinstance(node.value, ast.Constant):
            return inspect.cleandoc(node.value.value)
    return None


def decorator_names(function):
    return [ast.unparse(decorator) for decorator in function.decorator_list]


def class_members(node):
    """Attributes (`name: T` writable, a property read-only unless it has a setter) and methods
    of one stub class, by name."""
    attributes, methods = {}, {}
    setters = {name.split(".")[0] for item in node.body if isinstance(item, ast.FunctionDef)
               for name in decorator_names(item) if name.endswith(".setter")}
    for index, item in enumerate(node.body):
        if isinstance(item, ast.AnnAssign) and not item.target.id.startswith("__"):
            attributes[item.target.id] = StubMember(item.target.id, item.annotation, True,
                                                    docstring_after(node.body, index))
        elif isinstance(item, ast.FunctionDef) and "property" in decorator_names(item):
            attributes[item.name] = StubMember(item.name, item.returns, item.name in setters,
                                               ast.get_docstring(item))
        elif isinstance(item, ast.FunctionDef) and not item.decorator_list:
            if not item.name.startswith("__"):
                methods[item.name] = ast.get_docstring(item)
    return attributes, methods


def read_stub():
    tree = ast.parse(STUB.read_text())
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}
    functions = {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}
    return tree, classes, functions


# ---- One instance of each class, its optional fields filled where the engines allow ----------

def load_sample():
    spec = importlib.util.spec_from_file_location("korvex_api_usage", USAGE)
    sample = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(sample)
    return sample


def one_of_each_class():
    sample = load_sample()
    candidate = sample.make_trials("cheap", "small", 0.01, [True, False, True, True])
    baseline = sample.make_trials("strong", "large", 0.03, [True, True, True, True])
    # A third configuration, dominated by the other two at every step, and below the minimum.
    worse = sample.make_trials("worse", "huge", 0.05, [True, False, False, True])
    trials = candidate + baseline + worse
    optimizer = korvex.ParetoOptimizer(trials)
    result = optimizer.compute(min_success_rate=0.6)
    steps = korvex.compute_step_analysis(trials)
    monitor = korvex.EarlyStopMonitor(reference_trials=baseline, total_tasks=10,
                                      max_spend_usd=0.015)
    pruned = korvex.prune_suite(trials)
    paired = korvex.compare_paired(candidate, baseline, min_paired_tasks=2, bootstrap_samples=50)
    options = korvex.ParetoAnalysisOptions(0.5, 1.0, 100.0, True, True, 3)
    usage = korvex.TokenUsage(10, 5, 2, 1, 3)
    pricing = korvex.ModelPricingDefinition("p", "m", 1.0, 2.0, 0.1, 1.25, 2.0, 0.5)
    rate = korvex.ModelRate("p", "m", 1.0, 2.0, 0.1, 1.25, 2.0, 0.5, 1000.0, ["n"], "2026-01-01",
                            "2025-01-01", "2027-01-01")
    return [*trials, *trials[0].steps, optimizer, result, *result.all_configurations,
            *result.recommendations, options, steps, *steps.step_frontiers,
            *steps.step_frontiers[0].models, steps.compound_routing, monitor,
            monitor.add_all(candidate), *pruned.tasks, pruned, paired, paired.candidate,
            paired.accuracy_delta, usage, pricing, rate, korvex.KorvexWarning("w")]


def conforms(value, annotation):
    """Whether a value read from the module has the stub's type (exact classes: an int where the
    stub says float is drift)."""
    if isinstance(annotation, ast.BinOp):
        return conforms(value, annotation.left) or conforms(value, annotation.right)
    if isinstance(annotation, ast.Constant):
        return annotation.value is None and value is None
    if isinstance(annotation, ast.Name):
        if annotation.id == "Any":
            return True
        builtin = {"str": str, "int": int, "float": float, "bool": bool}
        return type(value) is builtin.get(annotation.id, getattr(korvex, annotation.id, None))
    container = annotation.value.id
    if container == "list":
        return type(value) is list and all(conforms(item, annotation.slice) for item in value)
    if container == "dict":
        keys, values = annotation.slice.elts
        return type(value) is dict and all(
            conforms(key, keys) and conforms(item, values) for key, item in value.items())
    raise AssertionError(f"the test cannot check the annotation {ast.unparse(annotation)}")


def is_writable(obj, name):
    try:
        setattr(obj, name, getattr(obj, name))
    except AttributeError:
        return False
    return True


# ---- Tests --------------------------------------------------------------------------------------

def test_the_stub_package_sits_beside_the_module_which_import_still_loads():
    assert Path(korvex.__file__).name.startswith("korvex.") and korvex.__file__.endswith(".so")
    assert sorted(path.name for path in STUB_DIR.iterdir()) == ["__init__.pyi", "py.typed"]


def test_stubtest_finds_the_stubs_in_step_with_the_module(mypy_env):
    checked = run("-m", "mypy.stubtest", "korvex", env=mypy_env)
    assert checked.returncode == 0, checked.stdout + checked.stderr


def test_mypy_strict_accepts_the_whole_api_and_flags_each_misuse(tmp_path, mypy_env):
    checked = run_mypy(tmp_path, mypy_env, USAGE, MISUSE)
    errors = re.findall(r"^(.*?):(\d+): error: (.*)$", checked.stdout, re.MULTILINE)
    assert [error for error in errors if Path(error[0]).name != MISUSE.name] == [], checked.stdout
    flagged = sorted(int(line) for path, line, _ in errors if Path(path).name == MISUSE.name)
    marked = [number for number, line in enumerate(MISUSE.read_text().splitlines(), 1)
              if "# mistake:" in line]
    assert flagged == marked, checked.stdout + checked.stderr


def test_the_typed_sample_runs_against_the_module(module_env):
    ran = run(str(USAGE), env=module_env)
    assert ran.returncode == 0, ran.stderr


def test_the_sample_uses_every_name_the_stub_declares():
    used = set()
    for node in ast.walk(ast.parse(USAGE.read_text())):
        if isinstance(node, ast.Name):
            used.add(node.id)
        elif isinstance(node, ast.Attribute):
            used.add(node.attr)
    _, classes, functions = read_stub()
    declared = set(classes) | set(functions)
    for node in classes.values():
        attributes, methods = class_members(node)
        declared |= set(attributes) | set(methods)
    assert declared - used == set()


def test_stub_docstrings_are_the_module_docstrings():
    tree, classes, functions = read_stub()
    assert ast.get_docstring(tree) == korvex.__doc__
    for name, node in functions.items():
        assert ast.get_docstring(node) == getattr(korvex, name).__doc__, name
    for name, node in classes.items():
        cls = getattr(korvex, name)
        assert ast.get_docstring(node) == cls.__doc__, name
        attributes, methods = class_members(node)
        for member, doc in [*((a.name, a.doc) for a in attributes.values()), *methods.items()]:
            assert doc == getattr(cls, member).__doc__, f"{name}.{member}"


def test_stub_attributes_are_writable_and_typed_as_in_the_module():
    instances = one_of_each_class()
    _, classes, _ = read_stub()
    assert {type(obj).__name__ for obj in instances} == set(classes)
    for obj in instances:
        attributes, _ = class_members(classes[type(obj).__name__])
        for name, member in attributes.items():
            where = f"{type(obj).__name__}.{name}"
            assert conforms(getattr(obj, name), member.annotation), where
            assert is_writable(obj, name) == member.writable, where


@pytest.mark.parametrize("ending, unit", [
    ("_usd", "USD"), ("_usd_per_million", "USD per million"), ("_ms", "milliseconds"),
    ("_percent", "percent"), ("success_rate", "0 to 1"), ("success_rate_wilson_lower", "0 to 1"),
    ("pass_rate", "0 to 1"),
])
def test_attribute_docstrings_name_their_unit(ending, unit):
    attributes = [(cls.__name__, name, descriptor.__doc__)
                  for cls in map(lambda name: getattr(korvex, name), korvex.__all__)
                  if isinstance(cls, type)
                  for name, descriptor in vars(cls).items() if name.endswith(ending)]
    assert attributes
    assert [(cls, name) for cls, name, doc in attributes if unit not in " ".join(doc.split())] == []
