/*
 * Holds the one ViewToolServices object, built on first call and shared by its callers.
 */
#include "views/tools/view_tools.h"

ViewToolServices& ViewTools() {
  static ViewToolServices services;
  return services;
}
