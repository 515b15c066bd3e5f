#!/usr/bin/env python3
"""Writes a large, realistic promptfoo-style results export for benchmarks.

The file has the shape of an evaluation export with format version 3: an
eval id, then "results" holding the prompts, one result object per test case
and prompt/provider pair (provider, prompt, vars, response with token usage,
success, score, latency, cost, grading result, indices), and the stats;
then the config and the metadata. It is pretty-printed with two-space
indentation like a real export and holds the kinds of values real exports
have: long texts with escapes and non-ASCII characters, integers, costs
with many decimals, nulls and nested objects.

Two shapes: "large" results of about 6 kB (long contexts and answers, a
few graded assertions), and "small" results of about 1.2 kB (short answers,
one or two assertions, mostly numbers), what test suites with short answers
produce; the second has five times as many results per megabyte.

The output depends only on the seed, the shape and the size, so that runs
compare.

    gen_promptfoo_export.py OUTPUT [--size-mb 110] [--shape large|small] [--seed 7]
"""

import argparse
import json
import random

WORDS = (
    "the model answer question context retrieval customer order refund policy "
    "shipping account invoice latency token prompt response summary detail "
    "because however therefore although quickly carefully correct incorrect "
    "premium standard basic support agent escalation ticket product review "
    "café naïve résumé straße 東京 données über"
).split()

PROVIDERS = [
    ("openai:gpt-4o", "gpt-4o"),
    ("openai:gpt-4o-mini", "gpt-4o-mini"),
    ("anthropic:messages:claude-3-5-sonnet-20241022", "claude-3-5-sonnet"),
    ("anthropic:messages:claude-3-5-haiku-20241022", "claude-3-5-haiku"),
    ("google:gemini-1.5-pro", "gemini-1.5-pro"),
    ("mistral:mistral-large-latest", "mistral-large"),
]

PROMPTS = [
    ("Answer the customer question using only the context.\n\nContext: {{context}}\n\nQuestion: {{question}}",
     "support-v1"),
    ("You are a careful support agent. Reply in at most three sentences.\n\"{{question}}\"\nContext:\n{{context}}",
     "support-v2"),
    ("Summarise the ticket below for an escalation engineer.\n\n{{ticket}}", "escalation-summary"),
]

ASSERTION_TYPES = ["contains", "llm-rubric", "similar", "javascript", "cost", "latency"]


def sentence(rng, low, high):
    words = [rng.choice(WORDS) for _ in range(rng.randint(low, high))]
    text = " ".join(words)
    if rng.random() < 0.2:
        text += ' "quoted", with a\ttab'
    if rng.random() < 0.3:
        text += "\n\n" + " ".join(rng.choice(WORDS) for _ in range(rng.randint(5, 30)))
    return text[0].upper() + text[1:] + "."


def token_usage(rng):
    prompt = rng.randint(200, 4000)
    completion = rng.randint(20, 900)
    cached = rng.choice([0, 0, 0, rng.randint(0, prompt)])
    return {
        "total": prompt + completion,
        "prompt": prompt,
        "completion": completion,
        "cached": cached,
        "numRequests": 1,
        "completionDetails": {
            "reasoning": rng.choice([0, 0, rng.randint(0, completion)]),
            "acceptedPrediction": 0,
            "rejectedPrediction": 0,
        },
    }


def grading_result(rng, passed, score):
    components = []
    for _ in range(rng.randint(1, 4)):
        kind = rng.choice(ASSERTION_TYPES)
        component_pass = passed or rng.random() < 0.5
        components.append({
            "pass": component_pass,
            "score": 1 if component_pass else round(rng.random() * 0.7, 4),
            "reason": "Assertion passed" if component_pass else sentence(rng, 6, 20),
            "assertion": {"type": kind, "value": sentence(rng, 2, 8) if kind != "cost" else 0.002},
        })
    return {
        "pass": passed,
        "score": score,
        "reason": "All assertions passed" if passed else sentence(rng, 8, 30),
        "namedScores": {},
        "tokensUsed": {"total": rng.randint(0, 600), "prompt": rng.randint(0, 500), "completion": rng.randint(0, 100),
                       "cached": 0},
        "componentResults": components,
    }


def result(rng, test_idx, prompt_idx, provider, prompt):
    usage = token_usage(rng)
    passed = rng.random() < 0.78
    score = 1 if passed else round(rng.random() * 0.69, 6)
    latency = rng.randint(180, 24000)
    vars_ = {
        "question": sentence(rng, 6, 25),
        "context": sentence(rng, 40, 160),
        "customer_tier": rng.choice(["premium", "standard", "basic"]),
    }
    error = None if passed or rng.random() < 0.7 else rng.choice(
        ["Request timed out after 30000ms", "Rate limit exceeded (429)", "Invalid response format"])
    return {
        "cost": round(rng.random() * 0.02, 8) + 1e-9 * rng.randint(0, 999),
        "error": error,
        "gradingResult": grading_result(rng, passed, score),
        "id": f"{rng.getrandbits(128):032x}",
        "latencyMs": latency,
        "namedScores": {},
        "prompt": {"raw": prompt[0].replace("{{question}}", vars_["question"]), "label": prompt[1]},
        "promptId": f"{rng.getrandbits(64):016x}",
        "promptIdx": prompt_idx,
        "provider": {"id": provider[0], "label": provider[1]},
        "response": {
            "output": sentence(rng, 20, 140),
            "tokenUsage": usage,
            "cached": False,
            "latencyMs": latency,
            "finishReason": "stop",
            "cost": round(rng.random() * 0.02, 8),
        },
        "score": score,
        "success": passed,
        "testCase": {"vars": vars_, "assert": [{"type": "llm-rubric", "value": sentence(rng, 4, 12)}],
                     "options": {}, "metadata": {"dataset": "support-eval", "split": "test"}},
        "testIdx": test_idx,
        "vars": vars_,
        "metadata": {"traceId": None, "attempt": 1},
        "failureReason": 0 if passed else 1,
    }


def small_result(rng, test_idx, prompt_idx, provider, prompt):
    passed = rng.random() < 0.78
    score = 1 if passed else round(rng.random() * 0.69, 6)
    latency = rng.randint(90, 4000)
    prompt_tokens = rng.randint(20, 400)
    completion_tokens = rng.randint(1, 12)
    assertions = [{"type": rng.choice(["equals", "contains"]), "value": rng.choice(WORDS)}
                  for _ in range(rng.randint(1, 2))]
    return {
        "cost": round(rng.random() * 0.0004, 9),
        "error": None,
        "gradingResult": {"pass": passed, "score": score, "reason": "ok" if passed else "mismatch"},
        "id": f"{rng.getrandbits(64):016x}",
        "latencyMs": latency,
        "prompt": {"label": prompt[1]},
        "promptIdx": prompt_idx,
        "provider": {"id": provider[0], "label": provider[1]},
        "response": {
            "output": " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4))),
            "tokenUsage": {"total": prompt_tokens + completion_tokens, "prompt": prompt_tokens,
                           "completion": completion_tokens, "cached": 0, "numRequests": 1},
            "cached": False,
            "latencyMs": latency,
        },
        "score": score,
        "success": passed,
        "testCase": {"vars": {"n": rng.randint(0, 10**6), "x": round(rng.random() * 100, 3)},
                     "assert": assertions},
        "testIdx": test_idx,
        "vars": {"n": rng.randint(0, 10**6), "x": round(rng.random() * 100, 3)},
        "metrics": {"cost": round(rng.random() * 0.0004, 9), "latencyMs": latency, "score": score},
        "failureReason": 0 if passed else 1,
    }


def indent_block(text, spaces):
    pad = " " * spaces
    return "\n".join(pad + line if line else line for line in text.split("\n"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--size-mb", type=float, default=110.0, help="approximate size in megabytes (10^6 bytes)")
    parser.add_argument("--shape", choices=("large", "small"), default="large",
                        help="large: results of about 6 kB; small: results of about 1.2 kB")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    make_result = small_result if args.shape == "small" else result

    rng = random.Random(args.seed)
    target = int(args.size_mb * 1_000_000)
    prompts = [{"raw": raw, "label": label, "provider": provider[0],
                "metrics": {"score": 0, "testPassCount": 0, "testFailCount": 0, "cost": 0.0}}
               for raw, label in PROMPTS for provider in PROVIDERS[:2]]

    written = 0
    stats = {"successes": 0, "failures": 0, "errors": 0,
             "tokenUsage": {"total": 0, "prompt": 0, "completion": 0, "cached": 0}}
    with open(args.output, "w", encoding="utf-8") as out:
        head = ('{\n  "evalId": "eval-%s-2024-11-05T10:21:33",\n  "results": {\n    "version": 3,\n'
                '    "timestamp": "2024-11-05T10:21:33.512Z",\n    "prompts": %s,\n    "results": [\n'
                % (f"{rng.getrandbits(32):08x}", indent_block(json.dumps(prompts, indent=2, ensure_ascii=False), 4)
                   .lstrip()))
        out.write(head)
        written += len(head.encode("utf-8"))
        test_idx = 0
        first = True
        while written < target:
            for prompt_idx, prompt in enumerate(PROMPTS):
                provider = PROVIDERS[(test_idx + prompt_idx) % len(PROVIDERS)]
                item = make_result(rng, test_idx, prompt_idx, provider, prompt)
                stats["successes" if item["success"] else "failures"] += 1
                stats["errors"] += 1 if item["error"] else 0
                for key in stats["tokenUsage"]:
                    stats["tokenUsage"][key] += item["response"]["tokenUsage"][key]
                text = ("" if first else ",\n") + indent_block(json.dumps(item, indent=2, ensure_ascii=False), 6)
                first = False
                out.write(text)
                written += len(text.encode("utf-8"))
            test_idx += 1
        tail = {
            "config": {"description": "Support assistant evaluation", "providers": [p[0] for p in PROVIDERS],
                       "prompts": [p[1] for p in PROMPTS], "defaultTest": {"options": {"provider": PROVIDERS[0][0]}},
                       "sharing": False},
            "metadata": {"promptfooVersion": "0.96.0", "nodeVersion": "v20.11.0", "platform": "linux",
                         "arch": "x64", "exportedAt": "2024-11-05T10:40:02.117Z", "evaluationId": "eval-bench"},
        }
        out.write("\n    ],\n    \"stats\": %s\n  },\n" % indent_block(json.dumps(stats, indent=2), 4).lstrip())
        out.write('  "config": %s,\n' % indent_block(json.dumps(tail["config"], indent=2), 2).lstrip())
        out.write('  "metadata": %s\n}\n' % indent_block(json.dumps(tail["metadata"], indent=2), 2).lstrip())


if __name__ == "__main__":
    main()
