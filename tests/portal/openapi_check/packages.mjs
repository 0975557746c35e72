// The checkers' packages, or the end of the run when they are not installed: exit code 77 (a
// skip for CTest), unless TAVRO_REQUIRE_OPENAPI=1 asks for a failure instead.
export async function importCheckers(...names) {
  try {
    return await Promise.all(names.map((name) => import(name)));
  } catch (e) {
    const hint = 'the checkers are not installed: run "npm ci" in tests/portal/openapi_check';
    if (process.env.TAVRO_REQUIRE_OPENAPI === '1') {
      console.error(`${hint} (${e.message})`);
      process.exit(1);
    }
    console.log(`skipped: ${hint}`);
    process.exit(77);
  }
}
