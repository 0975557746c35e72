// Reads invitation files with ical.js, an iCalendar parser that shares nothing with ours, and
// compares what it understood with what the file was meant to say.
//
//   node check.mjs FILE.ics EXPECTED.json [FILE.ics EXPECTED.json ...]
//
// EXPECTED.json: {"method", "calendar_name" (null when absent), "events": [{"uid", "start", "end",
// "stamp" (Unix seconds), "sequence", "summary", "description", "location", "status" (null when
// absent)}]}. Exits 77 (a skip for CTest) when ical.js is not installed, unless
// TAVRO_REQUIRE_ICAL=1 asks for a failure instead.
import { readFileSync } from 'node:fs';

let ICAL;
try {
  ICAL = (await import('ical.js')).default;
} catch (e) {
  const hint = 'ical.js is not installed: run "npm ci" in tests/meetings/ical_check';
  if (process.env.TAVRO_REQUIRE_ICAL === '1') {
    console.error(`${hint} (${e.message})`);
    process.exit(1);
  }
  console.log(`skipped: ${hint}`);
  process.exit(77);
}

// Non-standard properties are TEXT by default, but ical.js keeps values of properties it does not
// know unparsed; calendar programs read the calendar name as text, so it is declared here.
ICAL.design.defaultSet.property['x-wr-calname'] = { defaultType: 'text' };

const failures = [];
function check(file, what, actual, expected) {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) {
    failures.push(`${file}: ${what}: got ${JSON.stringify(actual)}, want ${JSON.stringify(expected)}`);
    return false;
  }
  return true;
}

// Content lines end in CRLF, stay within 75 octets, and a fold never splits a UTF-8 sequence:
// every physical line must decode on its own.
function checkLines(file, bytes) {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  check(file, 'ends with CRLF', bytes.subarray(-2).toString('latin1'), '\r\n');
  let start = 0;
  let number = 0;
  while (start < bytes.length) {
    const end = bytes.indexOf('\r\n', start, 'latin1');
    if (end < 0) break;
    const line = bytes.subarray(start, end);
    number += 1;
    if (line.includes(0x0a) || line.includes(0x0d)) failures.push(`${file}: line ${number}: bare CR or LF`);
    if (line.length > 75) failures.push(`${file}: line ${number}: ${line.length} octets`);
    try {
      decoder.decode(line);
    } catch {
      failures.push(`${file}: line ${number}: a fold splits a UTF-8 character`);
    }
    start = end + 2;
  }
}

// A date-time with a TZID must name a VTIMEZONE of the calendar; one without must be UTC.
function unixTime(file, calendar, event, name) {
  const property = event.getFirstProperty(name);
  if (!property) {
    failures.push(`${file}: ${name} missing`);
    return null;
  }
  if (property.type !== 'date-time') {
    failures.push(`${file}: ${name} is a ${property.type}, not a date-time`);
    return null;
  }
  const time = property.getFirstValue();
  const tzid = property.getParameter('tzid');
  if (tzid) {
    const zone = calendar
      .getAllSubcomponents('vtimezone')
      .find((z) => z.getFirstPropertyValue('tzid') === tzid);
    if (!zone) {
      failures.push(`${file}: ${name} names TZID ${tzid} without a VTIMEZONE`);
      return null;
    }
    time.zone = new ICAL.Timezone(zone);
  } else if (time.zone !== ICAL.Timezone.utcTimezone) {
    failures.push(`${file}: ${name} ${time.toString()} is floating, neither UTC nor TZID`);
    return null;
  }
  return time.toUnixTime();
}

function checkFile(icsPath, expectedPath) {
  const bytes = readFileSync(icsPath);
  const expected = JSON.parse(readFileSync(expectedPath, 'utf8'));
  checkLines(icsPath, bytes);

  let calendar;
  try {
    const parsed = ICAL.parse(bytes.toString('utf8'));
    if (Array.isArray(parsed[0])) {
      failures.push(`${icsPath}: ${parsed.length} top-level components`);
      return;
    }
    calendar = new ICAL.Component(parsed);
  } catch (e) {
    failures.push(`${icsPath}: ical.js cannot parse it: ${e.message}`);
    return;
  }
  check(icsPath, 'component', calendar.name, 'vcalendar');
  check(icsPath, 'VERSION', calendar.getFirstPropertyValue('version'), '2.0');
  check(icsPath, 'CALSCALE', calendar.getFirstPropertyValue('calscale'), 'GREGORIAN');
  check(icsPath, 'PRODID present', Boolean(calendar.getFirstPropertyValue('prodid')), true);
  check(icsPath, 'METHOD', calendar.getFirstPropertyValue('method'), expected.method);
  check(icsPath, 'X-WR-CALNAME', calendar.getFirstPropertyValue('x-wr-calname'), expected.calendar_name);

  const events = calendar.getAllSubcomponents('vevent');
  if (!check(icsPath, 'number of events', events.length, expected.events.length)) return;
  events.forEach((event, i) => {
    const want = expected.events[i];
    const at = `${icsPath} event ${i + 1}`;
    check(at, 'UID', event.getFirstPropertyValue('uid'), want.uid);
    check(at, 'DTSTART', unixTime(at, calendar, event, 'dtstart'), want.start);
    check(at, 'DTEND', unixTime(at, calendar, event, 'dtend'), want.end);
    check(at, 'DTSTAMP', unixTime(at, calendar, event, 'dtstamp'), want.stamp);
    check(at, 'SEQUENCE', event.getFirstPropertyValue('sequence'), want.sequence);
    check(at, 'SUMMARY', event.getFirstPropertyValue('summary'), want.summary);
    check(at, 'DESCRIPTION', event.getFirstPropertyValue('description'), want.description);
    check(at, 'LOCATION', event.getFirstPropertyValue('location'), want.location);
    check(at, 'STATUS', event.getFirstPropertyValue('status'), want.status);
    // The event view that calendar programs built on ical.js read.
    const view = new ICAL.Event(event);
    check(at, 'event uid', view.uid, want.uid);
    check(at, 'event summary', view.summary, want.summary);
    check(at, 'event length', view.duration.toSeconds(), want.end - want.start);
  });
}

const args = process.argv.slice(2);
if (args.length === 0 || args.length % 2 !== 0) {
  console.error('usage: node check.mjs FILE.ics EXPECTED.json [FILE.ics EXPECTED.json ...]');
  process.exit(2);
}
for (let i = 0; i < args.length; i += 2) {
  try {
    checkFile(args[i], args[i + 1]);
  } catch (e) {
    failures.push(`${args[i]}: ${e.message}`);
  }
}
for (const f of failures) console.error(f);
const files = args.length / 2;
console.log(`${files} calendar files read by ical.js ${ICAL.version ?? ''}`.trim());
if (failures.length > 0) {
  console.log(`${failures.length} mismatches`);
  process.exit(1);
}
