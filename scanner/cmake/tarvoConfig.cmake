# find_package(tarvo) gives the imported target tarvo::tarvo: the shared
# library tarvo.so and the directory of tarvo.h.
include("${CMAKE_CURRENT_LIST_DIR}/tarvoTargets.cmake")
