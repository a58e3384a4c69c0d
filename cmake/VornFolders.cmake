# Each folder of the library builds as a target of its own that sees only its own headers and those of
# the folders it names below it, through a folder of links made for it: an include from a folder above
# fails the build. The library `vorn` is made of their objects.
set(VORN_FOLDER_TARGETS)

function(vorn_folder_library folder)
    cmake_parse_arguments(ARG "" "" "BELOW;SOURCES;PRIVATE_LIBS" ${ARGN})
    set(view ${PROJECT_BINARY_DIR}/folder-views/${folder})
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view})
    foreach(seen ${folder} ${ARG_BELOW})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${seen} ${view}/${seen} SYMBOLIC)
    endforeach()
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    add_library(vorn_${folder} OBJECT ${sources} ${ARG_SOURCES})
    target_include_directories(vorn_${folder} PRIVATE ${view})
    target_compile_features(vorn_${folder} PRIVATE cxx_std_20)
    target_link_libraries(vorn_${folder} PRIVATE ${VORN_EXTERNAL_LIBS} ${ARG_PRIVATE_LIBS})
    set(VORN_FOLDER_TARGETS ${VORN_FOLDER_TARGETS} vorn_${folder} PARENT_SCOPE)
endfunction()
