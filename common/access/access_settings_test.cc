/*
 * Runs the settings functions against a real file below a temporary program directory and checks
 * both what they read back and what lies on disk. The tests pass no file name, so the default path
 * is used, which here leads to prog/Lib/access.ini. The secret comparison needs no file and is
 * tested on a settings object alone.
 */
#include "common/access/access_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/testing/temp_dir.h"

namespace {

using qms::access::AccessSettings;
using qms::access::EnsureGatewaySecret;
using qms::access::IsGatewaySecret;
using qms::access::ReadAccessSettings;
using qms::access::WriteControllerKeyHash;

class AccessSettingsTest : public ::testing::Test {
 protected:
  // WritePrivate creates the file but no folder, so Lib has to be there first.
  void SetUp() override { env_.dir().MakeDir("prog/Lib"); }
  std::string Text() const { return env_.dir().ReadFile("prog/Lib/access.ini"); }
  // Permission bits only; 0 when the file cannot be examined, which no mode expected here equals.
  mode_t Mode() const {
    struct stat st {};
    return stat((env_.program_dir() + "Lib/access.ini").c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
  qms::testing::ProgramEnv env_;
};

TEST_F(AccessSettingsTest, SecretWrittenOnceForTheOwnerAlone) {
  EXPECT_EQ(ReadAccessSettings().gateway_secret, "");
  const qms::Outcome made = EnsureGatewaySecret();
  ASSERT_TRUE(made.ok()) << made.reason();
  const std::string secret = ReadAccessSettings().gateway_secret;
  EXPECT_EQ(secret.size(), 43u);
  EXPECT_EQ(Mode(), 0600u);
  ASSERT_TRUE(EnsureGatewaySecret().ok());
  EXPECT_EQ(ReadAccessSettings().gateway_secret, secret);  // kept, not replaced
}

// Opening a folder for writing fails even for root, so the test works whichever user runs it.
TEST_F(AccessSettingsTest, AFileThatCannotBeWrittenFailsNamingIt) {
  env_.dir().MakeDir("prog/Lib/access.ini");  // a folder where the file should be
  for (const qms::Outcome& written :
       {EnsureGatewaySecret(), WriteControllerKeyHash("$argon2id$x")}) {
    EXPECT_FALSE(written.ok());
    EXPECT_NE(written.reason().find("access.ini: "), std::string::npos) << written.reason();
  }
}

TEST_F(AccessSettingsTest, KeyReplacedAndRemovedOtherLinesKept) {
  // A hash holds "/" and "$": written escaped, read back whole; lines of other types stay.
  env_.dir().WriteFile("prog/Lib/access.ini",
                       "/Data Allow/Port port_eye/From 10.1.0.0//16\r\n"
                       "/Data Gateway/Secret abc\r\n");
  const std::string hash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA/x+$aGFzaA/y";
  const qms::Outcome stored = WriteControllerKeyHash(hash);
  ASSERT_TRUE(stored.ok()) << stored.reason();
  // Storing another hash and then the first again shows that a write drops the earlier Controller
  // line; a leftover would still contain "second".
  ASSERT_TRUE(WriteControllerKeyHash("$argon2id$second").ok());
  ASSERT_TRUE(WriteControllerKeyHash(hash).ok());
  AccessSettings s = ReadAccessSettings();
  EXPECT_EQ(s.controller_key_hash, hash);
  EXPECT_EQ(s.gateway_secret, "abc");
  EXPECT_NE(Text().find("/Data Allow/Port port_eye/From 10.1.0.0//16\r\n"), std::string::npos);
  EXPECT_EQ(Text().find("second"), std::string::npos);
  // The file existed before the first store, so this mode comes from fchmod and not from its
  // creation.
  EXPECT_EQ(Mode(), 0600u);
  ASSERT_TRUE(WriteControllerKeyHash("").ok());
  EXPECT_EQ(ReadAccessSettings().controller_key_hash, "");
  EXPECT_EQ(ReadAccessSettings().gateway_secret, "abc");
}

TEST_F(AccessSettingsTest, GatewaySecretMatchesOnlyItself) {
  AccessSettings s;
  EXPECT_FALSE(IsGatewaySecret(s, ""));  // no secret: nothing matches, not even nothing
  s.gateway_secret = "s3cret";
  // Covers a different last letter, one letter short, empty, and a trailing blank: neither a
  // prefix nor a text that would match once stripped may pass.
  struct Case {
    const char* presented;
    bool match;
  } const cases[] = {
      {"s3cret", true}, {"s3creT", false}, {"s3cre", false}, {"", false}, {"s3cret ", false}};
  for (const Case& c : cases) EXPECT_EQ(IsGatewaySecret(s, c.presented), c.match) << c.presented;
}

}  // namespace
