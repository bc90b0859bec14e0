"""Validates every stored input schema of the given descriptions: each must
be valid against the JSON Schema 2020-12 meta-schema, and each "$ref" in it
must resolve inside the schema itself. Usage: check_schemas.py DUMP DOC...
(DUMP prints one schema per line). KORVEL_GITHUB_DESCRIPTION, when set,
names one more description."""
import json
import os
import subprocess
import sys
import urllib.parse

from jsonschema import Draft202012Validator


def refs(node):
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "$ref" and isinstance(value, str):
                yield value
            else:
                yield from refs(value)
    elif isinstance(node, list):
        for item in node:
            yield from refs(item)


def resolves(schema, ref):
    if not ref.startswith("#"):
        return False
    node = schema
    pointer = urllib.parse.unquote(ref[1:])
    if not pointer:
        return True
    for token in pointer.split("/")[1:]:
        token = token.replace("~1", "/").replace("~0", "~")
        if isinstance(node, dict) and token in node:
            node = node[token]
        elif isinstance(node, list) and token.isdigit() and int(token) < len(node):
            node = node[int(token)]
        else:
            return False
    return isinstance(node, (dict, bool))


def main():
    dump, docs = sys.argv[1], sys.argv[2:]
    github = os.environ.get("KORVEL_GITHUB_DESCRIPTION")
    if github:
        docs.append(github)
    failures = 0
    for doc in docs:
        out = subprocess.run([dump, doc], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            schema = json.loads(line)
            problems = [e.message for e in Draft202012Validator(
                Draft202012Validator.META_SCHEMA).iter_errors(schema)]
            problems += ["unresolved $ref " + r for r in refs(schema) if not resolves(schema, r)]
            if problems:
                failures += 1
                print(f"{doc}: {line[:200]}\n  " + "\n  ".join(problems[:5]))
    sys.exit(1 if failures else 0)


main()
