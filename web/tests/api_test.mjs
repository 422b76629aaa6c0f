// The module's C API under node: answers for the page's requests, refusals in the tool's words
// (texts the tool prints, checked against it by native_test.mjs), and the single-file build
// answering as the two-file one does.
import assert from 'node:assert/strict';
import { loadPlanner } from './module.mjs';
import { kExamplePresets } from './native.mjs';

const folder = process.argv[2];
const planner = await loadPlanner(folder);
const single = await loadPlanner(folder, 'tarvix-planner-single.js');
const lens = { focal: '24', sensor: '36x24' };
let failures = 0;

function check(name, body) {
  try {
    body();
    console.log(`ok: ${name}`);
  } catch (error) {
    ++failures;
    console.log(`FAILED: ${name}: ${error.message.slice(0, 2000)}`);
  }
}

check('the first plan: 24 mm on 36x24 fitted to the sphere', () => {
  const fit = planner.fit({ lens });
  assert.equal(fit.ok, true);
  assert.deepEqual([fit.columns, fit.rows, fit.v_l_angle, fit.v_h_angle], [8, 6, -90, 90]);
  assert.deepEqual(fit.settings, ['h-angle=360', 'h-stopover-cnt=8', 'tilecount-reduction=false',
                                  'v-l-angle=-90', 'v-h-angle=90', 'v-stopover-cnt=6']);
  const plan = planner.plan({ lens, settings: fit.settings });
  assert.equal(plan.ok, true, plan.error);
  assert.equal(plan.tiles, 34);
  assert.match(plan.summary, /^gaps {12}none$/m);
  assert.equal(plan.positions.trim().split('\n').length, 1 + 1 + 34); // header, units, shots
  assert.match(plan.svg, /^<\?xml|^<svg/);
  assert.match(plan.pto, /^p /m);
  assert.match(plan.configuration, /^h-stopover-cnt=8 /m);
  assert.equal(plan.configuration_name, 'tarvix.cfg');
});

check('gaps are named as --check names them', () => {
  const plan = planner.plan({ lens, settings: ['h-stopover-cnt=4', 'v-stopover-cnt=3'] });
  assert.equal(plan.ok, true, plan.error);
  assert.ok(plan.gaps.length > 0);
  for (const gap of plan.gaps) assert.match(gap, /^gap (in|between) rows? /);
});

const kRefusals = [
  ['plan', { lens: { focal: '1,5', sensor: '36x24' } },
   "--focal: '1,5' is not a number (a decimal comma; write a point)"],
  ['plan', { lens: { focal: '24', sensor: '36y24' } },
   "--sensor: '36y24' is not WIDTHxHEIGHT in mm, as in 36x24"],
  ['plan', { lens: { ...lens, projection: 'fish' } },
   "--projection: 'fish' is not a projection; give one of rectilinear|equidistant|equisolid|stereographic|orthographic"],
  ['plan', { settings: ['h-stopover-cnt=1,5'] },
   "--set 'h-stopover-cnt=1,5': h-stopover-cnt '1,5' reads as 1: a whole number is expected"],
  ['plan', { settings: ['h-stopover-cnt=4'], from_shot: '0' },
   "--from-shot: '0' is out of range; give a whole number from 1 to 4294967295"],
  ['plan', { config: { name: 'a.cfg', text: 'edition=head.asm\n' } },
   "a.cfg names the assembly file 'head.asm': add it to plan with it"],
  // Numbers no lens has, refused at once with the limit they pass.
  ['plan', { lens: { focal: '1e17', sensor: '36x24' } },
   '--focal: the focal length must be from 1 to 5000 mm'],
  ['fit', { lens: { focal: '8000', sensor: '36x24' } },
   '--focal: the focal length must be from 1 to 5000 mm'],
  ['plan', { lens: { focal: '24', sensor: '1e-30x1e-30' } },
   '--sensor: width and height must be from 1 to 1000 mm, as in 36x24'],
  ['plan', { lens: { ...lens, circle: '0.01' } },
   "--circle: give the image circle's diameter in mm, at least 1"],
  ['fit', { lens: { ...lens, max_angle: '1e-30' } },
   "--max-angle: give the lens's widest field in degrees, from 1 and less than 180 for the rectilinear projection"],
  ['plan', [1], 'request is not a JSON object'],
  ['fit', { lens, overlap: 'abc' }, "--overlap: 'abc' is not a number"],
  ['fit', { lens, v_range: '60:-45x' },
   "--v-range: '-45x' is not a number"],
];

check('refusals carry the tool\'s message', () => {
  for (const [call, request, error] of kRefusals) {
    const answer = planner[call](request);
    assert.equal(answer.ok, false, JSON.stringify(request));
    assert.equal(answer.error, error);
  }
});

check('a warning comes before the plan it leaves standing', () => {
  const plan = planner.plan({ config: { name: 'c.cfg', text: 'exposure-time=0,5\n' } });
  assert.equal(plan.ok, true, plan.error);
  assert.deepEqual(plan.said[0], {
    kind: 'warning', text: "c.cfg:1: exposure-time '0,5' reads as 0: a decimal comma; write a point",
  });
});

check('a plan beyond what the page may hold is refused, not crashed', () => {
  const plan = planner.plan({ settings: ['h-stopover-cnt=360', 'v-stopover-cnt=360',
                                         'bracketing=100', 'repetitions=1000'] });
  assert.equal(plan.ok, false);
  assert.match(plan.error, /plan/);
  // The module is still whole afterwards.
  assert.equal(planner.plan({}).ok, true);
});

check('a configuration reads back as the library writes it, with its warnings', () => {
  const read = planner.read({ config: { name: 'r.cfg', text: 'h-stopover-cnt=10\nquickshot=true\nexposure-time=0,5\nlogfile=run.log\n' } });
  assert.equal(read.ok, true, read.error);
  assert.match(read.lines, /^h-stopover-cnt=10 /m);
  assert.match(read.lines, /^quickshot=true /m);
  assert.match(read.lines, /^exposure-time=0.000000 /m);
  assert.match(read.lines, /^logfile="run.log" /m); // kept, never opened
  assert.deepEqual(read.said.map((s) => s.kind), ['warning', 'note']);
  assert.equal(planner.read({}).ok, true); // no file: the defaults
});

check('names and texts cross the JSON both ways unchanged', () => {
  // A backslash in a name, and characters JSON.stringify passes through as they are.
  for (const name of ['run\\q.cfg', 'a"b.cfg', 'tab\there.cfg', 'ünïcödé 😀.cfg']) {
    const plan = planner.plan({ config: { name, text: 'h-stopover-cnt=4\n' } });
    assert.equal(plan.ok, true, plan.error);
    assert.equal(plan.configuration_name, name);
  }
  // Each character the answer escapes, at each place within the eight bytes the module looks
  // for escapes in at once, between bytes of UTF-8 that need none.
  for (const special of ['"', '\\', '\t', '\n', '\r', '\u0001', '\u001f', '\u007f']) {
    for (let at = 0; at < 17; ++at) {
      const name = `${'é'.repeat(at >> 1)}${'a'.repeat(at & 1)}${special}${'b'.repeat(9)}.cfg`;
      assert.equal(planner.plan({ config: { name, text: 'h-stopover-cnt=4\n' } }).configuration_name,
                   name, JSON.stringify(name));
    }
  }
  // Escapes the page never writes but JSON allows: a surrogate pair is one character.
  const plan = planner.raw('plan', '{"config":{"name":"\\ud83d\\ude00.cfg","text":"h-stopover-cnt=4\\n"},' +
                                   '"images":"\\u0049MG_%04d.JPG"}');
  assert.equal(plan.ok, true, plan.error);
  assert.equal(plan.configuration_name, '\u{1F600}.cfg');
  const refused = planner.raw('plan', '{"lens":{"focal":"\\ud83d\\ude00","sensor":"36x24"}}');
  assert.equal(refused.error, "--focal: '\u{1F600}' is not a number");
  for (const bad of ['{"config":', '{"a":"\\x"}', '[' .repeat(100), '{"a":1}x'])
    assert.match(planner.raw('plan', bad).error, /^request is not JSON: /, bad);
});

check('the tables the page is built from are the planner\'s', () => {
  const tables = planner.tables();
  assert.equal(tables.ok, true);
  assert.deepEqual(tables.projections.map((p) => p.name),
                   planner.plan({ lens: { ...lens, projection: 'none' } }).error
                     .replace(/.*give one of /, '').split('|'));
  for (const row of tables.projections) assert.match(row.papywizard, /^(rectilinear|fisheye)$/);
  const plan = planner.plan({ lens });
  for (const row of tables.outputs) {
    assert.ok(row.label && /^plan[.-]/.test(row.file), JSON.stringify(row));
    assert.equal(typeof plan[row.key], 'string', `the plan answers ${row.key}`);
  }
  assert.equal(new Set(tables.outputs.map((row) => row.file)).size, tables.outputs.length);
  const fit = planner.fit({ lens });
  assert.equal(tables.defaults.overlap, '0.25');
  assert.deepEqual(planner.fit({ lens, overlap: tables.defaults.overlap }), fit);
  assert.equal(tables.defaults.images, 'IMG_%04d.JPG');
  assert.equal(tables.largest_upload, 16 * 1024 * 1024);
});

check('every lens row is one member of the requests and of a stored lens read back', () => {
  const rows = planner.tables().lens;
  assert.deepEqual(rows.slice(0, 2).map((row) => row.option), ['--focal', '--sensor']);
  // Each row's example stored under its key comes back under its name, as a request gives it.
  const text = rows.map((row) => `//tarvix ${row.key}=${row.example}\n`).join('');
  const read = planner.read({ config: { name: 'every.cfg', text } });
  assert.equal(read.ok, true, read.error);
  assert.deepEqual(Object.keys(read.lens), rows.map((row) => row.name));
  for (const row of rows) {
    assert.ok(row.label && row.help && row.example, JSON.stringify(row));
    assert.deepEqual(read.lens[row.name], row.form === 'flag' ? true : row.example, row.name);
    // A request with the row refused names the row's option.
    const refused = planner.plan({ lens: { ...lens, [row.name]: row.form === 'flag' ? true : 'x' } });
    if (row.form !== 'flag') assert.match(refused.error || '', new RegExp(`^${row.option}: `), row.name);
  }
});

check('an upload larger than the tool reads is refused', () => {
  const text = 'h'.repeat(16 * 1024 * 1024 + 1);
  assert.equal(planner.plan({ config: { name: 'big.cfg', text } }).error,
               'big.cfg: it is larger than 16 MiB, far more than any such file holds');
});

check('an uploaded configuration stores the plan\'s lens as fit --apply does', () => {
  const config = { name: 'l.cfg', text: 'h-stopover-cnt=6\n//tarvix focal=50\n//tarvix orientation=portrait\n' };
  const read = planner.read({ config });
  assert.deepEqual([read.lens.focal, read.lens.portrait, read.lens.sensor], ['50', true, '']);
  const plan = planner.plan({ config, lens: { focal: '35', sensor: '36x24', portrait: true } });
  assert.equal(plan.ok, true, plan.error);
  assert.deepEqual(plan.said.filter((s) => s.kind === 'note').map((s) => s.text).slice(0, 1),
                   ['l.cfg:2: --focal 35 is used instead of the stored focal=50']);
  assert.match(plan.configuration, /^\/\/tarvix focal=35$/m);
  assert.match(plan.configuration, /^\/\/tarvix sensor=36x24$/m);
  // A lens number that does not read is refused before the stored lens is read, as the tool
  // refuses its options before its command runs.
  const bad = planner.plan({ config, lens: { focal: 'abc', sensor: '36x24' } });
  assert.deepEqual([bad.error, bad.said], ["--focal: 'abc' is not a number", []]);
  // Without the page's lens, the stored one plans.
  const stored = planner.plan({ config: { name: 's.cfg', text: '//tarvix focal=50\n//tarvix sensor=36x24\n' } });
  assert.ok(stored.pto, 'the stored lens makes the project');
});

check('a preset file lists its presets by name, with their pictures and tooltips', () => {
  const answer = planner.presets({ preset_file: kExamplePresets });
  assert.equal(answer.ok, true, answer.error);
  assert.deepEqual(answer.presets.slice(0, 3).map((p) => [p.name, p.pictures]),
                   [['Fisheye 3@0 + Z + N', 5], ['Fisheye 4@0 + Z + N', 6], ['6@0 + Z + N', 8]]);
  assert.match(answer.presets[0].tooltip, /^8 mm fisheye on APS-C\n/);
  assert.equal(planner.presets({}).error, 'no preset file given');
  const empty = planner.presets({ preset_file: { name: 'e.xml', text: '<papywizard/>' } });
  assert.deepEqual([empty.ok, empty.presets], [true, []]);
  assert.equal(planner.plan({ preset_file: { name: 'e.xml', text: '<papywizard/>' } }).error,
               'e.xml: the file holds no preset');
});

check('a preset file is refused at its line, and one larger than the tool reads unread', () => {
  for (const [text, error] of [
    ['', 'p.xml:1: the file ends; expected the root element <papywizard>'],
    ['<!DOCTYPE papywizard>\n<papywizard/>', null],
  ]) {
    const answer = planner.presets({ preset_file: { name: 'p.xml', text } });
    assert.equal(answer.ok, false);
    assert.match(answer.error, /^p\.xml:1: /);
    if (error) assert.equal(answer.error, error);
  }
  const text = ' '.repeat(16 * 1024 * 1024 + 1);
  assert.equal(planner.presets({ preset_file: { name: 'big.xml', text } }).error,
               'big.xml: it is larger than 16 MiB, far more than any such file holds');
  assert.equal(planner.plan({ preset_file: { name: 'big.xml', text } }).error,
               'big.xml: it is larger than 16 MiB, far more than any such file holds');
});

check('a preset plan shoots one tile a place and says it is a preset in the Papywizard file', () => {
  const plan = planner.plan({ lens: { focal: '8', sensor: '23.5x15.6', projection: 'equisolid' },
                              preset_file: kExamplePresets, preset_name: 'Fisheye 3@0 + Z + N' });
  assert.equal(plan.ok, true, plan.error);
  assert.deepEqual([plan.tiles, plan.shots], [5, 5]);
  assert.match(plan.papywizard, /<shooting mode="preset">/);
  assert.match(plan.papywizard, /<preset name="Fisheye 3@0 \+ Z \+ N"\/>/);
  // The 30 characters Papywizard keeps of a name pick it too.
  const long = planner.plan({ preset_file: kExamplePresets,
                              preset_name: '8@0 + 6@45 + 6@-45 + Z + N'.slice(0, 30) });
  assert.equal(long.ok, true, long.error);
});

check('a spherical preset fitted for the lens, refused as the tool refuses it', () => {
  const fit = planner.presetFit({ lens });
  assert.equal(fit.ok, true, fit.error);
  assert.equal(fit.name, 'Sphere 24 mm rectilinear 36x24, 25%');
  assert.ok(fit.shots < 34, 'fewer shots than the grid');
  assert.match(fit.xml, /^<\?xml version="1.0" encoding="utf-8"\?>\n<papywizard>\n  <preset name="Sphere 24 mm/);
  assert.match(fit.report, /^\d+ shots: nadir \+ .* \+ zenith \(overlap /);
  // The file it writes plans as a preset file.
  const plan = planner.plan({ lens, preset_file: { name: 'preset.xml', text: fit.xml } });
  assert.equal(plan.ok, true, plan.error);
  assert.deepEqual([plan.tiles, plan.gaps], [fit.shots, []]);
  assert.equal(planner.presetFit({ lens, h_angle: '180' }).error,
               'a preset covers the whole sphere: leave out --h-angle and --v-range');
  assert.equal(planner.presetFit({ lens: { focal: '24', sensor: '36x' } }).error,
               '--sensor: no number given');
  assert.equal(planner.presetFit([]).error, 'request is not a JSON object');
  const tables = planner.tables();
  assert.deepEqual(tables.preset, { label: 'Spherical preset', file: 'preset.xml' });
});

check('the single-file build answers as the two-file build', () => {
  const request = { lens, settings: ['h-stopover-cnt=6', 'v-stopover-cnt=3'], pan_speed: '20', tilt_speed: '10' };
  assert.deepEqual(single.plan(request), planner.plan(request));
  assert.deepEqual(single.fit({ lens }), planner.fit({ lens }));
  assert.deepEqual(single.presetFit({ lens }), planner.presetFit({ lens }));
});

process.exit(failures ? 1 : 0);
