# The local database: persister, schema and seed, session data, dictionaries.
# The session's login goes through the module's user service: linked here.
ovra_add_gtest(host_data_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Tamb.Data.Persister_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Tamb.Data.Session_test.cpp
  LIBS PkgConfig::SQLITE3 ovra_app)
