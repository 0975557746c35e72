// Checks real answers of the public API against the OpenAPI document as the program serves it:
// each answer's status must be documented for its operation, its content type listed, and its
// body must match the schema (validated by Ajv; OpenAPI's `nullable` read as "or null") without
// members the schema does not name.
//
//   node answers.mjs SERVED.json ANSWERS.json
//
// ANSWERS.json is an array of {method, path, status, content_type, body}, `path` being the
// route's pattern under the server URL. Exits 77 (a skip for CTest) when Ajv is not installed,
// unless TAVRO_REQUIRE_OPENAPI=1 asks for a failure instead.
import { readFileSync } from 'node:fs';

import { importCheckers } from './packages.mjs';

const Ajv = (await importCheckers('ajv'))[0].default;

const [docFile, answersFile] = process.argv.slice(2);
const doc = JSON.parse(readFileSync(docFile, 'utf8'));
const answers = JSON.parse(readFileSync(answersFile, 'utf8'));
const failures = [];
const schemaPrefix = '#/components/schemas/';

// An OpenAPI 3.0 schema object as JSON Schema: references into the document's schemas, and
// `nullable` as a second choice of null.
function toJsonSchema(schema) {
  if (Array.isArray(schema)) return schema.map(toJsonSchema);
  if (!schema || typeof schema !== 'object') return schema;
  if (schema.$ref) return { $ref: schema.$ref.replace(schemaPrefix, '#/definitions/') };
  const out = {};
  for (const [key, value] of Object.entries(schema)) {
    if (key === 'nullable' || key === 'example') continue;
    if (key === 'properties') {
      out.properties = Object.fromEntries(
        Object.entries(value).map(([name, s]) => [name, toJsonSchema(s)]));
    } else if (['items', 'additionalProperties', 'not'].includes(key) ||
               ['allOf', 'anyOf', 'oneOf'].includes(key)) {
      out[key] = toJsonSchema(value);
    } else {
      out[key] = value;
    }
  }
  return schema.nullable ? { anyOf: [out, { type: 'null' }] } : out;
}

const definitions = Object.fromEntries(
  Object.entries(doc.components?.schemas ?? {}).map(([name, s]) => [name, toJsonSchema(s)]));
const ajv = new Ajv({ allErrors: true, strict: false, validateFormats: false });

function resolve(schema) {
  let s = schema;
  while (s && s.$ref) s = doc.components.schemas[s.$ref.slice(schemaPrefix.length)];
  return s;
}

// The members an object schema names, through its allOf branches, with their schemas.
function declared(schema) {
  const s = resolve(schema);
  const out = new Map();
  if (!s || typeof s !== 'object') return out;
  for (const [name, p] of Object.entries(s.properties ?? {})) out.set(name, p);
  for (const branch of s.allOf ?? []) {
    for (const [name, p] of declared(branch)) if (!out.has(name)) out.set(name, p);
  }
  return out;
}

// Members of the answer that the document does not describe, by their path.
function undeclared(value, schema, path, found) {
  const s = resolve(schema);
  if (!s || value === null || typeof value !== 'object') return found;
  if (Array.isArray(value)) {
    if (s.items) value.forEach((v, i) => undeclared(v, s.items, `${path}/${i}`, found));
    return found;
  }
  const names = declared(s);
  if (names.size === 0 || s.additionalProperties) return found;
  for (const [key, v] of Object.entries(value)) {
    if (!names.has(key)) found.push(`${path}/${key}`);
    else undeclared(v, names.get(key), `${path}/${key}`, found);
  }
  return found;
}

const server = doc.servers?.[0]?.url ?? '';
for (const a of answers) {
  const where = `${a.method} ${a.path} ${a.status}`;
  if (!a.path.startsWith(server)) {
    failures.push(`${where}: not under the server URL ${server}`);
    continue;
  }
  const operation = doc.paths?.[a.path.slice(server.length)]?.[a.method.toLowerCase()];
  if (!operation) {
    failures.push(`${where}: no such operation in the document`);
    continue;
  }
  const response = operation.responses?.[String(a.status)];
  if (!response) {
    failures.push(`${where}: status not documented`);
    continue;
  }
  const resolved = response.$ref
    ? doc.components.responses[response.$ref.split('/').pop()] : response;
  const mediaType = a.content_type.split(';')[0].trim();
  const content = resolved.content?.[mediaType];
  if (!content) {
    failures.push(`${where}: content type ${mediaType} not documented`);
    continue;
  }
  let body = a.body;
  if (mediaType === 'application/json') {
    try {
      body = JSON.parse(a.body);
    } catch (e) {
      failures.push(`${where}: body is not JSON (${e.message})`);
      continue;
    }
  }
  const validate = ajv.compile({ ...toJsonSchema(content.schema), definitions });
  if (!validate(body)) {
    for (const e of validate.errors) {
      failures.push(`${where}: ${e.instancePath || '/'} ${e.message} ${JSON.stringify(e.params)}`);
    }
  }
  for (const path of undeclared(body, content.schema, '', [])) {
    failures.push(`${where}: ${path} is not described`);
  }
}

if (failures.length) {
  for (const f of failures) console.error(f);
  process.exit(1);
}
console.log(`openapi: ${answers.length} real answers match the served document`);
