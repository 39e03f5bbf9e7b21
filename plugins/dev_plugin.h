// The entry points every device plug-in exports, with C linkage, declared once for the plug-ins
// (which define them) and for the programs that load them by name (which look them up with
// PluginLibrary and call them through the pointer types below).
//
// Every text an entry takes is NUL-terminated, in GBK or in UTF-8: a text that is valid UTF-8 is
// read as UTF-8, anything else as GBK (plugins/host_text.h); a null text is the empty one. What
// the texts are:
//   libdevcaller.so  init_dev, get_dev_status: a descriptor (the XML text of a CWlDevMsg);
//                    dev_oper: a descriptor and a command envelope (CWlCmdMsg) whose data goes to
//                    the keypad or LED board (sent there in GBK)
//   libdevvoice.so   init_dev: the path of the speech program; dev_oper: the mode ("TTS" or not)
//                    and a media content (media_msg XML)
//   libdevprint.so   init_dev: a descriptor and the configuration form; dev_oper: ignored, and a
//                    print content; t_print_it: printer name, print content and paper name
// The texts get_dev_msg writes into the host's buffers are UTF-8.
// Which plug-in exports which entry:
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
