// libdevprint.so, the ticket printer plug-in. Its entries (C linkage, texts GBK or UTF-8):
//   int init_dev(const char* descriptor, const char* form)   0, -1, 2, 4 or 5
//   int dev_oper(const char* ignored, const char* print_content)   0, or -2 for a text that is
//       not a print content
//   int get_dev_status(const char* ignored, int* status)   0; *status = 0
//   int t_print_it(const char* printer, const char* print_content, const char* paper)   0 or -1
// Unlike the other plug-ins, init_dev takes the configuration form as a second text; look it up
// with this pointer type. All entries are serialised by one lock.
#pragma once

using InitPrinterFn = int (*)(const char* descriptor, const char* form);
