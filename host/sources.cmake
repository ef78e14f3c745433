# The host's sources, and its platform files: host_os_posix.cpp with the
# network HotSync (serve.cpp, device.cpp), or for hotsync.exe host_os_win32.cpp
# with network_win32.cpp, which says that it has none.
set(HOTSYNC_HOST_SOURCES)
foreach(source admin backup check conduit_loader configure diff dry_run log_view main
               progress_line restore session show sync sync_settings text)
  list(APPEND HOTSYNC_HOST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${source}.cpp)
endforeach()
if(WIN32)
  list(APPEND HOTSYNC_HOST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_os_win32.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/network_win32.cpp)
else()
  list(APPEND HOTSYNC_HOST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_os_posix.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/serve.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/device.cpp)
endif()
