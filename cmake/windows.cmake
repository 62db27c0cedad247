# The Windows cross build (mingw-w64, toolchain files beside this one): the platform seam on
# Win32, window messages on real windows, vis_relay.dll and the 32-bit stand-in player, and
# the tests that run under Wine. Included by the top-level CMakeLists.txt instead of the
# Linux build; scripts/cross-build drives it.

# Nothing but the system's DLLs beside our own binaries: the C++ runtime and the threads
# library are linked in.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
add_link_options(-static -static-libgcc -static-libstdc++)

function(win_target tgt)
  target_compile_options(${tgt} PRIVATE -Wall -Wextra -Werror)
  target_include_directories(${tgt} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

set(WIN_I686 OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(WIN_I686 ON)
endif()

# Platform seam: the services that have a Win32 form so far.
file(GLOB WIN_OS_SOURCES CONFIGURE_DEPENDS os/*.cpp os/win32/*.cpp)
add_library(os STATIC ${WIN_OS_SOURCES})
win_target(os)
target_link_libraries(os PUBLIC wininet iphlpapi psapi user32 winmm)

# Window messages on real windows.
file(GLOB WIN_WINMSG_SOURCES CONFIGURE_DEPENDS winmsg/win32/*.cpp)
add_library(winmsg STATIC ${WIN_WINMSG_SOURCES})
win_target(winmsg)
target_link_libraries(winmsg PUBLIC user32)

add_library(player INTERFACE)
target_link_libraries(player INTERFACE winmsg)

if(WIN_I686)
  # The plug-in the 32-bit player loads from its plugins folder.
  file(GLOB WIN_PLUGIN_SOURCES CONFIGURE_DEPENDS plugin/*.cpp)
  add_library(vis_relay SHARED ${WIN_PLUGIN_SOURCES})
  set_target_properties(vis_relay PROPERTIES PREFIX "" C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
  win_target(vis_relay)
  target_link_libraries(vis_relay PRIVATE os winmsg)

  # The stand-in player: host/ as on Linux, with the Windows decoder and sound output of
  # host/win32/. The decoder's header stands in for libsndfile's, so it comes first on the
  # include path.
  set(WIN_HOST_SOURCES host/player.cpp host/playlist.cpp host/source.cpp host/stage.cpp host/analysis.cpp
      host/frame.cpp host/win32/sndfile.cpp host/win32/output.cpp host/vis_loader.cpp)
  add_library(host_lib STATIC ${WIN_HOST_SOURCES})
  win_target(host_lib)
  target_include_directories(host_lib BEFORE PRIVATE ${CMAKE_SOURCE_DIR}/host/win32)
  target_link_libraries(host_lib PUBLIC os winmsg winmm)
  add_executable(ampdeck-host host/main.cpp)
  win_target(ampdeck-host)
  target_link_libraries(ampdeck-host PRIVATE host_lib)
  add_dependencies(ampdeck-host vis_relay)
endif()

# The program's portable layers, compiled for Windows too so that nothing Linux-only creeps
# into them. Left out: FreeType and iconv (the display library draws from the font pack and
# decodes through the code pages instead), the Linux-only ports (g15daemon, SDL), and the files
# whose Windows form is a file of its own in a win32/ folder (console and G15 LCD ports, the
# G15 and the mixer).
set(WIN_LEFT_OUT orvix/font_freetype.cpp orvix/charset_iconv.cpp orvix/drivers/g15daemon.cpp
    orvix/drivers/hidraw.cpp orvix/drivers/sdl.cpp orvix/drivers/tty.cpp devices/hid_g15_hidapi.cpp devices/hid_g15_leds.cpp devices/mixer.cpp)
function(win_layer name)
  # A layer's Windows files sit in its win32/ (and drivers/win32/) folders.
  file(GLOB srcs CONFIGURE_DEPENDS ${name}/*.cpp ${name}/drivers/*.cpp ${name}/win32/*.cpp ${name}/drivers/win32/*.cpp)
  list(FILTER srcs EXCLUDE REGEX ".*/main\\.cpp$")
  foreach(f ${WIN_LEFT_OUT})
    list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  add_library(${name} STATIC ${srcs})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  win_target(${name})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()
if(NOT WIN_I686)
  win_layer(orvix os)
  # The display library's Windows files, and its fonts: the font pack, rendered by a native
  # build of tools/fontpack on this (Linux) machine through FreeType, built into the library.
  include(ExternalProject)
  enable_language(ASM)
  set(WIN_FONT_PACK ${CMAKE_BINARY_DIR}/fontpack-native/orvix-fonts.pack)
  ExternalProject_Add(fontpack_native
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/fontpack
    BINARY_DIR ${CMAKE_BINARY_DIR}/fontpack-native
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${WIN_FONT_PACK})
  set(WIN_FONT_PACK_ASM ${CMAKE_BINARY_DIR}/generated/fontpack_data.S)
  file(WRITE ${WIN_FONT_PACK_ASM} "    .section .rdata,\"dr\"\n    .balign 16\n"
       "    .globl orvix_font_pack_begin\norvix_font_pack_begin:\n    .incbin \"${WIN_FONT_PACK}\"\n"
       "    .globl orvix_font_pack_end\norvix_font_pack_end:\n")
  set_source_files_properties(${WIN_FONT_PACK_ASM} PROPERTIES OBJECT_DEPENDS ${WIN_FONT_PACK})
  target_sources(orvix PRIVATE ${WIN_FONT_PACK_ASM})
  add_dependencies(orvix fontpack_native)
  target_link_libraries(orvix PUBLIC z)
  win_layer(devices os)
  target_link_libraries(devices PUBLIC setupapi hid winmm)
  win_layer(rss os)
  win_layer(state orvix devices player)
  win_layer(winamp state)
  win_layer(pages winamp rss)
  win_layer(config pages)
  win_layer(core config)
  # The files a first run writes (data/'s samples, built in) and the program itself.
  set(WIN_DEFAULTS_CPP ${CMAKE_BINARY_DIR}/generated/default_files.cpp)
  set(WIN_DEFAULTS_TEXT "// Made by CMake from data/: the files a first run writes.\n")
  foreach(f orvix.cfg winamp.dat)
    file(READ ${CMAKE_SOURCE_DIR}/data/${f} text)
    string(MAKE_C_IDENTIFIER ${f} id)
    string(APPEND WIN_DEFAULTS_TEXT "extern const char ampdeck_default_${id}[] = R\"ampdeck_default(${text})ampdeck_default\";\n")
  endforeach()
  file(CONFIGURE OUTPUT ${WIN_DEFAULTS_CPP} CONTENT "${WIN_DEFAULTS_TEXT}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/data/orvix.cfg ${CMAKE_SOURCE_DIR}/data/winamp.dat)
  target_sources(core PRIVATE ${WIN_DEFAULTS_CPP})
  add_executable(ampdeck core/main.cpp)
  win_target(ampdeck)
  target_compile_definitions(ampdeck PRIVATE AMPDECK_VERSION="${PROJECT_VERSION}")
  target_link_libraries(ampdeck PRIVATE core)
endif()

enable_testing()
add_subdirectory(tests/wine)
