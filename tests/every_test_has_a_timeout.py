"""Reads `ctest --show-only=json-v1` on standard input and fails, naming
them, when some tests have no TIMEOUT property of their own."""
import json
import sys

tests = json.load(sys.stdin)["tests"]
missing = [test["name"] for test in tests
           if not any(p["name"] == "TIMEOUT" for p in test.get("properties", []))]
if missing:
    print("no TIMEOUT:", *missing)
sys.exit(1 if missing else 0)
