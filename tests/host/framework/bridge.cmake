# The HTML view, its res: pages and the native-action bridge. WebEngine
# starts slowly on a shared machine, hence the generous timeout.
ovra_add_gtest(host_webview_test SOURCES Tamb.UI.SciterEx_test.cpp Tamb.Resources_test.cpp TIMEOUT 600)
target_include_directories(host_webview_test PRIVATE ${CMAKE_SOURCE_DIR}/module/frame)
