#!/usr/bin/env python3
"""Capture aid: patches a throwaway checkout's two connection classes to trace every statement
and its rows (see sql_trace.hpp). Usage: instrument.py CHECKOUT"""
import pathlib, shutil, sys

root = pathlib.Path(sys.argv[1])
shutil.copy(pathlib.Path(__file__).with_name("sql_trace.hpp"), root / "src/store/sql_trace.hpp")

def patch(path, pairs):
    p = root / path
    text = p.read_text()
    for old, new in pairs:
        if text.count(old) != 1:
            sys.exit(f"{path}: {old[:60]!r} found {text.count(old)} times")
        text = text.replace(old, new)
    p.write_text(text)

patch("src/store/postgres_connection.cpp", [
    ('#include "store/postgres_connection.hpp"\n',
     '#include "store/postgres_connection.hpp"\n#include "store/sql_trace.hpp"\n'),
    # The head alone: the body differs from release to release and stays whole as run_untraced.
    ("  DbResult<DbRows> run(std::string_view sql, const std::vector<DbParam>& params) override {\n",
     "  DbResult<DbRows> run(std::string_view sql, const std::vector<DbParam>& params) override {\n"
     "    auto out = run_untraced(sql, params);\n"
     "    sql_trace::note(this, \"run\", sql_trace::written_in(sql, params), &out);\n"
     "    return out;\n"
     "  }\n"
     "  DbResult<DbRows> run_untraced(std::string_view sql, const std::vector<DbParam>& params) {\n"),
    ("    if (!send(std::string(sql), ParamTexts(params), Expected::ahead)) return lost();\n",
     "    sql_trace::note(this, \"later\", sql_trace::written_in(sql, params), nullptr);\n"
     "    if (!send(std::string(sql), ParamTexts(params), Expected::ahead)) return lost();\n"),
])
patch("src/store/sqlite_connection.cpp", [
    ('#include "store/sqlite_connection.hpp"\n',
     '#include "store/sqlite_connection.hpp"\n#include "store/sql_trace.hpp"\n'),
    ("    auto out = step(sql, params);\n",
     "    expanded_ = std::string(sql);\n"
     "    auto out = step(sql, params);\n"
     "    sql_trace::note(this, \"run\", expanded_, &out);\n"),
    ("    DbRows out;\n    for (;;) {\n      const int rc = sqlite3_step(stmt);\n",
     "    if (char* ex = sqlite3_expanded_sql(stmt)) {\n"
     "      expanded_ = ex;\n"
     "      sqlite3_free(ex);\n"
     "    }\n"
     "    DbRows out;\n    for (;;) {\n      const int rc = sqlite3_step(stmt);\n"),
    ("  struct Cached {\n",
     "  std::string expanded_;\n  struct Cached {\n"),
])
print("instrumented", root)
