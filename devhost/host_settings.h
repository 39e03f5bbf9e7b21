// CHostSettings: the settings file of the hardware host, "lib\devhost.ini" below its program
// directory (or a file given on the command line), one parameter string per line:
//
//   /Data Log/Grade 3
//   /Data Server/Host 127.0.0.1/PortHard 12777/PortPlay 12012/PortOutside 1777/Retry 2000
//   /Data Keypad/Plugin devcaller.dll/Id K1/Addr com1,9600,1/Counter W1
//   /Data Led/Plugin devcaller.dll/Id L1/Addr com1,9600,9/Show 1/Row 0/Speed 10/Stay 0/Attr 17
//   /Data Voice/Plugin devvoice.dll/Speech c:\espeak/Mode Wave
//
// A "/" inside a value is written twice ("/Plugin //opt//qms//libdevcaller.so"). Ports of 0 or
// below leave that connection out. A keypad without "/Counter" serves the counter named by its
// device number. A value type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/base/outcome.h"

struct CKeypadSetting {
  std::string plugin = "devcaller.dll";
  std::string id;
  std::string addr;     // "com1,9600,1"
  std::string counter;  // the counter id the keypad's commands name
};

struct CLedSetting {
  std::string plugin = "devcaller.dll";
  std::string id;
  std::string addr;
  std::string show;  // show-slice address this board displays; empty: every show slice
  std::string row, speed, stay, attr;
};

struct CVoiceSetting {
  std::string plugin = "devvoice.dll";
  std::string speech;         // given to init_dev: the speech synthesiser; empty: none
  std::string mode = "Wave";  // "TTS": every sound slice spoken by speech synthesis
};

struct CHostSettings {
  static constexpr std::string_view kFile = "lib\\devhost.ini";

  int log_grade = 3;
  std::string host = "127.0.0.1";
  int port_hard = 12777;
  int port_play = 12012;
  int port_outside = 1777;
  int retry_ms = 2000;
  int poll_ms = 20;
  std::vector<CKeypadSetting> keypads;
  std::vector<CLedSetting> leds;
  std::vector<CVoiceSetting> voices;

  // The settings of the file; fails when it cannot be read.
  static qms::Result<CHostSettings> Read(std::string_view file);
};
