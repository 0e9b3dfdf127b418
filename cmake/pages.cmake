# The content store of the local pages is produced by the packer in shell/tools.
add_subdirectory("${PROJECT_SOURCE_DIR}/shell/tools" "${PROJECT_BINARY_DIR}/shell/tools")

# kv_pack_pages(<target> PAGES_DIR <dir>)
# An object library defining shell::pages::compiled_content_store() from every file below <dir>. Link
# exactly one such library into each executable that serves local pages. The glob is re-checked at
# every build, so adding, changing or removing a page repacks the store.
function(kv_pack_pages target)
  cmake_parse_arguments(ARG "" "PAGES_DIR" "" ${ARGN})
  if(NOT ARG_PAGES_DIR)
    message(FATAL_ERROR "kv_pack_pages(${target}): PAGES_DIR is required")
  endif()
  file(GLOB_RECURSE pages CONFIGURE_DEPENDS LIST_DIRECTORIES false "${ARG_PAGES_DIR}/*")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  add_custom_command(OUTPUT "${out}"
    COMMAND kv_pack_pages "${ARG_PAGES_DIR}" "${out}"
    DEPENDS kv_pack_pages ${pages}
    COMMENT "Packing the local pages of ${ARG_PAGES_DIR}"
    VERBATIM)
  add_library(${target} OBJECT "${out}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/shell/src")
endfunction()
