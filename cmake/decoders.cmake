# The libraries of compressed streams, as one interface target, kesto10decoders, for the program's
# library and the fuzz targets' alike: those that decode bzip2, xz and zstd input (Debian:
# libbz2-dev, liblzma-dev, libzstd-dev), and htslib's bgzf, whose blocks `-o NAME.gz` writes
# (libhts-dev; deflate by libdeflate).
if(NOT TARGET kesto10decoders)
  find_package(BZip2)
  find_package(LibLZMA)
  find_path(ZSTD_INCLUDE_DIR zstd.h)
  find_library(ZSTD_LIBRARY zstd)
  if(NOT BZIP2_FOUND OR NOT LIBLZMA_FOUND OR NOT ZSTD_INCLUDE_DIR OR NOT ZSTD_LIBRARY)
    message(FATAL_ERROR "libbz2, liblzma or libzstd not found: install them (Debian: libbz2-dev liblzma-dev libzstd-dev), or run .ci/install-deps")
  endif()
  find_path(HTSLIB_INCLUDE_DIR htslib/bgzf.h)
  find_library(HTSLIB_LIBRARY hts)
  if(NOT HTSLIB_INCLUDE_DIR OR NOT HTSLIB_LIBRARY)
    message(FATAL_ERROR "htslib not found (htslib/bgzf.h and libhts): install it (Debian: libhts-dev), or run .ci/install-deps")
  endif()
  # BGZF blocks read in parallel are inflated by libdeflate (Debian: libdeflate-dev).
  find_path(DEFLATE_INCLUDE_DIR libdeflate.h)
  find_library(DEFLATE_LIBRARY deflate)
  if(NOT DEFLATE_INCLUDE_DIR OR NOT DEFLATE_LIBRARY)
    message(FATAL_ERROR "libdeflate not found: install it (Debian: libdeflate-dev), or run .ci/install-deps")
  endif()
  add_library(kesto10decoders INTERFACE)
  target_include_directories(kesto10decoders INTERFACE ${ZSTD_INCLUDE_DIR} ${HTSLIB_INCLUDE_DIR} ${DEFLATE_INCLUDE_DIR})
  target_link_libraries(kesto10decoders INTERFACE BZip2::BZip2 LibLZMA::LibLZMA ${ZSTD_LIBRARY} ${HTSLIB_LIBRARY} ${DEFLATE_LIBRARY})
endif()
