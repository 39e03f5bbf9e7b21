// A library that loads but has no printing entry, for the tests of a wrong printing library.
#include "plugins/dev_plugin.h"

QMS_PLUGIN_EXPORT int init_dev(const char*) {
  return 0;
}
