# The libraries of the program. mt_deps gathers the general ones every floor of src/ may use;
# the database, the audio devices and the desktop are linked only by the floor that holds them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3>=3.40)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
# The page server: Boost.Beast (header-only) on Boost.Asio.
find_package(Boost 1.74 REQUIRED)

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)

add_library(mt_deps INTERFACE)
target_include_directories(mt_deps SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(mt_deps INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(mt_deps INTERFACE
  nlohmann_json::nlohmann_json fmt::fmt OpenSSL::Crypto ZLIB::ZLIB CURL::libcurl
  PkgConfig::ICU PkgConfig::RE2 PkgConfig::BROTLI Boost::headers
  Threads::Threads ${CMAKE_DL_LIBS})

# The tests and benchmarks speak to the page server through an HTTP client of another make.
# Debian ships cpp-httplib as a compiled library; its flags must match the ones it was built with.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(mt_http_client INTERFACE)
target_include_directories(mt_http_client SYSTEM INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_link_libraries(mt_http_client INTERFACE PkgConfig::HTTPLIB)
# Audio: PortAudio for microphones and speakers (ALSA for its error hook), libsndfile for WAV
# files, WebRTC's noise suppressor and voice-activity detector (the platform's), and FFTW3 for
# the resampler (the services').
pkg_check_modules(AUDIO_DEVICES REQUIRED IMPORTED_TARGET
  portaudio-2.0 alsa sndfile webrtc-audio-processing)
pkg_check_modules(FFTW REQUIRED IMPORTED_TARGET fftw3f)
