# Installed documents and the Debian package. Included at the end of CMakeLists.txt.
# - `install` puts README.md, copyright (the licence in Debian's machine-readable form, DEP-5) and
#   changelog.gz (CHANGELOG.md written as a Debian changelog, gzip -9n) in share/doc/kesto10/, and
#   the README's pages of doc/ in share/doc/kesto10/doc/, so that its links hold there too.
# - `cpack -G DEB` (the Makefile's `make package`) makes kesto10_<version>_<arch>.deb of everything
#   installed, with its run-time dependencies found by dpkg-shlibdeps; cmake/deb-staging.cmake strips
#   the program, gzips the man pages, adds the lintian overrides and sets the permissions (folders
#   and programs 0755, other files 0644) in the staging folder first.
include(GNUInstallDirs)

# The program and its man page are installed by the rules in CMakeLists.txt.

set(KESTO10_MAINTAINER "the kesto10 authors <kesto10@example.org>" CACHE STRING
  "Maintainer of the Debian package and of its changelog entries, as 'Name <address>'")

# copyright: DEP-5, its licence text taken from LICENSE (each line indented by a space, an empty
# line written " .").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE KESTO10_LICENSE_TEXT)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" KESTO10_COPYRIGHT_MATCH "${KESTO10_LICENSE_TEXT}")
set(KESTO10_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${KESTO10_LICENSE_TEXT}" "Permission is hereby granted" KESTO10_LICENSE_BODY_START)
if(NOT KESTO10_COPYRIGHT OR KESTO10_LICENSE_BODY_START LESS 0)
  message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line or no MIT licence text")
endif()
string(SUBSTRING "${KESTO10_LICENSE_TEXT}" ${KESTO10_LICENSE_BODY_START} -1 KESTO10_LICENSE_BODY)
string(STRIP "${KESTO10_LICENSE_BODY}" KESTO10_LICENSE_BODY)
string(REPLACE "\n\n" "\n.\n" KESTO10_LICENSE_BODY "${KESTO10_LICENSE_BODY}")
string(REPLACE "\n" "\n " KESTO10_LICENSE_BODY "${KESTO10_LICENSE_BODY}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${KESTO10_COPYRIGHT}
License: Expat
 ${KESTO10_LICENSE_BODY}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# changelog.gz: for a native package (a version without a Debian revision) Debian's policy wants the
# changelog in Debian's form under this name.
find_program(AWK_EXECUTABLE NAMES awk mawk gawk REQUIRED)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
add_custom_command(OUTPUT changelog.gz
  COMMAND ${AWK_EXECUTABLE} -v package=${PROJECT_NAME} -v "maintainer=${KESTO10_MAINTAINER}"
    -v out=changelog -f ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.awk ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  COMMAND ${GZIP_EXECUTABLE} -9nf changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.awk
  COMMENT "Writing CHANGELOG.md as the Debian changelog changelog.gz"
  VERBATIM)
add_custom_target(kesto10_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)

install(FILES
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_BINARY_DIR}/copyright
  ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/doc/batch.md
  ${PROJECT_SOURCE_DIR}/doc/dialogue.md
  ${PROJECT_SOURCE_DIR}/doc/install.md
  ${PROJECT_SOURCE_DIR}/doc/performance.md
  ${PROJECT_SOURCE_DIR}/doc/testing.md
  ${PROJECT_SOURCE_DIR}/doc/workflow.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
# The Snakemake workflow of doc/workflow.md, run from there: snakemake -s PREFIX/share/kesto10/workflow/Snakefile.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/workflow/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/kesto10/workflow
  PATTERN __pycache__ EXCLUDE
  PATTERN .snakemake EXCLUDE)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KESTO10_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTO10_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search FASTA files for protein and nucleotide motifs")
set(CPACK_PACKAGE_DESCRIPTION
"kesto10 searches FASTA files of protein or nucleotide sequences, plain or
gzip-compressed, for short motifs and reports every occurrence: directly
(protein against protein, DNA against DNA) or translated (protein motifs
against DNA read in three frames, on both strands on request, with a filter
for stop codons).

Motifs are written with wildcards and sets of residues, or in PROSITE
notation, and may match either case, read IUPAC nucleotide codes as sets or
allow mismatches. Hits are written as TSV, BED or GFF3. Entries of any length
are searched whole in flat memory. Without arguments the program runs an
interactive dialogue over dfile.txt in the current folder.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends found by dpkg-shlibdeps: the C library, isa-l (libisal2) and htslib (libhts3); .ci/check-package
# checks for them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-staging.cmake)
# Read by cmake/deb-staging.cmake.
set(CPACK_KESTO10_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_KESTO10_STRIP "${CMAKE_STRIP}")
set(CPACK_KESTO10_GZIP "${GZIP_EXECUTABLE}")
include(CPack)
