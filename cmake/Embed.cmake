# tovlen_embed(<output.cpp> <namespace> <function> <input file>)
#
# Generates, at build time, a translation unit that defines
#   std::string_view <namespace>::<function>()
# returning the input file's bytes. The input is never read at run time.
set(TOVLEN_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake")

function(tovlen_embed output namespace function input)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${input} -DOUTPUT=${output}
            -DNAMESPACE=${namespace} -DFUNCTION=${function} -P "${TOVLEN_EMBED_SCRIPT}"
    DEPENDS "${input}" "${TOVLEN_EMBED_SCRIPT}"
    COMMENT "Embedding ${input}"
    VERBATIM)
endfunction()
