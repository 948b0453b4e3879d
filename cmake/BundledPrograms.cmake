# The program expects git and git-lfs inside its resources folder, as an application bundle ships them.
# Here those paths are links to the system's programs.
find_program(VANTREL_SYSTEM_GIT git REQUIRED)
find_program(VANTREL_SYSTEM_GIT_LFS git-lfs)
execute_process(COMMAND "${VANTREL_SYSTEM_GIT}" --exec-path
  OUTPUT_VARIABLE VANTREL_GIT_EXEC_PATH OUTPUT_STRIP_TRAILING_WHITESPACE)
set(VANTREL_GIT_TEMPLATES "/usr/share/git-core/templates")
if(NOT VANTREL_SYSTEM_GIT_LFS)
  set(VANTREL_SYSTEM_GIT_LFS "/usr/bin/git-lfs")
endif()

function(vantrel_link_resource link target)
  get_filename_component(dir "${VANTREL_RESOURCES_DIR}/${link}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(CREATE_LINK "${target}" "${VANTREL_RESOURCES_DIR}/${link}" SYMBOLIC)
endfunction()

vantrel_link_resource("git/bin/git" "${VANTREL_SYSTEM_GIT}")
vantrel_link_resource("git/libexec/git-core" "${VANTREL_GIT_EXEC_PATH}")
vantrel_link_resource("git/share/git-core/templates" "${VANTREL_GIT_TEMPLATES}")
vantrel_link_resource("git-lfs/bin/git-lfs" "${VANTREL_SYSTEM_GIT_LFS}")
