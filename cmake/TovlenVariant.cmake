# tovlen_add_variant(<target> WRAPPER <wrapper.json> SHELL <shell.json>)
#
# Builds the program with the given two documents compiled in: the same
# logic library, its own embedded documents and its own shell context. The
# program proper is one variant (the documents of TOVLEN_WRAPPER_CONFIG and
# TOVLEN_SHELL_CONFIG); tests and benchmarks build others for local sites.
function(tovlen_add_variant target)
  cmake_parse_arguments(ARG "" "WRAPPER;SHELL" "" ${ARGN})
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_generated")
  # The generators run side by side; none of them has to make the folder.
  file(MAKE_DIRECTORY "${dir}")
  tovlen_embed("${dir}/wrapper_document.cpp" tovlen builtin_wrapper_document "${ARG_WRAPPER}")
  tovlen_embed("${dir}/shell_document.cpp" tovlen builtin_shell_document "${ARG_SHELL}")
  orvel_generate_context("${dir}/shell_context.cpp" "${ARG_SHELL}")
  add_executable(${target}
    "${PROJECT_SOURCE_DIR}/src/main.cpp"
    "${dir}/wrapper_document.cpp"
    "${dir}/shell_document.cpp"
    "${dir}/shell_context.cpp")
  target_link_libraries(${target} PRIVATE tovlen_logic orvel_gtk)
endfunction()
