# What an installation holds beside the programs and the man pages, and the
# Debian package of it all (make deb, or cpack -G DEB in the build folder).
include(GNUInstallDirs)

# The examples make an installed program usable at once: the default motif file
# and two sequences, copied into a fresh folder. Output files from runs of the
# examples in the source tree stay behind.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zelmor/examples
        PATTERN "*.deg" EXCLUDE
        PATTERN "*.actual" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/COPYING DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelmor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ZELMOR developers <zelmor@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find nucleotide motif sites with one or two mismatches")
set(CPACK_PACKAGE_DESCRIPTION [=[
ZELMOR finds transcription-factor binding sites, promoter elements and other
short nucleotide motifs in a DNA sequence, allowing one or two mismatched
nucleotides. It reports every site of a collection of named motifs, as a list
or as a text display of the sequence with each motif's name above its site.
.
The three console programs (zelmor-ansi, zelmor-plain, zelmor-step) ask their
settings in a short dialogue and differ only in how they use the console. The
zelmor command scans FASTA, FASTQ and gzipped files on both strands for
pipelines, writing TSV, BED, GFF3, HTML or the display.
Example motif and sequence files are in /usr/share/zelmor/examples.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian wants stripped programs, compressed man pages, a copyright file and a
# changelog; these are made in the staging folder only, so that make install
# stays plain.
set(CPACK_ZELMOR_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/cmake/debian)
set(CPACK_ZELMOR_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianStaging.cmake)
include(CPack)
