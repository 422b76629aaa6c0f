// The page: the form's values become the planner's requests (the same options `tarvix plan`
// and `tarvix fit` take), and its answers become the picture, the figures, the summary, the
// messages and the downloads. The settings live in the address's fragment, so that a link
// carries the plan. The lens fields, the projections, the downloads and the defaults are the
// planner's own, asked of the module at the start.
const form = document.getElementById('inputs');
const statusLine = document.getElementById('status');
const messages = document.getElementById('messages');
const figures = document.getElementById('figures');
const picture = document.getElementById('picture');
const summary = document.getElementById('summary');
const fitLines = document.getElementById('fit_lines');
const downloads = document.getElementById('downloads');

// Which inputs the fit reads, beside the lens fields.
const kFitInputs = ['preset', 'h_angle', 'tilt_low', 'tilt_high', 'overlap', 'reduction', 'fitted'];
// The grid the fit writes, by the configuration's keys.
const kGridFields = { 'h-stopover-cnt': 'columns', 'v-stopover-cnt': 'rows',
                      'v-l-angle': 'row_low', 'v-h-angle': 'row_high',
                      'tilecount-reduction': 'reduction' };
// Every configuration key the form sets, with its field: what a plan sends and an uploaded
// configuration fills in. A checkbox stands for true and false.
const kSettingFields = { 'h-angle': 'h_angle', ...kGridFields, repetitions: 'repetitions',
                         'exposure-time': 'exposure', bracketing: 'bracketing',
                         bracketing_step: 'bracket_step', bracketing_order: 'bracket_order' };
const kModes = {
  rows: { quickshot: false, columnwise: false, twister: false },
  columns: { quickshot: false, columnwise: true, twister: false },
  quickshot: { quickshot: true, columnwise: false, twister: false },
  quickcolumns: { quickshot: true, columnwise: true, twister: false },
  twister: { quickshot: false, columnwise: false, twister: true },
};
// The field of each of the tool's options that a message may name; the lens options' are added
// with the lens fields.
const kOptionFields = {
  '--overlap': 'overlap',
  '--h-angle': 'h_angle', '--v-range': 'tilt_low', '--reduction': 'reduction',
  '--pan-speed': 'pan_speed', '--tilt-speed': 'tilt_speed', '--from-shot': 'from_shot',
  '--images': 'images', '--first-image': 'first_image', '--preset-name': 'preset_name',
};

// --- the planner: in a worker over HTTP, on this thread from a file ------------------------
function makeEngine() {
  if (location.protocol !== 'file:' && typeof Worker === 'function') {
    const worker = new Worker('worker.js');
    const pending = new Map();
    let next = 0;
    worker.onmessage = (event) => {
      pending.get(event.data.id)(event.data.answer);
      pending.delete(event.data.id);
    };
    // A worker that cannot start (its module missing, say) answers every call with why.
    worker.onerror = (event) => {
      for (const resolve of pending.values())
        resolve({ ok: false, error: `the planner could not start: ${event.message}`, said: [] });
      pending.clear();
    };
    return {
      where: 'the worker',
      call: (name, request) => new Promise((resolve) => {
        pending.set(++next, resolve);
        worker.postMessage({ id: next, name, request });
      }),
    };
  }
  const ready = globalThis.TarvixPlanner();
  return { where: 'the page\'s thread',
           call: async (name, request) => globalThis.callPlanner(await ready, name, request) };
}

// --- the form and the address --------------------------------------------------------------
function readForm() {
  const values = {};
  for (const element of form.elements) {
    if (!element.name) continue;
    values[element.name] = element.type === 'checkbox' ? (element.checked ? '1' : '') : element.value;
  }
  return values;
}

function writeForm(values) {
  for (const [name, value] of Object.entries(values)) {
    const element = form.elements.namedItem(name);
    if (!element || element instanceof RadioNodeList) continue;
    if (element.type === 'checkbox') element.checked = value === '1';
    else element.value = value;
  }
}

let defaults = {};

function saveToAddress(values) {
  const changed = new URLSearchParams();
  for (const [name, value] of Object.entries(values))
    if (value !== defaults[name]) changed.set(name, value);
  history.replaceState(null, '', `#${changed}`);
}

function loadFromAddress() {
  const values = { ...defaults };
  for (const [name, value] of new URLSearchParams(location.hash.slice(1)))
    if (name in values) values[name] = value;
  writeForm(values);
  matchPreset();
}

// --- requests --------------------------------------------------------------------------------
const files = {};

// The lens as the module's requests give it, one member a row of the lens table.
function lensOf(v) {
  const lens = {};
  for (const row of tables.lens) {
    const [field, height] = lensFields(row);
    if (row.form === 'flag') lens[row.name] = v[field] === '1';
    else lens[row.name] = height ? `${v[field].trim()}x${v[height].trim()}` : v[field].trim();
  }
  return lens;
}

function fitRequest(v) {
  return { lens: lensOf(v), overlap: v.overlap.trim(), h_angle: v.h_angle.trim(),
           v_range: `${v.tilt_low.trim()}:${v.tilt_high.trim()}`, reduction: v.reduction === '1' };
}

function planRequest(v) {
  const mode = kModes[v.mode] || kModes.rows;
  const settings = Object.entries(kSettingFields).map(([key, field]) =>
    `${key}=${form.elements[field].type === 'checkbox' ? v[field] === '1' : v[field].trim()}`);
  settings.push(...Object.entries(mode).map(([key, on]) => `${key}=${on}`));
  const request = { settings, lens: lensOf(v), images: v.images, first_image: v.first_image.trim() };
  for (const key of ['pan_speed', 'tilt_speed', 'from_shot'])
    if (v[key].trim()) request[key] = v[key].trim();
  for (const key of ['config', 'assembly', 'lens_file']) if (files[key]) request[key] = files[key];
  return presetRequest(request);
}

// --- messages in the page's words ------------------------------------------------------------
const kFileInputs = { config: 'config_file', assembly: 'assembly_file', lens_file: 'lens_file',
                      preset_file: 'preset_file' };

// A field's name as its label shows it, without the units and hints in brackets.
function labelOf(field) {
  const element = form.elements.namedItem(field) || document.getElementById(field);
  const label = element && element.labels && element.labels[0];
  if (!label) return field;
  const own = [...label.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE)
    .map((n) => n.textContent).join(' ').trim();
  return own.replace(/\s*\(.*$/, '');
}

function settingField(key) {
  if (kSettingFields[key]) return kSettingFields[key];
  return key in kModes.rows ? 'mode' : '';
}

// The field a message is about: the option or setting it names, or the uploaded file whose
// name starts it; '' when none.
function fieldOf(text) {
  const setting = /^--set '([A-Za-z_-]+)=/.exec(text);
  if (setting) return settingField(setting[1]);
  const option = /^(--[a-z-]+)/.exec(text);
  if (option) return kOptionFields[option[1]] || '';
  for (const [key, id] of Object.entries(kFileInputs))
    if (files[key] && text.startsWith(files[key].name)) return id;
  return '';
}

// The tool's text with its options named as the form's fields: "--focal: 'abc' is ..." reads
// "Focal length: 'abc' is ...", "(add --reduction)" reads "(tick Fewer columns near the poles)".
function inPageWords(text) {
  return text
    .replace(/^--set '([A-Za-z_-]+)=[^']*': \1 /, (all, key) =>
      (settingField(key) ? `${labelOf(settingField(key))}: ` : all))
    .replace(/\b(add|give) (--[a-z-]+)/g, (all, verb, option) => {
      const field = kOptionFields[option];
      if (!field) return all;
      return `${form.elements[field].type === 'checkbox' ? 'tick' : 'fill in'} ${labelOf(field)}`;
    })
    .replace(/(^|[\s(])(--[a-z-]+)(?![a-z-])/g, (all, before, option) =>
      (kOptionFields[option] ? before + labelOf(kOptionFields[option]) : all));
}

function printed(answer) {
  const lines = (answer.said || []).map((s) => [s.kind, `tarvix: ${s.kind}: ${s.text}`, s.text]);
  if (!answer.ok) lines.push(['refusal', `tarvix: ${answer.error}`, answer.error]);
  return lines;
}

function clearMarks() {
  for (const element of document.querySelectorAll('[aria-invalid="true"]')) {
    element.removeAttribute('aria-invalid');
    element.removeAttribute('aria-describedby');
  }
  for (const reason of document.querySelectorAll('.tp-reason')) reason.remove();
}

// Marks the field a refusal is about, with the reason beside it, and opens its group.
function markField(field, reason) {
  const element = form.elements.namedItem(field) || document.getElementById(field);
  if (!element || element instanceof RadioNodeList) return;
  element.setAttribute('aria-invalid', 'true');
  const note = document.createElement('span');
  note.className = 'tp-reason';
  note.id = `reason-${field}`;
  note.textContent = reason;
  element.setAttribute('aria-describedby', note.id);
  element.closest('label').append(note);
  const group = element.closest('details');
  if (group) group.open = true;
}

// Each line as [kind, the tool's text, the text after its "tarvix: kind: "]; the tool's text
// stays on the item for whoever compares the two.
function showMessages(lines) {
  clearMarks();
  messages.replaceChildren(...lines.map(([kind, tool, text]) => {
    const item = document.createElement('li');
    item.className = kind;
    item.dataset.tool = tool;
    const words = inPageWords(text);
    item.textContent = kind === 'refusal' ? words : `${kind}: ${words}`;
    if (kind === 'refusal') {
      item.setAttribute('role', 'alert');
      const field = fieldOf(text);
      if (field) markField(field, words);
    }
    return item;
  }));
}

// --- the picture -----------------------------------------------------------------------------
// Parsed as HTML: the XML parser takes time quadratic in the picture's thousands of <title>
// elements, the HTML parser linear. The parse is a task of its own, and a frame is drawn before
// the picture goes in, so that parse and layout of a large picture never hold the page together.
// Gives the picture and the milliseconds its parse took.
async function parsePicture(svgText) {
  const started = performance.now();
  const template = document.createElement('template');
  template.innerHTML = svgText;
  const svg = template.content.querySelector('svg');
  const ms = performance.now() - started;
  if (svgText.length > kLargePicture) await painted();
  return [svg, ms];
}
const kLargePicture = 1 << 20;

function showPicture(svg, label) {
  if (!svg) return;
  svg.setAttribute('aria-hidden', 'true');
  svg.style.width = `${zoom.level * 100}%`;
  picture.replaceChildren(svg);
  picture.setAttribute('aria-label', label);
  picture.classList.remove('tp-stale');
}

// Zoom by the picture's width (so that its text stays sharp) and pan by scrolling it.
const zoom = { level: 1, most: 64, pointers: new Map(), spread: 0 };

function setZoom(level, x = picture.clientWidth / 2, y = picture.clientHeight / 2) {
  const svg = picture.querySelector('svg');
  const next = Math.min(zoom.most, Math.max(1, level));
  if (!svg || next === zoom.level) return;
  const scale = next / zoom.level;
  const left = (picture.scrollLeft + x) * scale - x, top = (picture.scrollTop + y) * scale - y;
  zoom.level = next;
  svg.style.width = `${next * 100}%`;
  picture.scrollLeft = left;
  picture.scrollTop = top;
  picture.classList.toggle('tp-zoomed', next > 1);
  picture.dataset.zoom = String(next);
}

function pointInPicture(event) {
  const box = picture.getBoundingClientRect();
  return [event.clientX - box.left, event.clientY - box.top];
}

function watchZoom() {
  picture.addEventListener('wheel', (event) => {
    event.preventDefault();
    setZoom(zoom.level * Math.exp(-event.deltaY * 0.002), ...pointInPicture(event));
  }, { passive: false });
  picture.addEventListener('pointerdown', (event) => {
    zoom.pointers.set(event.pointerId, [event.clientX, event.clientY]);
    if (zoom.pointers.size === 2) zoom.spread = spread();
    picture.setPointerCapture(event.pointerId);
  });
  picture.addEventListener('pointermove', (event) => {
    const last = zoom.pointers.get(event.pointerId);
    if (!last) return;
    if (zoom.pointers.size === 1) {
      picture.scrollLeft -= event.clientX - last[0];
      picture.scrollTop -= event.clientY - last[1];
    }
    zoom.pointers.set(event.pointerId, [event.clientX, event.clientY]);
    if (zoom.pointers.size === 2 && zoom.spread > 0) {
      const now = spread();
      const [a, b] = [...zoom.pointers.values()];
      const box = picture.getBoundingClientRect();
      setZoom(zoom.level * now / zoom.spread, (a[0] + b[0]) / 2 - box.left, (a[1] + b[1]) / 2 - box.top);
      zoom.spread = now;
    }
  });
  const lift = (event) => {
    zoom.pointers.delete(event.pointerId);
    zoom.spread = zoom.pointers.size === 2 ? spread() : 0;
  };
  picture.addEventListener('pointerup', lift);
  picture.addEventListener('pointercancel', lift);
  picture.addEventListener('keydown', (event) => {
    const step = 0.2 * Math.min(picture.clientWidth, picture.clientHeight || picture.clientWidth);
    const moves = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
    if (event.key === '+' || event.key === '=') setZoom(zoom.level * 1.5);
    else if (event.key === '-') setZoom(zoom.level / 1.5);
    else if (event.key === '0') setZoom(1);
    else if (moves[event.key]) picture.scrollBy(...moves[event.key]);
    else return;
    event.preventDefault();
  });
  document.getElementById('zoom_in').addEventListener('click', () => setZoom(zoom.level * 1.5));
  document.getElementById('zoom_out').addEventListener('click', () => setZoom(zoom.level / 1.5));
  document.getElementById('zoom_fit').addEventListener('click', () => setZoom(1));
}

function spread() {
  const [a, b] = [...zoom.pointers.values()];
  return Math.hypot(a[0] - b[0], a[1] - b[1]);
}

// --- downloads, figures ----------------------------------------------------------------------
let tables = { outputs: [], projections: [], lens: [], script: {}, defaults: {}, largest_upload: 0 };
let urls = [];

function withdrawDownloads(why) {
  for (const url of urls) URL.revokeObjectURL(url);
  urls = [];
  const item = document.createElement('li');
  item.className = 'tp-stale';
  item.textContent = why;
  downloads.replaceChildren(item);
}

function showDownloads(answer) {
  for (const url of urls) URL.revokeObjectURL(url);
  urls = [];
  const items = [
    [tables.script.label, tables.script.file, answer.script],
    ['Configuration', answer.configuration_name, answer.configuration],
    ...tables.outputs.map((row) => [row.label, row.file, answer[row.key]]),
  ].filter(([, , text]) => text);
  downloads.replaceChildren(...items.map(([label, name, text]) => {
    const url = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    urls.push(url);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.textContent = `${label}: ${name}`;
    link.dataset.output = name;
    const item = document.createElement('li');
    item.append(link);
    return item;
  }));
}

// The summary's line of `key`, after its name.
function summaryValue(text, key) {
  const line = new RegExp(`^${key} {2,}(.*)$`, 'm').exec(text);
  return line ? line[1].trim() : '';
}

function showFigures(answer) {
  const time = summaryValue(answer.summary, 'run time') || summaryValue(answer.summary, 'least run time');
  const gaps = (answer.gaps || []).length;
  figures.textContent = `${answer.tiles} tiles, ${answer.shots} shots, run time ${time || 'unknown'}, ` +
    (gaps ? `${gaps} gap${gaps > 1 ? 's' : ''}` : 'no gaps');
  figures.classList.remove('tp-stale');
}

function summaryLabel(answer) {
  return `Picture of the plan: ${summaryValue(answer.summary, 'rows') || '?'} rows, ` +
    `${answer.tiles} tiles, ${answer.shots} shots`;
}

function showRefused(lines, what) {
  showMessages(lines);
  picture.classList.add('tp-stale');
  figures.classList.add('tp-stale');
  withdrawDownloads(`No downloads: the ${what} was refused (see above); they return with the next plan.`);
  statusLine.textContent = `The ${what} was refused; the picture shows the last plan.`;
}

// After the frame that shows what the DOM now holds.
function painted() {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

// --- one update: fit when asked, then plan ---------------------------------------------------
const engine = makeEngine();
let fitNeeded = true;

async function update() {
  const started = performance.now();
  const values = readForm();
  saveToAddress(values);
  if (values.fitted === '1' && fitNeeded) {
    const fit = await engine.call('fit', fitRequest(values));
    if (!fit.ok) {
      showRefused(printed(fit), 'fit');
      return;
    }
    fitNeeded = false;
    fitLines.textContent = inPageWords(fit.lines);
    const grid = {};
    for (const line of fit.settings) {
      const [key, value] = line.split('=');
      if (kGridFields[key]) grid[kGridFields[key]] = key === 'tilecount-reduction' ? (value === 'true' ? '1' : '') : value;
    }
    writeForm(grid);
    Object.assign(values, grid);
    saveToAddress(values);
  }
  const request = planRequest(values);
  const answer = await engine.call('plan', request);
  const answered = performance.now();
  // For the page's test, which runs the native tool on the same request.
  globalThis.tarvixLastRequest = request;
  // The gaps as `tarvix plan --check` names them, after what the plan said.
  const gaps = (answer.gaps || []).map((gap) => ['warning', `tarvix: warning: ${gap}`, gap]);
  if (!answer.ok) {
    showRefused([...printed(answer), ...gaps], 'plan');
    return;
  }
  const [svg, parseMs] = await parsePicture(answer.svg);
  const parsed = performance.now();
  showMessages([...printed(answer), ...gaps]);
  showPicture(svg, summaryLabel(answer));
  summary.textContent = answer.summary;
  showFigures(answer);
  showDownloads(answer);
  const drawn = performance.now();
  const body = document.body.dataset;
  body.plans = String(Number(body.plans || 0) + 1);
  body.tiles = String(answer.tiles);
  body.answerMs = (answered - started).toFixed(1);
  // The page's own work: the parse, and putting the picture and the rest in.
  const built = Math.round(parseMs + drawn - parsed);
  body.drawMs = String(built);
  const timings = `${answer.tiles} tiles, ${answer.shots} shots: ${engine.where} answered ` +
    `${Math.round(answered - started)} ms after the change; the page built the picture in ${built} ms`;
  statusLine.textContent = `${timings}…`;
  await painted();
  const shown = performance.now() - started;
  body.updateMs = shown.toFixed(1);
  statusLine.textContent = `${timings}; on screen ${Math.round(shown)} ms after the change.`;
}

// Requests never queue: while one runs, the newest change waits, and the ones before it are
// dropped. The body's data-planning is set from a change until its plan is shown, so that a
// test can wait for a quiet page.
let wanted = 0, done = 0, running = false, changePending = false;
async function schedule() {
  ++wanted;
  document.body.dataset.planning = '1';
  if (running) return;
  running = true;
  try {
    while (done < wanted) {
      const target = wanted;
      try {
        await update();
      } catch (error) {
        showMessages([['refusal', `the page failed: ${error}`, `the page failed: ${error}`]]);
      }
      done = target;
    }
  } finally {
    running = false;
    if (!changePending) delete document.body.dataset.planning;
  }
}

let timer = 0;
function changed(event) {
  const name = event.target.name;
  const lensField = tables.lens.some((row) => lensFields(row).includes(name));
  if (lensField || kFitInputs.includes(name)) fitNeeded = true;
  if (Object.values(kGridFields).includes(name) && name !== 'reduction') form.elements.fitted.checked = false;
  if (name === 'preset') choosePreset();
  else if (name === 'sensor_w' || name === 'sensor_h') matchPreset();
  clearTimeout(timer);
  changePending = true;
  document.body.dataset.planning = '1';
  timer = setTimeout(() => {
    changePending = false;
    schedule();
  }, event.type === 'input' ? 150 : 0);
}

// --- the planner's tables --------------------------------------------------------------------
async function loadTables() {
  const answer = await engine.call('tables', {});
  if (!answer.ok) throw new Error(answer.error);
  tables = answer;
  const start = {};
  for (const row of tables.lens) {
    buildLensField(row);
    kOptionFields[row.option] = lensFields(row)[0];
    lensValue(start, row, row.value);
  }
  writeForm({ ...start, ...tables.defaults });
}

// The fields of a lens row: its own, or the two sides of a size the page lays out itself (the
// sensor, which the format list fills).
function lensFields(row) {
  const pair = [`${row.name}_w`, `${row.name}_h`];
  return row.form === 'size' && form.elements.namedItem(pair[0]) ? pair : [row.name];
}

// Into `values`, by field, the lens row's value as a request or the stored lens gives it; an
// empty size leaves its two sides.
function lensValue(values, row, value) {
  const [field, height] = lensFields(row);
  if (row.form === 'flag') values[field] = value ? '1' : '';
  else if (!height) values[field] = value;
  else if (value) [values[field], values[height]] = value.split(/[xX*]/);
}

function buildLensField(row) {
  const [field, height] = lensFields(row);
  if (height) {
    for (const side of [field, height]) form.elements.namedItem(side).title = row.help;
    return;
  }
  const label = document.createElement('label');
  label.title = row.help;
  let input;
  if (row.form === 'projection') {
    input = document.createElement('select');
    input.append(...tables.projections.map((projection) => {
      const option = document.createElement('option');
      option.value = projection.name;
      option.textContent = projection.label;
      return option;
    }));
  } else {
    input = document.createElement('input');
    input.autocomplete = 'off';
    if (row.form === 'flag') input.type = 'checkbox';
    else if (row.form === 'number') input.inputMode = 'decimal';
    if (row.form !== 'flag' && row.value !== row.example) input.placeholder = row.example;
  }
  input.name = field;
  if (row.form === 'flag') {
    label.className = 'tp-check';
    label.append(input, ` ${row.label}`);
  } else {
    label.append(`${row.label} `, input);
  }
  const place = form.querySelector(`[data-lens="${row.name}"]`);
  if (place) place.replaceWith(label);
  else document.getElementById('lens_fields').append(label);
}

// --- sensors and files -----------------------------------------------------------------------
let presets = [];
async function loadPresets() {
  const inline = document.getElementById('sensors').textContent.trim();
  presets = inline && !inline.startsWith('<!--') ? JSON.parse(inline)
                                                 : await (await fetch('sensors.json')).json();
  const select = form.elements.preset;
  for (const [index, preset] of presets.entries()) {
    const option = document.createElement('option');
    option.value = String(index);
    option.textContent = `${preset.name} (${preset.width} x ${preset.height} mm)`;
    select.append(option);
  }
}

function choosePreset() {
  const preset = presets[Number(form.elements.preset.value)];
  if (!preset || form.elements.preset.value === '') return;
  writeForm({ sensor_w: String(preset.width), sensor_h: String(preset.height) });
}

// The preset whose numbers the sensor fields hold, as numbers ("36.0" is full frame too).
function matchPreset() {
  const v = readForm();
  const [w, h] = [Number(v.sensor_w.trim() || NaN), Number(v.sensor_h.trim() || NaN)];
  const index = presets.findIndex((p) => p.width === w && p.height === h);
  form.elements.preset.value = index < 0 ? '' : String(index);
}

// The form takes the values of an uploaded configuration, as the library reads them, and the
// lens it stores, so that the plan is the file's until a field is changed.
async function adoptConfiguration(file) {
  const read = await engine.call('read', { config: file });
  if (!read.ok) return; // the plan shows the refusal
  const keys = {};
  for (const line of read.lines.split(/\r?\n/)) {
    const match = /^([A-Za-z_-]+)=(\S*)/.exec(line);
    if (match) keys[match[1]] = match[2];
  }
  const values = { fitted: '' };
  for (const [key, field] of Object.entries(kSettingFields))
    if (key in keys) values[field] = keys[key] === 'true' ? '1' : keys[key] === 'false' ? '' : keys[key];
  values.tilt_low = values.row_low;
  values.tilt_high = values.row_high;
  const mode = Object.entries(kModes).find(([, flags]) =>
    Object.entries(flags).every(([key, on]) => String(on) === keys[key]));
  if (mode) values.mode = mode[0];
  const lens = read.lens || {};
  for (const row of tables.lens) if (row.name in lens) lensValue(values, row, lens[row.name]);
  writeForm(values);
  matchPreset();
  fitNeeded = false;
  fitLines.textContent = `No fit: the grid is ${file.name}'s, ${values.columns} columns and ` +
    `${values.rows} rows from ${values.row_low} to ${values.row_high} degrees` +
    (values.reduction === '1' ? ', fewer columns near the poles.' : '.');
}

function watchFile(id, key) {
  document.getElementById(id).addEventListener('change', async (event) => {
    const file = event.target.files[0];
    delete files[key];
    if (file && file.size > tables.largest_upload) {
      event.target.value = '';
      const why = `${labelOf(id)}: '${file.name}' is larger than ` +
        `${tables.largest_upload / (1024 * 1024)} MiB, far more than any such file holds; it was not read`;
      showMessages([['refusal', why, why]]);
      markField(id, why);
      return;
    }
    if (file) files[key] = { name: file.name, text: await file.text() };
    if (file && key === 'config') await adoptConfiguration(files[key]);
    if (key === 'preset_file') await adoptPresets(files[key]);
    schedule();
  });
}

// --- presets: a preset file's preset planned in place of the grid, and spherical presets fitted
// for the lens in a worker of their own, so that a long lens's fit holds neither the page nor its
// plans --------------------------------------------------------------------------------------
const presetChoice = document.getElementById('preset_name');
const presetNote = document.getElementById('preset_fit');
// Whether the preset file's presets are offered. A file whose reading was refused goes with the
// plan, which shows the refusal at the file's field.
let presetsListed = false;

// The plan's request with the preset chosen, as --preset and --preset-name.
function presetRequest(request) {
  const file = files.preset_file;
  if (file && (presetChoice.value || !presetsListed)) {
    request.preset_file = file;
    if (presetChoice.value) request.preset_name = presetChoice.value;
  }
  return request;
}

// Of the preset file, not of the sensor formats above.
function offerPresets(filePresets, chosen = '') {
  const grid = document.createElement('option');
  grid.value = '';
  grid.textContent = 'the grid';
  presetChoice.replaceChildren(grid, ...filePresets.map((preset) => {
    const option = document.createElement('option');
    option.value = preset.name;
    option.textContent = `${preset.name} (${preset.pictures} ${preset.pictures === 1 ? 'picture' : 'pictures'})`;
    option.title = preset.tooltip;
    return option;
  }));
  presetChoice.value = chosen;
}

// The presets of the file, the first (or `chosen`) to shoot.
async function adoptPresets(file, chosen) {
  presetsListed = false;
  offerPresets([]);
  if (!file) return;
  const answer = await engine.call('presets', { preset_file: file });
  if (!answer.ok) return; // the plan shows the refusal
  presetsListed = true;
  offerPresets(answer.presets, chosen || (answer.presets.length ? answer.presets[0].name : ''));
}

// One fit at a time: a fit asked while one runs ends it, and the one ended answers null.
const fitter = { worker: null, running: null, script: '' };

// The worker's script: its file when served; from a folder, where nothing may be fetched, the
// module, the calls and the worker's text that the single-file page holds.
function fitterScript() {
  if (location.protocol !== 'file:') return 'worker.js';
  if (!fitter.script) {
    const parts = ['tp-module', 'tp-calls', 'tp-worker'].map((id) => document.getElementById(id).textContent);
    fitter.script = URL.createObjectURL(new Blob(parts, { type: 'text/javascript' }));
  }
  return fitter.script;
}

function fitInWorker(request) {
  if (fitter.running) {
    fitter.worker.terminate();
    fitter.worker = null;
    fitter.running(null);
  }
  if (!fitter.worker) fitter.worker = new Worker(fitterScript());
  const worker = fitter.worker;
  return new Promise((resolve) => {
    fitter.running = resolve;
    worker.onmessage = (event) => {
      fitter.running = null;
      resolve(event.data.answer);
    };
    worker.onerror = (event) => {
      fitter.running = null;
      fitter.worker = null;
      worker.terminate();
      resolve({ ok: false, error: `the planner could not start: ${event.message}`, said: [] });
    };
    worker.postMessage({ id: 0, name: 'preset_fit', request });
  });
}

let presetUrl = '';

// Fits the preset, offers its file for download and shoots it: it becomes the page's preset file.
async function fitSphericalPreset() {
  const values = readForm();
  const request = { lens: lensOf(values), overlap: values.overlap.trim() };
  const name = document.getElementById('fit_preset_name').value;
  if (name) request.name = name;
  presetNote.classList.remove('tp-refused');
  delete presetNote.dataset.tool;
  presetNote.textContent = `Fitting a spherical preset for the ${values.focal.trim()} mm lens…`;
  const started = performance.now();
  // For the page's test, which runs the native tool's fit on the same request.
  globalThis.tarvixLastPresetFit = request;
  const answer = await fitInWorker(request);
  if (!answer) return;
  presetNote.dataset.answeredAt = String(performance.now());
  const ms = Math.round(performance.now() - started);
  if (!answer.ok) {
    const words = inPageWords(answer.error);
    presetNote.textContent = `No preset: ${words}`;
    presetNote.dataset.tool = `tarvix: ${answer.error}`;
    presetNote.classList.add('tp-refused');
    const field = fieldOf(answer.error);
    if (field) markField(field, words);
    return;
  }
  if (presetUrl) URL.revokeObjectURL(presetUrl);
  presetUrl = URL.createObjectURL(new Blob([answer.xml], { type: 'application/xml' }));
  const link = document.createElement('a');
  link.href = presetUrl;
  link.download = tables.preset.file;
  link.dataset.output = tables.preset.file;
  link.textContent = `${tables.preset.label}: ${tables.preset.file}`;
  const report = document.createElement('span');
  report.className = 'tp-fit-report';
  report.textContent = `"${answer.name}": ${answer.report}, fitted in ${ms} ms in a worker; shot below.`;
  presetNote.replaceChildren(report, document.createElement('br'), link);
  files.preset_file = { name: tables.preset.file, text: answer.xml };
  document.getElementById('preset_file').value = '';
  await adoptPresets(files.preset_file, answer.name);
  schedule();
}

function watchPresets() {
  document.getElementById('fit_preset').addEventListener('click', fitSphericalPreset);
  // The name is the fit's alone: typing it changes no plan.
  const name = document.getElementById('fit_preset_name');
  for (const type of ['input', 'change']) name.addEventListener(type, (event) => event.stopPropagation());
}

function foldOnPhones() {
  if (!matchMedia('(max-width: 760px)').matches) return;
  for (const [index, group] of [...form.querySelectorAll('details')].entries()) group.open = index === 0;
}

async function start() {
  await Promise.all([loadPresets(), loadTables()]);
  matchPreset();
  defaults = readForm();
  loadFromAddress();
  foldOnPhones();
  watchZoom();
  // A file's input is read by its own watcher, once the file is read.
  form.addEventListener('input', (event) => { if (event.target.type !== 'file') changed(event); });
  form.addEventListener('change', (event) => { if (event.target.type !== 'file') changed(event); });
  form.addEventListener('submit', (event) => event.preventDefault());
  document.getElementById('fit').addEventListener('click', () => {
    fitNeeded = true;
    form.elements.fitted.checked = true;
    schedule();
  });
  for (const [key, id] of Object.entries(kFileInputs)) watchFile(id, key);
  watchPresets();
  document.getElementById('forget_files').addEventListener('click', () => {
    for (const id of Object.values(kFileInputs)) document.getElementById(id).value = '';
    for (const key of Object.keys(files)) delete files[key];
    offerPresets([]);
    fitNeeded = true;
    schedule();
  });
  window.addEventListener('hashchange', () => { loadFromAddress(); fitNeeded = true; schedule(); });
  await schedule();
}

start().catch((error) => { statusLine.textContent = `The planner could not start: ${error}`; });
