// Checks real answers of the public API against the OpenAPI document as the program serves it,
// in both forms (the JSON form, and the YAML form as the `yaml` package reads it):
// - each answer's status must be documented for its operation and its media type listed for that
//   status; its body must match the schema as Ajv reads it in strict OpenAPI mode
//   (openapi_ajv.mjs), without members the schema does not name;
// - each status and media type the document lists for an operation must be met by at least one
//   answer, so the document promises no answer the routes never give and the answers cover all
//   the document describes.
//
//   node answers.mjs SERVED.json SERVED.yaml ANSWERS.json
//
// ANSWERS.json is an array of {method, path, status, content_type, body}, `path` being the
// route's pattern under the server URL. Exits 77 (a skip for CTest) when the packages are not
// installed, unless TAVRO_REQUIRE_OPENAPI=1 asks for a failure instead.
import { readFileSync } from 'node:fs';

import { openapiAjv } from './openapi_ajv.mjs';
import { importCheckers } from './packages.mjs';

const [ajvModule, YAML] = await importCheckers('ajv', 'yaml');
const Ajv = ajvModule.default;

const [jsonFile, yamlFile, answersFile] = process.argv.slice(2);
const answers = JSON.parse(readFileSync(answersFile, 'utf8'));
const forms = [
  ['json', JSON.parse(readFileSync(jsonFile, 'utf8'))],
  ['yaml', YAML.parse(readFileSync(yamlFile, 'utf8'), { version: '1.2', schema: 'core' })],
];
const failures = [];
const schemaPrefix = '#/components/schemas/';
const methods = ['get', 'put', 'post', 'delete', 'options', 'head', 'patch', 'trace'];

function mediaTypeOf(contentType) {
  return contentType.split(';')[0].trim().toLowerCase();
}

function checkForm(form, doc) {
  const compile = openapiAjv(Ajv, doc);
  const validators = new Map();
  const validatorOf = (schema) => {
    if (!validators.has(schema)) validators.set(schema, compile(schema));
    return validators.get(schema);
  };

  const resolve = (schema) => {
    let s = schema;
    while (s && s.$ref) s = doc.components.schemas[s.$ref.slice(schemaPrefix.length)];
    return s;
  };

  // The members an object schema names, through its allOf, oneOf and anyOf branches, with their
  // schemas; a member several branches name is read by the first.
  const declared = (schema) => {
    const s = resolve(schema);
    const out = new Map();
    if (!s || typeof s !== 'object') return out;
    for (const [name, p] of Object.entries(s.properties ?? {})) out.set(name, p);
    for (const branch of [...(s.allOf ?? []), ...(s.oneOf ?? []), ...(s.anyOf ?? [])]) {
      for (const [name, p] of declared(branch)) if (!out.has(name)) out.set(name, p);
    }
    return out;
  };

  // The schema of an array's items, through the branches as above.
  const itemsOf = (schema) => {
    const s = resolve(schema);
    if (!s || typeof s !== 'object') return undefined;
    if (s.items) return s.items;
    for (const branch of [...(s.allOf ?? []), ...(s.oneOf ?? []), ...(s.anyOf ?? [])]) {
      const items = itemsOf(branch);
      if (items) return items;
    }
    return undefined;
  };

  // Members of the answer that the document does not describe, by their path.
  const undeclared = (value, schema, path, found) => {
    const s = resolve(schema);
    if (!s || value === null || typeof value !== 'object') return found;
    if (Array.isArray(value)) {
      const items = itemsOf(s);
      if (items) value.forEach((v, i) => undeclared(v, items, `${path}/${i}`, found));
      return found;
    }
    const names = declared(s);
    if (names.size === 0 || s.additionalProperties) return found;
    for (const [key, v] of Object.entries(value)) {
      if (!names.has(key)) found.push(`${path}/${key}`);
      else undeclared(v, names.get(key), `${path}/${key}`, found);
    }
    return found;
  };

  const fail = (text) => failures.push(`${form}: ${text}`);
  const met = new Set();
  const server = doc.servers?.[0]?.url ?? '';
  for (const a of answers) {
    const where = `${a.method} ${a.path} ${a.status}`;
    if (!a.path.startsWith(server)) {
      fail(`${where}: not under the server URL ${server}`);
      continue;
    }
    const path = a.path.slice(server.length);
    const method = a.method.toLowerCase();
    const operation = doc.paths?.[path]?.[method];
    if (!operation) {
      fail(`${where}: no such operation in the document`);
      continue;
    }
    const response = operation.responses?.[String(a.status)];
    if (!response) {
      fail(`${where}: status not documented`);
      continue;
    }
    const resolved = response.$ref
      ? doc.components.responses[response.$ref.split('/').pop()] : response;
    const contentType = a.content_type ?? '';
    if (contentType === '' && a.body === '' && !resolved.content) {
      met.add(`${method} ${path} ${a.status} -`);
      continue;
    }
    const mediaType = mediaTypeOf(contentType);
    const content = resolved.content?.[mediaType];
    if (!content) {
      fail(`${where}: content type "${contentType}" not documented`);
      continue;
    }
    met.add(`${method} ${path} ${a.status} ${mediaType}`);
    let body = a.body;
    if (mediaType === 'application/json') {
      try {
        body = JSON.parse(a.body);
      } catch (e) {
        fail(`${where}: body is not JSON (${e.message})`);
        continue;
      }
    }
    let validate;
    try {
      validate = validatorOf(content.schema);
    } catch (e) {
      fail(`${where}: the schema is refused: ${e.message}`);
      continue;
    }
    if (!validate(body)) {
      for (const e of validate.errors) {
        fail(`${where}: ${e.instancePath || '/'} ${e.message} ${JSON.stringify(e.params)}`);
      }
    }
    for (const member of undeclared(body, content.schema, '', [])) {
      fail(`${where}: ${member} is not described`);
    }
  }

  for (const [path, item] of Object.entries(doc.paths ?? {})) {
    for (const method of methods) {
      const operation = item[method];
      if (!operation) continue;
      for (const [status, response] of Object.entries(operation.responses ?? {})) {
        const resolved = response.$ref
          ? doc.components.responses[response.$ref.split('/').pop()] : response;
        const types = Object.keys(resolved.content ?? {});
        for (const type of types.length ? types : ['-']) {
          if (!met.has(`${method} ${path} ${status} ${type}`)) {
            fail(`${method.toUpperCase()} ${server}${path} ${status} ${type}: documented, but ` +
                 'no answer gave it');
          }
        }
      }
    }
  }
}

for (const [form, doc] of forms) checkForm(form, doc);

if (failures.length) {
  for (const f of failures) console.error(f);
  process.exit(1);
}
console.log(`openapi: ${answers.length} real answers match the served document in both forms, ` +
            'and meet every answer it documents');
