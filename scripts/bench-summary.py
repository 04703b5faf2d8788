#!/usr/bin/env python3
"""Prints one table of the Google Benchmark JSON results in a folder: per benchmark its
median (or its single run), the unit, and its counters; errors and skips are named."""
import json
import pathlib
import sys

STANDARD = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type",
    "repetitions", "repetition_index", "threads", "iterations", "real_time", "cpu_time",
    "time_unit", "aggregate_name", "aggregate_unit", "error_occurred", "error_message",
    "label",
}


def rows(path):
    try:
        runs = json.loads(path.read_text()).get("benchmarks", [])
    except (OSError, ValueError) as error:
        yield path.stem, "", "no results (%s)" % error, ""
        return
    aggregated = {run["run_name"] for run in runs if run.get("run_type") == "aggregate"}
    for run in runs:
        if run.get("run_type") == "aggregate":
            if run.get("aggregate_name") != "median":
                continue
        elif run.get("run_name") in aggregated:
            continue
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


def main(folder):
    table = [("benchmark", "case", "time", "counters")]
    for path in sorted(pathlib.Path(folder).glob("*.json")):
        table.extend(rows(path))
    widths = [max(len(row[i]) for row in table) for i in range(3)]
    for index, row in enumerate(table):
        print("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row[:3])) + "  " + row[3])
        if index == 0:
            print("  ".join("-" * width for width in widths) + "  " + "-" * 8)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
