# Run by CPack between the installation into its staging folder and the
# building of the .deb: turns the staged tree into what Debian policy asks for.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
set(doc ${root}/usr/share/doc/${CPACK_PACKAGE_NAME})
if(NOT IS_DIRECTORY ${root}/usr/bin)
  message(FATAL_ERROR "no usr/bin under the staging folder ${root}")
endif()

function(gzip_best file)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

# Stripped as Debian's own packages are: no symbols, no compiler notes.
file(GLOB programs ${root}/usr/bin/*)
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_ZELMOR_STRIP} --remove-section=.comment --remove-section=.note
                          --strip-unneeded ${program} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${program} failed")
  endif()
endforeach()

# Man pages compressed; a link to a page then points to the compressed page.
file(GLOB pages ${root}/usr/share/man/man*/*)
foreach(page ${pages})
  if(IS_SYMLINK ${page})
    file(READ_SYMLINK ${page} target)
    file(REMOVE ${page})
    file(CREATE_LINK ${target}.gz ${page}.gz SYMBOLIC)
  elseif(NOT page MATCHES "\\.gz$")
    gzip_best(${page})
  endif()
endforeach()

# The copyright file points to Debian's own copy of the licence text instead.
file(REMOVE ${doc}/COPYING)
file(COPY ${CPACK_ZELMOR_DEBIAN_DIR}/copyright DESTINATION ${doc})
configure_file(${CPACK_ZELMOR_DEBIAN_DIR}/changelog.in ${doc}/changelog @ONLY)
gzip_best(${doc}/changelog)
