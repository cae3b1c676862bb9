"""The test suites; tests/expected.py holds what every one of them expects."""
