#include "common/db/connection_string.h"

#include <libpq-fe.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "common/base/program_paths.h"

namespace qms::db {
namespace {

struct Pair {
  std::string key;  // lower case
  std::string value;
  std::size_t value_begin;  // span of the raw value in the text
  std::size_t value_end;
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<Pair> SplitPairs(std::string_view text) {
  std::vector<Pair> pairs;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t eq = text.find('=', i);
    const std::size_t semi = text.find(';', i);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      if (semi == std::string_view::npos) break;
      i = semi + 1;  // a piece without "=" is skipped
      continue;
    }
    Pair p;
    p.key = Lower(Trim(text.substr(i, eq - i)));
    std::size_t v = eq + 1;
    while (v < text.size() && (text[v] == ' ' || text[v] == '\t')) ++v;
    p.value_begin = v;
    if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
      const char quote = text[v];
      std::size_t k = v + 1;
      while (k < text.size()) {
        if (text[k] == quote) {
          if (k + 1 < text.size() && text[k + 1] == quote) {
            p.value.push_back(quote);
            k += 2;
            continue;
          }
          break;
        }
        p.value.push_back(text[k++]);
      }
      p.value_end = std::min(k + 1, text.size());
      const std::size_t next = text.find(';', p.value_end);
      i = next == std::string_view::npos ? text.size() : next + 1;
    } else {
      const std::size_t end = semi == std::string_view::npos ? text.size() : semi;
      p.value = Trim(text.substr(v, end - v));
      p.value_end = v + p.value.size();
      i = end + 1;
    }
    pairs.push_back(std::move(p));
  }
  return pairs;
}

bool IsPasswordKey(std::string_view key) {
  return key == "password" || key == "pwd" || key == "jet oledb:database password" ||
         key == "jet oledb:new database password";
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool IsPostgresUri(std::string_view text) {
  text = Trim(text);
  return StartsWithNoCase(text, "postgresql://") || StartsWithNoCase(text, "postgres://");
}

// The keywords libpq knows.
const std::set<std::string>& LibpqKeywords() {
  static const std::set<std::string> keywords = [] {
    std::set<std::string> k;
    if (PQconninfoOption* options = PQconndefaults()) {
      for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) k.insert(o->keyword);
      PQconninfoFree(options);
    }
    return k;
  }();
  return keywords;
}

std::string PostgresKeyword(const std::string& key) {
  if (key == "server" || key == "data source") return "host";
  if (key == "database" || key == "initial catalog") return "dbname";
  if (key == "user id" || key == "uid" || key == "username") return "user";
  if (key == "pwd") return "password";
  if (key == "provider") return {};
  return LibpqKeywords().count(key) ? key : std::string();
}

// Sets a keyword, replacing an earlier value of it (a URI's own parameters are overridden by
// libpq itself: later keywords win).
void SetParam(ConnectionSpec* target, const std::string& keyword, std::string_view value) {
  for (std::size_t i = target->pg_uri ? 1 : 0; i < target->pg_params.size(); ++i) {
    if (target->pg_params[i].first == keyword) {
      target->pg_params[i].second = value;
      return;
    }
  }
  target->pg_params.emplace_back(keyword, std::string(value));
}

}  // namespace

Result<ConnectionSpec> ParseConnectionString(std::string_view text, std::string_view user,
                                             std::string_view password) {
  ConnectionSpec spec;
  ConnectionSpec* target = &spec;
  if (IsPostgresUri(text)) {
    target->dialect = Dialect::kPostgres;
    target->pg_uri = true;
    target->pg_params.emplace_back("dbname", std::string(Trim(text)));
  } else {
    const std::vector<Pair> pairs = SplitPairs(text);
    std::string provider;
    for (const Pair& p : pairs) {
      if (p.key == "provider") provider = Lower(p.value);
    }
    if (provider.starts_with("microsoft.jet.oledb") ||
        provider.starts_with("microsoft.ace.oledb") || provider == "sqlite") {
      target->dialect = Dialect::kSqlite;
      for (const Pair& p : pairs) {
        if (p.key == "data source") target->path = p.value;
        if (p.key == "mode") {
          const std::string mode = Lower(p.value);
          target->read_only =
              mode.find("read") != std::string::npos && mode.find("write") == std::string::npos;
        }
        if (p.key == "busy timeout")
          target->busy_timeout_ms = std::max(0, std::atoi(p.value.c_str()));
      }
      if (target->path.empty()) return Outcome::Fail("the connection string names no Data Source");
      target->path = MapPath(target->path);
      return spec;
    }
    const bool names_driver = std::any_of(pairs.begin(), pairs.end(), [](const Pair& p) {
      return p.key == "driver" || p.key == "dsn" || p.key == "filedsn";
    });
    if (names_driver && (provider.empty() || provider.starts_with("msdasql"))) {
      target->odbc = true;
      target->dialect = Dialect::kSqlite;  // until the driver says which database it reaches
      for (const Pair& p : pairs) {
        if (p.key == "pwd" || p.key == "password") target->odbc_password = p.value;
      }
      // The text as written, without the Provider pair.
      std::string out;
      std::size_t i = 0;
      for (const Pair& p : pairs) {
        std::size_t end = text.find(';', p.value_end);
        end = end == std::string_view::npos ? text.size() : end + 1;
        if (p.key != "provider") out += Trim(text.substr(i, end - i));
        i = end;
      }
      if (!out.empty() && out.back() != ';') out += ';';
      if (!user.empty()) out += "UID=" + std::string(user) + ";";
      if (!password.empty()) {
        out += "PWD=" + std::string(password) + ";";
        target->odbc_password = password;
      }
      target->odbc_connection = std::move(out);
      return spec;
    }
    if (provider != "postgresql") {
      return Outcome::Fail(provider.empty() ? "the connection string names no Provider"
                                            : "unknown Provider in the connection string");
    }
    target->dialect = Dialect::kPostgres;
    for (const Pair& p : pairs) {
      const std::string keyword = PostgresKeyword(p.key);
      if (!keyword.empty()) SetParam(target, keyword, p.value);
    }
  }
  if (!user.empty()) SetParam(target, "user", user);
  if (!password.empty()) SetParam(target, "password", password);
  return spec;
}

std::string RedactConnectionString(std::string_view text) {
  std::string out(text);
  if (IsPostgresUri(text)) {
    // scheme://user:secret@host...  and  ...?password=secret&...
    const std::size_t scheme = out.find("://");
    const std::size_t at = out.find('@', scheme + 3);
    const std::size_t slash = out.find('/', scheme + 3);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      const std::size_t colon = out.find(':', scheme + 3);
      if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
    for (std::size_t q = out.find('?'); q != std::string::npos;) {
      const std::size_t key = q + 1;
      const std::size_t amp = out.find('&', key);
      const std::size_t end = amp == std::string::npos ? out.size() : amp;
      if (StartsWithNoCase(std::string_view(out).substr(key), "password=")) {
        out.replace(key + 9, end - key - 9, "***");
      }
      q = out.find('&', key);
    }
    return out;
  }
  const std::vector<Pair> pairs = SplitPairs(text);
  for (auto p = pairs.rbegin(); p != pairs.rend(); ++p) {
    if (IsPasswordKey(p->key) && p->value_end > p->value_begin) {
      out.replace(p->value_begin, p->value_end - p->value_begin, "***");
    }
  }
  return out;
}

}  // namespace qms::db
