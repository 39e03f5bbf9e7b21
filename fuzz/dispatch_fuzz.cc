// Commands as the server receives them from an outside program, without the network: a text that
// begins with "<" is read as an envelope and goes to the XML dispatcher, any other text to the
// slash-format dispatcher. The queue core works on a SQLite file with a small hall and a few
// waiting clients; every input runs in a transaction that is rolled back, so each starts from the
// same rows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/msg/wl_cmd_msg.h"
#include "common/testing/temp_dir.h"
#include "qserver/core/data_face.h"
#include "qserver/core/in_process_ports.h"
#include "qserver/dispatch/dispatch.h"

namespace {

struct Hall {
  qms::testing::ProgramEnv env;
  InProcessPorts ports;
  CDataFace core{nullptr, {ports, ports, ports}};
  bool ready = false;

  Hall() {
    if (!core.db().Open("Provider=SQLite;Data Source=" + env.program_dir() + "queue.db")) return;
    qms::stores::ConfigStore(&core.db(), nullptr).LoadGlobalData(core.global());
    const char* rows[] = {
        "insert into category_msg (queue_id, queue_name_show, queue_name_call, queue_pre_fix_id, "
        "queue_first_client_id, queue_next_client_id, queue_min_client, queue_attach_queues) "
        "values ('A','内科','内科','A',1,1,0,''), ('B','外科','外科','B',1,1,2,"
        "'<CategoryAttach><Category><id>A</id><priority>1</priority></Category>"
        "</CategoryAttach>')",
        "insert into counter_msg (window_id, window_name_show, window_name_call, "
        "window_attach_queues, window_cur_work) values ('W1','1号','1号',"
        "'<CategoryAttach><Category><id>A</id><priority>1</priority></Category>"
        "<Category><id>B</id><priority>0</priority></Category></CategoryAttach>','1001')",
        "insert into staffer_msg (work_id, work_name, work_password) values ('1001','张三',''), "
        "('1002','李四','qoz')",
        "insert into client_pool (c_number, c_name, c_card, c_queue_id, c_cur_staffer, c_float, "
        "c_time_enter) values ('A001','甲','K1','A','',1000,'2030-01-01 08:00:00'), "
        "('A002','乙','K2','A','1001',1001,'2030-01-01 08:01:00'), "
        "('B001','丙','','B','',1000,'2030-01-01 08:02:00')",
    };
    for (const char* row : rows) {
      if (!core.db().Execute(row)) return;
    }
    ready = true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static Hall* hall = new Hall();  // lives until the process ends
  if (!hall->ready) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Each input runs in a transaction rolled back afterwards, so that inputs do not build on
  // each other; an input that cannot have one is skipped.
  if (!hall->core.db().Execute("begin")) return 0;
  if (!text.empty() && text[0] == '<') {
    CWlCmdMsg envelope;
    if (envelope.Init(text)) XmlDispatch(hall->core, envelope, nullptr);
  } else {
    SlashDispatch(hall->core, text, nullptr);
  }
  // Should it fail, the transaction stays open and the next input's begin skips that input.
  (void)hall->core.db().Execute("rollback");
  return 0;
}
