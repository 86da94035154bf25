# tavrin_warnings: the warning flags, as a target that each of our own targets links privately,
# so that libraries built alongside (GoogleTest in cross builds) keep their own.
add_library(tavrin_warnings INTERFACE)
if(MSVC)
    target_compile_options(tavrin_warnings INTERFACE /W4 /permissive- $<$<BOOL:${TAVRIN_WERROR}>:/WX>)
else()
    target_compile_options(tavrin_warnings INTERFACE -Wall -Wextra -Wpedantic
                           $<$<BOOL:${TAVRIN_WERROR}>:-Werror>)
endif()
