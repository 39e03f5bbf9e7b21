#include "common/base/slash_writer.h"

#include <gtest/gtest.h>

#include "common/base/param_string.h"

namespace {

TEST(SlashWriter, ValuesWithSlashesReadBackWhole) {
  for (const char* value : {"王/二", "K/9", "/", "a//b", "/lead", "trail/", "", "普通"}) {
    const std::string text = qms::SlashWriter("/Cmd", "AddClient")
                                 .Field("/Name", value)
                                 .Field("/Card", value)
                                 .Field("/Count", 7)
                                 .Take();
    EXPECT_EQ(GetParamText(text, "/Cmd"), "AddClient") << text;
    EXPECT_EQ(GetParamText(text, "/Name"), value) << text;
    EXPECT_EQ(GetParamText(text, "/Card"), value) << text;
    EXPECT_EQ(GetParamNumber(text, "/Count "), 7) << text;
  }
}

TEST(SlashWriter, WritesTheFieldsInOrder) {
  EXPECT_EQ(qms::SlashWriter("/CardNo", "K/9").Field("/Name", "王/二").Raw("/").text(),
            "/CardNo K//9/Name 王//二/");
  EXPECT_EQ(qms::SlashWriter().Field("/Wait", int64_t{-1}).text(), "/Wait -1");
}

}  // namespace
