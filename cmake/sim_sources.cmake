# The simulated drive and disc: the part of the simulation that stands on its own, without the
# engine or the simulated platform. The simulation library holds them, and so do the shims of
# tests/shim/, which the Windows configuration builds as a project of its own. CDAR_SOURCE_DIR
# is the tree's root.
set(CDAR_SIM_DRIVE_SOURCES
  ${CDAR_SOURCE_DIR}/src/sim/cue_sheet.cpp
  ${CDAR_SOURCE_DIR}/src/sim/audio_files.cpp
  ${CDAR_SOURCE_DIR}/src/sim/generated_audio.cpp
  ${CDAR_SOURCE_DIR}/src/sim/virtual_disc.cpp
  ${CDAR_SOURCE_DIR}/src/sim/image_writer.cpp
  ${CDAR_SOURCE_DIR}/src/sim/simulated_drive.cpp
  ${CDAR_SOURCE_DIR}/src/sim/sector_cache.cpp
  ${CDAR_SOURCE_DIR}/src/sim/sector_faults.cpp
  ${CDAR_SOURCE_DIR}/src/sim/drive_timing.cpp
  ${CDAR_SOURCE_DIR}/src/sim/cd_text_packs.cpp
  ${CDAR_SOURCE_DIR}/src/sim/q_subchannel.cpp
  ${CDAR_SOURCE_DIR}/src/sim/flac_image.cpp
)
# The engine's CD-Text decoding, which the packs above are built for: the library holds it,
# and so must the projects that take the simulated drive without the library.
set(CDAR_SIM_DRIVE_ENGINE_SOURCES
  ${CDAR_SOURCE_DIR}/src/disc/cd_text.cpp
  ${CDAR_SOURCE_DIR}/src/disc/shift_jis.cpp
  ${CDAR_SOURCE_DIR}/src/disc/shift_jis_table.cpp
)
