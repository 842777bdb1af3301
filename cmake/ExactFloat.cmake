# Flake positions are compared bit for bit across builds, compilers and
# targets: single precision in the written order, so no fused multiply-add
# (-ffp-contract=off) and no reassociation (never -ffast-math). For every
# target of the project: the plug-in, and the tests' reference models, which
# must round as the plug-in does.
add_compile_options(-ffp-contract=off -fno-fast-math)
