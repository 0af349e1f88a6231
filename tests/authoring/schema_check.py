#!/usr/bin/env python3
"""The scene schema, checked by an independent validator (python3-jsonschema, draft 2020-12):
it takes the scenes we ship and every example of docs/scene-format.md, and refuses a value
of the wrong type and a field no class has.

usage: schema_check.py VELLUMINE-PACK SOURCE-DIR DEMO-DOCUMENT WORK-DIR"""
import json
import subprocess
import sys
from pathlib import Path

from jsonschema import Draft202012Validator

pack, source, demo_document, work = sys.argv[1], Path(sys.argv[2]), sys.argv[3], Path(sys.argv[4])
work.mkdir(parents=True, exist_ok=True)
failures = []

schema = json.loads(subprocess.run([pack, "schema"], check=True, capture_output=True, text=True).stdout)
Draft202012Validator.check_schema(schema)
definitions = schema["$defs"]


def validator_of(sub):
    """A validator of a part of the schema, its definitions in reach."""
    return Draft202012Validator(dict(sub, **{"$defs": definitions}))


whole = Draft202012Validator(schema)


def check(what, validator, value):
    errors = sorted(validator.iter_errors(value), key=lambda e: list(e.path))
    for e in errors[:3]:
        failures.append(f"{what}: {'/'.join(map(str, e.path))}: {e.message[:300]}")


def refused(what, validator, value):
    if validator.is_valid(value):
        failures.append(f"{what}: accepted, but it must be refused")


# Scenes we ship or test with, as they are, and a dump of the demo listing every field.
for scene in [source / "resources/demo/scene.json", source / "resources/sample/scene.json",
              source / "tests/e2e/data/render_bytes/scene.json"]:
    check(str(scene.relative_to(source)), whole, json.loads(scene.read_text()))
dump = work / "dump"
subprocess.run([pack, "dump", demo_document, "--all", "--force", "-o", str(dump)], check=True,
               capture_output=True)
check("dump --all of the demo", whole, json.loads((dump / "scene.json").read_text()))

# Every example of the format's guide. A block holds whole JSON values one after another, or
# "key": value members of a larger object; one with "..." is an outline, not an example.
slide = validator_of({"$ref": "#/$defs/slide"})
music = validator_of(schema["properties"]["musicItems"]["items"])
member_schemas = {"resources": schema["properties"]["resources"], "picture": {"$ref": "#/$defs/pictureLink"}}
guide = (source / "docs/scene-format.md").read_text().split("\n")
blocks, inside, start = [], None, 0
for number, line in enumerate(guide, 1):
    if line.strip() == "```json":
        inside, start = [], number
    elif line.strip() == "```" and inside is not None:
        blocks.append((start, "\n".join(inside)))
        inside = None
    elif inside is not None:
        inside.append(line)
examples = 0
decoder = json.JSONDecoder()
for start, text in blocks:
    where = f"docs/scene-format.md:{start}"
    if "..." in text:
        continue
    values, at, stripped = [], 0, text.strip()
    try:
        while at < len(stripped):
            value, at = decoder.raw_decode(stripped, at)
            values.append(value)
            while at < len(stripped) and stripped[at].isspace():
                at += 1
    except json.JSONDecodeError:
        values = None
    if values is None:
        # Members: each group of lines that starts with "key": at the margin, checked against
        # what that key takes.
        groups = []
        for line in text.split("\n"):
            if line.startswith('"') or not groups:
                groups.append(line)
            else:
                groups[-1] += "\n" + line
        pairs = []
        for group in groups:
            try:
                pairs += list(json.loads("{" + group + "}").items())
            except json.JSONDecodeError as e:
                failures.append(f"{where}: not JSON: {e}")
        for key, value in pairs:
            if key not in member_schemas:
                failures.append(f"{where}: an example of \"{key}\", which this check does not know")
                continue
            check(f"{where} \"{key}\"", validator_of(member_schemas[key]), value)
            examples += 1
        continue
    for value in values:
        examples += 1
        if "slides" in value:
            check(where, whole, value)
        elif "class" in value and value["class"] in definitions:
            check(f"{where} {value['class']}", validator_of({"$ref": "#/$defs/" + value["class"]}), value)
        elif "picture" in value or "light" in value:
            check(f"{where} slide", slide, value)
        elif "file" in value:
            check(f"{where} music", music, value)
        else:
            failures.append(f"{where}: an example this check cannot place: {str(value)[:80]}")
if examples < 20:
    failures.append(f"only {examples} examples found in docs/scene-format.md")

# What the importer refuses, the schema refuses.
bird = validator_of({"$ref": "#/$defs/DS_BirdConstructor"})
refused("a count given as text", bird, {"class": "DS_BirdConstructor", "count": "seven"})
refused("a mistyped field", bird, {"class": "DS_BirdConstructor", "cuont": 7})
refused("a count below zero", bird, {"class": "DS_BirdConstructor", "count": -1})
refused("a colour without its #", validator_of({"$ref": "#/$defs/DS_WaterFX"}), {"class": "DS_WaterFX", "tint": "E0F0FF"})
refused("a slide with a picture and a layer", slide,
        {"picture": "a.jpg", "light": {"class": "DS_2D_Light", "picture": "a.jpg"}})
refused("a scene field no scene has", whole, {"slides": [], "slideshow": 1})
refused("an unknown class", whole, {"slides": [{"picture": "a.jpg", "constructors": [{"class": "DS_Unicorn"}]}]})

for failure in failures:
    print(failure)
print(f"schema check: {examples} examples from the guide; {len(failures)} failures")
sys.exit(1 if failures else 0)
