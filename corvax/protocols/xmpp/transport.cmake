# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
# The GIO transport for gloox, its pooled TLS and the guard on what the stream may make gloox
# build, for the plug-in, its tests and the benchmark.
if(NOT TARGET vexo-xmpp-transport)
  find_package(Threads REQUIRED)
  add_library(vexo-xmpp-transport STATIC ${CMAKE_CURRENT_LIST_DIR}/gioconnection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tlspool.cpp ${CMAKE_CURRENT_LIST_DIR}/streamguard.cpp)
  target_include_directories(vexo-xmpp-transport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(vexo-xmpp-transport PUBLIC PkgConfig::GLIB PkgConfig::GLOOX Threads::Threads)
  set_target_properties(vexo-xmpp-transport PROPERTIES POSITION_INDEPENDENT_CODE ON)
  ostrel_warnings(vexo-xmpp-transport)
endif()
