# Rooms the build holds: a library sees its own folder's headers, and only the public headers of
# the libraries it links. The repository root is no include folder of any product library, so an
# include of another room's inside header fails to build ("No such file or directory").
#
#   tavrin_room(target FOLDER folder [HEADERS h...] [INSIDE h...])
#
# FOLDER is the room's folder below the repository root (bridge/http); its headers are every .h
# there (not below), or HEADERS when several libraries share a folder. INSIDE names the ones only
# the room's own sources may include. Each header is linked one by one into the build tree:
#   rooms/<target>/public/<folder>/   the headers not INSIDE: the target's PUBLIC include folder
#   rooms/<target>/inside/<folder>/   all of them: its PRIVATE one
# Tests include what they test from the repository root (tavrin_add_test), insides included.
function(tavrin_room target)
    cmake_parse_arguments(R "" "FOLDER" "HEADERS;INSIDE" ${ARGN})
    set(source ${PROJECT_SOURCE_DIR}/${R_FOLDER})
    if(NOT R_HEADERS)
        file(GLOB R_HEADERS CONFIGURE_DEPENDS RELATIVE ${source} ${source}/*.h)
    endif()
    foreach(header ${R_INSIDE})
        if(NOT header IN_LIST R_HEADERS)
            message(FATAL_ERROR "${target}: INSIDE ${header} is no header of ${R_FOLDER}")
        endif()
    endforeach()
    set(room ${CMAKE_BINARY_DIR}/rooms/${target})
    file(REMOVE_RECURSE ${room})
    file(MAKE_DIRECTORY ${room}/public/${R_FOLDER} ${room}/inside/${R_FOLDER})
    foreach(header ${R_HEADERS})
        file(CREATE_LINK ${source}/${header} ${room}/inside/${R_FOLDER}/${header} SYMBOLIC)
        if(NOT header IN_LIST R_INSIDE)
            file(CREATE_LINK ${source}/${header} ${room}/public/${R_FOLDER}/${header} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(${target} PUBLIC ${room}/public PRIVATE ${room}/inside)
    # Its headers are its sources too: moc finds its classes, and an IDE shows the room whole.
    list(TRANSFORM R_HEADERS PREPEND ${source}/ OUTPUT_VARIABLE paths)
    target_sources(${target} PRIVATE ${paths})
endfunction()
