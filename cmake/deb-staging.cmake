# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once the files to package are installed in its staging
# folder, before the package is made of them; does there what Debian's dh_strip, dh_compress and
# dh_fixperms do in a Debian build:
# - strips the ELF files of bin/ (symbols, .comment and .note);
# - gzips (-9n) every man page not yet compressed;
# - adds the lintian overrides (usr/share/lintian/overrides/kesto10);
# - gives folders and the files of bin/ the mode 0755, every other file 0644, whatever the umask of
#   the build and the modes the install rules gave.
set(dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(path MATCHES "/bin/[^/]+$")
    file(READ "${path}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      execute_process(COMMAND "${CPACK_KESTO10_STRIP}" --remove-section=.comment --remove-section=.note
        "${path}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  elseif(path MATCHES "/man/man[^/]+/[^/]+$" AND NOT path MATCHES "\\.gz$")
    execute_process(COMMAND "${CPACK_KESTO10_GZIP}" -9nf "${path}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

# The tags lintian is told to leave alone, each with its reason.
file(MAKE_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/usr/share/lintian/overrides")
file(COPY_FILE "${CPACK_KESTO10_SOURCE_DIR}/cmake/kesto10.lintian-overrides"
  "${CPACK_TEMPORARY_DIRECTORY}/usr/share/lintian/overrides/kesto10")

file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/usr/*")
foreach(path IN LISTS staged)
  if(IS_DIRECTORY "${path}" OR path MATCHES "/bin/[^/]+$")
    file(CHMOD "${path}" PERMISSIONS ${dir_mode})
  else()
    file(CHMOD "${path}" PERMISSIONS ${file_mode})
  endif()
endforeach()
file(CHMOD "${CPACK_TEMPORARY_DIRECTORY}/usr" PERMISSIONS ${dir_mode})
