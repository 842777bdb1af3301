# Warnings for every target of the project; errors when VARDSNOW_WERROR is on
# (CI turns it on).
add_library(vardsnow_warnings INTERFACE)
target_compile_options(vardsnow_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wformat=2 -Wundef
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast>
  $<$<BOOL:${VARDSNOW_WERROR}>:-Werror>)

# Results are compared bit for bit across builds: no fused multiply-add, no
# reassociation, for the plug-in and for the tests' reference models alike.
add_compile_options(-ffp-contract=off -fno-fast-math)
