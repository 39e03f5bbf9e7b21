#include "bench/bench_server.h"

#include <cstdlib>

#include "common/testing/child_process.h"

namespace qms::bench {
namespace {

// Runs the cluster script; true when it ended with 0.
bool ClusterScript(const std::string& action, const std::string& dir, const std::string& log) {
  qms::testing::ChildProcess::Options options;
  options.stdout_file = log;
  options.stderr_file = log;
  options.env = {"QMS_RESERVE_PORTS=" QMS_RESERVE_PORTS};
  qms::testing::ChildProcess script({QMS_SOURCE_DIR "/scripts/pg-test-cluster.sh", action, dir},
                                    options);
  const std::optional<int> code = script.Wait(std::chrono::seconds(120));
  return code.has_value() && *code == 0;
}

}  // namespace

PostgresCluster::PostgresCluster() {
  const char* info = std::getenv("QMS_PG_INFO");
  // An empty variable counts as unset. started_ stays false here, so the destructor leaves a
  // cluster it did not start running.
  if (info != nullptr && *info != '\0') return;
  if (!ClusterScript("start", dir_.path() + "pg", dir_.path() + "start.log")) {
    error_ = "cannot start a PostgreSQL cluster: " + dir_.ReadFile("start.log");
    return;
  }
  started_ = true;
  setenv("QMS_PG_INFO", (dir_.path() + "pg/info").c_str(), 1);
}

PostgresCluster::~PostgresCluster() {
  if (!started_) return;
  // dir_ is destroyed after this body, so the script still finds the cluster's files.
  ClusterScript("stop", dir_.path() + "pg", dir_.path() + "stop.log");
  unsetenv("QMS_PG_INFO");
}

BenchDatabase::BenchDatabase(bool postgres) {
  if (!postgres) return;
  database_ = std::make_unique<qms::db::testing::TestDatabase>(CADODatabase::Engine::kPostgres);
  error_ = database_->error();
  connection_ = database_->connection();
}

std::string BenchDatabase::StandaloneConnection() const {
  if (database_ != nullptr) return connection_;
  return "Provider=SQLite;Data Source=" + dir_.path() + "queue.db";
}

BenchServer::BenchServer(bool postgres, const HallSpec& plan, int log_grade) : database_(postgres) {
  error_ = database_.error();
  if (!error_.empty()) return;
  server_ = std::make_unique<qms::testing::TestServer>(database_.connection());
  server_->SetLogGrade(log_grade);
  if (!server_->db().IsOpen()) {
    error_ = "cannot open the database: " + server_->db().last_error().description();
    return;
  }
  if (Outcome created = CreateHall(server_->db(), plan, &hall_); !created)
    error_ = created.reason();
}

bool BenchServer::Start() {
  if (!error_.empty()) return false;
  if (!server_->Start()) {
    error_ = "the server did not start";
    return false;
  }
  return true;
}

}  // namespace qms::bench
