// The entry points of libdevcaller.so. Loading the library reads the log grade of
// "lib\olvLib.ini" and opens the log "olv"; unloading stops the receive thread and closes the
// serial line.
#include <memory>

#include "common/base/settings_file.h"
#include "common/base/wl_log.h"
#include "plugins/caller/caller_device.h"
#include "plugins/dev_plugin.h"

namespace {

struct Plugin {
  Plugin() {
    log.grade = ReadLogGrade("lib\\olvLib.ini");
    log.Open("olv");
    device = std::make_unique<qms::devcaller::CCallerDevice>(&log);
  }
  ~Plugin() { device.reset(); }
  CWlLog log;
  std::unique_ptr<qms::devcaller::CCallerDevice> device;
};

Plugin& Instance() {
  static Plugin plugin;
  return plugin;
}

// Created when the library is loaded, not on the first call.
[[maybe_unused]] Plugin& loaded = Instance();

}  // namespace

QMS_PLUGIN_EXPORT int init_dev(const char* text) {
  return Instance().device->InitDev(text);
}

QMS_PLUGIN_EXPORT int dev_oper(const char* text, const char* command) {
  return Instance().device->DevOper(text, command);
}

QMS_PLUGIN_EXPORT int get_dev_status(const char* text, int* status) {
  return Instance().device->GetDevStatus(text, status);
}

QMS_PLUGIN_EXPORT int get_dev_msg(char* descriptor, char* command, char* data) {
  return Instance().device->GetDevMsg(descriptor, command, data);
}

QMS_PLUGIN_EXPORT int NimbusHello(int device_number) {
  return Instance().device->Hello(device_number);
}

QMS_PLUGIN_EXPORT int NimbusThanks(int device_number) {
  return Instance().device->Thanks(device_number);
}
