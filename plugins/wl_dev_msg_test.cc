/*
 * Tests CWlDevMsg with small XML descriptors and PluginLibrary with names and a real shared
 * library. The descriptor cases go through Init first and then read the derived values; the
 * library cases show what Entry and NoEntryText answer both before and after a successful Load.
 */
#include "plugins/wl_dev_msg.h"

#include <gtest/gtest.h>

#include "plugins/plugin_library.h"

namespace {

// The children stand in the order to_str writes them and without white space, because the
// round-trip test compares whole texts.
std::string Descriptor(const std::string& addr, const std::string& addr_type = "1") {
  return "<dev><dev_id>7</dev_id><dev_type>1</dev_type><dev_host_addr>h</dev_host_addr>"
         "<dev_addr_type>" +
         addr_type + "</dev_addr_type><dev_addr>" + addr +
         "</dev_addr><dev_model>m</dev_model></dev>";
}

TEST(WlDevMsg, SerialAddressParts) {
  struct Case {
    std::string addr, addr_type;
    int port, number;
  } cases[] = {
      {"com3,9600,12", "1", 3, 12},    {"com1,9600,0", "1", 1, 0},    {"com3,9600", "1", -1, -1},
      {"com3,9600,12,4", "1", -1, -1}, {"com3,9600,12", "2", -1, -1}, {"comx,9600,5", "1", -1, 5},
  };
  for (const Case& c : cases) {
    CWlDevMsg msg;
    ASSERT_TRUE(msg.Init(Descriptor(c.addr, c.addr_type))) << c.addr;
    EXPECT_EQ(msg.SerialPort(), c.port) << c.addr;
    EXPECT_EQ(msg.DeviceNumber(), c.number) << c.addr;
    EXPECT_EQ(msg.Type(), CWlDevMsg::kTypeCaller);
  }
}

TEST(WlDevMsg, RoundTripAndBadText) {
  CWlDevMsg msg;
  ASSERT_TRUE(msg.Init(Descriptor("com3,9600,12")));
  std::string text;
  ASSERT_TRUE(msg.to_str(text));
  EXPECT_EQ(text, Descriptor("com3,9600,12"));
  // Reuses a descriptor that was valid, so this also shows that a failed Init resets valid.
  EXPECT_FALSE(msg.Init("not xml <"));
  EXPECT_FALSE(msg.valid);
  CWlDevMsg empty;
  // Missing children are no parse error: Init succeeds and the fields are empty.
  ASSERT_TRUE(empty.Init("<dev/>"));
  EXPECT_EQ(empty.dev_addr, "");
  EXPECT_FALSE(empty.IsSerialAddressValid());
}

TEST(PluginLibrary, NamesAndMissingLibrary) {
  EXPECT_TRUE(PluginLibrary::FileFor("devprint.dll").ends_with("/libdevprint.so"));
  EXPECT_TRUE(PluginLibrary::FileFor("dlltpzp.dll").ends_with("/libdlltpzp.so"));
  // A path that already names an .so is taken unchanged, without a lib prefix or a directory put
  // in front.
  EXPECT_EQ(PluginLibrary::FileFor("/opt/x/libfoo.so"), "/opt/x/libfoo.so");
  PluginLibrary lib;
  const qms::Outcome loaded = lib.Load("no_such_plugin.dll");
  EXPECT_FALSE(loaded.ok());
  EXPECT_NE(loaded.reason().find("libno_such_plugin.so"), std::string::npos) << loaded.reason();
  // With nothing loaded, Entry gives null, and NoEntryText has a wording of its own for that case.
  EXPECT_EQ(lib.Entry<int (*)()>("x"), nullptr);
  EXPECT_EQ(lib.NoEntryText("x"), "no library loaded for entry x");
}

TEST(PluginLibrary, FindsAnEntryOfALoadedLibrary) {
  PluginLibrary lib;
  // The C library is already mapped in the test process, so no plug-in has to be built; the path
  // assumes an x86-64 system with the Debian directory layout.
  const qms::Outcome loaded = lib.Load("/lib/x86_64-linux-gnu/libc.so.6");
  ASSERT_TRUE(loaded.ok()) << loaded.reason();
  EXPECT_NE(lib.Entry<int (*)(const char*)>("puts"), nullptr);
  EXPECT_EQ(lib.Entry<int (*)()>("no_such_entry_here"), nullptr);
  EXPECT_EQ(lib.NoEntryText("no_such_entry_here"),
            "/lib/x86_64-linux-gnu/libc.so.6: no entry \"no_such_entry_here\"");
}

}  // namespace
