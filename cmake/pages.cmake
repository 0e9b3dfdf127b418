# The content store of the local pages is produced by the packer in shell/tools.
add_subdirectory("${PROJECT_SOURCE_DIR}/shell/tools" "${PROJECT_BINARY_DIR}/shell/tools")

# kv_pack_pages(<target> PAGES_DIR <dir> [DOMAIN <service domain>] [EXTRA <dir>=<key prefix>...]
#               [PATCH <command...>])
# An object library defining shell::pages::compiled_content_store() from every file below <dir>. Link
# exactly one such library into each executable that serves local pages. The glob is re-checked at
# every build, so adding, changing or removing a page repacks the store. DOMAIN replaces the pages'
# "@APP_DOMAIN@" marker. EXTRA folders are stored under their key prefix. PATCH runs on the generated
# source (its path appended) before it is compiled: tests use it to store a hash that no longer fits.
function(kv_pack_pages target)
  cmake_parse_arguments(ARG "" "PAGES_DIR;DOMAIN" "EXTRA;PATCH" ${ARGN})
  set(domain_args)
  if(ARG_DOMAIN)
    set(domain_args --domain "${ARG_DOMAIN}")
  endif()
  if(NOT ARG_PAGES_DIR)
    message(FATAL_ERROR "kv_pack_pages(${target}): PAGES_DIR is required")
  endif()
  file(GLOB_RECURSE pages CONFIGURE_DEPENDS LIST_DIRECTORIES false "${ARG_PAGES_DIR}/*")
  foreach(extra IN LISTS ARG_EXTRA)
    string(REGEX REPLACE "=.*$" "" extra_dir "${extra}")
    file(GLOB_RECURSE extra_pages CONFIGURE_DEPENDS LIST_DIRECTORIES false "${extra_dir}/*")
    list(APPEND pages ${extra_pages})
  endforeach()
  set(patch_command)
  if(ARG_PATCH)
    set(patch_command COMMAND ${ARG_PATCH} "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  add_custom_command(OUTPUT "${out}"
    COMMAND kv_pack_pages ${domain_args} "${ARG_PAGES_DIR}" ${ARG_EXTRA} "${out}"
    ${patch_command}
    DEPENDS kv_pack_pages ${pages}
    COMMENT "Packing the local pages of ${ARG_PAGES_DIR}"
    VERBATIM)
  add_library(${target} OBJECT "${out}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/shell/src")
endfunction()
