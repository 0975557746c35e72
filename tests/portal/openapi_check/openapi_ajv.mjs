// Ajv as a strict reader of OpenAPI 3.0 schema objects: strict mode (an unknown keyword, an
// unknown format or a keyword of the wrong type fails the compile), `nullable` read by Ajv itself,
// which refuses it without `type` and otherwise adds null to that type only, so a nullable member
// must be written in a form that really admits null. The schema objects are handed over as the
// document holds them; only their references are pointed at a copy of the document's schemas.
const schemaPrefix = '#/components/schemas/';
const componentsId = 'openapi-components';

// Keywords of the OpenAPI schema object that JSON Schema lacks and that only annotate.
const annotations = ['example', 'xml', 'externalDocs'];

// A reference into the document's schemas, as the copy of them under `componentsId` names it.
function pointed(schema) {
  if (Array.isArray(schema)) return schema.map(pointed);
  if (!schema || typeof schema !== 'object') return schema;
  const out = {};
  for (const [key, value] of Object.entries(schema)) {
    if (key === '$ref' && typeof value === 'string' && value.startsWith(schemaPrefix)) {
      out.$ref = `${componentsId}#/definitions/${value.slice(schemaPrefix.length)}`;
    } else if (key === 'example' || key === 'enum' || key === 'default') {
      out[key] = value;
    } else {
      out[key] = pointed(value);
    }
  }
  return out;
}

const dateText = /^(\d{4})-(\d{2})-(\d{2})$/;

function isDate(text) {
  const m = dateText.exec(text);
  if (!m) return false;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return d.getUTCFullYear() === Number(m[1]) && d.getUTCMonth() === Number(m[2]) - 1 &&
         d.getUTCDate() === Number(m[3]);
}

// A compiler of the document's schema objects. Throws when a schema is one Ajv's strict
// OpenAPI reading refuses.
export function openapiAjv(Ajv, doc) {
  const ajv = new Ajv({ strict: true, allErrors: true, discriminator: true });
  ajv.addVocabulary(annotations);
  ajv.addFormat('int64', { type: 'number', validate: (n) => Number.isInteger(n) });
  ajv.addFormat('int32', {
    type: 'number',
    validate: (n) => Number.isInteger(n) && n >= -(2 ** 31) && n < 2 ** 31,
  });
  ajv.addFormat('date', { type: 'string', validate: isDate });
  ajv.addSchema({ $id: componentsId, definitions: pointed(doc.components?.schemas ?? {}) });
  return (schema) => ajv.compile(pointed(schema));
}

// Every schema object of the document outside its components' schemas, named by where it stands:
// parameters, request bodies and responses, inline or through the components.
export function documentSchemas(doc) {
  const out = [];
  const content = (where, c) => {
    for (const [type, media] of Object.entries(c ?? {})) {
      if (media.schema) out.push([`${where} ${type}`, media.schema]);
    }
  };
  for (const [path, item] of Object.entries(doc.paths ?? {})) {
    for (const [i, p] of (item.parameters ?? []).entries()) {
      if (p.schema) out.push([`${path} parameter ${i}`, p.schema]);
    }
    for (const [method, op] of Object.entries(item)) {
      if (!op || typeof op !== 'object' || !op.responses) continue;
      for (const [i, p] of (op.parameters ?? []).entries()) {
        if (p.schema) out.push([`${method} ${path} parameter ${i}`, p.schema]);
      }
      content(`${method} ${path} request body`, op.requestBody?.content);
      for (const [code, r] of Object.entries(op.responses)) {
        if (!r.$ref) content(`${method} ${path} ${code}`, r.content);
      }
    }
  }
  for (const [name, r] of Object.entries(doc.components?.responses ?? {})) {
    content(`response ${name}`, r.content);
  }
  return out;
}
