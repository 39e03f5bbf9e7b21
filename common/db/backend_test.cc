#include "common/db/backend.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qms::db {
namespace {

// A backend that records what it is asked to translate and to run.
class RecordingBackend final : public Backend {
 public:
  Dialect dialect() const override { return Dialect::kPostgres; }
  bool Run(const std::string& sql, const std::vector<CDbValue>&, Rows*, int*) override {
    ran.push_back(sql);
    return true;
  }
  const CADOException& error() const override { return error_; }
  std::string_view RowLocator() const override { return "ctid"; }
  std::string Translate(std::string_view statement) const override {
    ++translated[std::string(statement)];
    return Backend::Translate(statement);
  }

  mutable std::map<std::string, int> translated;
  std::vector<std::string> ran;

 protected:
  void SetError(CADOException error) override { error_ = std::move(error); }

 private:
  CADOException error_;
};

TEST(BackendTranslation, EachTextIsTranslatedOnceAndRunsInItsOwnTranslation) {
  RecordingBackend b;
  const std::string a = "select top 2 c_id from client_pool where c_name like ?";
  const std::string c = "select c_id from client_pool where c_id=? and c_name=?";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(b.Execute(a));
    ASSERT_TRUE(b.Execute(c));
  }
  EXPECT_EQ(b.translated[a], 1);
  EXPECT_EQ(b.translated[c], 1);
  ASSERT_EQ(b.ran.size(), 6u);
  for (std::size_t i = 0; i < b.ran.size(); i += 2) {
    EXPECT_EQ(b.ran[i], TranslateStatement(a, Dialect::kPostgres));
    EXPECT_EQ(b.ran[i + 1], TranslateStatement(c, Dialect::kPostgres));
  }
}

TEST(BackendTranslation, TextsBuiltWithTheirValuesStillRunAsWritten) {
  RecordingBackend b;
  // Far more distinct texts than are kept; every one runs in its own translation, and a text
  // seen again after the others is translated again rather than mixed up.
  for (int i = 0; i < 3000; ++i) {
    const std::string text = "select * from client_pool where c_id=" + std::to_string(i) +
                             " and c_name like '%" + std::to_string(i % 7) + "%'";
    ASSERT_TRUE(b.Execute(text));
    ASSERT_EQ(b.ran.back(), TranslateStatement(text, Dialect::kPostgres));
  }
  ASSERT_TRUE(b.Execute("select * from client_pool where c_id=0 and c_name like '%0%'"));
  EXPECT_EQ(b.translated["select * from client_pool where c_id=0 and c_name like '%0%'"], 2);
}

}  // namespace
}  // namespace qms::db
