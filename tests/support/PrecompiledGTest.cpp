// The one source of the target whose precompiled GoogleTest headers the
// test binaries share; it holds nothing itself.
