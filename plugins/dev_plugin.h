// The entry points every device plug-in exports, with C linkage, declared once for the plug-ins
// (which define them) and for the programs that load them by name (which look them up with
// PluginLibrary and call them through the pointer types below).
//
// Texts are NUL-terminated UTF-8 inside the programs; a descriptor is the XML text of a
// CWlDevMsg. Which plug-in exports which entry:
//   libdevcaller.so  init_dev dev_oper get_dev_status get_dev_msg NimbusHello NimbusThanks
//   libdevvoice.so   init_dev dev_oper get_dev_status
//   libdevprint.so   init_dev dev_oper get_dev_status t_print_it
// The printer's init_dev also takes its form text (descriptor, form): look it up with
// InitPrinterFn of plugins/printer/devprint.h; the one-text prototype below is the others'.
// A plug-in may be called from any thread of its host.
#pragma once

#define QMS_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {

// 0 on success; -1 when the text is not valid or the device cannot be opened.
int init_dev(const char* text);
// Carries out one command for a device; 0 on success, -1 on failure.
int dev_oper(const char* text, const char* command);
// Stores the device's status in *status (0 ready); always returns 0.
int get_dev_status(const char* text, int* status);
// Copies the oldest device event into the host's buffers; 0 with an event, 7002 with none.
int get_dev_msg(char* descriptor, char* command, char* data);
// Greeting and thanks prompts on the keypad with that device number; -1 when no port is open.
int NimbusHello(int device_number);
int NimbusThanks(int device_number);
// Prints one print content (XML) on the named printer (empty: the default one) on the paper
// named by `paper`; 0 on success, -1 on failure.
int t_print_it(const char* printer, const char* print_content, const char* paper);
}

// Pointer types of the entries, for lookups by name.
using InitDevFn = int (*)(const char*);
using DevOperFn = int (*)(const char*, const char*);
using GetDevStatusFn = int (*)(const char*, int*);
using GetDevMsgFn = int (*)(char*, char*, char*);
using NimbusPromptFn = int (*)(int);
using PrintItFn = int (*)(const char*, const char*, const char*);

// Size of each output buffer a host hands to get_dev_msg; plug-ins never write more, the NUL
// included.
inline constexpr int kDevMsgBufferSize = 4096;

// Return value of get_dev_msg when no event is waiting.
inline constexpr int kNoDevMsg = 7002;
