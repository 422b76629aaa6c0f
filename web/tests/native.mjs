// The native tool run for the same request as the module gets: the command line that asks
// `tarvix plan` for every output the page offers, and `tarvix config set` for the
// configuration, in a folder of their own, so that the files can be compared byte for byte.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// The lens options of a request's lens, one a row of the module's lens table (`rows`).
function lensGiven(lens, rows) {
  return Boolean(lens) && rows.some((row) => row.names_lens && lens[row.name]);
}

function lensArgs(lens, rows) {
  if (!lensGiven(lens, rows)) return [];
  const args = [];
  for (const row of rows) {
    const value = lens[row.name];
    if (row.form === 'flag' ? value : value || row.names_lens) args.push(row.option);
    if (row.form !== 'flag' && (value || row.names_lens)) args.push(String(value ?? ''));
  }
  return args;
}

// The lens as `config set` stores it, every key given ("" removes its line), as `fit --apply`
// stores the lens it fits for.
function storedLensSettings(lens, rows) {
  if (!lensGiven(lens, rows)) return [];
  return rows.map((row) => {
    const value = lens[row.name];
    if (row.form === 'flag') return `${row.key}=${value ? row.stored_flag : row.stored_default}`;
    return `${row.key}=${value || row.stored_default}`;
  });
}

function writeInput(dir, file) {
  if (!file) return null;
  fs.writeFileSync(path.join(dir, file.name), file.text);
  return file.name;
}

// The preset the page plans in place of the grid: the uploaded file and the name chosen.
function presetArgs(request, dir) {
  const file = writeInput(dir, request.preset_file);
  if (!file) return [];
  return ['--preset', file, ...(request.preset_name ? ['--preset-name', request.preset_name] : [])];
}

export function planArgs(request, dir, rows) {
  const args = ['plan'];
  const config = writeInput(dir, request.config);
  if (config) args.push(config);
  const assembly = writeInput(dir, request.assembly);
  if (assembly) args.push('--assembly', assembly);
  const lensFile = writeInput(dir, request.lens_file);
  if (lensFile) args.push('--lens', lensFile);
  args.push(...presetArgs(request, dir));
  for (const setting of request.settings || []) args.push(`--set=${setting}`);
  const lens = lensArgs(request.lens, rows);
  args.push(...lens, '--summary', '-o', 'out.script', '--positions', 'out.csv', '--svg', 'out.svg');
  if (lens.length) args.push('--pto', 'out.pto', '--papywizard', 'out.xml');
  if (request.images) args.push('--images', request.images);
  if (request.first_image !== undefined) args.push('--first-image', String(request.first_image));
  if (request.pan_speed) args.push('--pan-speed', String(request.pan_speed));
  if (request.tilt_speed) args.push('--tilt-speed', String(request.tilt_speed));
  if (request.from_shot) args.push('--from-shot', String(request.from_shot));
  return args;
}

// The command line of `tarvix plan` for the request's files and resume, of the configuration
// `config` in `dir` instead of the request's own and its settings.
function planOfFileArgs(request, config, dir) {
  const args = ['plan', config, '-o', 'of-file.script'];
  const assembly = writeInput(dir, request.assembly);
  if (assembly) args.push('--assembly', assembly);
  const lensFile = writeInput(dir, request.lens_file);
  if (lensFile) args.push('--lens', lensFile);
  args.push(...presetArgs(request, dir));
  if (request.from_shot) args.push('--from-shot', String(request.from_shot));
  return args;
}

function read(dir, name) {
  const file = path.join(dir, name);
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
}

// What `tarvix` makes of the request: its files, its summary, what it said and its status; and
// of a request the tool plans, the script that `tarvix plan` makes of `downloaded`, the
// configuration the page offers, where it is given. `rows` is the module's lens table.
export function runNative(tool, request, downloaded, rows) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvix-web-'));
  try {
    const run = spawnSync(tool, planArgs(request, dir, rows), { cwd: dir, encoding: 'utf8' });
    const out = {
      status: run.status,
      stderr: run.stderr,
      summary: run.stdout,
      script: read(dir, 'out.script'),
      positions: read(dir, 'out.csv'),
      svg: read(dir, 'out.svg'),
      pto: read(dir, 'out.pto'),
      papywizard: read(dir, 'out.xml'),
    };
    const edits = [...(request.settings || []), ...storedLensSettings(request.lens, rows)];
    if (run.status === 0 && edits.length) {
      const name = request.config ? request.config.name : 'tarvix.cfg';
      execFileSync(tool, ['config', 'set', name, ...edits], { cwd: dir, stdio: 'pipe' });
      out.configuration = read(dir, name);
    }
    if (run.status === 0 && downloaded !== undefined) {
      fs.writeFileSync(path.join(dir, 'downloaded.cfg'), downloaded);
      execFileSync(tool, planOfFileArgs(request, 'downloaded.cfg', dir), { cwd: dir, stdio: 'pipe' });
      out.scriptOfDownload = read(dir, 'of-file.script');
    }
    return out;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// What `tarvix fit --preset-out` makes of the page's request for a spherical preset: the file
// it writes, what it says and its status. `rows` is the module's lens table.
export function runNativePresetFit(tool, request, rows) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvix-web-'));
  try {
    const args = ['fit', ...lensArgs(request.lens, rows)];
    if (request.overlap) args.push('--overlap', request.overlap);
    args.push('--preset-out', 'preset.xml');
    if (request.name) args.push('--preset-name', request.name);
    const run = spawnSync(tool, args, { cwd: dir, encoding: 'utf8' });
    return { status: run.status, stderr: run.stderr, xml: read(dir, 'preset.xml') };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The lines the tool prints for what the module says.
export function printedLines(answer) {
  const lines = (answer.said || []).map((s) => `tarvix: ${s.kind}: ${s.text}\n`);
  if (!answer.ok) lines.push(`tarvix: ${answer.error}\n`);
  return lines.join('');
}

// The shipped preset file, as the page's upload gives it.
export const kExamplePresets = {
  name: 'presets.xml',
  text: fs.readFileSync(new URL('../../examples/presets.xml', import.meta.url), 'utf8'),
};

// Settings the tests and the page test compare on: each kind of plan the page makes.
export const kCases = [
  {
    name: 'rows with brackets',
    request: {
      lens: { focal: '24', sensor: '36x24' },
      settings: ['h-stopover-cnt=8', 'v-stopover-cnt=6', 'v-l-angle=-90', 'v-h-angle=90',
                 'bracketing=3', 'bracketing_step=6', 'bracketing_order=3', 'exposure-time=0.25'],
      pan_speed: '30', tilt_speed: '20',
    },
  },
  {
    name: 'fisheye',
    request: {
      lens: { focal: '8', sensor: '23.5x15.6', projection: 'equisolid', portrait: true },
      settings: ['h-stopover-cnt=6', 'v-stopover-cnt=1', 'v-l-angle=0', 'v-h-angle=0'],
    },
  },
  {
    name: 'circular fisheye',
    request: {
      lens: { focal: '8', sensor: '36x24', projection: 'equisolid', circle: '23',
              max_angle: '180' },
      settings: ['h-stopover-cnt=3', 'v-stopover-cnt=3', 'v-l-angle=-90', 'v-h-angle=90'],
    },
  },
  {
    name: 'partial gigapixel field',
    request: {
      lens: { focal: '200', sensor: '36x24', pixels: '8256x5504' },
      settings: ['h-angle=120', 'h-stopover-cnt=60', 'v-stopover-cnt=14', 'v-l-angle=-20',
                 'v-h-angle=40'],
    },
  },
  {
    name: 'quickshot',
    request: {
      lens: { focal: '50', sensor: '36x24' },
      settings: ['quickshot=true', 'h-stopover-cnt=12', 'v-stopover-cnt=3', 'v-l-angle=-30',
                 'v-h-angle=30'],
    },
  },
  {
    name: 'resumed run',
    request: {
      lens: { focal: '24', sensor: '36x24' },
      settings: ['h-stopover-cnt=8', 'v-stopover-cnt=4', 'v-l-angle=-60', 'v-h-angle=60',
                 'bracketing=3'],
      from_shot: '14',
    },
  },
  {
    name: 'uploaded configuration with a decimal comma',
    request: {
      config: { name: 'field.cfg', text: 'h-stopover-cnt=10\nv-stopover-cnt=3\nexposure-time=0,5\nv-l-angle=-45\nv-h-angle=45\n' },
      lens: { focal: '35', sensor: '36x24' },
      settings: ['repetitions=1'],
    },
  },
  {
    name: 'uploaded configuration with a stored lens the page changes',
    request: {
      config: { name: 'stored.cfg', text: 'h-stopover-cnt=6\n//tarvix focal=50\n//tarvix sensor=23.5x15.6\n' },
      lens: { focal: '35', sensor: '23.5x15.6' },
      settings: ['v-stopover-cnt=2'],
    },
  },
  {
    name: 'twister without the lens',
    request: { settings: ['twister=true', 'h-stopover-cnt=6', 'v-stopover-cnt=3'] },
  },
  {
    name: 'preset of the examples, bracketed and repeated',
    request: {
      lens: { focal: '10.5', sensor: '23.5x15.6', projection: 'equisolid', portrait: true },
      settings: ['bracketing=3', 'repetitions=1', 'exposure-time=0.5'],
      preset_file: kExamplePresets, preset_name: '6@0 + Z + N', pan_speed: '30', tilt_speed: '20',
    },
  },
  {
    name: 'preset of the examples, staggered, resumed, quickshot not used',
    request: {
      lens: { focal: '10', sensor: '23.5x15.6', projection: 'equisolid' },
      settings: ['quickshot=true'],
      preset_file: kExamplePresets, preset_name: '4@30 + 4@-30 staggered + Z + N', from_shot: '4',
    },
  },
  {
    name: 'refused: a preset name the file does not hold',
    request: { preset_file: kExamplePresets, preset_name: 'Fisheye 5@0' },
  },
  {
    name: 'refused: a preset file that is not one',
    request: { preset_file: { name: 'notes.xml', text: '<?xml version="1.0"?>\n<notes>\n</notes>\n' } },
  },
  {
    name: 'refused: a preset file with a pict without numbers',
    request: { preset_file: { name: 'bad.xml', text: '<papywizard>\n<preset name="a">\n<shoot>\n<pict yaw="x" pitch="0"/>\n</shoot>\n</preset>\n</papywizard>\n' } },
  },
  {
    name: 'refused: pattern without a number',
    request: { lens: { focal: '24', sensor: '36x24' }, images: 'IMG.JPG' },
  },
  {
    name: 'refused: resumed beyond the plan',
    request: { settings: ['h-stopover-cnt=4'], from_shot: '99' },
  },
  {
    name: 'refused: a focal length no lens has',
    request: { lens: { focal: '15000', sensor: '36x24' }, settings: ['v-stopover-cnt=6'] },
  },
  {
    name: 'refused: a coverage too fine to check',
    request: { lens: { focal: '5000', sensor: '36x24' },
               settings: ['v-stopover-cnt=6', 'v-l-angle=-90', 'v-h-angle=90'] },
  },
  {
    name: 'refused: a lens beyond its projection',
    request: { lens: { focal: '8', sensor: '36x24', projection: 'equisolid' } },
  },
];

// Spherical presets the page fits, compared with the files `fit --preset-out` writes.
export const kPresetFits = [
  { name: 'full frame 24 mm, named', request: { lens: { focal: '24', sensor: '36x24' }, name: 'Sphere 24' } },
  { name: 'APS-C 10.5 mm fisheye, portrait',
    request: { lens: { focal: '10.5', sensor: '23.5x15.6', projection: 'equisolid', portrait: true } } },
  { name: 'circular fisheye 8 mm, overlap 0.3',
    request: { lens: { focal: '8', sensor: '36x24', projection: 'equisolid', circle: '23', max_angle: '180' },
               overlap: '0.3' } },
  { name: 'refused: an overlap no fit takes',
    request: { lens: { focal: '24', sensor: '36x24' }, overlap: '0.99' } },
];
