// A hall configured from an empty database with the setup tools alone (their windows' own code
// paths; the test's one statement of its own sets the ports globsetup wrote to 0, so that the
// system chooses them), then served by a real queue server.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>

#include "common/db/db_status.h"
#include "common/msg/media_content.h"
#include "common/records/global_data.h"
#include "common/stores/config_store.h"
#include "common/xml/dom_xml.h"
#include "qserver/tests/server_test_harness.h"
#include "setup/catsetup/category_setup_dlg.h"
#include "setup/ctrsetup/counter_setup_dlg.h"
#include "setup/frame/attach_category_dlg.h"
#include "setup/frame/attach_list.h"
#include "setup/frame/media_option_dlg.h"
#include "setup/frame/setup_test_support.h"
#include "setup/globsetup/glob_setup_dlg.h"
#include "setup/stfsetup/staffer_setup_dlg.h"

namespace {

using qms::setup::testing::OnNextModalOf;
using qms::setup::testing::SetupEnv;
using qms::testing::NextOfKind;
using qms::testing::SendCommand;
using qms::testing::TestServer;

// Chooses queue `id` in the attach dialog that opens next, by clicking its row.
void ChooseQueue(const std::string& id, int priority) {
  // Only registers the handler, so it must be called before the AddEntry() that opens the dialog.
  OnNextModalOf<CAttachCategoryDlg>([id, priority](CAttachCategoryDlg* d) {
    for (int r = 0; r < d->queues()->rowCount(); ++r) {
      if (d->queues()->item(r, 0)->text().toStdString() == id) d->queues()->selectRow(r);
    }
    // Selecting the row is what fills the id field. If the queue isn't in the table, nothing is
    // selected and this check fails.
    EXPECT_EQ(d->id_field()->text().toStdString(), id) << "the queue is offered by the dialog";
    d->priority_field()->setValue(priority);
    d->accept();
  });
}

TEST(SetupEndToEnd, AHallMadeWithTheToolsIsServed) {
  TestServer server;  // an empty database: schema and first rows only
  SetupEnv env;
  env.WriteDbIni("Provider=SQLite;Data Source=" + server.program_dir() + "queue.db");

  {  // globsetup: the ports and the organisation code
    CGlobSetupDlg glob;
    glob.Start();
    int port = 41001;
    for (const char* field : {"播放器端口：", "呼叫器端口：", "管理器端口：", "第三方端口：",
                              "导检器端口：", "打印端口："}) {
      glob.field(field)->setText(QString::number(port++));
    }
    glob.field("机构代码：")->setText("H01");
    glob.accept();
    ASSERT_EQ(glob.result(), QDialog::Accepted);
    CADODatabase db;
    ASSERT_TRUE(db.Open("Provider=SQLite;Data Source=" + server.program_dir() + "queue.db"));
    CGlobalData stored;
    ASSERT_TRUE(qms::stores::ConfigStore(&db, nullptr).LoadGlobalData(stored));
    EXPECT_EQ(stored.port_play, 41001);
    EXPECT_EQ(stored.port_print, 41006);
    EXPECT_EQ(stored.organ, "H01");
    // Every port chosen by the system instead, so that tests run side by side.
    ASSERT_TRUE(qms::db::Exec(db, "update g_param set p_value='0' where p_name like 'port_%'"));
  }
  {  // catsetup: the queue
    CCategorySetupDlg queues;
    queues.Start();
    OnNextModalOf<CCategoryEditDlg>([](CCategoryEditDlg* editor) {
      editor->id_field()->setText("K");
      editor->name_show_field()->setText("口腔科");
      editor->name_call_field()->setText("口腔科");
      editor->prefix_field()->setText("K");
      editor->accept();
    });
    queues.Add();
    queues.SaveAll();
  }
  {  // ctrsetup: the counter serving it, with its announcement and display
    CCounterSetupDlg counters;
    counters.Start();
    OnNextModalOf<CCounterEditDlg>([](CCounterEditDlg* editor) {
      editor->id_field()->setText("W9");
      editor->name_show_field()->setText("9号诊室");
      editor->name_call_field()->setText("9号诊室");
      ChooseQueue("K", 1);
      editor->attach()->AddEntry();
      OnNextModalOf<CMediaOptionDlg>([](CMediaOptionDlg* media) {
        QTableWidget* sounds = media->sounds();
        sounds->setItem(0, 2, new QTableWidgetItem("请"));
        sounds->setCurrentCell(0, 2);
        media->placeholders()->setCurrentText("%ClientNumber%");
        media->InsertPlaceholder();
        sounds->item(0, 2)->setText(sounds->item(0, 2)->text() + "号到");
        media->placeholders()->setCurrentText("%CounterCallName%");
        media->InsertPlaceholder();
        media->accept();
      });
      editor->ChangeSound();
      OnNextModalOf<CShowTextDlg>([](CShowTextDlg* show) {
        show->address_field()->setText("1");
        show->content_field()->setText("%ClientNumber%|%CounterShowName%");
        show->accept();
      });
      editor->AddShowText();
      editor->accept();
    });
    counters.Add();
    counters.SaveAll();
  }
  {  // stfsetup: the staff member
    CStafferSetupDlg staff;
    staff.Start();
    OnNextModalOf<CStafferEditDlg>([](CStafferEditDlg* editor) {
      editor->id_field()->setText("9001");
      editor->name_field()->setText("王医生");
      editor->password_field()->setText("Tooth9");
      ChooseQueue("K", 1);
      editor->attach()->AddEntry();
      editor->accept();
    });
    staff.Add();
    staff.SaveAll();
  }
  EXPECT_TRUE(env.messages().empty()) << env.messages().front();

  ASSERT_TRUE(server.Start());
  auto caller = server.Connect("port_viropr");
  auto player = server.Connect("port_play");
  ASSERT_TRUE(caller && player);
  ASSERT_TRUE(SendCommand(*caller, "staffer_login", "9001", "wrong", "W9", "5000"));
  EXPECT_NE(NextOfKind(*caller, "Login").find("7007"), std::string::npos);
  ASSERT_TRUE(SendCommand(*caller, "staffer_login", "9001", "Tooth9", "W9", "5000"));
  const std::string login = NextOfKind(*caller, "Login");
  EXPECT_NE(login.find("<Staffer id=\"9001\""), std::string::npos) << login;

  ASSERT_TRUE(SendCommand(*caller, "Add_client", "K", "", "张三"));
  const std::string added = NextOfKind(*caller, "client_add");
  EXPECT_NE(added.find("K001"), std::string::npos) << added;

  ASSERT_TRUE(SendCommand(*caller, "Call", "", "", "W9"));
  const std::string current = NextOfKind(*caller, "CurClient");
  EXPECT_NE(current.find("number=\"K001\""), std::string::npos) << current;
  const std::string media_message = NextOfKind(*player, "media");
  DomXml::CXmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(media_message)) << media_message;
  CMediaContent media;
  media.FromNode(doc.GetRoot().GetChild("media_msg"), nullptr);
  ASSERT_FALSE(media.sounds.empty()) << media_message;
  EXPECT_EQ(media.sounds[0].JoinedText(), "请K001号到9号诊室");
  ASSERT_FALSE(media.shows.empty()) << media_message;
  EXPECT_EQ(media.shows[0].JoinedText(), "K0019号诊室");
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  return qms::setup::testing::RunAllSetupTests(argc, argv);
}
