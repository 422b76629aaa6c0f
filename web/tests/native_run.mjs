// The native tool on one request, for tests in other languages: { request, downloaded, lens }
// as JSON on standard input, with the configuration the page offers (or none) and the module's
// lens table, or { preset_fit, lens } with the page's request for a spherical preset; what
// `tarvix` made of it as JSON on standard output.
import fs from 'node:fs';
import path from 'node:path';
import { runNative, runNativePresetFit } from './native.mjs';

const tool = path.resolve(process.argv[2]);
const given = JSON.parse(fs.readFileSync(0, 'utf8'));
const out = given.preset_fit
  ? runNativePresetFit(tool, given.preset_fit, given.lens)
  : runNative(tool, given.request, given.downloaded ?? undefined, given.lens);
process.stdout.write(JSON.stringify(out));
