# The stand-in's sources. Both builds share all but the Windows calls
# (win32.cpp), which in the Windows DLL are the real KERNEL32.
set(STANDIN_SOURCES
  answers.cpp fault.cpp hostile.cpp libraries.cpp log.cpp pdb.cpp pdb_folder.cpp root.cpp
  sync_manager.cpp trace.cpp)
if(NOT WIN32)
  list(APPEND STANDIN_SOURCES win32.cpp)
endif()
list(TRANSFORM STANDIN_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/src/)
