# The libraries that decode bzip2, xz and zstd input (Debian: libbz2-dev, liblzma-dev, libzstd-dev),
# as one interface target, kesto10decoders, for the program's library and the fuzz targets' alike.
if(NOT TARGET kesto10decoders)
  find_package(BZip2)
  find_package(LibLZMA)
  find_path(ZSTD_INCLUDE_DIR zstd.h)
  find_library(ZSTD_LIBRARY zstd)
  if(NOT BZIP2_FOUND OR NOT LIBLZMA_FOUND OR NOT ZSTD_INCLUDE_DIR OR NOT ZSTD_LIBRARY)
    message(FATAL_ERROR "libbz2, liblzma or libzstd not found: install them (Debian: libbz2-dev liblzma-dev libzstd-dev), or run .ci/install-deps")
  endif()
  add_library(kesto10decoders INTERFACE)
  target_include_directories(kesto10decoders INTERFACE ${ZSTD_INCLUDE_DIR})
  target_link_libraries(kesto10decoders INTERFACE BZip2::BZip2 LibLZMA::LibLZMA ${ZSTD_LIBRARY})
endif()
