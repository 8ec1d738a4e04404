# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""The JSON records of `sgitool info` and `sgitool check` against the field
tables of the README, which document them: every field of every record is
in its table with the type it has there, every field the table gives as
"always" is in every record, and every field the table lists is seen in
some record, so that neither the output nor the tables can drift apart.
The tables' field names are dotted paths (`fltInfo.format`,
`findings[].kind`).

Run as: SGI_TOOL=build/bin/sgitool python3 report_schema_test.py README.md
"""

import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TYPES = {
    "integer": lambda v: isinstance(v, int) and not isinstance(v, bool),
    "string": lambda v: isinstance(v, str),
    "boolean": lambda v: isinstance(v, bool),
    "object": lambda v: isinstance(v, dict),
    "array": lambda v: isinstance(v, list),
}


def field_tables(readme):
    """{heading: {field: (type, when)}} for every `| Field | Type | When |`
    table, under the nearest heading above it; a second table under one
    heading is named "HEADING, after TEXT" by the line that leads into it."""
    tables = {}
    heading = lead = None
    current = None
    for line in Path(readme).read_text(encoding="utf-8").splitlines():
        if line.startswith("#"):
            heading, lead, current = line.lstrip("#").strip(), None, None
        elif line.startswith("| Field | Type | When |"):
            name = heading if heading not in tables else f"{heading}, after {lead}"
            current = tables.setdefault(name, {})
        elif current is not None and line.startswith("| `"):
            cells = [c.strip() for c in line.strip("|").split("|")]
            current[cells[0].strip("`")] = (cells[1], cells[2])
        elif line.startswith("|"):
            continue
        else:
            current = None
            if line.strip():
                lead = line.strip()
    return tables


def paths(record, prefix=""):
    """(dotted path, value) of every field, nested objects and arrays of
    objects included."""
    for key, value in record.items():
        path = prefix + key
        yield path, value
        if isinstance(value, dict):
            yield from paths(value, path + ".")
        elif isinstance(value, list) and value and isinstance(value[0], dict):
            for item in value:
                yield from paths(item, path + "[].")


def header(storage=1, bpc=1, dimension=3, width=4, height=2, channels=1, pixmax=255, colormap=0,
           name=b""):
    h = bytearray(512)
    struct.pack_into(">HBBHHHHII", h, 0, 474, storage, bpc, dimension, width, height, channels, 0, pixmax)
    h[24:24 + len(name)] = name
    struct.pack_into(">I", h, 104, colormap)
    return bytes(h)


def rle(rows, width=4, height=2, channels=1, **fields):
    """A run-length file whose rows, in table order, are the given streams."""
    starts, lengths, data = [], [], b""
    first = 512 + 8 * len(rows)
    for row in rows:
        starts.append(first + len(data))
        lengths.append(len(row))
        data += row
    return (header(1, width=width, height=height, channels=channels, **fields)
            + struct.pack(f">{len(rows)}I", *starts) + struct.pack(f">{len(rows)}I", *lengths) + data)


class ReportSchemaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tool = os.environ["SGI_TOOL"]
        cls.tables = field_tables(sys.argv[1])
        cls.dir = Path(tempfile.mkdtemp(prefix="sgi-schema-"))
        files = {
            "rle.sgi": rle([bytes([4, 7, 0]), bytes([0x84, 1, 2, 3, 4, 0])], name=b"a name"),
            "raw.bw": header(0, dimension=2) + bytes(8),
            "ga16.sgi": header(0, bpc=2, width=3, height=3, channels=2, pixmax=65535, colormap=1),
            "wide.sgi": rle([bytes([6, 7, 0]), bytes([4, 7])], colormap=2),
            "cut.sgi": rle([bytes([0x84, 1, 2, 3, 4, 5]), bytes([4, 7, 0])]),
            "z5.sgi": rle([bytes([4, 7, 0])] * 10, channels=5),
            "bad.sgi": header(2),
            "short.sgi": b"\x01\xda" + bytes(100),
        }
        for name, data in files.items():
            (cls.dir / name).write_bytes(data)

    def run_tool(self, *args):
        done = subprocess.run([self.tool, *args], cwd=self.dir, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        return done.returncode, done.stdout.decode()

    def table(self, heading):
        self.assertIn(heading, self.tables, f"README has no field table under '{heading}'")
        return self.tables[heading]

    def assert_documented(self, records, table, what):
        seen = set()
        for record in records:
            self.assertEqual(record.get("schema"), 1, f"{what}: {record}")
            fields = dict(paths(record))
            for path, value in fields.items():
                self.assertIn(path, table, f"{what}: field {path} is not in the README's table")
                kind = table[path][0]
                self.assertTrue(TYPES[kind](value), f"{what}: {path} = {value!r} is not a {kind}")
                seen.add(path)
            for path, (_, when) in table.items():
                # Fields inside array items are always there in every item.
                if when == "always" and "[]" not in path:
                    self.assertIn(path, fields, f"{what}: {record['file']} lacks {path}")
        self.assertEqual(sorted(set(table) - seen), [], f"{what}: documented fields never seen")

    def split(self, records):
        return ([r for r in records if "error" not in r], [r for r in records if "error" in r])

    def test_info_records(self):
        names = ["rle.sgi", "raw.bw", "ga16.sgi", "bad.sgi", "short.sgi", "absent.sgi"]
        code, out = self.run_tool("info", "--json", "--tables", *names)
        self.assertEqual(code, 1)
        records = json.loads(out)
        self.assertIsInstance(records, list)
        self.assertEqual([r["file"] for r in records], names)
        described, errors = self.split(records)
        self.assert_documented(described, self.table("info records"), "info")
        error_table = next(t for h, t in self.tables.items() if h.startswith("info records, after"))
        self.assert_documented(errors, error_table, "info errors")
        # --json-lines: the same records, one a line.
        code, out = self.run_tool("info", "--json-lines", "--tables", *names)
        self.assertEqual([json.loads(line) for line in out.splitlines()], records)

    def test_check_records(self):
        code, out = self.run_tool("check", "--json", "rle.sgi", "wide.sgi", "cut.sgi", "z5.sgi", "absent.sgi")
        self.assertEqual(code, 1)
        records = json.loads(out)
        checked, errors = self.split(records)
        self.assertEqual([r["damaged"] for r in checked], [False, True, True, True])
        self.assertEqual([[f["kind"] for f in r["findings"]] for r in checked[2:]],
                         [["row-past-width"], ["unsupported-channels"]])
        self.assert_documented(checked, self.table("check findings"), "check")
        error_table = next(t for h, t in self.tables.items() if h.startswith("info records, after"))
        self.assert_documented(errors, {k: v for k, v in error_table.items() if k != "fileSize"},
                               "check errors")

    def test_every_finding_kind_is_documented(self):
        """The kinds that check reports here are rows of the README's kind table."""
        text = Path(sys.argv[1]).read_text(encoding="utf-8")
        kinds = set(re.findall(r"^\| `([a-z-]+)` \| (?:damage|note) \|", text, re.M))
        code, out = self.run_tool("check", "--json", "rle.sgi", "wide.sgi", "cut.sgi", "z5.sgi", "ga16.sgi",
                                  "bad.sgi", "short.sgi")
        for record in json.loads(out):
            for finding in record["findings"]:
                self.assertIn(finding["kind"], kinds, finding)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
