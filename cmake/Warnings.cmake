# Warnings for every target of the project; errors when VARDSNOW_WERROR is on
# (CI turns it on).
add_library(vardsnow_warnings INTERFACE)
target_compile_options(vardsnow_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wformat=2 -Wundef
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast>
  $<$<BOOL:${VARDSNOW_WERROR}>:-Werror>)

# The plug-in's own code on top: every widening or narrowing of a float is
# written out, so the single-precision rule can be read off the source.
add_library(vardsnow_plugin_warnings INTERFACE)
target_link_libraries(vardsnow_plugin_warnings INTERFACE vardsnow_warnings)
target_compile_options(vardsnow_plugin_warnings INTERFACE -Wdouble-promotion -Wfloat-conversion)
