#!/usr/bin/env bash
# Run inside pg_virtualenv: turns its PG* variables into the DATABASE_URL the program reads.
set -euo pipefail
export DATABASE_URL="postgres://${PGUSER}:${PGPASSWORD}@${PGHOST}:${PGPORT}/${PGDATABASE}"
exec "$@"
