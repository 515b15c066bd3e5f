"""parse_eval_data and load_trials: accepted arguments, file reading, result order and the
exception type of each failure."""

import json
import os
import pathlib
import warnings

import pytest

from korvex import EvalTrial, KorvexWarning, load_trials, parse_eval_data

UNKNOWN_FORMAT = ('Unknown format "{}". Use one of: auto, promptfoo, langsmith, braintrust, '
                  'deepeval, csv, korvex, opentelemetry.')
NATIVE_ERROR = ("Unrecognized evaluation trial format: read as Korvex trials, but no element holds "
                "a trial member (trialId, configId, configName, model, passed, costUsd, "
                "promptTokens, completionTokens or taskId); the first is an object holding {}. "
                "Expected an array of EvalTrial objects or a supported framework export.")
NOT_UTF8 = ("{} is not UTF-8 text: the byte at offset {} (0x{}) is not valid UTF-8; Korvex reads "
            "UTF-8 (convert it from the encoding it was saved in, e.g. iconv -f WINDOWS-1252 -t "
            "UTF-8)")


def native(*config_ids):
    return json.dumps([{"configId": c, "configName": c.upper(), "model": "m", "costUsd": 0.5,
                        "passed": True} for c in config_ids])


def write(name, content):
    path = pathlib.Path(name)
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(content, bytes):
        path.write_bytes(content)
    else:
        path.write_text(content, encoding="utf-8")
    return name


def ids(trials):
    return [t.config_id for t in trials]


class PathLike:
    def __init__(self, result):
        self.result = result

    def __fspath__(self):
        return self.result


# ---- parse_eval_data -----------------------------------------------------------------------------

# These inputs carry no costs on purpose; the warnings they draw are tested on their own.
@pytest.mark.filterwarnings("ignore::korvex.KorvexWarning")
def test_parse_native_and_csv():
    trials = parse_eval_data(native("a", "b"))
    assert ids(trials) == ["a", "b"]
    assert all(type(t) is EvalTrial for t in trials)
    assert trials[0] == EvalTrial("a", "A", "m", 0.5, True, provider="")
    csv = parse_eval_data("config_id,passed\nx,true\n", format="csv")
    assert ids(csv) == ["x"]
    assert parse_eval_data(content="[]", format="korvex") == []


@pytest.mark.parametrize("args, kwargs, error, text", [
    ((b"[]",), {}, TypeError, "argument 'content': 'bytes' object cannot be converted to 'str'"),
    ((None,), {}, TypeError, "argument 'content': 'NoneType' object cannot be converted to 'str'"),
    (("[]", None), {}, TypeError,
     "argument 'format': 'NoneType' object cannot be converted to 'str'"),
    (("[]", "JSON"), {}, ValueError, UNKNOWN_FORMAT.format("JSON")),
    (("[]", "Auto"), {}, ValueError, UNKNOWN_FORMAT.format("Auto")),
    (("[]",), {"fmt": "csv"}, TypeError,
     "parse_eval_data() got an unexpected keyword argument 'fmt'"),
    ((), {}, TypeError, "parse_eval_data() missing 1 required positional argument: 'content'"),
    (("[]", "auto", 1), {}, TypeError,
     "parse_eval_data() takes from 1 to 2 positional arguments but 3 were given"),
    (("nonsense",), {}, ValueError, "Invalid JSON: expected value at line 1 column 1"),
    (('{"x": 1}',), {}, ValueError, NATIVE_ERROR.format("x")),
    # The byte-order mark reaches the importer as it is.
    (("\ufeff[]",), {}, ValueError, "Invalid JSON: expected value at line 1 column 1"),
])
def test_parse_errors(args, kwargs, error, text):
    with pytest.raises(error) as raised:
        parse_eval_data(*args, **kwargs)
    assert type(raised.value) is error
    assert str(raised.value) == text


def test_parse_accepts_str_subclasses():
    class Text(str):
        pass

    assert ids(parse_eval_data(Text(native("s")), Text("korvex"))) == ["s"]


# ---- load_trials: paths ----------------------------------------------------------------------------

def test_single_path_forms_give_the_same_trials():
    write("one.json", native("a", "b"))
    expected = ids(load_trials("one.json"))
    assert expected == ["a", "b"]
    assert ids(load_trials(pathlib.Path("one.json"))) == expected
    assert ids(load_trials(PathLike("one.json"))) == expected
    assert ids(load_trials(["one.json"], "korvex")) == expected
    assert ids(load_trials(paths="one.json", format="auto")) == expected


def test_several_paths_keep_their_order():
    write("first.json", native("a"))
    write("second.json", native("b"))
    assert ids(load_trials(["second.json", pathlib.Path("first.json")])) == ["b", "a"]
    assert ids(load_trials(p for p in ["first.json", "second.json"])) == ["a", "b"]
    assert ids(load_trials({"second.json": 1, "first.json": 2})) == ["b", "a"]


# These inputs carry no costs on purpose; the warnings they draw are tested on their own.
@pytest.mark.filterwarnings("ignore::korvex.KorvexWarning")
def test_directories_and_patterns():
    write("runs/b.json", native("b"))
    write("runs/a.jsonl", "\n".join(json.dumps({"configId": c}) for c in ["a1", "a2"]) + "\n")
    write("runs/c.JSON", native("c"))
    write("runs/notes.txt", "ignored")
    assert ids(load_trials("runs")) == ["a1", "a2", "b", "c"]
    assert ids(load_trials("runs/*.json*")) == ["a1", "a2", "b"]
    # The file both reach is read once, where it was first reached.
    assert ids(load_trials(["runs/?.json", "runs"])) == ["b", "a1", "a2", "c"]
    write("tables/t.csv", "config_id,passed\nt,true\n")
    assert ids(load_trials("tables", format="csv")) == ["t"]


@pytest.mark.parametrize("paths, error, text", [
    ([], ValueError, "No paths provided in sequence"),
    ((), ValueError, "No paths provided in sequence"),
    (None, ValueError, "Expected path string, PathLike, or sequence of paths"),
    (5, ValueError, "Expected path string, PathLike, or sequence of paths"),
    (b"one.json", ValueError, "Expected a path as a str or a pathlib.Path (any os.PathLike), or a "
     "list of them; got bytes: decode them to a str first (paths.decode())"),
    (bytearray(b"one.json"), ValueError, "Expected a path as a str or a pathlib.Path (any "
     "os.PathLike), or a list of them; got bytes: decode them to a str first (paths.decode())"),
    (["one.json", None], ValueError, "Expected str or PathLike in paths sequence"),
    ([b"one.json"], ValueError, "Expected str or PathLike in paths sequence"),
    ("bad\udc80.json", ValueError, "Expected str or PathLike in paths sequence"),
    (PathLike(b"one.json"), TypeError, "'bytes' object cannot be converted to 'str'"),
    ([PathLike(5)], TypeError, "'int' object cannot be converted to 'str'"),
])
def test_path_argument_errors(paths, error, text):
    with pytest.raises(error) as raised:
        load_trials(paths)
    assert type(raised.value) is error
    assert str(raised.value) == text


def test_exceptions_from_path_objects_pass_unchanged():
    class Failing:
        def __fspath__(self):
            raise KeyError("fspath")

    class BadLookup:
        def __getattr__(self, name):
            raise LookupError("lookup " + name)

    class BadIterator:
        def __iter__(self):
            yield "x.json"
            raise OSError("iteration")

    class RaisingIter:
        def __iter__(self):
            raise OSError("not iterable after all")

    with pytest.raises(KeyError):
        load_trials(Failing())
    with pytest.raises(LookupError, match="lookup __fspath__"):
        load_trials([BadLookup()])
    with pytest.raises(OSError, match="^iteration$"):
        load_trials(BadIterator())
    with pytest.raises(ValueError, match="^Expected path string, PathLike, or sequence of paths$"):
        load_trials(RaisingIter())


def test_argument_matching_and_format_errors():
    with pytest.raises(TypeError) as raised:
        load_trials("x", fmt="csv")
    assert str(raised.value) == "load_trials() got an unexpected keyword argument 'fmt'"
    with pytest.raises(TypeError) as raised:
        load_trials("x", paths="x")
    assert str(raised.value) == "load_trials() got multiple values for argument 'paths'"
    with pytest.raises(TypeError) as raised:
        load_trials()
    assert str(raised.value) == "load_trials() missing 1 required positional argument: 'paths'"
    with pytest.raises(TypeError) as raised:
        load_trials("x", None)
    assert str(raised.value) == "argument 'format': 'NoneType' object cannot be converted to 'str'"
    # The format is converted first, checked after the paths, and before discovery.
    with pytest.raises(TypeError, match="^argument 'format': "):
        load_trials(None, 5)
    with pytest.raises(ValueError) as raised:
        load_trials("missing.json", "CSV")
    assert str(raised.value) == UNKNOWN_FORMAT.format("CSV")
    with pytest.raises(ValueError) as raised:
        load_trials(None, "CSV")
    assert str(raised.value) == "Expected path string, PathLike, or sequence of paths"


# ---- load_trials: discovery and files --------------------------------------------------------------

@pytest.mark.parametrize("setup, paths, error, text", [
    (None, "missing.json", FileNotFoundError, "File not found: missing.json"),
    (None, "nothing*.json", FileNotFoundError, 'No files matched pattern "nothing*.json".'),
    ("empty", "empty", ValueError,
     'Directory "empty" contains no .json, .jsonl, or .csv evaluation files.'),
    # Words in the user's path do not change the kind of failure.
    ("not found", "not found", ValueError,
     'Directory "not found" contains no .json, .jsonl, or .csv evaluation files.'),
    ("No files matched", "No files matched", ValueError,
     'Directory "No files matched" contains no .json, .jsonl, or .csv evaluation files.'),
])
def test_discovery_failures(setup, paths, error, text):
    if setup:
        os.mkdir(setup)
    with pytest.raises(error) as raised:
        load_trials(paths)
    assert type(raised.value) is error
    assert str(raised.value) == text


def test_unreadable_directory_is_a_value_error():
    if os.geteuid() == 0:
        pytest.skip("root reads every directory")
    os.mkdir("locked")
    os.chmod("locked", 0)
    try:
        with pytest.raises(ValueError, match='^Could not read directory "locked": '):
            load_trials("locked")
    finally:
        os.chmod("locked", 0o755)


def test_byte_order_mark_is_dropped_once():
    write("plain.json", native("a"))
    write("marked.json", b"\xef\xbb\xbf" + native("a").encode())
    write("twice.json", b"\xef\xbb\xbf\xef\xbb\xbf" + native("a").encode())
    assert load_trials("marked.json") == load_trials("plain.json")
    with pytest.raises(ValueError, match="^Invalid JSON: "):
        load_trials("twice.json")


def test_bytes_that_are_not_utf8_are_a_value_error_naming_the_first():
    # It used to be FileNotFoundError "stream did not contain valid UTF-8", as if the file were
    # missing.
    write("bad.json", b'[{"configId": "\xff"}]')
    with pytest.raises(ValueError) as raised:
        load_trials("bad.json")
    assert str(raised.value) == NOT_UTF8.format("bad.json", 15, "FF")
    write("surrogate.json", b'[{"configId": "\xed\xa0\x80"}]')
    with pytest.raises(ValueError) as raised:
        load_trials("surrogate.json")
    assert str(raised.value) == NOT_UTF8.format("surrogate.json", 15, "ED")


def test_operating_system_read_error_is_file_not_found():
    # Exists, but reading it fails: the first page of the address space is never mapped.
    if not os.path.exists("/proc/self/mem"):
        pytest.skip("needs /proc")
    with pytest.raises(FileNotFoundError) as raised:
        load_trials(["/proc/self/mem"])
    assert str(raised.value) == "/proc/self/mem: Input/output error (os error 5)"


def test_read_failures_show_the_path_visibly():
    # A name with a line break or an escape sequence cannot forge a line of the message.
    write("line\nbreak.json", b'[{"configId": "\xff"}]')
    cases = [("line\nbreak.json", ValueError, NOT_UTF8.format("line\\nbreak.json", 15, "FF"))]
    if os.path.exists("/proc/self/mem"):
        os.symlink("/proc/self/mem", "mem\x1b[2J")
        cases.append(("mem\x1b[2J", FileNotFoundError,
                      "mem\\x1b[2J: Input/output error (os error 5)"))
    for path, error, message in cases:
        with pytest.raises(error) as raised:
            load_trials(path)
        assert str(raised.value) == message


FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures"


@pytest.mark.parametrize("fixture, encoding", [("utf16.csv", "UTF-16"), ("utf32.csv", "UTF-32")])
def test_text_in_another_encoding_is_refused(fixture, encoding):
    # Read as UTF-8 it would be a table of NUL bytes; it used to raise FileNotFoundError.
    path = str(FIXTURES / "csv" / fixture)
    with pytest.raises(ValueError) as raised:
        load_trials(path)
    assert str(raised.value) == (f"{path} is {encoding} text; Korvex reads UTF-8 "
                                 f"(convert it, e.g. iconv -f {encoding} -t UTF-8)")


@pytest.mark.parametrize("fixture, refusal", [
    ("results.zip", "{} is a zip archive, not an evaluation export: unpack it first"),
    ("results.jsonl.gz", "{} is a gzip archive, not an evaluation export: unpack it first"),
    ("nul_bytes.json", "{} is a binary file (a NUL byte at offset 19), not an evaluation export: "
     "give the JSON, JSON Lines or CSV file the evaluation wrote"),
    ("windows1252.csv", NOT_UTF8.format("{}", 28, "E9")),
    (".deepeval-cache.json", "{}: Unrecognized evaluation trial format: this is DeepEval's metric "
     "cache (.deepeval-cache.json), not a test run; read the test run DeepEval saves in "
     ".deepeval/.latest_test_run.json instead"),
    ("otel_metrics_and_logs.jsonl", "{}: Unrecognized evaluation trial format: this holds "
     "OpenTelemetry metrics or log records but no span; Korvex reads traces (resourceSpans), one "
     "trial per trace: export the traces instead"),
])
def test_a_file_that_is_no_export_is_a_value_error_saying_what_it_is(fixture, refusal):
    # The command line refuses these files with the same words.
    path = str(FIXTURES / "detection" / fixture)
    with pytest.raises(ValueError) as raised:
        load_trials(path)
    assert type(raised.value) is ValueError
    assert str(raised.value) == refusal.format(path)


def test_an_empty_file_is_refused_by_name():
    for name, content in [("empty.json", ""), ("blank.jsonl", " \n\n"), ("mark.json", b"\xef\xbb\xbf")]:
        write(name, content)
        with pytest.raises(ValueError) as raised:
            load_trials(name)
        assert str(raised.value) == f"{name} is empty"
    # A blank file that the reader takes as no trials is still no trials.
    write("blank.csv", "")
    assert load_trials("blank.csv", "csv") == []


def test_unrecognised_file_is_named_and_returns_nothing():
    write("good.json", native("a"))
    write("broken.json", '{"x": 1}')
    with pytest.raises(ValueError) as raised:
        load_trials(["good.json", "broken.json"])
    assert str(raised.value) == "broken.json: " + NATIVE_ERROR.format("x")


def test_empty_exports_give_empty_lists():
    write("none.json", "[]")
    assert load_trials("none.json") == []
    assert parse_eval_data("[]") == []
    write("empty.csv", "config_id,passed\n")
    assert load_trials(["empty.csv"], "csv") == []
    # A header alone is detected as the CSV it is, not taken for broken JSON.
    assert load_trials(["empty.csv"]) == []


def test_trials_are_new_objects_each_call():
    write("one.json", native("a"))
    first, second = load_trials("one.json"), load_trials("one.json")
    assert first == second and first[0] is not second[0]
    first[0].cost_usd = 9.0
    assert load_trials("one.json")[0].cost_usd == 0.5


def test_promptfoo_exports_load_as_they_parse():
    # Read result by result, each trial becoming its instance as it comes; where the text turns
    # out to be one the streamed reading leaves to the whole-text import, the instances already
    # made go, and the trials of the earlier file stay.
    result = ('{"provider": "openai:gpt-4o", "prompt": {"label": "p"}, "success": true, '
              '"cost": 0.5, "testIdx": 1, "testCase": {"vars": {"q": "x"}}}')
    other = ('{"provider": {"id": "anthropic:messages:c-3"}, "gradingResult": {"pass": false}, '
             '"response": {"tokenUsage": {"prompt": 3}}, "id": "r2", "score": 0.25}')
    texts = [
        '{"results": [%s, %s]}' % (result, other),
        '{"evalId": "e", "results": {"version": 3, "results": [%s]}}' % other,
        "%s\n%s\n" % (result, other),
        '{"table": {"body": [{"outputs": [{"pass": true}]}]}, "results": {"results": [%s]}}'
        % result,
    ]
    write("first.json", native("a"))
    for number, text in enumerate(texts):
        name = write(f"export{number}.json", text)
        expected = parse_eval_data(text)
        assert expected, text
        assert load_trials(name) == expected, text
        assert load_trials(["first.json", name]) == parse_eval_data(native("a")) + expected, text
        assert [t.metadata for t in load_trials(name)] == [t.metadata for t in expected], text
    # Results read before the whole-text import finds the text is no export it knows.
    duplicate = write("duplicate.json", '{"results": [%s, %s], "results": [%s]}' % (result, other, other))
    with pytest.raises(ValueError) as raised:
        load_trials(["first.json", duplicate])
    assert str(raised.value) == "duplicate.json: " + NATIVE_ERROR.format("results")


# ---- warnings ------------------------------------------------------------------------------------

FIXTURE_WARNINGS = [
    ("csv/unread_cost_column.csv",
     "no cost column: every trial costs $0; Korvex looks for a column named cost_usd, costusd, "
     "cost, spend, total_cost"),
    ("csv/blank_costs.csv", "2 of 4 cost cells are empty and count as $0"),
    ("native/text_values.json",
     '1 trials have a passed value Korvex does not recognise (first: "ok"); Korvex reads true, '
     'false, 1, 0 and the texts "true", "false" (any case), "1" and "0", and counts any other '
     'text as passed unless it is empty'),
]


def loaded_with_warnings(*args, **kwargs):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        trials = load_trials(*args, **kwargs)
    return trials, [(w.category, str(w.message)) for w in caught]


@pytest.mark.parametrize("fixture, warning", FIXTURE_WARNINGS)
def test_load_trials_issues_the_readers_warnings(fixture, warning):
    # The warnings the command line prints on standard error, as KorvexWarning, the trials
    # returned all the same.
    path = str(FIXTURES / fixture)
    trials, caught = loaded_with_warnings(path)
    assert trials and trials == loaded_with_warnings(path)[0]
    assert (KorvexWarning, f"{path}: {warning}") in caught
    assert {category for category, _ in caught} == {KorvexWarning}
    with warnings.catch_warnings(record=True) as parsed:
        warnings.simplefilter("always")
        parse_eval_data((FIXTURES / fixture).read_text())
    assert (KorvexWarning, warning) in [(w.category, str(w.message)) for w in parsed]


def test_parse_eval_data_warns_about_trials_without_a_configuration_id_as_load_trials_does():
    text = '[{"configId": "a", "passed": true}, {"passed": false}, {"passed": true}]'
    name = write("nameless.json", text)
    warning = ("2 of 3 trials have no configuration id (configId) and count as one configuration "
               "without a name")
    assert loaded_with_warnings(name)[1] == [(KorvexWarning, f"{name}: {warning}")]
    with warnings.catch_warnings(record=True) as parsed:
        warnings.simplefilter("always")
        parse_eval_data(text)
    assert [(w.category, str(w.message)) for w in parsed] == [(KorvexWarning, warning)]


def test_korvex_warning_is_a_user_warning_that_filters_select():
    assert issubclass(KorvexWarning, UserWarning)
    path = str(FIXTURES / "csv" / "blank_costs.csv")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", KorvexWarning)
        assert len(load_trials(path)) == 4
    with warnings.catch_warnings():
        warnings.simplefilter("error", KorvexWarning)
        with pytest.raises(KorvexWarning, match="cost cells are empty"):
            load_trials(path)
        with pytest.raises(KorvexWarning, match="cost cells are empty"):
            parse_eval_data((FIXTURES / "csv" / "blank_costs.csv").read_text())


def test_streamed_files_warn_as_whole_ones():
    # A JSON Lines file is read line by line, an array element by element: the same warnings.
    rows = [{"configId": "a", "passed": "ok", "costUsd": "$1"}, {"configId": "a", "passed": "0"}]
    write("lines.jsonl", "\n".join(json.dumps(row) for row in rows) + "\n")
    write("array.json", json.dumps(rows))
    expected = ['1 trials have a passed value Korvex does not recognise (first: "ok")',
                '1 of 2 trials have a costUsd that is not a plain number (first: "$1", read as $0)']
    for name in ["lines.jsonl", "array.json"]:
        trials, caught = loaded_with_warnings(name)
        assert [t.passed for t in trials] == [True, False]
        messages = [message for _, message in caught]
        assert len(messages) == 2 and messages[0].startswith(f"{name}: {expected[0]}"), messages
        assert messages[1] == f"{name}: {expected[1]}"


def test_a_file_reached_twice_is_read_once():
    write("runs/first.json", native("a"))
    for paths in [("runs/first.json", "runs/first.json"), ("runs", "runs/*.json")]:
        trials, caught = loaded_with_warnings(list(paths))
        assert ids(trials) == ["a"]
        assert caught == [(KorvexWarning, "runs/first.json is reached more than once; "
                                          "its trials are read once")]


def test_devices_are_refused():
    with pytest.raises(ValueError) as raised:
        load_trials("/dev/zero")
    assert str(raised.value) == ("/dev/zero is not a regular file but a device, whose reading "
                                 "would not end; give a file, a directory or a pipe")
