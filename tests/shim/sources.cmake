# Sources of the shims and of rip_check, shared by the native configuration and the project
# that builds the Windows configuration's host programs. CDAR_SOURCE_DIR is the tree's root.
set(CDAR_SHIM_DIR ${CDAR_SOURCE_DIR}/tests/shim)
include(${CDAR_SOURCE_DIR}/cmake/sim_sources.cmake)
# What both shims hold: the simulated drive and disc (without the engine), set up from the
# environment, and their answers to SG_IO and the CD-ROM ioctls.
set(CDAR_SHIM_CORE_SOURCES
  ${CDAR_SHIM_DIR}/shim_drive.cpp
  ${CDAR_SHIM_DIR}/shim_log.cpp
  ${CDAR_SHIM_DIR}/sg_io.cpp
  ${CDAR_SHIM_DIR}/cdrom_ioctl.cpp
  ${CDAR_SIM_DRIVE_SOURCES}
  ${CDAR_SIM_DRIVE_ENGINE_SOURCES}
)
set(CDAR_RIP_CHECK_SOURCES
  ${CDAR_SHIM_DIR}/rip_check.cpp
  ${CDAR_SOURCE_DIR}/tools/cdar/audio_check.cpp
  ${CDAR_SOURCE_DIR}/tools/cdar/disc_id.cpp
  ${CDAR_SOURCE_DIR}/tools/cdar/disc_text.cpp
  ${CDAR_SOURCE_DIR}/tools/cdar/disc_toc.cpp
  ${CDAR_SOURCE_DIR}/tools/cdar/ripping.cpp
  ${CDAR_SOURCE_DIR}/tools/cdar/sha1.cpp
  ${CDAR_SOURCE_DIR}/tools/cdar/toc_text.cpp
  ${CDAR_SIM_DRIVE_SOURCES}
  ${CDAR_SIM_DRIVE_ENGINE_SOURCES}
)
set(CDAR_SHIM_INCLUDE_DIRS ${CDAR_SOURCE_DIR}/src ${CDAR_SHIM_DIR} ${CDAR_SOURCE_DIR}/tools/cdar
                           ${CDAR_SOURCE_DIR}/include)

# A shim: a shared library whose only exported symbols are the calls it intercepts, listed in
# its version script, so that nothing else of it (the C++ runtime's templates) takes the place
# of the program's own.
function(cdar_shim_library name main versionScript)
  add_library(${name} SHARED ${main} ${CDAR_SHIM_CORE_SOURCES})
  target_include_directories(${name} PRIVATE ${CDAR_SHIM_INCLUDE_DIRS})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden LINK_DEPENDS ${versionScript})
  target_link_options(${name} PRIVATE -Wl,--version-script=${versionScript})
endfunction()
