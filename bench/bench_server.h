// The database and the server process a load program runs against: a fresh SQLite file in a
// private directory, or a fresh PostgreSQL database on a private cluster that the program starts
// (scripts/pg-test-cluster.sh) unless QMS_PG_INFO names a running one.
#pragma once

#include <memory>
#include <string>

#include "bench/bench_hall.h"
#include "common/db/test_database.h"
#include "common/testing/temp_dir.h"
#include "qserver/tests/server_test_harness.h"

namespace qms::bench {

// A private PostgreSQL cluster for the life of the object, or nothing when QMS_PG_INFO is set.
class PostgresCluster {
 public:
  PostgresCluster();
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;
  // Empty when the cluster is ready.
  const std::string& error() const { return error_; }

 private:
  qms::testing::TempDir dir_;
  bool started_ = false;
  std::string error_;
};

// A fresh database of the chosen engine, owned by the object.
class BenchDatabase {
 public:
  explicit BenchDatabase(bool postgres);
  // Empty for SQLite: the server then keeps its file in its own program directory.
  const std::string& connection() const { return connection_; }
  // A connection string for a database outside any server (the in-process floors).
  std::string StandaloneConnection() const;
  const std::string& error() const { return error_; }

 private:
  qms::testing::TempDir dir_;
  std::unique_ptr<qms::db::testing::TestDatabase> database_;
  std::string connection_;
  std::string error_;
};

// A server on a fresh database with a generated hall; started by Start.
class BenchServer {
 public:
  BenchServer(bool postgres, const HallSpec& plan, int log_grade);
  // Empty when the database and the hall are ready.
  const std::string& error() const { return error_; }
  bool Start();
  qms::testing::TestServer& server() { return *server_; }
  const Hall& hall() const { return hall_; }
  int port(std::string_view key) const { return server_->port(key); }

 private:
  BenchDatabase database_;  // outlives the server
  std::unique_ptr<qms::testing::TestServer> server_;
  Hall hall_;
  std::string error_;
};

}  // namespace qms::bench
