#!/usr/bin/env python3
"""The browser administration in headless Chromium against a real webhall on its own database:
accounts made with `webhall --add-account` log in by name on the dashboard; a 主管 sees the
dashboard and the audit page but is refused the accounts page and every change (by page and by
request, with the Chinese reason); a 管理员 adds an account, resets its password, changes its
role and removes it (asked first, and a cancel keeps it), and cannot remove the last 管理员; the
audit page shows each change with who, from where, before and after.

Usage: admin_browser_test.py --webhall PATH --www DIR --reserve-ports PATH [--screenshots DIR]
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "testing"))
from hall_fixture import Hall, arguments, wait_for  # noqa: E402

POST = """
const r = await fetch(arguments[0], {method: 'POST',
  headers: {'Content-Type': 'application/x-www-form-urlencoded'}, body: arguments[1]});
return [r.status, await r.text()];"""


def main():
    a = arguments(__doc__, server=False).parse_args()
    with Hall("webhall-admin-", a) as hall:
        # The first --add-account makes the database, as any first connection does.
        for name, role, password in [("boss", "管理员", "boss-pass"), ("chief", "主管", "chief-pass")]:
            out = hall.add_account(name, role, password)
            assert "stored" in out and password not in out, out
        # The server is away: the administration does not need it.
        base = hall.start_webhall("--db", hall.connection)
        driver = hall.browser(1280, 800)
        shot = hall.shot

        def answer(action):
            """The page's answer to what the action sends: (refusal, confirmation), one of them
            empty. Both are cleared first, so that it is this action's answer and not the last."""
            driver.js("document.getElementById('done').textContent = '';"
                      "document.getElementById('message').textContent = '';")
            action()
            return wait_for("the answer", lambda: (driver.text("#message") or driver.text("#done")) and
                            (driver.text("#message"), driver.text("#done")))

        def refusal(action):
            message, done = answer(action)
            assert done == "", (message, done)
            return message

        def saved(action):
            message, done = answer(action)
            assert (message, done) == ("", "已保存"), (message, done)

        def run(script, *args):
            return lambda: driver.js(script, *args)

        def log_in(name, password):
            driver.go(base + "/dashboard")
            wait_for("the login form", lambda: driver.js("return !!document.getElementById('account');"))
            driver.type("#account", name)
            driver.type("#password", password)
            driver.click('#login button[type="submit"]')
            wait_for("the dashboard's links", lambda: driver.js(
                "return !document.getElementById('admin-links').classList.contains('hidden');"))

        def log_out():
            driver.js(POST, "/api/logout", "")

        # A 主管: the dashboard and the audit page, no accounts link, every change refused.
        log_in("chief", "chief-pass")
        assert driver.js("return document.getElementById('accounts-link').classList.contains('hidden');")
        driver.go(base + "/accounts")
        body = wait_for("the refusal page", lambda: driver.text("body"))
        assert "主管只能查看，不能修改" in body, body
        driver.go(base + "/audit")
        wait_for("the audit page", lambda: driver.text("h1") == "修改记录")
        # /admin read-only: the lists and settings without a form or a button.
        driver.go(base + "/admin")
        wait_for("the read-only settings", lambda: driver.js(
            "return document.querySelectorAll('#settings input').length === 16;"))
        assert driver.js("return document.querySelectorAll('main form button, td.actions button:not(.media)').length;") == 0
        assert driver.js("return document.querySelector('#settings input').disabled;")
        assert "主管只能查看" in driver.text("#readonly")
        status, text = driver.js(POST, "/api/admin/queues", "op=save&new_id=Q")
        assert status == 403 and "主管只能查看，不能修改" in text, (status, text)
        for form in ["op=add&name=x&password=secret-1&role=%E4%B8%BB%E7%AE%A1",
                     "op=role&name=chief&role=%E7%AE%A1%E7%90%86%E5%91%98",
                     "op=remove&name=boss", "op=reset&name=boss&password=taken-over"]:
            status, text = driver.js(POST, "/api/accounts", form)
            assert status == 403 and "主管只能查看，不能修改" in text, (form, status, text)
        log_out()

        # A 管理员 on the accounts page.
        log_in("boss", "boss-pass")
        assert not driver.js("return document.getElementById('accounts-link').classList.contains('hidden');")
        driver.go(base + "/accounts")
        wait_for("the accounts", lambda: driver.js(
            "return document.querySelectorAll('#accounts tbody tr').length === 2;"))
        driver.type("#add-name", "王护士")
        driver.type("#add-password", "nurse-pass")
        driver.js("document.getElementById('add-role').value = '主管';")
        driver.click('#add button[type="submit"]')
        row = "#accounts tr[data-name='王护士']"
        wait_for("the new account", lambda: driver.text(row + " td:nth-child(2)") == "主管")
        # A short password is refused with its reason.
        driver.js("document.querySelector(arguments[0] + ' input').value = 'abc';", row)
        assert refusal(run("document.querySelectorAll(arguments[0] + ' button')[0].click();", row)) == \
            "密码至少 6 个字符，最多 128 字节"
        driver.js("document.querySelector(arguments[0] + ' input').value = 'nurse-pass-2';", row)
        saved(run("document.querySelectorAll(arguments[0] + ' button')[0].click();", row))
        driver.js("document.querySelector(arguments[0] + ' select').value = '管理员';", row)
        driver.js("document.querySelectorAll(arguments[0] + ' button')[1].click();", row)
        wait_for("the new role", lambda: driver.text(row + " td:nth-child(2)") == "管理员")
        driver.screenshot(shot("webhall-accounts.png"))
        # Deleting asks first; a cancel keeps the account.
        driver.js("document.querySelectorAll(arguments[0] + ' button')[2].click();", row)
        assert wait_for("the question", lambda: driver.text("#confirm-text")) == "确定删除账户 王护士？ "
        driver.click("#confirm-no")
        assert driver.js("return !!document.querySelector(arguments[0]);", row)
        driver.js("document.querySelectorAll(arguments[0] + ' button')[2].click();", row)
        driver.click("#confirm-yes")
        wait_for("the account gone", lambda: driver.js("return !document.querySelector(arguments[0]);", row))
        # The last 管理员 stays.
        driver.js("document.querySelectorAll(\"#accounts tr[data-name='boss'] button\")[2].click();")
        assert refusal(lambda: driver.click("#confirm-yes")) == "不能删除最后一个管理员"

        # /admin: a queue, a counter and a staff member made on the page; a refusal names the field.
        driver.go(base + "/admin")
        wait_for("the queue form", lambda: driver.js("return !!document.getElementById('queues-form');"))
        wait_for("the @Done row", lambda: driver.js(
            "return !!document.querySelector(\"#queues-list tr[data-id='@Done']\");"))

        def fill_and_save(kind, values, message=None):
            for key, value in values.items():
                driver.js("document.querySelector(arguments[0]).value = arguments[1];",
                          "#%s-form [name='%s']" % (kind, key), value)
            submit = run("document.querySelector(arguments[0]).click();",
                         "#%s-form button[type='submit']" % kind)
            if message:
                assert refusal(submit) == message
            else:
                saved(submit)
                wait_for("the saved row", lambda: driver.js(
                    "return !!document.querySelector(arguments[0]);",
                    "#%s-list tr[data-id='%s']" % (kind, values["new_id"])))

        fill_and_save("queues", {"new_id": "内 科"}, "“业务 ID”只能包含非空白字符（不能有空格）。")
        fill_and_save("queues", {"new_id": "N", "name_show": "内科", "name_call": "内科", "prefix": "N",
                                 "area": "二楼", "tip_minutes": "15", "tip_content": "请回诊室"})
        queue = driver.js(
            "const r = new XMLHttpRequest(); r.open('GET', '/api/admin/queues', false);"
            "r.send(); return JSON.parse(r.responseText).queues.find(q => q.id === 'N');")
        assert queue and (queue["area"], queue["tip_minutes"], queue["tip_content"], queue["second_doing"]) == \
            ("二楼", 15, "请回诊室", 10), repr(queue)
        fill_and_save("counters", {"new_id": "ROOM1234"}, "“ID”最多 6 个字符，现在是 8 个。")
        fill_and_save("counters", {"new_id": "R1", "name_show": "一诊室", "name_call": "一诊室",
                                   "attach": "N:1"})
        fill_and_save("staff", {"new_id": "d1", "name": "张医生", "dept": "内科", "attach": "N:1",
                                "password": "doc-pass"})
        assert driver.text("#staff-list tr[data-id='d1'] td:nth-child(5)") == "已设"
        # The media content of queue N: a sound slice and a show slice with a placeholder inserted
        # into the text last edited and a colour, saved and read back as stored.
        driver.js("document.querySelector(\"#queues-list tr[data-id='N'] button.media\").click();")
        wait_for("the media form", lambda: driver.text("#media-title") == "媒体内容：队列 N")
        driver.click("#media-add-sound")
        driver.click("#media-add-show")
        driver.js("const s = document.querySelector('#media-sound tbody tr'),"
                  "      w = document.querySelector('#media-show tbody tr');"
                  "s.querySelector('[name=address]').value = '1';"
                  "s.querySelector('[name=text]').value = '请`|`号';"
                  "w.querySelector('[name=color]').value = '#00ff00';"
                  "const t = w.querySelector('[name=text]'); t.value = '号码 '; t.focus();"
                  "t.setSelectionRange(3, 3);"
                  "document.getElementById('media-placeholder').value = '%CounterShowName%';")
        driver.click("#media-insert")
        saved(lambda: driver.click("#media-save"))
        media = wait_for("the stored media", lambda: driver.js(
            "const r = new XMLHttpRequest(); r.open('GET', '/api/admin/media?kind=queue&id=N', false);"
            "r.send(); return JSON.parse(r.responseText);"))
        assert media["sounds"] == [{"address": "1", "state": 0, "text": "请`|`号"}], media
        assert media["shows"] == [{"address": "0", "state": 0, "align": 0, "color": "#00FF00",
                                   "text": "号码 %CounterShowName%"}], media
        assert "%ClientNumber%" in media["placeholders"], media
        driver.js("document.getElementById('media').scrollIntoView();")
        driver.screenshot(shot("webhall-admin-media.png"))
        driver.click("#media-close")
        # @Done is refused after the question.
        driver.js("document.querySelector(\"#queues-list tr[data-id='@Done'] button.warn\").click();")
        assert "确定删除队列 @Done" in wait_for("the question", lambda: driver.text("#confirm-text"))
        assert refusal(lambda: driver.click("#confirm-yes")) == "“@Done”是已完成客户所在的系统队列，不能删除。"
        # A port taken twice is refused with both fields named.
        driver.js("document.querySelector(\"#settings [name='port_print']\").value = "
                  "document.querySelector(\"#settings [name='port_play']\").value;")
        submit_settings = run("document.querySelector(\"#settings button[type='submit']\").click();")
        assert "每种端口要用不同的号" in refusal(submit_settings)
        # A device word with a blank is refused; a good one is saved and never shown again.
        driver.js("document.querySelector(\"#settings [name='port_print']\").value = '12013';"
                  "document.querySelector(\"#settings [name='device_word']\").value = 'a b';")
        assert refusal(submit_settings) == "“设备口令”须为 1 到 32 个可见的英文字母、数字或符号，不含空格。"
        driver.js("document.querySelector(\"#settings [name='hold_day']\").value = '30';"
                  "document.querySelector(\"#settings [name='device_word']\").value = 'desk-9';")
        saved(submit_settings)
        assert wait_for("the word's field emptied", lambda: driver.js(
            "const w = document.querySelector(\"#settings [name='device_word']\");"
            "return w && w.type === 'password' && w.value === '';"))
        assert "下次启动时生效" in driver.text("#settings")
        assert "doc-pass" not in driver.text("body")
        assert "desk-9" not in driver.js("return document.documentElement.outerHTML;")
        driver.screenshot(shot("webhall-admin.png"))

        # The audit trail: each change, newest first, with who and from where; never a password.
        driver.go(base + "/audit")
        rows = wait_for("the audit rows", lambda: driver.js(
            "const r = [...document.querySelectorAll('#audit tbody tr')].map(tr => "
            "[...tr.cells].slice(1).map(td => td.textContent)); return r.length === 9 && r;"))
        assert [r[2] for r in rows[:5]] == ["全局设置", "媒体内容 队列 N", "员工 d1", "诊室 R1", "队列 N"], rows
        assert rows[0][4].endswith("，device_word 已修改") and "desk-9" not in rows[0][4], rows[0]
        assert rows[2][4] == "ID d1，姓名 张医生，部门 内科，附属队列 N:1，有密码", rows[1]
        rows = rows[5:]
        assert rows == [
            ["boss", "127.0.0.1", "账户 王护士", "角色 管理员", ""],
            ["boss", "127.0.0.1", "账户 王护士", "角色 主管", "角色 管理员"],
            ["boss", "127.0.0.1", "账户 王护士", "角色 主管", "角色 主管，密码已重设"],
            ["boss", "127.0.0.1", "账户 王护士", "", "角色 主管"],
        ], rows
        assert "nurse-pass" not in driver.text("body")
        driver.screenshot(shot("webhall-audit.png"))
        print("admin browser test passed")
        return 0


if __name__ == "__main__":
    sys.exit(main())
