# Writes korvex_version.h, which holds the version text for the code, into
# `output_dir`.
function(korvex_version_header version output_dir)
  set(KORVEX_VERSION ${version})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/korvex_version.h.in
                 ${output_dir}/korvex_version.h @ONLY)
endfunction()
