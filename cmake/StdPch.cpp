// Carries the precompiled standard headers the libraries share.
