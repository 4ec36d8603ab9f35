"""docs/expressions.md: every example builds a Kernel, every refused example fails with its message."""

import pathlib
import re

import polars as pl
import pytest

import _quorvin

PAGE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "expressions.md"
REFUSED = "Refused forms"
# A table row whose first cell is one code span: | `example` | second cell | ...
ROW = re.compile(r"^\| `(?P<example>(?:[^`\\]|\\.)+)` \| (?P<second>[^|]*) \|")


def page_rows():
    """(section, example, second cell) for every example row of the page."""
    section, rows = None, []
    for line in PAGE.read_text().splitlines():
        if line.startswith("## "):
            section = line[3:]
        elif match := ROW.match(line):
            example = match["example"].replace("\\|", "|")
            rows.append((section, example, match["second"].strip().strip("`")))
    return rows


def build(example):
    expr = eval(example, {"pl": pl})  # noqa: S307 - the page is ours
    return _quorvin.Kernel(pl.lit(True), {"x": expr}, pl.lit(True), {})


ACCEPTED = [(section, example) for section, example, _ in page_rows() if section != REFUSED]
REJECTED = [(example, message) for section, example, message in page_rows() if section == REFUSED]


def test_the_page_has_accepted_and_refused_examples():
    assert ACCEPTED and REJECTED


@pytest.mark.parametrize("section, example", ACCEPTED, ids=[example for _, example in ACCEPTED])
def test_every_example_builds_a_kernel(section, example):
    assert isinstance(build(example), _quorvin.Kernel)


@pytest.mark.parametrize("example, message", REJECTED, ids=[example for example, _ in REJECTED])
def test_every_refused_example_fails_with_its_message(example, message):
    with pytest.raises(ValueError) as raised:
        build(example)
    assert message in str(raised.value)
