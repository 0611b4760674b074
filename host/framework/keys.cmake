# Certificate keys through PKCS#11 (libp11), and the pinyin initials table,
# generated at build time from the Unicode Han database.
pkg_check_modules(LIBP11 REQUIRED IMPORTED_TARGET libp11)
target_link_libraries(libtamb PRIVATE PkgConfig::LIBP11)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_file(OVRA_UNIHAN_READINGS
  NAMES Unihan_Readings.txt Unihan_Readings.txt.bz2 Unihan_Readings.txt.gz Unihan.zip
  PATHS /usr/share/unicode /usr/share/unicode-data /usr/share/unicode/ucd
  NO_DEFAULT_PATH
  DOC "Unihan_Readings.txt (plain, .bz2, .gz) or Unihan.zip")
if(NOT OVRA_UNIHAN_READINGS)
  message(FATAL_ERROR "The Unicode Han database is missing: run scripts/install-deps (Debian package "
                      "unicode-data) or pass -DOVRA_UNIHAN_READINGS=<Unihan_Readings.txt>.")
endif()
set(TAMB_PINYIN_TABLE ${CMAKE_CURRENT_BINARY_DIR}/Tamb.PinYin.Table.inc)
add_custom_command(
  OUTPUT ${TAMB_PINYIN_TABLE}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/make-pinyin-table.py ${OVRA_UNIHAN_READINGS}
          ${TAMB_PINYIN_TABLE}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make-pinyin-table.py ${OVRA_UNIHAN_READINGS}
  COMMENT "Generating the pinyin initials table from the Unicode Han database")
target_sources(libtamb PRIVATE ${TAMB_PINYIN_TABLE})
target_include_directories(libtamb PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
