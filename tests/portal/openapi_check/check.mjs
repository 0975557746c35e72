// Checks the OpenAPI document as the program serves it, with tools that share nothing with ours:
// swagger-parser validates the JSON form, and the `yaml` package (YAML 1.2 core schema) reads the
// YAML form, whose reading must equal the JSON form.
//
//   node check.mjs SERVED.yaml SERVED.json
//
// Exits 77 (a skip for CTest) when the packages are not installed, unless TAVRO_REQUIRE_OPENAPI=1
// asks for a failure instead.
import { readFileSync } from 'node:fs';
import { isDeepStrictEqual } from 'node:util';

import { importCheckers } from './packages.mjs';

const [swaggerParser, YAML] = await importCheckers('@apidevtools/swagger-parser', 'yaml');
const SwaggerParser = swaggerParser.default;

const [yamlFile, jsonFile] = process.argv.slice(2);
const yamlText = readFileSync(yamlFile, 'utf8');
const served = JSON.parse(readFileSync(jsonFile, 'utf8'));
const failures = [];

// Where two values part, named by their path, so a failure says which member differs.
function firstDifference(a, b, path) {
  if (isDeepStrictEqual(a, b)) return null;
  if (a && b && typeof a === 'object' && typeof b === 'object' &&
      Array.isArray(a) === Array.isArray(b)) {
    const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
    for (const k of keys) {
      const d = firstDifference(a[k], b[k], `${path}/${k}`);
      if (d) return d;
    }
  }
  return `${path}: yaml package ${JSON.stringify(a)}, served JSON ${JSON.stringify(b)}`;
}

const doc = YAML.parseDocument(yamlText, { version: '1.2', schema: 'core', uniqueKeys: true });
if (doc.errors.length) failures.push(...doc.errors.map((e) => `yaml: ${e.message}`));
if (doc.warnings.length) failures.push(...doc.warnings.map((e) => `yaml warning: ${e.message}`));
const fromYaml = doc.toJS({ maxAliasCount: -1 });
const diff = firstDifference(fromYaml, served, '');
if (diff) failures.push(`forms differ at ${diff}`);

try {
  await SwaggerParser.validate(structuredClone(served));
} catch (e) {
  failures.push(`swagger-parser: ${e.message}`);
}

const wants = [
  ['openapi', served.openapi, '3.0.3'],
  ['info.version', served.info?.version, '1.0.0'],
  ['path count', Object.keys(served.paths ?? {}).length, 7],
  ['schema count', Object.keys(served.components?.schemas ?? {}).length, 12],
];
for (const [what, got, want] of wants) {
  if (got !== want) failures.push(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
}

if (failures.length) {
  for (const f of failures) console.error(f);
  process.exit(1);
}
console.log('openapi: valid, and both forms agree');
