# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""The project's hostile SGI files (the load fuzzer's seed corpus: headers
that claim what they cannot hold, tables and rows out of place, cuts at every
boundary) through read(), info() and check(), each file in a process of its
own: an SgiError or an image, never a crash. A child ended by a signal, or
raising anything but SgiError, fails the test."""

import multiprocessing
import os
from pathlib import Path

import pytest

import sgiimage
from conftest import ROOT

CORPUS = sorted((ROOT / "fuzz" / "corpus" / "fuzz_load").iterdir())
UNEXPECTED = 3


def exercise(path):
    data = Path(path).read_bytes()
    # As the corpus holds them, and without the four bytes that steer the fuzzer.
    for source in (path, memoryview(data), memoryview(data[:-4])):
        for call in (sgiimage.read, lambda s: sgiimage.read(s, bits=8), sgiimage.info, sgiimage.check):
            try:
                call(source)
            except sgiimage.SgiError:
                pass
            except BaseException:
                os._exit(UNEXPECTED)


def run_isolated(path):
    child = multiprocessing.get_context("fork").Process(target=exercise, args=(str(path),))
    child.start()
    child.join(60)
    if child.is_alive():
        child.kill()
        child.join()
        return "did not end within 60 s"
    if child.exitcode < 0:
        return f"killed by signal {-child.exitcode}"
    if child.exitcode == UNEXPECTED:
        return "raised something other than SgiError"
    return None if child.exitcode == 0 else f"exit code {child.exitcode}"


def test_the_corpus_is_there():
    assert CORPUS, "fuzz/corpus/fuzz_load is empty or missing"


@pytest.mark.parametrize("path", CORPUS, ids=[p.name for p in CORPUS])
def test_hostile_file_raises_or_reads_but_never_crashes(path):
    assert run_isolated(path) is None, path.name
