// Keeps the test-support library non-empty before shared helpers exist.
