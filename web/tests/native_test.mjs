// The module's outputs against the native tool's for the same settings: every file byte for
// byte, the summary, and what both say (warnings, notes and refusals) line for line; and the
// page's plan against the tool's plan of the configuration the page offers for download.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { loadPlanner } from './module.mjs';
import { kCases, kPresetFits, printedLines, runNative, runNativePresetFit } from './native.mjs';

const [folder, given] = process.argv.slice(2);
const tool = given && path.resolve(given);
if (!tool || !fs.existsSync(tool)) {
  console.log('SKIP: no native tarvix given (configure with -DTARVIX_NATIVE_TOOL=PATH)');
  process.exit(77);
}

const planner = await loadPlanner(folder);
const lensRows = planner.tables().lens;
let failures = 0;
for (const { name, request } of kCases) {
  try {
    const answer = planner.plan(request);
    const native = runNative(tool, request, answer.ok ? answer.configuration : undefined,
                               lensRows);
    assert.equal(printedLines(answer), native.stderr, 'what is said');
    assert.equal(answer.ok, native.status === 0, 'refused alike');
    assert.equal(answer.ok, !name.startsWith('refused:'), `planned or refused as its name says: ${answer.error}`);
    if (answer.ok) {
      for (const output of ['script', 'positions', 'svg', 'pto', 'papywizard', 'summary',
                            'configuration'])
        if (output !== 'configuration' || native.configuration !== undefined)
          assert.equal(answer[output], native[output], output);
      // A new configuration is the same on the page as in the tool's files.
      assert.equal(answer.script, native.scriptOfDownload, 'the plan of the configuration offered');
    }
    console.log(`ok: ${name}`);
  } catch (error) {
    ++failures;
    console.log(`FAILED: ${name}: ${error.message.slice(0, 2000)}`);
  }
}
// The spherical preset the page offers for download is the file `fit --preset-out` writes, and
// the page says what the tool says of it.
for (const { name, request } of kPresetFits) {
  try {
    const answer = planner.presetFit(request);
    const native = runNativePresetFit(tool, request, lensRows);
    assert.equal(answer.ok, native.status === 0, `refused alike: ${answer.error} / ${native.stderr}`);
    assert.equal(answer.ok, !name.startsWith('refused:'), `fitted or refused as its name says: ${answer.error}`);
    if (answer.ok) {
      assert.equal(answer.xml, native.xml, 'the preset file');
      assert.equal(`tarvix: preset.xml: preset ${JSON.stringify(answer.name)} written, ${answer.report}\n`,
                   native.stderr, 'what is said');
    } else {
      assert.equal(printedLines(answer), native.stderr, 'the refusal');
    }
    console.log(`ok: preset fit: ${name}`);
  } catch (error) {
    ++failures;
    console.log(`FAILED: preset fit: ${name}: ${error.message.slice(0, 2000)}`);
  }
}
process.exit(failures ? 1 : 0);
