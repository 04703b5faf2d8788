#!/usr/bin/env python3
"""Prints one table of the Google Benchmark JSON results in a folder: per benchmark its
median (or its single run), the unit, and its counters; errors and skips are named. Then the
figures that have a target, each with its target and whether this run met it."""
import json
import pathlib
import sys

STANDARD = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type",
    "repetitions", "repetition_index", "threads", "iterations", "real_time", "cpu_time",
    "time_unit", "aggregate_name", "aggregate_unit", "error_occurred", "error_message",
    "label",
}


def reported_runs(path):
    """The runs of one results file that the table shows: medians of repeated runs, else
    single runs."""
    runs = json.loads(path.read_text()).get("benchmarks", [])
    aggregated = {run["run_name"] for run in runs if run.get("run_type") == "aggregate"}
    for run in runs:
        if run.get("run_type") == "aggregate":
            if run.get("aggregate_name") == "median":
                yield run
        elif run.get("run_name") not in aggregated:
            yield run


def rows(path):
    try:
        runs = list(reported_runs(path))
    except (OSError, ValueError) as error:
        yield path.stem, "", "no results (%s)" % error, ""
        return
    for run in runs:
        name = run.get("run_name", run["name"])
        if run.get("error_occurred"):
            yield path.stem, name, "skipped: " + run.get("error_message", ""), ""
            continue
        counters = ", ".join(
            "%s=%s" % (key, format(value, ".4g") if isinstance(value, float) else value)
            for key, value in run.items() if key not in STANDARD)
        time = "%.3g %s" % (run["real_time"], run["time_unit"])
        if run.get("run_type") == "aggregate":
            time += " (median)"
        yield path.stem, name, time, counters


MILLISECONDS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


class Results:
    """The successful runs of a folder, by benchmark file and run name."""

    def __init__(self, folder):
        self.runs = {}
        for path in pathlib.Path(folder).glob("*.json"):
            try:
                for run in reported_runs(path):
                    if not run.get("error_occurred"):
                        self.runs[(path.stem, run.get("run_name", run["name"]))] = run
            except (OSError, ValueError):
                pass

    def milliseconds(self, bench, name):
        run = self.runs[(bench, name)]
        return run["real_time"] * MILLISECONDS[run["time_unit"]]

    def counters_of(self, bench, prefix):
        """The counters of the one run of `bench` whose name starts with `prefix` (a run
        with a fixed iteration count has it in its name)."""
        for (stem, name), run in self.runs.items():
            if stem == bench and (name == prefix or name.startswith(prefix + "/")):
                return run
        raise KeyError(prefix)


# The live preview's draft got this share of the bench's words right before its search was
# tuned for speed; a faster search must not get fewer right.
DRAFT_WORD_ACCURACY = 0.148


def on_device(results):
    run = results.counters_of("LocalTranscriptionBench", "clientWholeCallOverWhisperCli")
    shown = "%.3f (%.0f ms / %.0f ms)" % (run["ratio"], run["client_ms"], run["cli_ms"])
    return shown, run["ratio"] <= 1.03


def alignment(results):
    bench = "TranscriptProcessingBench"
    long_take = results.milliseconds(bench, "alignmentOfALongTake/4000")
    growth = long_take / results.milliseconds(bench, "alignmentOfALongTake/1000")
    shown = "%.3g ms (%.2f × 1000 words)" % (long_take, growth)
    return shown, long_take <= 10 and growth <= 5


def corrector(results):
    time = results.milliseconds("TranscriptProcessingBench", "correctorWithFullDictionary/400")
    return "%.3g ms" % time, time <= 5


def live_preview(results):
    run = results.counters_of("LivePartialBench", "CpuPerAudioSecond")
    cpu, accuracy = run["cpu_per_audio_s"], run["draft_word_accuracy"]
    shown = "%.3g s (draft word accuracy %.3f)" % (cpu, accuracy)
    return shown, cpu <= 0.25 and accuracy >= DRAFT_WORD_ACCURACY


def first_local_take(results):
    run = results.counters_of("DictationRoadBench", "firstLocalTakeAfterPrewarm")
    shown = "%.3f (%.0f ms / %.0f ms)" % (run["ratio"], run["first_ms"], run["later_ms"])
    return shown, run["ratio"] <= 1.20


# The parts of the idle resident set, as the memory benchmark splits it by mapping.
MEMORY_PARTS = [("anon_mb", "anon"), ("qt_libs_mb", "Qt"), ("other_libs_mb", "other libs"),
                ("speech_models_mb", "models"), ("fonts_mb", "fonts")]


def idle_memory(backend, limit_mb):
    def measure(results):
        run = results.counters_of("DictationRoadBench", "idleResidentMemory/backend:%d" % backend)
        parts = ", ".join("%s %.1f" % (label, run[key]) for key, label in MEMORY_PARTS)
        return "%.1f MB (%s)" % (run["rss_mb"], parts), run["rss_mb"] <= limit_mb
    return measure


# What a take may leave resident beyond the idle application (and, when the live preview ran,
# beyond its recognizer, which stays loaded a few idle minutes).
TAKE_ALLOWANCE_MB = 15


def after_long_take(preview):
    def measure(results):
        run = results.counters_of("DictationRoadBench", "residentAfterLongTake/preview:%d" % preview)
        shown = "%.1f MB (idle %.1f MB + %.1f MB" % (run["rss_mb"], run["idle_mb"], run["growth_mb"])
        allowance = TAKE_ALLOWANCE_MB
        if preview:
            recognizer = results.counters_of("DictationRoadBench", "componentResidentCost")
            allowance += recognizer["preview_recognizer_mb"]
            shown += "; recognizer %.1f MB" % recognizer["preview_recognizer_mb"]
        return shown + ")", run["growth_mb"] <= allowance
    return measure


TARGETS = [
    ("on-device client whole call / whisper-cli, median of 5 pairs", on_device, "≤ 1.03"),
    ("alignment of a 4000-word take", alignment, "≤ 10 ms, ≤ 5 × 1000 words"),
    ("corrector, 400 words against the full dictionary", corrector, "≤ 5 ms"),
    ("live preview CPU per second of audio", live_preview,
     "≤ 0.25 s, draft word accuracy ≥ %.3f" % DRAFT_WORD_ACCURACY),
    ("first local take after the launch's prewarm / a later take, device time",
     first_local_take, "≤ 1.20"),
    ("idle resident memory, a build without a backend", idle_memory(0, 60), "≤ 60 MB"),
    ("idle resident memory, preview ready (its recognizer loads at the first press)",
     idle_memory(1, 70), "≤ 70 MB"),
    ("resident memory 10 s after a 60 s cloud take, preview off", after_long_take(0),
     "≤ idle + %d MB" % TAKE_ALLOWANCE_MB),
    ("resident memory 10 s after a 60 s cloud take, preview on", after_long_take(1),
     "≤ idle + recognizer + %d MB" % TAKE_ALLOWANCE_MB),
]


def target_rows(folder):
    results = Results(folder)
    for label, measure, target in TARGETS:
        try:
            shown, met = measure(results)
        except (KeyError, ValueError, ZeroDivisionError):
            shown, met = "no result", False
        yield label, shown, target, "met" if met else "UNMET"


def print_table(table):
    widths = [max(len(row[i]) for row in table) for i in range(len(table[0]) - 1)]
    for index, row in enumerate(table):
        print("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row[:-1])) + "  " + row[-1])
        if index == 0:
            print("  ".join("-" * width for width in widths) + "  " + "-" * 8)


def main(folder):
    table = [("benchmark", "case", "time", "counters")]
    for path in sorted(pathlib.Path(folder).glob("*.json")):
        table.extend(rows(path))
    print_table(table)
    print()
    print_table([("figure", "this run", "target", "mark")] + list(target_rows(folder)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
