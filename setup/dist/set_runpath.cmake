# Gives a copied program the run path it has once installed: its libraries
# are looked up only inside the installation, relative to the program's own
# folder, never in the build tree it was linked in.
#   cmake -DFILE=<program> -DRUNPATH=<path> -P set_runpath.cmake
file(RPATH_SET FILE "${FILE}" NEW_RPATH "${RUNPATH}")
