# The context of a variant whose shell document names its files by absolute
# paths: the icon file's seven images and the asset folder's files are in it.
file(READ "${CONTEXT}" code)
foreach(wanted IN ITEMS "kIcon16[]" "kIcon24[]" "kIcon32[]" "kIcon48[]" "kIcon64[]" "kIcon128[]"
                        "kIcon256[]" "\"/dev.js\"" "\"/cli.js\"" "\"/dev.js.map\"")
  string(FIND "${code}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${CONTEXT} has no ${wanted}")
  endif()
endforeach()
