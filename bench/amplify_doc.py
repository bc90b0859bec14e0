#!/usr/bin/env python3
"""Writes an API description that amplifies schema copies: N operations whose
request bodies all reference D0, where D0 -> D1 -> ... -> D(DEFS-1) is a chain
of component schemas, each with a few properties and a long description. Every
operation's input schema reaches the whole chain, so a loader that copies the
chain per operation needs N times its size.

Usage: amplify_doc.py [OPERATIONS [DEFINITIONS]] > doc.json
Defaults: 1000 operations, 100 definitions (about 1.3 MB).
"""
import json
import sys


def build(operations: int, definitions: int) -> dict:
    schemas = {}
    for i in range(definitions):
        props = {
            "id": {"type": "integer", "description": f"identifier of D{i}"},
            "name": {"type": "string", "maxLength": 200},
            "tags": {"type": "array", "items": {"type": "string"}},
        }
        for k in range(8):
            props[f"note{k}"] = {"type": "string", "description": f"note {k} " + "x" * 1000}
        if i + 1 < definitions:
            props["next"] = {"$ref": f"#/components/schemas/D{i + 1}"}
        schemas[f"D{i}"] = {
            "type": "object",
            "description": f"Definition {i} of the chain. " + "lorem ipsum " * 50,
            "properties": props,
            "required": ["id"],
        }
    paths = {}
    for n in range(operations):
        paths[f"/items{n}/{{item_id}}"] = {
            "post": {
                "operationId": f"op{n}",
                "summary": f"Operation {n}",
                "parameters": [
                    {"name": "item_id", "in": "path", "required": True,
                     "schema": {"type": "string"}},
                ],
                "requestBody": {
                    "required": True,
                    "content": {"application/json": {
                        "schema": {"$ref": "#/components/schemas/D0"}}},
                },
                "responses": {"200": {"description": "ok"}},
            }
        }
    return {
        "openapi": "3.0.3",
        "info": {"title": "amplify", "version": "1"},
        "servers": [{"url": "http://localhost/"}],
        "paths": paths,
        "components": {"schemas": schemas},
    }


def main() -> None:
    operations = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    definitions = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    json.dump(build(operations, definitions), sys.stdout, separators=(",", ":"))


if __name__ == "__main__":
    main()
