// A tiny shared object for the dynamic-library tests.
extern "C" int FixtureAnswer_() { return 42; }
