// Test support of the stores' tests: a fresh database of the test's engine, opened, with a helper
// that runs a statement and fails the test when it fails; and the engines' names for the cases.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/db/test_database.h"

namespace qms::stores::testing {

class EngineTest : public ::testing::TestWithParam<CADODatabase::Engine> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_db_.error().empty()) << test_db_.error();
    ASSERT_TRUE(db_.Open(test_db_.connection())) << db_.last_error().description();
  }

  void Exec(const std::string& sql, const std::vector<CDbValue>& params = {}) {
    ASSERT_TRUE(db_.Execute(sql, params)) << sql << ": " << db_.last_error().description();
  }

  qms::db::testing::TestDatabase test_db_{GetParam()};
  CADODatabase db_;
};

inline std::string EngineName(const ::testing::TestParamInfo<CADODatabase::Engine>& info) {
  return info.param == CADODatabase::Engine::kSqlite ? "SQLite" : "PostgreSQL";
}

}  // namespace qms::stores::testing
