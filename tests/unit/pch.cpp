// Empty source of the target that builds the unit tests' precompiled header.
