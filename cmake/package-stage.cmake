# Run by CPack on the staged files before it builds the package: Debian
# keeps manual pages and changelogs compressed with gzip -9n, so that the
# same sources give the same package.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(COPY "${CPACK_KELDRAN_CHANGELOG}" DESTINATION "${staged}/${CPACK_KELDRAN_DOCDIR}")
file(GLOB pages "${staged}/${CPACK_KELDRAN_MANDIR}/man1/*.1")
foreach(file IN LISTS pages ITEMS "${staged}/${CPACK_KELDRAN_DOCDIR}/changelog")
  execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
