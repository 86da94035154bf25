# What differs between the platforms we build for, apart from the PC/SC headers.
if(MSVC)
    # The sources are UTF-8 and hold non-ASCII texts.
    add_compile_options(/utf-8)
    add_compile_definitions(_CRT_SECURE_NO_WARNINGS)
endif()
if(WIN32)
    # No min/max macros over std::min and std::max. UNICODE stays off: the PC/SC layer names the
    # ANSI (A) entry points and their structures itself.
    add_compile_definitions(NOMINMAX)
endif()
if(MINGW)
    # The programs carry their C++ runtime, so they run without MinGW's DLLs beside them.
    add_link_options(-static)
endif()
