"""TokenUsage, ModelPricingDefinition and ModelRate, and the pricing functions: defaults and
conversions, the rate's dict and representation, the cost formula, the merged catalogue and
re-pricing."""

import json
import math
import pathlib

import pytest

from korvex import (EvalTrial, ModelPricingDefinition, ModelRate, TokenUsage,
                    calculate_inference_cost_usd, load_pricing_catalog, reprice_trials)

USAGE_FIELDS = ["prompt_tokens", "completion_tokens", "cached_prompt_tokens",
                "cache_write_prompt_tokens", "reasoning_tokens"]


def fields(obj, names):
    return tuple(getattr(obj, name) for name in names)


# ---- TokenUsage ----------------------------------------------------------------------------------

def test_token_usage_defaults_values_and_identity():
    assert fields(TokenUsage(), USAGE_FIELDS) == (0, 0, None, None, None)
    usage = TokenUsage(-5, True, reasoning_tokens=None, cached_prompt_tokens=2 ** 63 - 1)
    assert fields(usage, USAGE_FIELDS) == (-5, 1, 2 ** 63 - 1, None, None)
    assert type(usage.completion_tokens) is int
    assert repr(usage).startswith("<korvex.TokenUsage object at ")
    assert TokenUsage() != TokenUsage()
    usage.reasoning_tokens = 7
    usage.reasoning_tokens = None
    assert usage.reasoning_tokens is None


@pytest.mark.parametrize("kwargs, error, text", [
    ({"prompt_tokens": 10.0}, TypeError,
     "argument 'prompt_tokens': 'float' object cannot be interpreted as an integer"),
    ({"completion_tokens": None}, TypeError,
     "argument 'completion_tokens': 'NoneType' object cannot be interpreted as an integer"),
    ({"prompt_tokens": 2 ** 63}, OverflowError, None),
    ({"tokens": 1}, TypeError, "TokenUsage.__new__() got an unexpected keyword argument 'tokens'"),
])
def test_token_usage_refusals(kwargs, error, text):
    with pytest.raises(error) as raised:
        TokenUsage(**kwargs)
    if text is not None:
        assert str(raised.value) == text


def test_token_usage_assignment_errors_leave_the_value():
    usage = TokenUsage(3, 4)
    with pytest.raises(TypeError, match="^argument 'prompt_tokens': "):
        usage.prompt_tokens = None
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del usage.completion_tokens
    assert fields(usage, USAGE_FIELDS[:2]) == (3, 4)


# ---- ModelPricingDefinition and ModelRate ------------------------------------------------------

PRICE_FIELDS = ["provider", "model", "prompt_usd_per_million", "completion_usd_per_million",
                "cached_prompt_usd_per_million", "cache_write_prompt_usd_per_million",
                "reasoning_usd_per_million", "batch_discount_multiplier"]
RATE_FIELDS = PRICE_FIELDS + ["aliases", "context_window_tokens", "last_updated",
                              "effective_from", "effective_until"]


def test_price_classes_defaults():
    definition = ModelPricingDefinition("p", "m", 1, 2)
    assert fields(definition, PRICE_FIELDS) == ("p", "m", 1.0, 2.0, None, None, None, None)
    assert type(definition.prompt_usd_per_million) is float
    rate = ModelRate("p", "m", 1, 2)
    assert fields(rate, RATE_FIELDS) == (
        "p", "m", 1.0, 2.0, None, None, None, None, [], 128000.0, "2026-09-30", None, None)
    full = ModelRate("p", "m", -1, math.inf, 0.1, 0.2, 0.3, 0.5, 200000, ("a", "b"), "x", "f",
                     "u")
    assert fields(full, RATE_FIELDS) == (
        "p", "m", -1.0, math.inf, 0.1, 0.2, 0.3, 0.5, ["a", "b"], 200000.0, "x", "f", "u")
    assert ModelRate("p", "m", 1, 2, aliases=None).aliases == []


@pytest.mark.parametrize("cls, kwargs, error, text", [
    (ModelPricingDefinition, {"prompt_usd_per_million": "1"}, TypeError,
     "argument 'prompt_usd_per_million': must be real number, not str"),
    (ModelPricingDefinition, {"provider": None}, TypeError, "argument 'provider': "),
    (ModelRate, {"last_updated": None}, TypeError, "argument 'last_updated': "),
    (ModelRate, {"context_window_tokens": None}, TypeError,
     "argument 'context_window_tokens': must be real number, not NoneType"),
    (ModelRate, {"aliases": "gpt"}, TypeError, "argument 'aliases': "),
    (ModelRate, {"aliases": ["a", 1]}, TypeError,
     "argument 'aliases': 'int' object cannot be converted to "),
    (ModelRate, {"aliases": {"a"}}, TypeError,
     "argument 'aliases': 'set' object cannot be converted to 'Sequence'"),
    (ModelRate, {"model": "bad \ud800"}, UnicodeEncodeError, None),
])
def test_price_class_refusals(cls, kwargs, error, text):
    arguments = {"provider": "p", "model": "m", "prompt_usd_per_million": 1,
                 "completion_usd_per_million": 2, **kwargs}
    with pytest.raises(error) as raised:
        cls(**arguments)
    if text is not None:
        assert str(raised.value).startswith(text)


def test_missing_required_prices_name_the_constructor():
    with pytest.raises(TypeError) as raised:
        ModelRate("p", "m")
    assert str(raised.value) == ("ModelRate.__new__() missing 2 required positional arguments: "
                                 "'prompt_usd_per_million' and 'completion_usd_per_million'")
    with pytest.raises(TypeError) as raised:
        ModelPricingDefinition(*range(9))
    assert str(raised.value) == ("ModelPricingDefinition.__new__() takes from 4 to 8 positional "
                                 "arguments but 9 were given")


def test_rate_attributes_copy_and_assign():
    rate = ModelRate("p", "m", 1, 2, aliases=["a"])
    rate.aliases.append("b")
    assert rate.aliases == ["a"]
    given = ["x", "y"]
    rate.aliases = given
    given.append("z")
    assert rate.aliases == ["x", "y"]
    with pytest.raises(TypeError, match="^argument 'aliases': "):
        rate.aliases = None
    rate.aliases = []
    assert rate.aliases == []
    rate.effective_from = "2026-01-01"
    rate.effective_from = None
    assert rate.effective_from is None
    with pytest.raises(TypeError, match="^argument 'last_updated': "):
        rate.last_updated = None
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del rate.model


def test_rate_to_dict_keys_follow_the_catalogue_form():
    rate = ModelRate("p", "m", 1, 2)
    assert list(rate.to_dict().items()) == [
        ("provider", "p"), ("model", "m"), ("aliases", []), ("promptUsdPerMillion", 1.0),
        ("completionUsdPerMillion", 2.0), ("contextWindowTokens", 128000.0),
        ("lastUpdated", "2026-09-30")]
    rate.batch_discount_multiplier = 0.5
    rate.effective_until = "2027-01-01"
    rate.aliases = ["alt"]
    data = rate.to_dict()
    assert list(data) == [
        "provider", "model", "aliases", "promptUsdPerMillion", "completionUsdPerMillion",
        "batchDiscountMultiplier", "contextWindowTokens", "lastUpdated", "effectiveUntil"]
    assert (data["batchDiscountMultiplier"], data["aliases"]) == (0.5, ["alt"])
    data["aliases"].append("changed")
    assert rate.aliases == ["alt"]
    rate.prompt_usd_per_million = math.nan
    assert math.isnan(rate.to_dict()["promptUsdPerMillion"])
    with pytest.raises(TypeError):
        rate.to_dict(1)


@pytest.mark.parametrize("model, provider, prompt, completion, expected", [
    ("gpt-4o", "openai", 2.5, 10.0,
     'ModelRate(model="gpt-4o", provider="openai", prompt_usd_per_million=2.5, '
     'completion_usd_per_million=10)'),
    ("m", "p", 1e-7, math.nan,
     'ModelRate(model="m", provider="p", prompt_usd_per_million=0.0000001, '
     'completion_usd_per_million=NaN)'),
    ('say "hi"\n', "", math.inf, -0.0,
     'ModelRate(model="say \\"hi\\"\\n", provider="", prompt_usd_per_million=inf, '
     'completion_usd_per_million=-0)'),
])
def test_rate_repr(model, provider, prompt, completion, expected):
    assert repr(ModelRate(provider, model, prompt, completion)) == expected


# ---- calculate_inference_cost_usd ----------------------------------------------------------------

PRICES = ModelPricingDefinition("p", "m", 3.0, 15.0)


@pytest.mark.parametrize("usage, pricing, kwargs, expected", [
    (TokenUsage(1000, 500), PRICES, {}, 0.0105),
    (TokenUsage(1000, 500, cached_prompt_tokens=200), PRICES, {}, 0.00996),
    (TokenUsage(1000, 500), ModelPricingDefinition("p", "m", 3.0, 15.0,
                                                   batch_discount_multiplier=0.5),
     {"is_batch": True}, 0.00525),
    (TokenUsage(1000, 500), PRICES, {"is_batch": True}, 0.0105),
    (TokenUsage(1000, 500, reasoning_tokens=100), PRICES, {}, 0.012),
    (TokenUsage(1000, 500, reasoning_tokens=100), PRICES,
     {"deduplicate_reasoning_tokens": True}, 0.0105),
    (TokenUsage(1000, 500, cache_write_prompt_tokens=100), PRICES, {}, 0.010575),
    (TokenUsage(100, 0, cached_prompt_tokens=200), PRICES, {}, 0.00006),
])
def test_cost_formula(usage, pricing, kwargs, expected):
    assert calculate_inference_cost_usd(usage, pricing, **kwargs) == pytest.approx(expected,
                                                                                   abs=1e-12)


def test_cost_argument_errors():
    with pytest.raises(TypeError) as raised:
        calculate_inference_cost_usd(TokenUsage(), ModelRate("p", "m", 1, 2))
    assert str(raised.value) == (
        "argument 'pricing': 'ModelRate' object cannot be converted to 'ModelPricingDefinition'")
    with pytest.raises(TypeError, match="^argument 'usage': "):
        calculate_inference_cost_usd({"prompt_tokens": 1}, PRICES)
    with pytest.raises(TypeError, match="^argument 'is_batch': "):
        calculate_inference_cost_usd(TokenUsage(), PRICES, 1)
    assert math.isnan(calculate_inference_cost_usd(
        TokenUsage(1, 1), ModelPricingDefinition("p", "m", math.nan, 1)))


def test_large_counts_reach_the_formula_as_the_nearest_double():
    usage = TokenUsage(2 ** 53 + 1)
    assert usage.prompt_tokens == 2 ** 53 + 1
    cost = calculate_inference_cost_usd(usage, ModelPricingDefinition("p", "m", 1e6, 0))
    assert cost == float(2 ** 53)


# ---- load_pricing_catalog and reprice_trials -----------------------------------------------------

def write_pricing(path, rates):
    path.write_text(json.dumps(rates), encoding="utf-8")
    return str(path)


def test_catalog_merges_custom_rates_first(tmp_path):
    builtin = load_pricing_catalog()
    assert builtin and all(type(rate) is ModelRate for rate in builtin)
    path = write_pricing(tmp_path / "rates.json", [
        {"provider": "acme", "model": "house-model", "prompt_usd_per_million": 1,
         "completionUsdPerMillion": 2, "aliases": ["hm"]}])
    merged = load_pricing_catalog(path)
    assert (merged[0].model, merged[0].aliases, merged[0].prompt_usd_per_million) == (
        "house-model", ["hm"], 1.0)
    assert [r.model for r in merged[1:]] == [r.model for r in builtin]
    assert load_pricing_catalog() is not load_pricing_catalog()


def test_catalog_warns_about_a_missing_file_and_refuses_path_objects(tmp_path, capfd):
    missing = str(tmp_path / "missing.json")
    builtin = [r.to_dict() for r in load_pricing_catalog()]
    assert [r.to_dict() for r in load_pricing_catalog(missing)] == builtin
    err = capfd.readouterr().err
    assert f"⚠️ Ignoring custom pricing file {missing}: " in err
    assert "Using the built-in catalog." in err
    with pytest.raises(TypeError, match="^argument 'path': "):
        load_pricing_catalog(pathlib.Path(missing))


def priced_trial(**kwargs):
    return EvalTrial("c", "C", "house-model", 9.0, True, provider="acme", prompt_tokens=1000,
                     completion_tokens=500, task_id="t", **kwargs)


def test_reprice_with_an_explicit_catalog_returns_new_trials():
    given = priced_trial()
    rate = ModelRate("acme", "house-model", 3.0, 15.0)
    (repriced,) = reprice_trials([given], [rate], "2026-01-01")
    assert repriced.cost_usd == pytest.approx(0.0105)
    assert given.cost_usd == 9.0
    (untouched,) = reprice_trials([given], catalog=[])
    assert untouched.cost_usd == 9.0
    (as_dict,) = reprice_trials(({"configId": "c", "model": "house-model", "promptTokens": 1000,
                                  "completionTokens": 500} for _ in range(1)), (rate,))
    assert as_dict.cost_usd == pytest.approx(0.0105)


def test_reprice_picks_dated_rates_by_as_of():
    rates = [ModelRate("acme", "house-model", 1.0, 1.0, effective_until="2025-12-31"),
             ModelRate("acme", "house-model", 2.0, 2.0, effective_from="2026-01-01")]
    costs = {as_of: reprice_trials([priced_trial()], rates, as_of)[0].cost_usd
             for as_of in ["2025-06-01", "2026-06-01"]}
    assert costs == {"2025-06-01": pytest.approx(0.0015), "2026-06-01": pytest.approx(0.003)}
    for as_of in ["", "not a date"]:
        with pytest.raises(ValueError, match="is not a date; write a calendar date as YYYY-MM-DD"):
            reprice_trials([priced_trial()], rates, as_of)


def test_reprice_without_catalog_uses_the_merged_catalog(tmp_path, monkeypatch):
    monkeypatch.setenv("KORVEX_PRICING_FILE", write_pricing(tmp_path / "p.json", [
        {"provider": "acme", "model": "house-model", "promptUsdPerMillion": 3,
         "completionUsdPerMillion": 15}]))
    (repriced,) = reprice_trials([priced_trial()])
    assert repriced.cost_usd == pytest.approx(0.0105)
    assert load_pricing_catalog()[0].model == "house-model"


@pytest.mark.parametrize("catalog, text", [
    ("rates", "argument 'catalog': "),
    (set(), "argument 'catalog': 'set' object cannot be converted to 'Sequence'"),
    ((r for r in []), "argument 'catalog': 'generator' object cannot be converted to "
                      "'Sequence'"),
    ([ModelRate("p", "m", 1, 2), ModelPricingDefinition("p", "m", 1, 2)],
     "argument 'catalog': 'ModelPricingDefinition' object cannot be converted to 'ModelRate'"),
])
def test_reprice_refuses_catalogs_before_reading_trials(catalog, text):
    with pytest.raises(TypeError) as raised:
        reprice_trials(5, catalog)
    assert str(raised.value).startswith(text)


def test_reprice_trial_errors_pass_unchanged():
    with pytest.raises(ValueError, match="^Expected EvalTrial instance or trial dict$"):
        reprice_trials([None], [])
    with pytest.raises(TypeError, match="^argument 'as_of': "):
        reprice_trials([], [], 20260101)
