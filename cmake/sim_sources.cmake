# The simulated drive and disc: the part of the simulation that stands on its own, without the
# engine or the simulated platform. The simulation library holds them, and so do the shims of
# tests/shim/, which the Windows configuration builds as a project of its own. CDAR_SOURCE_DIR
# is the tree's root.
set(CDAR_SIM_DRIVE_SOURCES
  ${CDAR_SOURCE_DIR}/src/sim/cue_sheet.cpp
  ${CDAR_SOURCE_DIR}/src/sim/audio_files.cpp
  ${CDAR_SOURCE_DIR}/src/sim/virtual_disc.cpp
  ${CDAR_SOURCE_DIR}/src/sim/image_writer.cpp
  ${CDAR_SOURCE_DIR}/src/sim/simulated_drive.cpp
)
