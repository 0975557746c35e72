// Checks the OpenAPI document as the program serves it, with tools that share nothing with ours:
// swagger-parser validates the JSON form, Ajv compiles every schema object in it as a strict
// OpenAPI reader would (openapi_ajv.mjs), and the `yaml` package (YAML 1.2 core schema) reads the
// YAML form, whose reading must equal the JSON form.
//
//   node check.mjs SERVED.yaml SERVED.json
//
// Exits 77 (a skip for CTest) when the packages are not installed, unless TAVRO_REQUIRE_OPENAPI=1
// asks for a failure instead.
import { readFileSync } from 'node:fs';
import { isDeepStrictEqual } from 'node:util';

import { documentSchemas, openapiAjv } from './openapi_ajv.mjs';
import { importCheckers } from './packages.mjs';

const [swaggerParser, YAML, ajv] =
  await importCheckers('@apidevtools/swagger-parser', 'yaml', 'ajv');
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

const compile = openapiAjv(ajv.default, served);
const schemas = [
  ...Object.keys(served.components?.schemas ?? {}).map(
    (name) => [`schema ${name}`, { $ref: `#/components/schemas/${name}` }]),
  ...documentSchemas(served),
];
// Every schema object marked nullable, with where it stands.
function nullables(where, schema, out) {
  if (!schema || typeof schema !== 'object') return out;
  if (schema.nullable === true) out.push([where, schema]);
  for (const [name, s] of Object.entries(schema.properties ?? {})) {
    nullables(`${where}/${name}`, s, out);
  }
  for (const key of ['items', 'additionalProperties', 'not']) {
    nullables(`${where}/${key}`, schema[key], out);
  }
  for (const key of ['allOf', 'oneOf', 'anyOf']) {
    (schema[key] ?? []).forEach((s, i) => nullables(`${where}/${key}/${i}`, s, out));
  }
  return out;
}

for (const [where, schema] of schemas) {
  try {
    compile(schema);
  } catch (e) {
    failures.push(`ajv (strict OpenAPI): ${where}: ${e.message}`);
    continue;
  }
  // A nullable mark that Ajv reads but that another keyword beside it overrules (an allOf of a
  // reference to an object, say) promises a null the schema refuses.
  const named = schema.$ref ? served.components.schemas[schema.$ref.split('/').pop()] : schema;
  for (const [at, s] of nullables(where, named, [])) {
    if (!compile(s)(null)) failures.push(`ajv (strict OpenAPI): ${at}: nullable, but null fails`);
  }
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
