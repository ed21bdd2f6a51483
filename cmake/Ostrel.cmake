# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later

# Warnings as errors for the project's own code. The toolkit's headers come in
# as system headers through their imported targets. G_CALLBACK casts between
# function types by design, and table initialisers leave reserved slots out.
# The fuzz tree is built with clang, whose warnings differ: there they are only shown.
function(ostrel_warnings target)
  set(werror -Werror)
  if(OSTREL_FUZZ)
    set(werror)
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra ${werror}
    -Wno-unused-parameter -Wno-cast-function-type -Wno-missing-field-initializers
    -Wno-deprecated-declarations)
  # GCC 12's libstdc++ makes -O3 report an overlapping copy in std::string's operator+ with a
  # literal on the left ("/" + name), where none can occur; the warning is only that.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# A library or program that belongs in the installation tree, found through $ORIGIN.
function(ostrel_in_tree target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${OSTREL_TREE}"
    RUNTIME_OUTPUT_DIRECTORY "${OSTREL_TREE}"
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
endfunction()

# Every .cpp below the given folders (helpers add files without touching lists).
function(ostrel_glob_sources out)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    list(APPEND all ${found})
  endforeach()
  list(SORT all)
  set(${out} ${all} PARENT_SCOPE)
endfunction()
